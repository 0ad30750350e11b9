#include "SessionFile.h"

#include "AppIdentity.h"
#include "FileHold.h"
#include "FileNameCodec.h"
#include "InterfaceFiles.h"
#include "FileKeeper.h"
#include "SessionIni.h"
#include "pathutils.h"

#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QDir>
#include <QSet>
#include <QTimer>
#include <QSettings>

#include <cstdio>
#include <map>

namespace SessionFile {

const char* const kPluginPattern = "*plugin.so";

namespace {

// Each part joined with the folder separator, the result cleaned.
QString joinPath(const QStringList& parts)
{
    QString path = parts.first();
    for (int i = 1; i < parts.size(); ++i)
        path += QDir::separator() + parts[i];
    return QDir::cleanPath(path);
}

void printLine(const QString& text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
}

// Lists and returns the plug-in files of one folder, sorted by name
// regardless of case; symbolic links are left out.
QStringList scanFolder(const QString& folder)
{
    QDir dir(folder);
    printLine("Looking for plugin at " + dir.absolutePath());
    printLine("     Bytes Filename");
    QStringList found;
    if (!dir.exists())
        return found;
    const QFileInfoList entries = dir.entryInfoList(QStringList{kPluginPattern}, QDir::Files | QDir::NoSymLinks,
                                                    QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        std::printf("%10lld %s\n", static_cast<long long>(entry.size()), entry.fileName().toLocal8Bit().constData());
        found << entry.absoluteFilePath();
    }
    return found;
}

// The keys `settings` holds for its file, whatever group it is in.
QSettings::SettingsMap keysOf(QSettings* settings)
{
    QStringList levels;
    while (!settings->group().isEmpty()) {
        const QString whole = settings->group();
        settings->endGroup();
        const QString outer = settings->group();
        levels.prepend(outer.isEmpty() ? whole : whole.mid(outer.size() + 1));
    }
    QSettings::SettingsMap keys;
    for (const QString& key : settings->allKeys())
        keys.insert(key, settings->value(key));
    for (const QString& level : levels)
        settings->beginGroup(level);
    return keys;
}

// The program's own saves after a change. QSettings would make them itself
// (and make the file's folders again, and its lock file, before it looks
// whether the file is still there): here they are made as every save is
// (SessionFile::save), and QSettings never writes. Once QSettings has asked
// for its first save it asks no more (it holds its changes as not written
// for good), so the keys are then looked at twice a second and saved when
// they changed since the last save.
class SavesInTime : public QObject {
public:
    explicit SavesInTime(QSettings* settings) : QObject(settings), _settings(settings)
    {
        _changes.setInterval(kLookEveryMs);
        connect(&_changes, &QTimer::timeout, this, [this] {
            if (keysOf(_settings) != _saved)
                SessionFile::save(_settings);
        });
    }

    // A save of the session, of any kind, is about to be made of `keys`.
    void saving(const QSettings::SettingsMap& keys) { _saved = keys; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != _settings || event->type() != QEvent::UpdateRequest)
            return false;
        SessionFile::save(_settings);
        _changes.start();
        return true;
    }

private:
    static constexpr int kLookEveryMs = 500;
    QSettings* _settings;
    QSettings::SettingsMap _saved;
    QTimer _changes;
};

// Session files said at their opening not to be read: their saves fail
// for the same reason, which is not said again.
QMutex toldLock;
QSet<QString> toldUnread;
QHash<QString, QString> refusedKinds;  // the name the settings are kept over -> why the file was refused

// The session's settings over the file at `path`; a file that is not there
// reads as an empty session, which is said once. A file that is there but
// cannot be read (a folder included) is said too, and is never written
// over.
// A session file that is a FIFO, a socket or a device: QSettings would wait
// in its opening (a FIFO with no writer) or read without end. Its settings
// are kept over a name inside it, which no file can ever have: nothing is
// read or written there.
QSettings* refused(const QString& path, const QString& kind)
{
    std::fprintf(stderr, "ERROR:: session file %s could not be read: it is %s; the session is empty and the file "
                 "is not written\n",
                 path.toLocal8Bit().constData(), kind.toLocal8Bit().constData());
    std::fflush(stderr);
    const QString inside = path + "/session.ini";
    {
        QMutexLocker hold(&toldLock);
        toldUnread.insert(inside);
        refusedKinds.insert(inside, "it is " + kind);
    }
    auto* settings = new QSettings(inside, SessionIni::format());
    settings->installEventFilter(new SavesInTime(settings));
    return settings;
}

QSettings* opened(const QString& path)
{
    // Looked at without opening it: opening never waits.
    const QString kind = QString::fromStdString(ICDUtils::notARegularFile(QFile::encodeName(path).toStdString()));
    if (!kind.isEmpty() && kind != "a folder")
        return refused(path, kind);
    FileKeeper::recover(path);
    // QSettings shares its reading of a path between its objects, with the
    // keys an earlier one wrote: the new one writes them again first, and
    // its status then tells that write (which was said if it failed).
    SessionIni::forgetWriteOutcome(path);
    auto* settings = new QSettings(path, SessionIni::format());
    settings->installEventFilter(new SavesInTime(settings));
    SessionIni::noteOpened(path);
    bool wrote = false;
    SessionIni::writeOutcome(path, &wrote);
    const QFileInfo info(path);
    QString why;
    if (info.isDir()) {
        why = "it is a folder";
    } else if (!info.isFile()) {
        std::fprintf(stderr, "WARNING:: session file %s not found: the session is empty\n",
                     path.toLocal8Bit().constData());
    } else if (settings->status() != QSettings::NoError) {
        why = SessionIni::readFailureOf(path);
        if (why.isEmpty() && !wrote) {
            QFile file(path);
            why = file.open(QIODevice::ReadOnly) ? QString("it could not be read") : file.errorString();
        }
    }
    if (!why.isEmpty()) {
        std::fprintf(stderr, "ERROR:: session file %s could not be read: %s; the session is empty and the file "
                     "is not written\n",
                     path.toLocal8Bit().constData(), why.toLocal8Bit().constData());
        QMutexLocker hold(&toldLock);
        toldUnread.insert(path);
    }
    std::fflush(stderr);
    FileHold::holdForReading(path);
    // The automations file the session names is read from it too: held
    // before any interface is built, it is never taken as an output.
    const QDir folder(QFileInfo(settings->fileName()).absolutePath());
    const auto where = [&folder](const QString& name) { return QDir::cleanPath(folder.absoluteFilePath(name)); };
    const QString automations = FileNameCodec::nameMeant(settings->value("Automations/Script").toString(), where);
    if (!automations.isEmpty())
        FileHold::holdForReading(where(automations));
    return settings;
}

bool toldUnreadAtOpening(const QString& path)
{
    QMutexLocker hold(&toldLock);
    return toldUnread.contains(path);
}

// Why the session file `path`, said at its opening not to be read, is not
// written.
QString whyNotRead(const QString& path)
{
    QString why = SessionIni::readFailureOf(path);
    if (why.isEmpty() && QFileInfo(path).isDir())
        why = "it is a folder";
    if (why.isEmpty()) {
        QFile file(path);
        if (file.exists() && !file.open(QIODevice::ReadOnly))
            why = "it cannot be read: " + file.errorString();
    }
    return why.isEmpty() ? QString("it could not be read") : why;
}

} // namespace

QSettings* openByName(const QString& sessionName)
{
    const QString appData = QString::fromLocal8Bit(qgetenv("APPDATA"));
    if (!appData.isEmpty()) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, appData);
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, appData);
        const QString file = joinPath({appData, QUORVEL_ORGANIZATION, CXX_ARCH, sessionName + ".ini"});
        printLine("ApplicationData: " + appData);
        printLine("IniFile        : " + file);
        std::fflush(stdout);
        return opened(file);
    }
    // Where QSettings keeps the user's INI settings of that name. Making
    // the settings object that finds it reads the file, and QSettings shares
    // that reading with every later object of the path: it must be the
    // session's own reading, not the plain INI format's (Latin-1).
    const QSettings place(SessionIni::format(), QSettings::UserScope, joinPath({QUORVEL_ORGANIZATION, CXX_ARCH}),
                          sessionName);
    return opened(place.fileName());
}

QSettings* openFile(const QFileInfo& file, QString* sessionName)
{
    *sessionName = file.fileName().section('.', 0, 0);
    return opened(file.absoluteFilePath());
}

QString save(QSettings* settings)
{
    const QString path = settings->fileName();
    {
        // Said at the opening; nothing is written.
        QMutexLocker hold(&toldLock);
        const auto refusal = refusedKinds.constFind(path);
        if (refusal != refusedKinds.constEnd())
            return refusal.value();
    }
    // A session that could not be read at its opening is never written over
    // (the keys not read would be taken for keys removed); that was said.
    if (toldUnreadAtOpening(path))
        return whyNotRead(path);
    const QSettings::SettingsMap keys = keysOf(settings);
    if (auto* saves = settings->findChild<SavesInTime*>(QString(), Qt::FindDirectChildrenOnly))
        saves->saving(keys);
    return SessionIni::save(path, keys);
}

int interfaceCount(QSettings* settings)
{
    const QString key = "Globals/InterfaceSize";
    if (!settings->contains(key)) {
        // Kept as a session of no interface, but told: a typo would
        // otherwise run an empty bench that ends well.
        std::fprintf(stderr, "WARNING:: %s is missing: no interface is built\n", qPrintable(key));
        std::fflush(stderr);
        return 0;
    }
    const QVariant value = settings->value(key);
    // A value with commas reads as a list.
    const QString text = value.type() == QVariant::StringList ? value.toStringList().join(',') : value.toString();
    bool whole = false;
    const int count = text.toInt(&whole);
    if (whole && count >= 0)
        return count;
    std::fprintf(stderr, "WARNING:: %s=%s is not a whole number: no interface is built\n", qPrintable(key),
                 text.toLocal8Bit().constData());
    std::fflush(stderr);
    return 0;
}

QString banner(const QString& sessionName, const QString& legacyName, const QString& legacyVersion)
{
    const QString frame = QString(76, QChar('*')) + "\n";
    const auto row = [](const char* label, const QString& value) {
        return QString(label) + value.leftJustified(60, ' ') + " **\n";
    };
    QString text = frame;
    text += row("** Date   :  ", QDateTime::currentDateTime().toString(Qt::TextDate));
    text += row("** Company:  ", QUORVEL_ORGANIZATION);
    text += row("** Core   :  ", QUORVEL_APPLICATION);
    text += row("** Release:  ", QUORVEL_VERSION_TEXT);
    text += row("** Session:  ", sessionName);
    text += row("** Legacy:   ", legacyName);
    text += row("** Version:  ", legacyVersion);
    text += frame;
    return text;
}

QStringList toolPlugins(QSettings* settings, const QString& sessionFolder, const QString& programFolder)
{
    QStringList candidates;
    for (const QString& folder : {sessionFolder + "/options", programFolder})
        candidates << scanFolder(folder);
    for (int i = 0; i <= 98; ++i) {
        InterfaceFiles tool(sessionFolder);
        tool.set("Plugin", settings->value(QString("%1/%2_%3").arg("Tools", "Plugin").arg(i)).toString());
        const QFileInfo file(tool.get("Plugin"));
        if (!tool.get("Plugin").isEmpty() && file.exists())
            candidates << file.absoluteFilePath();
    }
    // A set kept in text order: a file found twice counts once.
    std::map<QString, bool> ordered;
    for (const QString& path : candidates)
        ordered[path] = true;
    QStringList result;
    for (const auto& entry : ordered)
        result << entry.first;
    std::fflush(stdout);
    return result;
}

} // namespace SessionFile
