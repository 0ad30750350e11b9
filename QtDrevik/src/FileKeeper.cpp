#include "FileKeeper.h"

#include "FileHold.h"
#include "WholeFileSave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QLockFile>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QSysInfo>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace FileKeeper {

namespace {

// How long the opening of a session waits for another run's save.
constexpr int kLockWaitMs = 2000;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file a symbolic link names, the file itself otherwise.
QString resolved(const QString& file)
{
    const QString target = QFileInfo(file).canonicalFilePath();
    return target.isEmpty() ? file : target;
}

// Qt takes a lock file older than 30 s for a stale one, even one a run
// that is still there holds: such a lock is only ever taken once that run
// has gone. A lock file that names no run (one a run was killed while
// making) is still taken once it is old.
void neverTakeALiveRunsLock(QLockFile& lock)
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (lock.getLockInfo(&pid, &host, &application) && pid > 0
        && (host.isEmpty() || host == QSysInfo::machineHostName())
        && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
        lock.setStaleLockTime(0);
}

// A name of the save's own beside `file`, which no user's file has.
QString besideIt(const QString& file, const char* what)
{
    const QFileInfo info(file);
    return info.absolutePath() + "/." + info.fileName() + ".quorvel-" + what;
}

QString partialOf(const QString& file)
{
    return backupOf(file) + ".partial";
}

// The text an in-place save is writing, stored before its copy of the old
// text: what the file may hold when the save is killed half-way is then
// known.
QString intendedOf(const QString& target)
{
    return besideIt(target, "intended");
}

// Where the copy of the old text goes when the file was changed after a
// killed save: kept for the user, never put back.
QString keptCopyOf(const QString& target)
{
    return besideIt(target, "before-unfinished-save");
}

// Whether `now` is what writing `intended` over `old` in place (replaceContent)
// leaves when it stops at any point: the first k bytes of the new text, then
// the old text from k on; or the new text alone once the file is cut to it.
bool leftByInPlaceWrite(const QByteArray& now, const QByteArray& old, const QByteArray& intended)
{
    if (now == intended)
        return true;
    if (now.size() > old.size())
        return now.size() <= intended.size() && intended.startsWith(now);
    if (now.size() != old.size())
        return false;
    // The longest start of the new text, and the shortest end of the old
    // one, that `now` shows: some k lies between them.
    int prefix = 0;
    const int common = static_cast<int>(std::min(now.size(), intended.size()));
    while (prefix < common && now[prefix] == intended[prefix])
        ++prefix;
    int suffix = now.size();
    while (suffix > 0 && now[suffix - 1] == old[suffix - 1])
        --suffix;
    return suffix <= prefix;
}

// `bytes` from the start of the open file, which then ends there, stored.
bool replaceContent(int fd, const QByteArray& bytes)
{
    return WholeFileSave::replaceContent(fd, bytes.constData(), bytes.size());
}

// A renamed or removed name is stored once its folder is.
void syncFolder(const QString& file)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Whether `error`, met making a file beside the session, says that no file
// can be made in its folder at all.
bool nothingBeside(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

bool readWhole(const QString& file, QByteArray* bytes)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    *bytes = in.readAll();
    return in.error() == QFileDevice::NoError;
}

// A new file holding `bytes`, stored; false with errno set when it could not
// be written whole (what was made of it is removed).
bool storeNewFile(const QString& file, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(file);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool stored = replaceContent(fd, bytes);
    const int error = errno;
    ::close(fd);
    if (!stored) {
        ::unlink(name.constData());
        errno = error;
    }
    return stored;
}

// Where a killed save's copies lie, as the file itself records it (see
// kUnfinishedSaveMark): the real path of the name it was saved through;
// empty when nothing is recorded, or the file system holds no such record.
QString markedName(const QString& file)
{
    char value[PATH_MAX];
    const ssize_t size =
        ::getxattr(QFile::encodeName(file).constData(), kUnfinishedSaveMark, value, sizeof value);
    return size > 0 ? QFile::decodeName(QByteArray(value, static_cast<int>(size))) : QString();
}

// The name `target` (a real path) as the record of an unfinished save
// gives it.
QString markOf(const QString& target)
{
    return QFileInfo(target).absoluteFilePath();
}

// Records on the file `target` that a save's copies lie beside it, before
// the first of them is made. False where the file system holds no user
// attribute: the copies are then found through the names in its folder only.
bool mark(const QString& target)
{
    const QByteArray place = QFile::encodeName(markOf(target));
    return ::setxattr(QFile::encodeName(target).constData(), kUnfinishedSaveMark, place.constData(),
                      static_cast<size_t>(place.size()), 0)
           == 0;
}

// The records this process set for saves it is making (markSave): the
// steps of such a save that end a copy's life leave them.
QMutex liveMarksLock;
QSet<QString> liveMarks;

bool markedForALiveSave(const QString& target)
{
    QMutexLocker hold(&liveMarksLock);
    return liveMarks.contains(markOf(target));
}

// Removes the record once the copies beside `target` are gone; a record
// that names another name of the file is left for that name's recovery,
// and one a save of this process holds, for that save.
void unmark(const QString& target)
{
    if (markedName(target) == markOf(target) && !markedForALiveSave(target))
        ::removexattr(QFile::encodeName(target).constData(), kUnfinishedSaveMark);
}

bool hasExtendedAttributes(const QByteArray& path)
{
    const ssize_t size = ::listxattr(path.constData(), nullptr, 0);
    return size > 0 || (size < 0 && errno != ENOTSUP);
}

// The files a save killed half-way left beside `file`, its copy of the old
// text aside: the new file, and its scratch files (QSettings' renderings of
// keys come with lock files and new files of their own).
QStringList leftoversOf(const QString& file)
{
    QStringList found;
    const QString fresh = newFileOf(file);
    if (QFileInfo(fresh).isFile())
        found << fresh;
    const QString prefix = QFileInfo(scratchPrefix(file)).fileName();
    const QDir folder = QFileInfo(scratchPrefix(file)).absoluteDir();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith(prefix))
            found << folder.filePath(name);
    }
    return found;
}

bool sameFile(const QString& one, const struct stat& other)
{
    struct stat info;
    return ::stat(QFile::encodeName(one).constData(), &info) == 0 && info.st_dev == other.st_dev
           && info.st_ino == other.st_ino;
}

// The name beside which a file a save makes lies: "X" for ".X.quorvel-..."
// and for "X.lock"; empty for any other name.
QString savedNameOf(const QString& leftover)
{
    if (leftover.startsWith('.')) {
        const int mark = leftover.indexOf(".quorvel-", 1);
        return mark > 1 ? leftover.mid(1, mark - 1) : QString();
    }
    return leftover.endsWith(".lock") ? leftover.chopped(5) : QString();
}

// The other names of `file` (hard links; the file a symbolic link names) in
// its folder, and in the folder of the file it names, beside which a save
// that was killed left something, and the name in any folder that the file
// records a killed save was made through: a run saving through one name is
// found through every other.
QStringList otherNamesWithLeftovers(const QString& file)
{
    struct stat self;
    if (::stat(QFile::encodeName(file).constData(), &self) != 0 || !S_ISREG(self.st_mode))
        return {};
    const QString target = resolved(file);
    const QStringList own = {QFileInfo(file).absoluteFilePath(), QFileInfo(target).absoluteFilePath()};
    QStringList found;
    QStringList folders = {QFileInfo(file).absolutePath(), QFileInfo(target).absolutePath()};
    folders.removeDuplicates();
    for (const QString& path : folders) {
        const QDir folder(path);
        for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            const QString name = savedNameOf(entry);
            if (name.isEmpty())
                continue;
            const QString other = folder.absoluteFilePath(name);
            if (!own.contains(other) && !found.contains(other) && sameFile(other, self))
                found << other;
        }
    }
    // A copy of the file (cp -a keeps attributes) names a file that is not
    // this one: its record is not acted on.
    const QString marked = markedName(target);
    if (!marked.isEmpty() && !own.contains(marked) && !found.contains(marked) && sameFile(marked, self))
        found << marked;
    return found;
}

// A session is saved under QSettings' lock file ("<name>.lock"); any other
// file under the lock on the file itself only, and a "<name>.lock" beside it
// is the user's.
bool savedUnderALockFile(const char* kind)
{
    return std::strcmp(kind, "session file") == 0;
}

// A killed save left `file`'s copy of its old text, its new text, or its
// files beside it.
bool hasLeftovers(const QString& file, const char* kind)
{
    const QString target = resolved(file);
    return QFileInfo::exists(backupOf(target)) || QFileInfo::exists(partialOf(target))
           || (savedUnderALockFile(kind) && QFileInfo::exists(lockFileOf(file))) || QFileInfo::exists(intendedOf(target))
           || !leftoversOf(file).isEmpty() || markedName(target) == markOf(target);
}

// recover, for the one name `file`.
void recoverName(const QString& file, const char* kind)
{
    if (!hasLeftovers(file, kind))
        return;
    if (!savedUnderALockFile(kind)) {
        QString busy;
        const std::unique_ptr<FileLocks> real = lockRealFile(file, &busy);
        if (!busy.isEmpty())
            return;
        // Every save of such a file is made under the lock on the file
        // itself: holding it, a file of a save's own beside it was left by
        // a save that was killed.
        if (real->file >= 0)
            removeLeftovers(file);
        recoverHeld(file, kind);
        return;
    }
    const QString lockName = lockFileOf(file);
    // The lock every save is made under: a run saving now is left alone.
    QLockFile lock(lockName);
    neverTakeALiveRunsLock(lock);
    // Where no lock file can be made (a folder the user may not write in),
    // no run saves under one: the lock on the file itself is what holds.
    if (!lock.tryLock(kLockWaitMs) && lock.error() == QLockFile::LockFailedError) {
        std::fprintf(stderr,
                     "WARNING:: %s %s: another run holds its lock (%s) for more than %d s; the file is "
                     "read as it is\n",
                     kind, file.toLocal8Bit().constData(), lockName.toLocal8Bit().constData(), kLockWaitMs / 1000);
        std::fflush(stderr);
        return;
    }
    QString busy;
    const std::unique_ptr<FileLocks> real = lockRealFile(file, &busy);
    if (!busy.isEmpty())
        return;
    removeLeftovers(file);
    recoverHeld(file, kind);
}

}  // namespace

QString backupOf(const QString& file)
{
    return besideIt(resolved(file), "backup");
}

QString newFileOf(const QString& file)
{
    return besideIt(resolved(file), "new");
}

QString scratchPrefix(const QString& file)
{
    // Beside the real file, whose lock covers them: never beside a link.
    return besideIt(resolved(file), "scratch-");
}

QString lockFileOf(const QString& file)
{
    return resolved(file) + ".lock";
}

QString realPathOf(const QString& file)
{
    return resolved(file);
}

bool markSave(const QString& file)
{
    const QByteArray path = QFile::encodeName(file);
    struct stat info;
    if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // Only a file written in place anyway: a record on it would keep a
    // save from replacing it by a new file.
    const bool inPlace =
        info.st_nlink > 1 || QFileInfo(file).isSymLink() || hasExtendedAttributes(path);
    const QString target = resolved(file);
    if (!inPlace || !mark(target))
        return false;
    QMutexLocker hold(&liveMarksLock);
    liveMarks.insert(markOf(target));
    return true;
}

void unmarkSave(const QString& file)
{
    const QString target = resolved(file);
    {
        QMutexLocker hold(&liveMarksLock);
        liveMarks.remove(markOf(target));
    }
    // Copies of the text a failed save keeps beside the file stay recorded.
    if (!QFileInfo::exists(backupOf(target)))
        unmark(target);
}

void removeLeftovers(const QString& file)
{
    for (const QString& leftover : leftoversOf(file))
        ::unlink(QFile::encodeName(leftover).constData());
}

bool renameKeeps(const QString& file, int newFile)
{
    // A rename would put a file in place of the link.
    if (QFileInfo(file).isSymLink())
        return false;
    const QByteArray path = QFile::encodeName(file);
    struct stat old;
    if (::stat(path.constData(), &old) != 0)
        return errno == ENOENT;
    if (!S_ISREG(old.st_mode) || old.st_nlink != 1 || hasExtendedAttributes(path))
        return false;
    struct stat fresh;
    if (newFile < 0 || ::fstat(newFile, &fresh) != 0)
        return false;
    if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) && ::fchown(newFile, old.st_uid, old.st_gid) != 0)
        return false;
    // After the owner: a change of owner clears the set-user and set-group
    // bits.
    return ::fchmod(newFile, old.st_mode & 07777) == 0;
}

namespace {

// The text of the open file `fd`, read from its start; false when it
// cannot be read.
bool readFromStart(int fd, QByteArray* text)
{
    text->clear();
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text->append(buffer, static_cast<int>(n));
        at += n;
    }
}

// Whether the open file `fd` holds `bytes`.
bool holds(int fd, const QByteArray& bytes)
{
    QByteArray now;
    return readFromStart(fd, &now) && now == bytes;
}

// Writes what the open file `from` holds into the file `to` names.
void copyText(int from, const QByteArray& to)
{
    QByteArray text;
    if (!readFromStart(from, &text))
        return;
    const int fd = ::open(to.constData(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        replaceContent(fd, text);
        ::close(fd);
    }
}

// Puts the new file `fresh` in the place of `file`, which did not exist when
// the save began: never over a file made since.
bool renameOverNothing(const QByteArray& fresh, const QByteArray& file, QString* why)
{
    if (::renameat2(AT_FDCWD, fresh.constData(), AT_FDCWD, file.constData(), RENAME_NOREPLACE) == 0)
        return true;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without that kind of rename: a new name is made
        // only where there is none.
        if (::link(fresh.constData(), file.constData()) == 0) {
            ::unlink(fresh.constData());
            return true;
        }
        error = errno;
    }
    ::unlink(fresh.constData());
    *why = error == EEXIST ? QString(kChangedSince) : systemReason(error);
    return false;
}

bool saveText(const QString& file, const QByteArray& old, bool existed, const QByteArray& text, QString* why,
              bool checked);

// The files saves replaced, per file: a writer that does not lock the file
// (an editor writing in place) may have opened one before it was replaced
// and write into it only after the save looked at it a last time. Each is
// kept open, and looked at by every later save of the file, for a while.
constexpr qint64 kWatchMs = 3000;
constexpr int kMostWatched = 64;

struct Replaced {
    int fd = -1;      // the replaced file, open
    QByteArray held;  // what it held when it was replaced
    qint64 when = 0;  // when, on the steady clock
};
struct Watched {
    QList<Replaced> replaced;  // oldest first
    QByteArray saved;          // what the last save put in place
    QString name;              // the name the last save was made through
};
// Never destroyed: the end of the run looks at them last, after the
// process's static objects may be gone (a static application object's end).
QBasicMutex watchedLock;
QHash<QString, Watched>& watchedFiles()
{
    static auto* files = new QHash<QString, Watched>;  // under watchedLock
    return *files;
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether the replaced file was written into since it was replaced.
bool writtenSince(const Replaced& replaced)
{
    QByteArray text;
    return readFromStart(replaced.fd, &text) && text != replaced.held;
}

// Drops (and closes) what was replaced too long ago, and the oldest beyond
// the bound; never a file written into since it was replaced: the next
// save puts that text back, however late it comes.
void prune(Watched* watched)
{
    const qint64 now = steadyMs();
    const int excess = watched->replaced.size() - kMostWatched;
    QList<Replaced> kept;
    for (int i = 0; i < watched->replaced.size(); ++i) {
        const Replaced& replaced = watched->replaced[i];
        if ((i < excess || now - replaced.when > kWatchMs) && !writtenSince(replaced))
            ::close(replaced.fd);
        else
            kept.append(replaced);
    }
    watched->replaced = kept;
}

void keepReplaced(const QString& file, int fd, const QByteArray& held, const QByteArray& saved)
{
    QMutexLocker hold(&watchedLock);
    Watched& watched = watchedFiles()[resolved(file)];
    // The end of the run (the application's end, while Qt is still all
    // there) looks once more.
    static const bool lookedAtAtTheEnd = (qAddPostRoutine(lastLookAtReplacedFiles), true);
    (void)lookedAtAtTheEnd;
    watched.name = file;
    // Copies of their own: a caller's text may be the caller's bytes only
    // (QByteArray::fromRawData), which are gone once its save returns.
    watched.replaced.append(Replaced{fd, QByteArray(held.constData(), held.size()), steadyMs()});
    watched.saved = QByteArray(saved.constData(), saved.size());
    prune(&watched);
}

// Watches `watched`, taken out of the list of `key`, again, before what
// was put there meanwhile.
void watchAgain(const QString& key, const Watched& watched)
{
    if (watched.replaced.isEmpty())
        return;
    QMutexLocker hold(&watchedLock);
    Watched& now = watchedFiles()[key];
    now.replaced = watched.replaced + now.replaced;
    if (now.saved.isNull())
        now.saved = watched.saved;
    if (now.name.isEmpty())
        now.name = watched.name;
    prune(&now);
}

}  // namespace

bool tookBackLateEdit(const QString& file, QString* why)
{
    const QString key = resolved(file);
    Watched watched;
    {
        QMutexLocker hold(&watchedLock);
        watched = watchedFiles().take(key);
    }
    prune(&watched);
    QByteArray late;
    int changed = -1;
    for (int i = 0; i < watched.replaced.size(); ++i) {
        QByteArray text;
        if (readFromStart(watched.replaced[i].fd, &text) && text != watched.replaced[i].held) {
            late = text;
            changed = i;
        }
    }
    if (changed < 0) {
        watchAgain(key, watched);
        return false;
    }
    // The writer may not be done: the file it writes stays watched, holding
    // what is put back now.
    watched.replaced[changed].held = late;
    QByteArray now;
    if (!readWhole(file, &now) || now != watched.saved) {
        // What is there now is not this run's save: another run or an
        // editor saved the file since (or it is gone), and that stays. The
        // line says the late text is not put back.
        watchAgain(key, watched);
        std::fprintf(stderr,
                     "WARNING:: %s was written by another program while this run replaced it; that text is not "
                     "put back: the file was saved or removed since by another run or an editor, and stays as "
                     "it is\n",
                     file.toLocal8Bit().constData());
        std::fflush(stderr);
        *why = kChangedSince;
        return true;
    }
    QString failed;
    if (!saveText(file, now, true, late, &failed, true)) {
        watchAgain(key, watched);
        *why = QString(kChangedSince) + "; the text written into it meanwhile could not be put back: " + failed;
        return true;
    }
    watched.saved = late;
    watchAgain(key, watched);
    std::fprintf(stderr,
                 "WARNING:: %s was written by another program while this run replaced it; that text is put "
                 "back in place of this run's save\n",
                 file.toLocal8Bit().constData());
    std::fflush(stderr);
    *why = kChangedSince;
    return true;
}

void lastLookAtReplacedFiles()
{
    QStringList late;
    {
        QMutexLocker hold(&watchedLock);
        for (const Watched& watched : watchedFiles())
            if (std::any_of(watched.replaced.begin(), watched.replaced.end(), writtenSince))
                late << watched.name;
    }
    for (const QString& file : late) {
        QString why;
        const std::unique_ptr<FileLocks> locks = lockRealFile(file, &why);
        if (locks) {
            tookBackLateEdit(file, &why);
            continue;
        }
        std::fprintf(stderr,
                     "WARNING:: %s was written by another program while this run replaced it; that text is not "
                     "put back: %s\n",
                     file.toLocal8Bit().constData(), why.toLocal8Bit().constData());
        std::fflush(stderr);
    }
}

namespace {

// Puts the new file `fresh` in the place of `file` only while `file` still
// holds `old`, with a single link: checked on the file the name leads to
// just before the rename. The old file keeps a second name for the moment
// of the rename, so that a writer that does not lock the file (an editor
// writing in place) and changed it meanwhile finds its text put back in
// place, and the save is refused. `inPlace` is set where the file has
// gained another link since the save looked: it is then to be written in
// place.
bool renameOverOld(const QString& file, const QByteArray& fresh, const QByteArray& old, const QByteArray& text,
                   bool* inPlace, QString* why)
{
    const QByteArray name = QFile::encodeName(file);
    const int current = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info;
    if (current < 0 || ::fstat(current, &info) != 0 || !S_ISREG(info.st_mode) || !holds(current, old)) {
        // Changed, replaced or removed since it was read.
        if (current >= 0)
            ::close(current);
        ::unlink(fresh.constData());
        *why = kChangedSince;
        return false;
    }
    if (info.st_nlink != 1) {
        ::close(current);
        ::unlink(fresh.constData());
        *inPlace = true;
        return false;
    }
    const QByteArray keeper = QFile::encodeName(scratchPrefix(file) + "replaced");
    ::unlink(keeper.constData());
    const bool kept = ::link(name.constData(), keeper.constData()) == 0;
    if (::rename(fresh.constData(), name.constData()) != 0) {
        const int error = errno;
        ::close(current);
        ::unlink(fresh.constData());
        if (kept)
            ::unlink(keeper.constData());
        *why = systemReason(error);
        return false;
    }
    if (!holds(current, old)) {
        // Written meanwhile: that file goes back in place, whole, under
        // every name its writer knows; where it could not keep a second
        // name, its text goes into the new file.
        if (!kept || ::rename(keeper.constData(), name.constData()) != 0)
            copyText(current, name);
        ::close(current);
        syncFolder(file);
        *why = kChangedSince;
        return false;
    }
    if (kept)
        ::unlink(keeper.constData());
    syncFolder(file);
    keepReplaced(file, current, old, text);
    return true;
}

// Whether the user may not write the file `file` names, by its mode, its
// ACL or its file system, whatever its folder allows: such a file is never
// written or replaced, and `why` says so as the system words it. False for
// a file that is not there.
bool writeRefused(const QString& file, QString* why)
{
    if (::faccessat(AT_FDCWD, QFile::encodeName(file).constData(), W_OK, AT_EACCESS) == 0 || errno == ENOENT)
        return false;
    if (errno != EACCES && errno != EPERM && errno != EROFS)
        return false;  // the save finds out on its own
    *why = systemReason(errno);
    return true;
}

// save and saveOver: with `checked`, only over `old` (`existed` false: over
// no file), checked at the moment of the replacement.
bool saveText(const QString& file, const QByteArray& old, bool existed, const QByteArray& text, QString* why,
              bool checked)
{
    const bool exists = checked ? existed : QFileInfo::exists(file);
    if (exists && text == old)
        return true;
    if (exists && writeRefused(file, why))
        return false;
    if (exists && tookBackLateEdit(file, why))
        return false;
    const QByteArray fresh = QFile::encodeName(newFileOf(file));
    ::unlink(fresh.constData());
    // Readable by its owner only until it has the old file's mode; a new
    // session gets the mode the user's umask gives.
    const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd < 0) {
        const int error = errno;
        // A file the user may write in a folder nobody may write in is
        // saved in place, as an editor saves it.
        if (exists && nothingBeside(error) && ::access(QFile::encodeName(file).constData(), W_OK) == 0)
            return writeInPlace(file, old, text, why, checked);
        *why = systemReason(error);
        return false;
    }
    if (!renameKeeps(file, fd)) {
        ::close(fd);
        ::unlink(fresh.constData());
        return text == old || writeInPlace(file, old, text, why, checked);
    }
    const bool stored = replaceContent(fd, text);
    int error = errno;
    ::close(fd);
    if (stored && checked) {
        if (!exists) {
            if (!renameOverNothing(fresh, QFile::encodeName(file), why))
                return false;
            syncFolder(file);
            return true;
        }
        bool inPlace = false;
        if (renameOverOld(file, fresh, old, text, &inPlace, why))
            return true;
        return inPlace && writeInPlace(file, old, text, why, checked);
    }
    if (stored && ::rename(fresh.constData(), QFile::encodeName(file).constData()) == 0) {
        syncFolder(file);
        return true;
    }
    if (stored)
        error = errno;
    ::unlink(fresh.constData());
    *why = systemReason(error);
    return false;
}

}  // namespace

bool save(const QString& file, const QByteArray& old, const QByteArray& text, QString* why)
{
    return saveText(file, old, true, text, why, false);
}

bool saveOver(const QString& file, const QByteArray* old, const QByteArray& text, QString* why)
{
    return saveText(file, old ? *old : QByteArray(), old != nullptr, text, why, true);
}

bool writeInPlace(const QString& file, const QByteArray& old, const QByteArray& text, QString* why, bool checked)
{
    if (writeRefused(file, why))
        return false;
    const QString target = resolved(file);
    const QString backup = backupOf(target);
    const QString partial = partialOf(target);
    const QString intended = intendedOf(target);
    // The new text first, then the old text beside the file, under the name
    // the next opening looks for only once it is stored whole.
    // In a folder nobody may write in, no copy can be kept: the file is
    // written as an editor writes it there, room first and the old text
    // put back on a failure. The file records where its copies lie from
    // before the first is made until the last is gone, so that a save
    // killed through a name in another folder is found through every name.
    const bool marked = mark(target);
    bool copies = true;
    if (!storeNewFile(intended, text)) {
        const int error = errno;
        copies = false;
        if (marked)
            unmark(target);
        if (!nothingBeside(error)) {
            *why = "no copy of its text could be kept beside it: " + systemReason(error);
            return false;
        }
    }
    if (copies
        && (!storeNewFile(partial, old)
            || ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(backup).constData()) != 0)) {
        *why = "no copy of its text could be kept beside it: " + systemReason(errno);
        ::unlink(QFile::encodeName(partial).constData());
        ::unlink(QFile::encodeName(intended).constData());
        unmark(target);
        return false;
    }
    if (copies)
        syncFolder(backup);
    const auto dropBackup = [&backup, &intended, &target, copies] {
        if (!copies)
            return;
        ::unlink(QFile::encodeName(backup).constData());
        syncFolder(backup);
        ::unlink(QFile::encodeName(intended).constData());
        unmark(target);
    };
    const int fd = ::open(QFile::encodeName(target).constData(), (checked ? O_RDWR : O_WRONLY) | O_CLOEXEC);
    if (fd < 0) {
        *why = systemReason(errno);
        dropBackup();
        return false;
    }
    // Checked on the file itself, just before it is written: a text another
    // writer put there since it was read is kept.
    if (checked && !holds(fd, old)) {
        *why = kChangedSince;
        ::close(fd);
        dropBackup();
        return false;
    }
    // The room for the longer text first: the file is not touched when the
    // disk has none.
    if (text.size() > old.size() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, text.size()) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS) {
        *why = systemReason(errno);
        ::close(fd);
        dropBackup();
        return false;
    }
    if (replaceContent(fd, text)) {
        ::close(fd);
        dropBackup();
        return true;
    }
    *why = systemReason(errno);
    // The old text fits in the blocks it had.
    const bool putBack = replaceContent(fd, old);
    ::close(fd);
    if (putBack)
        dropBackup();
    else if (copies)
        *why += "; its text before the save is kept in " + backup;
    else
        *why += "; its text before the save could not be put back";
    return false;
}

void recover(const QString& file, const char* kind)
{
    recoverName(file, kind);
    for (const QString& other : otherNamesWithLeftovers(file))
        recoverName(other, kind);
}

void recoverOtherNamesHeld(const QString& file, const char* kind)
{
    for (const QString& other : otherNamesWithLeftovers(file)) {
        // The file itself is locked by this run, so no save through another
        // name is under way: a lock file a run holds now is one taken just
        // before it waits for this save, and is left alone. Only a session
        // is saved under a lock file: beside any other file, "<name>.lock"
        // is the user's.
        std::unique_ptr<QLockFile> lock;
        if (savedUnderALockFile(kind)) {
            lock = std::make_unique<QLockFile>(lockFileOf(other));
            neverTakeALiveRunsLock(*lock);
            if (!lock->tryLock(0) && lock->error() == QLockFile::LockFailedError)
                continue;
        }
        removeLeftovers(other);
        recoverHeld(other, kind);
    }
}

void recoverHeld(const QString& file, const char* kind)
{
    const QString target = resolved(file);
    const QString backup = backupOf(target);
    const QString partial = partialOf(target);
    const QString intendedName = intendedOf(target);
    // The last step of every outcome that leaves no copy to act on: the
    // record on the file of where they lay goes with them.
    const auto removeIntended = [&intendedName, &target] {
        ::unlink(QFile::encodeName(intendedName).constData());
        unmark(target);
    };
    // A copy cut short: the file was not touched yet.
    ::unlink(QFile::encodeName(partial).constData());
    QByteArray before;
    QByteArray now;
    if (!QFileInfo(backup).isFile() || !readWhole(backup, &before)) {
        // Killed before its copy of the old text was stored: the file was
        // not touched.
        removeIntended();
        return;
    }
    QByteArray intended;
    const bool knowsIntended = QFileInfo(intendedName).isFile() && readWhole(intendedName, &intended);
    const bool readNow = readWhole(target, &now);
    if (readNow && knowsIntended && !leftByInPlaceWrite(now, before, intended)) {
        // Changed since the save was killed (by the user, or by a save
        // of another run): that text stays, and the copy is kept for the
        // user under a name no opening acts on.
        const QString kept = keptCopyOf(target);
        const bool moved = ::rename(QFile::encodeName(backup).constData(), QFile::encodeName(kept).constData()) == 0;
        syncFolder(kept);
        removeIntended();
        std::fprintf(stderr,
                     "WARNING:: %s %s was changed after a save that did not end; it is kept as it is, "
                     "and its text before that save is in %s\n",
                     kind, target.toLocal8Bit().constData(),
                     (moved ? kept : backup).toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    if (readNow && knowsIntended && now == intended && now != before) {
        // The save wrote its whole text before it was killed.
        ::unlink(QFile::encodeName(backup).constData());
        syncFolder(backup);
        removeIntended();
        return;
    }
    bool restored = readNow && now == before;
    if (!restored) {
        const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CLOEXEC);
        restored = fd >= 0 && replaceContent(fd, before);
        if (fd >= 0)
            ::close(fd);
    }
    if (!restored) {
        std::fprintf(stderr,
                     "ERROR:: %s %s: a save that did not end left its text before that save in %s, "
                     "which could not be put back: %s\n",
                     kind, target.toLocal8Bit().constData(), backup.toLocal8Bit().constData(),
                     systemReason(errno).toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    ::unlink(QFile::encodeName(backup).constData());
    syncFolder(backup);
    removeIntended();
    if (now != before) {
        std::fprintf(stderr,
                     "WARNING:: %s %s: a save that did not end may have left it cut; it has its text "
                     "before that save again\n",
                     kind, target.toLocal8Bit().constData());
        std::fflush(stderr);
    }
}

FileLocks::~FileLocks()
{
    if (file >= 0)
        ::close(file);  // lets the record lock go
}

std::unique_ptr<FileLocks> lockRealFile(const QString& file, QString* why)
{
    why->clear();
    auto locks = std::make_unique<FileLocks>();
    const QString target = resolved(file);
    bool busy = false;
    locks->file = FileHold::lockForSave(target, kLockWaitMs, &busy);
    if (busy) {
        *why = "another run is saving it (" + target + ")";
        return nullptr;
    }
    return locks;
}

std::unique_ptr<QLockFile> lockSaves(const QString& file, QString* why)
{
    why->clear();
    auto lock = std::make_unique<QLockFile>(lockFileOf(file));
    neverTakeALiveRunsLock(*lock);
    if (lock->tryLock(kLockWaitMs))
        return lock;
    if (lock->error() == QLockFile::LockFailedError)
        *why = "another run is saving it (" + resolved(file) + ")";
    // Else no lock file can be made there (a folder the user may not write
    // in, or one that is gone): no run saves under one there.
    return nullptr;
}

QString waitForSaves(const QString& file)
{
    QString why;
    lockSaves(file, &why);
    return why;
}

}  // namespace FileKeeper
