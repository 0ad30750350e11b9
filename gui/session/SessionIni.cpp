#include "SessionIni.h"

#include "FileHold.h"
#include "FileKeeper.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QFileDevice>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QResource>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTextCodec>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SessionIni {

namespace {

const char* const kUtf8 = "UTF-8";
const char* const kLatin1 = "ISO-8859-1";

// ---- QSettings' own INI reader and writer, over a file of our own

// A name no file of this process had before, beside the session file
// `file`: QSettings keeps what it read of a file by name, and a new file of
// an old name could be taken for it. The name is one a later save knows for
// its own when a run was killed while it was there.
QString freshTemplate(const QString& file)
{
    static QAtomicInt counter;
    return QString("%1key-%2-%3-XXXXXX.ini")
        .arg(FileKeeper::scratchPrefix(file))
        .arg(QCoreApplication::applicationPid())
        .arg(counter.fetchAndAddRelaxed(1));
}

// A folder held open, named through the descriptor: a path in it never
// leads to a folder made in its place after it was removed. The folder's
// own path where the system has no such names.
class FolderHold {
public:
    explicit FolderHold(const QString& folder) : _path(folder)
    {
        _fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const QString named = QString("/proc/self/fd/%1").arg(_fd);
        if (_fd >= 0 && QFileInfo(named).isDir())
            _path = named;
    }
    ~FolderHold()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;

    QString path() const { return _path; }

private:
    QString _path;
    int _fd = -1;
};

// QSettings' INI format with `codec`, or with none (every character beyond
// ASCII then written as a "\x" escape).
void useCodec(QSettings& settings, const char* codec)
{
    if (codec != nullptr)
        settings.setIniCodec(codec);
}

// The INI text QSettings writes for `map`, through a file of its own beside
// the session file `session` (where the session's new file is written too,
// so that no other folder is needed). False, with the reason, when it could
// not be written whole.
bool render(const QSettings::SettingsMap& map, const char* codec, const QString& session, QByteArray* text,
            QString* why)
{
    // The folder is reached through a descriptor of it held open: a folder
    // removed meanwhile stays gone (QSettings makes the folders of a file it
    // does not find, and nothing can be made in a removed one).
    const QString scratch = freshTemplate(session);
    const FolderHold held(QFileInfo(scratch).absolutePath());
    QTemporaryFile file(held.path() + "/" + QFileInfo(scratch).fileName());
    if (!file.open()) {
        // A session file the user may write in a folder nobody may write
        // in: its keys are rendered in the temporary folder instead.
        const QByteArray folder = QFile::encodeName(QFileInfo(session).absolutePath());
        if (::access(folder.constData(), W_OK) == 0 || (errno != EACCES && errno != EROFS && errno != EPERM)) {
            *why = file.errorString();
            return false;
        }
        file.setFileTemplate(QDir::tempPath() + "/" + QFileInfo(freshTemplate(session)).fileName());
        if (!file.open()) {
            *why = file.errorString();
            return false;
        }
    }
    file.close();
    QSettings::Status status;
    {
        QSettings settings(file.fileName(), QSettings::IniFormat);
        useCodec(settings, codec);
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        status = settings.status();
    }
    QFile written(file.fileName());
    bool whole = status == QSettings::NoError && written.open(QIODevice::ReadOnly);
    if (whole) {
        *text = written.readAll();
        // QSettings does not see a last write that failed: a text cut short
        // lacks its final line end or some of its keys.
        bool read = false;
        const QSettings::SettingsMap back = parse(*text, codec == nullptr ? kLatin1 : codec, &read);
        whole = read && (map.isEmpty() || text->endsWith('\n'));
        for (auto it = map.constBegin(); whole && it != map.constEnd(); ++it)
            whole = back.contains(it.key());
    }
    if (!whole) {
        // QSettings says no more than that: the system's reason is found
        // by writing there again, as much as QSettings needed (its new file
        // and its lock file), with room for its escapes.
        qint64 needs = 64;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            needs += 4 * (it.key().toUtf8().size() + it.value().toString().toUtf8().size()) + 8;
        *why = unwritableBeside(QFileInfo(file.fileName()).absolutePath() + "/" + QFileInfo(session).fileName(),
                                needs);
        if (why->isEmpty())
            *why = "QSettings could not write it";
    }
    return whole;
}

// ---- the lines of an INI text, as QSettings splits it

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One line QSettings reads: a group header or a key line (with its "="),
// or a line it ignores. Comments and blank lines are not lines here.
struct IniLine {
    int start;
    int length;
    int equals;  // -1 when none
};

// Walks the text as QSettings' reader does: a ";" at a line's start makes
// it a comment, a ";" outside quotes ends the line, a backslash joins the
// next character (and a line end) to the line, quotes hold line ends.
std::vector<IniLine> iniLines(const QByteArray& data)
{
    std::vector<IniLine> lines;
    const int size = data.size();
    int pos = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    for (;;) {
        bool inQuotes = false;
        int equals = -1;
        int lineStart = pos;
        while (lineStart < size && isBlank(data[lineStart]))
            ++lineStart;
        int i = lineStart;
        while (i < size) {
            const char ch = data[i++];
            if (ch == '=') {
                if (!inQuotes && equals == -1)
                    equals = i - 1;
            } else if (ch == '\n' || ch == '\r') {
                if (i == lineStart + 1) {
                    ++lineStart;
                } else if (!inQuotes) {
                    --i;
                    break;
                }
            } else if (ch == '\\') {
                if (i < size) {
                    const char next = data[i++];
                    if (i < size) {
                        const char after = data[i];
                        if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                            ++i;
                    }
                }
            } else if (ch == '"') {
                inQuotes = !inQuotes;
            } else if (ch == ';') {
                if (i == lineStart + 1) {
                    while (i < size && data[i] != '\n' && data[i] != '\r')
                        ++i;
                    while (i < size && isBlank(data[i]))
                        ++i;
                    lineStart = i;
                } else if (!inQuotes) {
                    --i;
                    break;
                }
            }
        }
        pos = i;
        if (i - lineStart <= 0)
            return lines;
        lines.push_back({lineStart, i - lineStart, equals});
    }
}

bool isHeader(const QByteArray& data, const IniLine& line) { return data[line.start] == '['; }

// A group header's name as the reader takes it; "" for the general group.
QByteArray groupOf(const QByteArray& data, const IniLine& line)
{
    const int close = data.indexOf(']', line.start);
    const bool closed = close != -1 && close < line.start + line.length;
    QByteArray name = data.mid(line.start + 1, closed ? close - line.start - 1 : line.length - 1).trimmed();
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return QByteArray();
    if (name.compare("%general", Qt::CaseInsensitive) == 0)
        return name.mid(1);
    return name;
}

QByteArray keyOf(const QByteArray& data, const IniLine& line)
{
    return data.mid(line.start, line.equals - line.start).trimmed();
}

// Where the physical line of `line`'s end ends: a comment after its ";" is
// part of it.
int physicalEnd(const QByteArray& data, const IniLine& line)
{
    int end = line.start + line.length;
    while (end < data.size() && data[end] != '\n' && data[end] != '\r')
        ++end;
    return end;
}

// The line end at `at`, or the text's first one, or "\n".
QByteArray lineEndAt(const QByteArray& data, int at)
{
    if (at < data.size() && data[at] == '\r')
        return at + 1 < data.size() && data[at + 1] == '\n' ? "\r\n" : "\r";
    if (at < data.size())
        return "\n";
    const int first = data.indexOf('\n');
    return first > 0 && data[first - 1] == '\r' ? "\r\n" : "\n";
}

// A key as QSettings writes it: its group's name and header, and its line.
struct Rendered {
    QByteArray group;
    QByteArray header;
    QByteArray key;
    QByteArray line;
};

bool split(const QByteArray& text, Rendered* out)
{
    const std::vector<IniLine> lines = iniLines(text);
    if (lines.size() != 2 || !isHeader(text, lines[0]) || lines[1].equals < 0)
        return false;
    out->group = groupOf(text, lines[0]);
    out->header = text.mid(lines[0].start, lines[0].length);
    out->key = keyOf(text, lines[1]);
    out->line = text.mid(lines[1].start, lines[1].length);
    return true;
}

// The key's line in the file's encoding, or, when the encoding cannot hold
// it, with QSettings' escapes. False, with the reason, when it could not be
// rendered.
bool renderKey(const QString& key, const QVariant& value, const char* codec, const QString& file, Rendered* out,
               QString* why)
{
    QSettings::SettingsMap one;
    one.insert(key, value);
    QByteArray plain;
    if (!render(one, codec, file, &plain, why))
        return false;
    if (qstrcmp(codec, kLatin1) == 0) {
        QByteArray escaped;
        if (!render(one, nullptr, file, &escaped, why))
            return false;
        if (parse(plain, codec).value(key) != parse(escaped, codec).value(key)) {
            std::fprintf(stderr,
                         "WARNING:: session file %s is written in Latin-1, which cannot hold every character of %s: "
                         "the value is written with \\x escapes, which read back the same\n",
                         file.toLocal8Bit().constData(), key.toLocal8Bit().constData());
            std::fflush(stderr);
            return split(escaped, out);
        }
    }
    return split(plain, out);
}

// Puts the key's line in place of its last line in its group (the one the
// reader takes), or after the last line of the group's last header, or in a
// new group at the end.
QByteArray put(QByteArray data, const Rendered& key)
{
    const std::vector<IniLine> lines = iniLines(data);
    QByteArray group;  // lines before the first header are general
    const IniLine* keyLine = nullptr;
    const IniLine* groupEnd = nullptr;
    for (const IniLine& line : lines) {
        if (isHeader(data, line)) {
            group = groupOf(data, line);
            if (group == key.group)
                groupEnd = &line;
            continue;
        }
        if (group != key.group || line.equals < 0)
            continue;
        groupEnd = &line;
        if (keyOf(data, line) == key.key)
            keyLine = &line;
    }
    if (keyLine != nullptr) {
        int end = keyLine->start + keyLine->length;
        while (end > keyLine->equals + 1 && (data[end - 1] == ' ' || data[end - 1] == '\t'))
            --end;  // blanks before a ";" comment stay
        return data.replace(keyLine->start, end - keyLine->start, key.line);
    }
    if (groupEnd != nullptr) {
        const int at = physicalEnd(data, *groupEnd);
        return data.insert(at, lineEndAt(data, at) + key.line);
    }
    const QByteArray eol = lineEndAt(data, data.size());
    if (!data.isEmpty() && !data.endsWith('\n') && !data.endsWith('\r'))
        data += eol;
    if (!data.isEmpty())
        data += eol;
    return data + key.header + eol + key.line + eol;
}

// Takes every line of the key out of its group, with its line end.
QByteArray remove(QByteArray data, const Rendered& key)
{
    const std::vector<IniLine> lines = iniLines(data);
    std::vector<IniLine> found;
    QByteArray group;
    for (const IniLine& line : lines) {
        if (isHeader(data, line))
            group = groupOf(data, line);
        else if (line.equals >= 0 && group == key.group && keyOf(data, line) == key.key)
            found.push_back(line);
    }
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        int end = physicalEnd(data, *it);
        if (end < data.size())
            end += lineEndAt(data, end).size();
        data.remove(it->start, end - it->start);
    }
    return data;
}

// ---- what became of the session files' last reads and writes

QMutex outcomesLock;
QHash<QString, QString> unreadable;  // file -> why its last read failed
QHash<QString, QString> writes;      // file -> "" when written, else why not
QHash<QString, QString> said;        // file -> the failure said last, until a write succeeds

void noteRead(const QString& file, const QString& failure)
{
    QMutexLocker hold(&outcomesLock);
    if (failure.isEmpty())
        unreadable.remove(file);
    else
        unreadable.insert(file, failure);
}

QString readFailure(const QString& file)
{
    QMutexLocker hold(&outcomesLock);
    return unreadable.value(file);
}

void noteWrite(const QString& file, const QString& failure)
{
    {
        QMutexLocker hold(&outcomesLock);
        writes.insert(file, failure);
    }
    // Any writer of the session (the window, a panel, a plug-in) is heard.
    sayNotSaved(file, failure);
}

QString fileNameOf(QIODevice& device)
{
    auto* file = qobject_cast<QFileDevice*>(&device);
    return file != nullptr ? file->fileName() : QString();
}

// ---- session files known to be there

// A folder, as it was when the session in it was read.
struct FolderId {
    QByteArray path;
    dev_t device;
    ino_t inode;
};
QHash<QString, std::vector<FolderId>> seen;  // under outcomesLock: file -> its folders, innermost first

// `file` was read or written: a save finding it gone later knows it was
// removed, and which of its folders were made again since.
void noteSeen(const QString& file)
{
    std::vector<FolderId> folders;
    QString folder = QFileInfo(file).absolutePath();
    for (;;) {
        struct stat info;
        const QByteArray path = QFile::encodeName(folder);
        if (::stat(path.constData(), &info) != 0)
            break;
        folders.push_back({path, info.st_dev, info.st_ino});
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    QMutexLocker hold(&outcomesLock);
    // A folder removed meanwhile leaves what was known of it.
    if (folders.empty() || ::access(QFile::encodeName(file).constData(), F_OK) != 0) {
        if (!seen.contains(file))
            seen.insert(file, folders);
        return;
    }
    seen.insert(file, folders);
}

void noteReadKeys(const QString& file, const QSettings::SettingsMap& keys);

bool readSession(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray bytes = device.readAll();
    QString why;
    map = parse(bytes, encodingOf(bytes), nullptr, &why);
    noteRead(fileNameOf(device), why);
    if (why.isEmpty()) {
        noteReadKeys(fileNameOf(device), map);
        noteSeen(fileNameOf(device));
    }
    return why.isEmpty();
}

// ---- what this run knows each session file held

// QSettings gives at a save its whole map: what it read, with the program's
// changes. A key another run (or the user) saved since this run read the
// file would be undone by the value read before it; and QSettings takes
// every save for failed (see dropNewFile), so a key set once is given again
// at each later save, and would undo a change made in the file since. A
// save is a merge of three: a key QSettings gives as this run last read it
// or last saved it was not changed by this run, and keeps what the file
// holds now; every other key is this run's change.
struct Known {
    QSettings::SettingsMap read;   // the keys of the last read (none when the file was not there)
    QSettings::SettingsMap saved;  // the keys QSettings gave for the last save
    bool wasSaved = false;
};
QHash<QString, Known> known;  // under outcomesLock

void noteReadKeys(const QString& file, const QSettings::SettingsMap& keys)
{
    QMutexLocker hold(&outcomesLock);
    known[file].read = keys;
}

void noteSaved(const QString& file, const QSettings::SettingsMap& keys)
{
    QMutexLocker hold(&outcomesLock);
    Known& last = known[file];
    last.saved = keys;
    last.wasSaved = true;
}

// Whether `name` has the same value (or is missing) in both maps.
bool sameKey(const QSettings::SettingsMap& one, const QSettings::SettingsMap& other, const QString& name)
{
    const auto a = one.constFind(name);
    const auto b = other.constFind(name);
    if (a == one.constEnd() || b == other.constEnd())
        return a == one.constEnd() && b == other.constEnd();
    return a.value() == b.value();
}

// The keys to save: `map` where this run changed them, what the file holds
// now (it reads as `now`) everywhere else.
QSettings::SettingsMap mergedWithTheFile(const QString& file, const QSettings::SettingsMap& now,
                                         const QSettings::SettingsMap& map)
{
    Known last;
    {
        QMutexLocker hold(&outcomesLock);
        last = known.value(file);
    }
    QSettings::SettingsMap keys = map;
    QStringList names = map.keys() + now.keys();
    names.removeDuplicates();
    for (const QString& name : names) {
        const bool changedHere = !sameKey(map, last.read, name) && !(last.wasSaved && sameKey(map, last.saved, name));
        if (changedHere)
            continue;
        if (now.contains(name))
            keys.insert(name, now.value(name));
        else
            keys.remove(name);
    }
    return keys;
}

// The text that replaces the file: the file's bytes with the changed keys
// spliced in, or, for a new or empty file, the whole map as QSettings
// writes it. False with the reason when it cannot be made.
bool sessionText(const QString& name, const QSettings::SettingsMap& map, QByteArray* original, QByteArray* text,
                 QString* why)
{
    // A session that could not be read must not be written: the keys not
    // read would be taken for keys removed.
    *why = readFailure(name);
    if (!why->isEmpty())
        return false;
    QFile file(name);
    const QFileInfo info(name);
    if (info.isSymLink() && !info.exists()) {
        // Nothing is made where a link points at nothing.
        *why = QString("the file its link names is missing (%1): %2")
                   .arg(info.symLinkTarget(), QString::fromLocal8Bit(std::strerror(ENOENT)));
        return false;
    }
    if (file.exists() && !file.open(QIODevice::ReadOnly)) {
        *why = "it cannot be read: " + file.errorString();
        return false;
    }
    *original = file.readAll();
    if (original->isEmpty())
        return render(map, kUtf8, name, text, why);
    bool read = false;
    const QSettings::SettingsMap before = parse(*original, encodingOf(*original), &read, why);
    return read && splice(*original, before, mergedWithTheFile(name, before, map), name, text, why);
}

// Drops the new file QSettings opened for the save, which it would rename
// over the session once the save returns: the save is made by
// FileKeeper, under names a later save knows for its own. Where the
// file system makes the new file with no name (most do) nothing stays of it
// whatever happens; elsewhere it is named "<session>.XXXXXX", a name a run
// killed while saving would leave for good, and is removed now (unless it
// is the session file itself, which QSaveFile writes where it may not make
// a new file beside it and is allowed to).
//
// QSettings then takes its keys for not written, and its status for an
// error: it writes them again at its next save, which finds them in the file
// already and changes nothing, and the outcome of each save is read from
// writeOutcome.
void dropNewFile(QSaveFile& newFile, const QString& session)
{
    const int fd = newFile.handle();
    struct stat opened;
    struct stat file;
    const bool named = fd != -1 && ::fstat(fd, &opened) == 0 && opened.st_nlink > 0;
    const bool isTheSession = named && ::stat(QFile::encodeName(session).constData(), &file) == 0
                              && file.st_dev == opened.st_dev && file.st_ino == opened.st_ino;
    if (named && !isTheSession) {
        char name[PATH_MAX];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t size = ::readlink(link.constData(), name, sizeof name - 1);
        struct stat there;
        if (size > 0) {
            name[size] = '\0';
            if (::lstat(name, &there) == 0 && there.st_dev == opened.st_dev && there.st_ino == opened.st_ino)
                ::unlink(name);
        }
    }
    newFile.cancelWriting();
}

// Puts right what saves through `name` that were killed left, under the
// lock on the file itself and the lock file, which every save holds: a file
// of a save's own found now was left by a run that was killed.
void recoverUnderLock(const QString& name)
{
    FileKeeper::removeLeftovers(name);
    FileKeeper::recoverHeld(name);
}

// Saves `map` into the session file `name` as FileKeeper saves it, over
// the text read for the merge only: a writer that takes no lock (an editor
// writing in place) and wrote meanwhile keeps its text. The file a save
// replaces stays watched: what an editor that held it writes into it later
// is put back by the next save, whatever it changes, which is then refused.
// The caller holds the session's lock file and the lock on the file itself.
bool saveFile(const QString& name, const QSettings::SettingsMap& map, QByteArray* text, QString* why)
{
    if (FileKeeper::tookBackLateEdit(name, why))
        return false;
    const bool existed = QFileInfo::exists(name);
    QByteArray original;
    return sessionText(name, map, &original, text, why)
           && FileKeeper::saveOver(name, existed ? &original : nullptr, *text, why);
}

// What a save made or left after it found the file gone goes once
// QSettings has let go of its lock file there.
void removeRemadeLater(const QString& name)
{
    if (QCoreApplication::instance() != nullptr)
        QTimer::singleShot(0, QCoreApplication::instance(), [name] { removeRemadeFolders(name); });
}

// Every write is checked, and the flush and the disk's own flush: the old
// text stays whole unless the new one is stored.
bool writeSession(QIODevice& device, const QSettings::SettingsMap& map)
{
    const QString name = fileNameOf(device);
    QByteArray original;
    QByteArray text;
    QString why;
    bool ok = false;
    auto* newFile = qobject_cast<QSaveFile*>(&device);
    if (newFile != nullptr)
        dropNewFile(*newFile, name);
    why = goneSince(name);
    if (!why.isEmpty()) {
        removeRemadeLater(name);
    } else if (newFile != nullptr) {
        // QSettings holds "<name>.lock", by the name it was given; through a
        // link, the real file's lock file is taken too.
        std::unique_ptr<QLockFile> realLock;
        if (FileKeeper::realPathOf(name) != QFileInfo(name).absoluteFilePath())
            realLock = FileKeeper::lockSaves(name, &why);
        const std::unique_ptr<FileKeeper::FileLocks> locked =
            why.isEmpty() ? FileKeeper::lockRealFile(name, &why) : nullptr;
        if (why.isEmpty()) {
            FileKeeper::recoverOtherNamesHeld(name);
            recoverUnderLock(name);
        }
        ok = why.isEmpty() && saveFile(name, map, &text, &why);
    } else if (sessionText(name, map, &original, &text, &why)) {
        auto* file = qobject_cast<QFileDevice*>(&device);
        ok = device.write(text) == text.size() && (file == nullptr || file->flush());
        if (!ok) {
            why = device.errorString();
        } else if (file != nullptr && file->handle() != -1 && ::fsync(file->handle()) != 0) {
            // Some file systems report a lack of space only when the data
            // is stored.
            ok = false;
            why = QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    if (ok) {
        noteSaved(name, map);
        noteSeen(name);
        FileHold::holdForReading(name);
    }
    if (!ok && why.isEmpty())
        why = "the file could not be written";
    noteWrite(name, ok ? QString() : why);
    return ok;
}

// A file in memory that QSettings reads by a path: one file of a resource
// registered from a buffer of this process. No folder is needed, nothing
// stays behind when the process ends, however it ends, and no file is
// written, so the process's file-size limit does not apply to it. QSettings
// keeps what it read of a path and reads it again only when the file's
// size or time differ: each copy gets a path no other one had.
class MemoryFile {
public:
    explicit MemoryFile(const QByteArray& bytes)
    {
        static QAtomicInt counter;
        _root = QString("/quorvel-session-%1").arg(counter.fetchAndAddRelaxed(1));
        _data = new QByteArray(resourceOf(kName, bytes));
        _registered = QResource::registerResource(reinterpret_cast<const uchar*>(_data->constData()), _root);
        if (!_registered)
            _why = "Qt did not take the copy";
    }
    ~MemoryFile()
    {
        // A resource still in use somewhere keeps reading the buffer: it is
        // then left to the end of the process.
        if (!_registered
            || QResource::unregisterResource(reinterpret_cast<const uchar*>(_data->constData()), _root))
            delete _data;
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool ok() const { return _registered; }
    QString why() const { return _why; }
    QString path() const { return ":" + _root + "/" + kName; }

private:
    static constexpr const char* kName = "session.ini";

    static void putBig(QByteArray& out, quint32 value, int size)
    {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            out.append(static_cast<char>((value >> shift) & 0xff));
    }

    // Qt's binary resource format, version 1, holding the one file `name`
    // (any locale, not compressed): a header, the tree (a root folder and
    // the file), the file's size and bytes, and the name with its hash.
    static QByteArray resourceOf(const QString& name, const QByteArray& bytes)
    {
        QByteArray tree;
        putBig(tree, 0, 4);  // root: name (not read), folder, 1 child from node 1
        putBig(tree, 0x02, 2);
        putBig(tree, 1, 4);
        putBig(tree, 1, 4);
        putBig(tree, 0, 4);  // the file: name at 0, no flags, any country, C language, data at 0
        putBig(tree, 0, 2);
        putBig(tree, 0, 2);
        putBig(tree, 1, 2);
        putBig(tree, 0, 4);
        QByteArray names;
        putBig(names, static_cast<quint32>(name.size()), 2);
        putBig(names, qt_hash(name), 4);
        for (const QChar c : name)
            putBig(names, c.unicode(), 2);
        const quint32 treeAt = 20;
        const quint32 dataAt = treeAt + static_cast<quint32>(tree.size());
        const quint32 namesAt = dataAt + 4 + static_cast<quint32>(bytes.size());
        QByteArray out("qres");
        putBig(out, 1, 4);
        putBig(out, treeAt, 4);
        putBig(out, dataAt, 4);
        putBig(out, namesAt, 4);
        out += tree;
        putBig(out, static_cast<quint32>(bytes.size()), 4);
        out += bytes;
        return out + names;
    }

    QString _root;
    QByteArray* _data = nullptr;
    bool _registered = false;
    QString _why;
};

}  // namespace

QSettings::Format format()
{
    static const QSettings::Format registered =
        QSettings::registerFormat("ini", &readSession, &writeSession, Qt::CaseSensitive);
    return registered;
}

const char* encodingOf(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName(kUtf8)->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0 ? kUtf8 : kLatin1;
}

QSettings::SettingsMap parse(const QByteArray& bytes, const char* codec, bool* ok, QString* why)
{
    QSettings::SettingsMap map;
    QString failure;
    if (!bytes.isEmpty()) {
        MemoryFile file(bytes);
        if (file.ok()) {
            QSettings settings(file.path(), QSettings::IniFormat);
            useCodec(settings, codec);
            for (const QString& key : settings.allKeys())
                map.insert(key, settings.value(key));
            if (settings.status() == QSettings::AccessError)
                failure = "its copy in memory could not be read";
        } else {
            failure = "no copy in memory could be made: " + file.why();
        }
    }
    if (ok != nullptr)
        *ok = failure.isEmpty();
    if (why != nullptr)
        *why = failure;
    return failure.isEmpty() ? map : QSettings::SettingsMap();
}

bool splice(const QByteArray& original, const QSettings::SettingsMap& before, const QSettings::SettingsMap& after,
            const QString& file, QByteArray* text, QString* why)
{
    const char* codec = encodingOf(original);
    QByteArray data = original;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        const auto old = before.constFind(it.key());
        if (old != before.constEnd() && old.value() == it.value())
            continue;
        Rendered key;
        if (!renderKey(it.key(), it.value(), codec, file, &key, why))
            return false;
        data = put(data, key);
    }
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        if (after.contains(it.key()))
            continue;
        QSettings::SettingsMap one;
        one.insert(it.key(), it.value());
        QByteArray line;
        Rendered key;
        if (!render(one, nullptr, file, &line, why))
            return false;
        if (!split(line, &key)) {
            *why = QString("QSettings wrote the key %1 as no line of its own").arg(it.key());
            return false;
        }
        data = remove(data, key);
    }
    *text = data;
    return true;
}

QString writeOutcome(const QString& file, bool* written)
{
    QMutexLocker hold(&outcomesLock);
    const auto found = writes.constFind(file);
    *written = found != writes.constEnd();
    return *written ? found.value() : QString();
}

void forgetWriteOutcome(const QString& file)
{
    QMutexLocker hold(&outcomesLock);
    writes.remove(file);
}

QString readFailureOf(const QString& file) { return readFailure(file); }

void sayNotSaved(const QString& file, const QString& why)
{
    {
        QMutexLocker hold(&outcomesLock);
        if (why.isEmpty()) {
            said.remove(file);
            return;
        }
        // QSettings tries again by itself (the keys stay pending): the same
        // failure is said once.
        const auto last = said.constFind(file);
        if (last != said.constEnd() && last.value() == why)
            return;
        said.insert(file, why);
    }
    std::fprintf(stderr, "ERROR:: session file %s could not be saved: %s%s\n", file.toLocal8Bit().constData(),
                 why.toLocal8Bit().constData(), QFileInfo::exists(file) ? "; the file is kept as it was" : "");
    std::fflush(stderr);
}

void noteOpened(const QString& file)
{
    const bool there = QFileInfo(file).isFile();
    {
        // A new opening starts from what it read (a file not there: from
        // nothing), not from what an earlier opening of the name saved.
        QMutexLocker hold(&outcomesLock);
        Known& last = known[file];
        last.saved.clear();
        last.wasSaved = false;
        if (!there)
            last.read.clear();
    }
    if (there) {
        noteSeen(file);
        return;
    }
    QMutexLocker hold(&outcomesLock);
    seen.remove(file);
}

QString goneSince(const QString& file)
{
    std::vector<FolderId> folders;
    {
        QMutexLocker hold(&outcomesLock);
        const auto found = seen.constFind(file);
        if (found == seen.constEnd())
            return QString();
        folders = found.value();
    }
    struct stat info;
    if (::stat(QFile::encodeName(file).constData(), &info) == 0 || errno != ENOENT)
        return QString();
    const bool link = QFileInfo(file).isSymLink();
    if (!folders.empty()) {
        const FolderId& folder = folders.front();
        if (::stat(folder.path.constData(), &info) != 0 || info.st_dev != folder.device
            || info.st_ino != folder.inode)
            return "its folder is gone (removed after the session was read): nothing is made in its place";
    }
    return link ? "the file its link names is gone (removed after the session was read): nothing is made in "
                  "its place"
                : "it is gone (removed after the session was read): nothing is made in its place";
}

void removeRemadeFolders(const QString& file)
{
    std::vector<FolderId> folders;
    {
        QMutexLocker hold(&outcomesLock);
        folders = seen.value(file);
    }
    for (const FolderId& folder : folders) {
        struct stat info;
        if (::stat(folder.path.constData(), &info) != 0)
            continue;
        if ((info.st_dev == folder.device && info.st_ino == folder.inode) || ::rmdir(folder.path.constData()) != 0)
            return;
    }
}

QString save(const QString& file, const QSettings::SettingsMap& map)
{
    QString why = goneSince(file);
    bool ok = false;
    if (why.isEmpty()) {
        // The folders of a file this run never found are made for it; a
        // folder this run saw and the user removed since never is (goneSince).
        bool seenBefore = false;
        {
            QMutexLocker hold(&outcomesLock);
            seenBefore = seen.contains(file);
        }
        const QString folder = QFileInfo(file).absolutePath();
        if (!seenBefore && !QFileInfo(folder).isDir())
            QDir().mkpath(folder);
        // Under the lock on the file itself, which every name of it meets,
        // and the lock file every run's save takes. The file records the
        // save before its lock file is made (where it is written in place).
        const std::unique_ptr<FileKeeper::FileLocks> locked = FileKeeper::lockRealFile(file, &why);
        // What saves through other names left is put right before this
        // save's record takes the place of theirs.
        if (why.isEmpty())
            FileKeeper::recoverOtherNamesHeld(file);
        const bool marked = why.isEmpty() && FileKeeper::markSave(file);
        std::unique_ptr<QLockFile> lock = why.isEmpty() ? FileKeeper::lockSaves(file, &why) : nullptr;
        if (why.isEmpty())
            recoverUnderLock(file);
        QByteArray text;
        ok = why.isEmpty() && saveFile(file, map, &text, &why);
        if (ok) {
            noteSaved(file, map);
            noteSeen(file);
            FileHold::holdForReading(file);
        }
        lock.reset();
        if (marked)
            FileKeeper::unmarkSave(file);
        // A folder removed while the save ran: the save is refused for that.
        const QString gone = goneSince(file);
        if (!ok && !gone.isEmpty())
            why = gone;
    }
    if (!ok && why.isEmpty())
        why = "the file could not be written";
    noteWrite(file, ok ? QString() : why);
    return ok ? QString() : why;
}

QString unwritableBeside(const QString& file, qint64 bytes)
{
    // Two files at once, as a save makes them (a new file and a lock file).
    QTemporaryFile first(FileKeeper::scratchPrefix(file) + "probe-XXXXXX");
    QTemporaryFile second(FileKeeper::scratchPrefix(file) + "probe-XXXXXX");
    QTemporaryFile* probes[] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        QTemporaryFile& probe = *probes[i];
        if (!probe.open())
            return probe.errorString();
        // A file system short of room may say so only when the data is
        // stored.
        const QByteArray text(static_cast<int>(i == 0 ? std::max<qint64>(bytes, 64) : 64), '\n');
        qint64 done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(probe.handle(), text.constData() + done, static_cast<size_t>(text.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return QString::fromLocal8Bit(std::strerror(n == 0 ? ENOSPC : errno));
            done += n;
        }
        if (::fsync(probe.handle()) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
    }
    return QString();
}

}  // namespace SessionIni
