// Finding the session file, the path rule of its values, the banner and the
// search for tool plug-ins.

#include <gtest/gtest.h>

#include "AppIdentity.h"
#include "InterfaceFiles.h"
#include "QtTestText.h"
#include "SessionFile.h"
#include "SessionIni.h"
#include "FileKeeper.h"
#include "FileNameCodec.h"
#include "SmallDisk.h"
#include "TempFolder.h"
#include "WholeFileSave.h"
#include "WritersKeptOff.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

// Byte texts read as text in failures (QtTestText.h does it for names).
inline void PrintTo(const QByteArray& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(PathRule, ValuesOfTheSessionFile)
{
    const struct {
        const char* value;
        const char* stored;
    } rows[] = {
        {"./icd.xml", "/s/icd.xml"},
        {".\\icd.xml", "/s/icd.xml"},
        {"icd.xml", "icd.xml"},
        {"sub\\icd.xml", "sub/icd.xml"},
        {"../icd.xml", "/s./icd.xml"},
        {".hidden", "/shidden"},
        {"/abs/icd.xml", "/abs/icd.xml"},
        {"", ""},
    };
    for (const auto& row : rows) {
        InterfaceFiles files("/s");
        files.set("ConfigFile", row.value);
        EXPECT_EQ(files.get("ConfigFile"), row.stored) << row.value;
    }
    EXPECT_EQ(InterfaceFiles("/s").get("never"), "");
}

TEST(SessionLookup, ByNameUnderAppData)
{
    TempFolder tmp;
    const QString appData = QString::fromStdString(tmp.path());
    const QString folder = appData + "/Morvath/" + CXX_ARCH;
    QDir().mkpath(folder);
    {
        QSettings seed(folder + "/bench.ini", QSettings::IniFormat);
        seed.setValue("Globals/LegacyName", "Seeded");
    }
    qputenv("APPDATA", appData.toLocal8Bit());
    CaptureStdout();
    std::unique_ptr<QSettings> settings(SessionFile::openByName("bench"));
    const std::string out = GetCapturedStdout();
    qunsetenv("APPDATA");
    EXPECT_EQ(settings->fileName(), folder + "/bench.ini");
    EXPECT_EQ(settings->value("Globals/LegacyName").toString(), "Seeded");
    EXPECT_EQ(out, "ApplicationData: " + appData.toStdString() + "\nIniFile        : " + folder.toStdString() +
                       "/bench.ini\n");
}

TEST(SessionLookup, ByNameInTheUsersSettingsWithoutAppData)
{
    TempFolder tmp;
    qunsetenv("APPDATA");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(tmp.path()));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(tmp.path()));
    CaptureStdout();
    std::unique_ptr<QSettings> settings(SessionFile::openByName("bench"));
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(settings->fileName(),
              QString::fromStdString(tmp.path()) + "/Morvath/" + CXX_ARCH + "/bench.ini");
}

TEST(SessionLookup, GivenFileNamesTheSessionByItsBaseName)
{
    QString name;
    std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo("/s/bench.test.ini"), &name));
    EXPECT_EQ(name, "bench");
    EXPECT_EQ(settings->fileName(), "/s/bench.test.ini");
}

// A session file reads as UTF-8 when its bytes are UTF-8, and as Latin-1
// otherwise; what the program writes into it goes in the same encoding,
// and the lines it did not change keep their bytes. A new file is UTF-8.
TEST(SessionEncoding, Utf8OrLatin1BothWays)
{
    FileNameCodec::install();  // as the program's application object does
    const QString demo = QString::fromUtf8("./d\xc3\xa9mo.xml");
    const struct {
        const char* title;
        QByteArray configLine;  // absent file when empty
        QString config;
        QByteArray noteBytes;   // "Note=é" as written back
    } rows[] = {
        {"UTF-8", "ConfigFile=./d\xc3\xa9mo.xml", demo, "Note=\xc3\xa9"},
        {"Latin-1", "ConfigFile=./d\xe9mo.xml", demo, "Note=\xe9"},
        {"ASCII", "ConfigFile=./demo.xml", "./demo.xml", "Note=\xc3\xa9"},
        {"new file", "", "", "Note=\xc3\xa9"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        TempFolder tmp;
        const QString path = QString::fromStdString(tmp.path()) + "/bench.ini";
        if (!row.configLine.isEmpty())
            tmp.write("bench.ini", ("[Interface_0]\n" + row.configLine + "\n").toStdString());
        QString name;
        testing::internal::CaptureStderr();
        std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(path), &name));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(settings->value("Interface_0/ConfigFile").toString(), row.config);
        settings->setValue("Interface_0/Note", QString::fromUtf8("\xc3\xa9"));
        settings->sync();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        EXPECT_TRUE(written.contains(row.noteBytes)) << written.toStdString();
        EXPECT_TRUE(written.contains(row.configLine)) << written.toStdString();
    }
}

// A session in a folder whose name is not UTF-8, naming a file whose name
// is not UTF-8 either: found through the name given, its value (read as
// Latin-1 text) names the file of the very bytes written, and its save goes
// to the file read.
TEST(SessionEncoding, NamesThatAreNotUtf8NameTheFilesTheyWereReadFrom)
{
    FileNameCodec::install();  // as the program's application object does
    TempFolder tmp;
    const QByteArray folder = QByteArray::fromStdString(tmp.path()) + "/fold\xff\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0777), 0);
    const QByteArray script = "caf\xe9-\xff.xml";
    const QByteArray original = "[Automations]\nScript=" + script + "\n";
    ASSERT_TRUE(QFile(QFile::decodeName(folder + "/" + script)).open(QIODevice::WriteOnly));
    {
        QFile file(QFile::decodeName(folder + "/bench.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(original) == original.size());
    }
    QString name;
    testing::internal::CaptureStderr();
    std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(QFile::decodeName(folder + "/bench.ini")), &name));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "");
    const QDir dir(QFile::decodeName(folder));
    const QString meant = FileNameCodec::nameMeant(settings->value("Automations/Script").toString(),
                                                   [&dir](const QString& name) { return dir.absoluteFilePath(name); });
    EXPECT_EQ(QFile::encodeName(meant), script);
    testing::internal::CaptureStderr();
    EXPECT_EQ(QFile::encodeName(settings->fileName()), folder + "/bench.ini");
    settings->setValue("Automations/Note", "kept");
    settings->sync();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    QFile file(QFile::decodeName(folder + "/bench.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.contains("Script=" + script + "\n")) << written.toStdString();
    EXPECT_TRUE(written.contains("Note=kept\n")) << written.toStdString();
    EXPECT_EQ(QDir(QFile::decodeName(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"bench.ini", QFile::decodeName(script)}));
}

TEST(Banner, SevenFramedLines)
{
    const QString text = SessionFile::banner("bench", "Legacy Bench", "7");
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 10); // nine lines and the empty text after the last line end
    EXPECT_EQ(lines[0], QString(76, '*'));
    EXPECT_EQ(lines[8], QString(76, '*'));
    EXPECT_TRUE(lines[1].startsWith("** Date   :  "));
    EXPECT_EQ(lines[2], "** Company:  " + QString("Morvath").leftJustified(60) + " **");
    EXPECT_EQ(lines[3], "** Core   :  " + QString("KRX-7146/05").leftJustified(60) + " **");
    EXPECT_EQ(lines[4], "** Release:  " + QString("4.1.1.15").leftJustified(60) + " **");
    EXPECT_EQ(lines[5], "** Session:  " + QString("bench").leftJustified(60) + " **");
    EXPECT_EQ(lines[6], "** Legacy:   " + QString("Legacy Bench").leftJustified(60) + " **");
    EXPECT_EQ(lines[7], "** Version:  " + QString("7").leftJustified(60) + " **");
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(lines[i].size(), 13 + 60 + 3) << i;
}

// Tool plug-ins come from the "options" folder beside the session file, the
// program folder and the keys Plugin_0 to Plugin_98; a file found twice is
// loaded once.
TEST(ToolPlugins, FoldersAndKeysGiveEachFileOnce)
{
    TempFolder tmp;
    const QString base = QString::fromStdString(tmp.path());
    QDir().mkpath(base + "/options");
    QDir().mkpath(base + "/program");
    QDir().mkpath(base + "/elsewhere");
    const auto touch = [](const QString& path, int size) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(size, 'x'));
    };
    touch(base + "/options/bravoplugin.so", 12);
    touch(base + "/options/Alphaplugin.so", 3);
    touch(base + "/options/notaplug.so", 1);
    touch(base + "/program/charlieplugin.so", 5);
    touch(base + "/elsewhere/keyed98.so", 1);
    touch(base + "/elsewhere/keyed99.so", 1);
    QFile::link(base + "/program/charlieplugin.so", base + "/program/linkplugin.so");
    QSettings settings(base + "/s.ini", QSettings::IniFormat);
    settings.setValue("Tools/Plugin_3", "./options/bravoplugin.so"); // found twice
    settings.setValue("Tools/Plugin_98", "./elsewhere/keyed98.so");
    settings.setValue("Tools/Plugin_99", "./elsewhere/keyed99.so");
    settings.setValue("Tools/Plugin_5", "./elsewhere/missing.so");

    CaptureStdout();
    const QStringList found = SessionFile::toolPlugins(&settings, base, base + "/program");
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(found, (QStringList{base + "/elsewhere/keyed98.so", base + "/options/Alphaplugin.so",
                                  base + "/options/bravoplugin.so", base + "/program/charlieplugin.so"}));
    const std::string b = base.toStdString();
    EXPECT_EQ(out, "Looking for plugin at " + b + "/options\n     Bytes Filename\n" +
                       "         3 Alphaplugin.so\n        12 bravoplugin.so\n" + "Looking for plugin at " + b +
                       "/program\n     Bytes Filename\n         5 charlieplugin.so\n");
}

// ---- a save keeps the user's file

const QByteArray kKeptText = "[Globals]\n; the user's note\nLegacyName=Bench\n";

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The session file's folder: what a save may leave there is its own
// business only while it runs.
QStringList folderFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The file's extended attributes, "name=value" each: a save keeps the
// user's own and leaves none of its own.
QStringList attributesOf(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    QByteArray names(4096, '\0');
    const ssize_t size = ::listxattr(file.constData(), names.data(), static_cast<size_t>(names.size()));
    QStringList found;
    for (const QByteArray& name : names.left(size > 0 ? static_cast<int>(size) : 0).split('\0')) {
        if (name.isEmpty())
            continue;
        char value[4096];
        const ssize_t length = ::getxattr(file.constData(), name.constData(), value, sizeof value);
        found << QString::fromUtf8(name) + "=" + QString::fromUtf8(value, length > 0 ? static_cast<int>(length) : 0);
    }
    found.sort();
    return found;
}

// Why the folder's file system refuses user extended attributes; empty
// where it holds them.
std::string noUserAttributes(const QString& folder)
{
    const QString probe = folder + "/attribute-probe";
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly))
        return "no file can be made in " + folder.toStdString();
    file.close();
    const bool held = ::setxattr(QFile::encodeName(probe).constData(), "user.probe", "1", 1, 0) == 0;
    const std::string why = held ? std::string() : std::string("user extended attributes: ") + std::strerror(errno);
    QFile::remove(probe);
    return why;
}

// Opens the session, sets one key and saves: the outcome of the save.
QString saveOneKey(const QString& path)
{
    QString name;
    // Alive for the whole run, as the program's: QSettings, which holds its
    // keys as never written, would write them again as it goes.
    QSettings* settings = SessionFile::openFile(QFileInfo(path), &name);
    settings->setValue("Globals/Geometry", "kept");
    return SessionFile::save(settings);
}

struct KeptCase {
    const char* name;
    bool needsRoot;
    // Shapes the file `path` (the session file named `named`, which the
    // shape may make a link to it); false with a reason skips the case.
    std::function<bool(const QString& path, const QString& named, std::string* skip)> shape;
    // Saves as another user than root (in a child process), when not 0.
    uid_t saver = 0;
    gid_t saverGroup = 0;
};

void PrintTo(const KeptCase& c, std::ostream* out)
{
    *out << c.name;
}

bool owned(const QString& path, uid_t uid, gid_t gid, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), uid, gid) == 0 && ::chmod(name.constData(), mode) == 0;
}

class SaveKeepsTheFile : public ::testing::TestWithParam<KeptCase>
{
};

TEST_P(SaveKeepsTheFile, OwnerGroupModeLinksAndAttributes)
{
    const KeptCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "changing a file's owner needs root";
    TempFolder tmp;
    const QString folder = QString::fromStdString(tmp.path());
    const QString path = folder + "/bench.ini";
    tmp.write("bench.ini", kKeptText.toStdString());
    std::string skip;
    const QString named = folder + "/named.ini";
    if (!c.shape(path, named, &skip))
        GTEST_SKIP() << skip;
    const QString session = QFileInfo(named).exists() ? named : path;
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    const QStringList files = folderFiles(folder);
    const QStringList attributes = attributesOf(path);

    if (c.saver == 0) {
        EXPECT_EQ(saveOneKey(session), QString());
    } else {
        // A member of the file's group, not its owner, saves it.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const gid_t groups[] = {c.saverGroup};
            const bool as = ::setgroups(1, groups) == 0 && ::setgid(c.saverGroup) == 0 && ::setuid(c.saver) == 0;
            ::_exit(as && saveOneKey(session).isEmpty() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    const QByteArray text = bytesOf(path);
    EXPECT_TRUE(text.startsWith(kKeptText)) << text.toStdString();
    EXPECT_TRUE(text.contains("Geometry=kept\n")) << text.toStdString();
    EXPECT_EQ(bytesOf(session), text);
    EXPECT_EQ(QFileInfo(named).isSymLink(), std::string(c.name) == "SymbolicLink");
    EXPECT_EQ(attributesOf(path), attributes) << "the user's attributes kept, none of the save's own left";
    if (std::string(c.name) == "ExtendedAttribute") {
        EXPECT_EQ(attributes, QStringList{"user.origin=bench"});
    }
    EXPECT_EQ(folderFiles(folder), files) << "nothing stays beside the file";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SaveKeepsTheFile,
    ::testing::Values(
        KeptCase{"AnotherOwner", true,
                 [](const QString& path, const QString&, std::string*) { return owned(path, 65534, 65534, 0644); }},
        KeptCase{"ReadOnlyForItsOwner", true,
                 [](const QString& path, const QString&, std::string*) { return owned(path, 65534, 65534, 0444); }},
        KeptCase{"SharedGroupSavedByAMember", true,
                 [](const QString& path, const QString&, std::string*) {
                     // The folder is the group's too.
                     return owned(QFileInfo(path).absolutePath(), 0, 2000, 02770) && owned(path, 1001, 2000, 0660);
                 },
                 1002, 2000},
        KeptCase{"SecondHardLink", false,
                 [](const QString& path, const QString& named, std::string*) {
                     return ::link(QFile::encodeName(path).constData(), QFile::encodeName(named).constData()) == 0;
                 }},
        KeptCase{"SymbolicLink", false,
                 [](const QString& path, const QString& named, std::string*) {
                     return QFile::link(path, named);
                 }},
        KeptCase{"ExtendedAttribute", false,
                 [](const QString& path, const QString&, std::string* skip) {
                     if (::setxattr(QFile::encodeName(path).constData(), "user.origin", "bench", 5, 0) == 0)
                         return true;
                     *skip = std::string("the file system holds no extended attribute: ") + std::strerror(errno);
                     return false;
                 }}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

// A full disk: the file written in place keeps its old text whole, and
// nothing stays beside it.
TEST(SaveKeepsTheFile, AFullDiskKeepsTheOldText)
{
    TempFolder tmp;
    SmallDisk disk(QString::fromStdString(tmp.path()) + "/disk");
    const QString path = QString::fromStdString(tmp.path()) + "/disk/bench.ini";
    QByteArray notes;
    while (notes.size() < 6000)
        notes += "; a note the user keeps with the session, line " + QByteArray::number(notes.size()) + "\n";
    const QByteArray original = "[Globals]\nLegacyName=Bench\n" + notes;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    ASSERT_TRUE(QFile::link(path, QString::fromStdString(tmp.path()) + "/disk/named.ini"));
    QString name;
    std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(path), &name));
    settings->setValue("Globals/Geometry", QString(3000, 'g'));
    ASSERT_TRUE(disk.leaveRoom(0)) << disk.how().toStdString();
    testing::internal::CaptureStderr();
    const QString why = SessionFile::save(settings.get());
    const std::string said = testing::internal::GetCapturedStderr();
    disk.lift();
    SCOPED_TRACE(disk.how().toStdString());
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(said.find("could not be saved") != std::string::npos) << said;
    EXPECT_EQ(bytesOf(path), original);
    EXPECT_EQ(disk.files(), (QStringList{"bench.ini", "named.ini"}));
}

// What a save killed half-way leaves is put back at the next opening: the
// file has its old text whole, and nothing stays beside it.
TEST(SaveKeepsTheFile, WhatAKilledSaveLeftIsPutBackAtTheNextOpening)
{
    const struct {
        const char* name;
        QByteArray file;   // what the killed save left of the file
        QByteArray backup; // and of its copy of the old text
        bool partial;      // the copy was being written
        bool told;
    } rows[] = {
        {"KilledWhileKeepingTheCopy", kKeptText, kKeptText.left(10), true, false},
        {"KilledWhileWritingInPlace", kKeptText.left(12), kKeptText, false, true},
        {"KilledBeforeTheCopyWasRemoved", kKeptText + "Geometry=new\n", kKeptText, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder tmp;
        const QString folder = QString::fromStdString(tmp.path());
        const QString path = folder + "/bench.ini";
        tmp.write("bench.ini", row.file.toStdString());
        const QString backup = FileKeeper::backupOf(path) + (row.partial ? ".partial" : "");
        {
            QFile file(backup);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(row.backup);
        }
        QString name;
        testing::internal::CaptureStderr();
        std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(path), &name));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(settings->value("Globals/LegacyName").toString(), "Bench");
        EXPECT_EQ(bytesOf(path), kKeptText);
        EXPECT_EQ(folderFiles(folder), QStringList{"bench.ini"});
        EXPECT_EQ(said.find("a save that did not end") != std::string::npos, row.told) << said;
    }
}

// An in-place save stores the text it writes beside the file too
// (".<name>.quorvel-intended"), so the next opening knows what the killed
// save could have left: only such a file gets its old text back; a file
// that holds the new text whole keeps it; a file changed since (the user's
// edit, another run's save) stays, its old text kept beside it and told.
TEST(SaveKeepsTheFile, AKilledSaveIsUndoneOnlyWhereTheFileIsWhatItLeft)
{
    const QByteArray intended = "[Globals]\n; a new note\nLegacyName=Bench\nGeometry=new\n";
    const QByteArray edited = "[Globals]\nLegacyName=Edited\nIniScript=./start.py\n";
    const QByteArray mixed = intended.left(20) + kKeptText.mid(20);
    const struct {
        const char* name;
        QByteArray file;      // what the file holds at the opening
        bool backup;          // the copy of the old text was stored
        QByteArray after;     // what the file holds after the opening
        const char* told;     // the start of the line said, if any
        bool keptCopy;        // the old text stays beside, for the user
    } rows[] = {
        {"KilledBeforeTheCopyWasStored", kKeptText, false, kKeptText, nullptr, false},
        {"KilledBeforeTheFileWasTouched", kKeptText, true, kKeptText, nullptr, false},
        {"KilledWhileWritingInPlace", mixed, true, kKeptText, "WARNING:: session file ", false},
        {"KilledBeforeTheFileWasCut", intended.left(kKeptText.size()), true, kKeptText, "WARNING:: session file ",
         false},
        {"KilledBeforeTheCopyWasRemoved", intended, true, intended, nullptr, false},
        {"EditedByTheUserSince", edited, true, edited, "WARNING:: session file ", true},
        {"SavedByAnotherRunSince", intended + "Font=Sans\n", true, intended + "Font=Sans\n",
         "WARNING:: session file ", true},
    };
    // The killed save ran through the name opened, through another hard
    // link of the file in its folder, or through one in another folder,
    // which only the file's own record of the save names.
    for (const char* savedAs : {"bench.ini", "other.ini", "elsewhere/other.ini"})
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " saved as " + savedAs);
        TempFolder tmp;
        const QString folder = QString::fromStdString(tmp.path());
        const QString path = QString::fromStdString(tmp.write("bench.ini", row.file.toStdString()));
        const QString savedPath = folder + "/" + savedAs;
        const QString savedFolder = QFileInfo(savedPath).absolutePath();
        const QString saved = QFileInfo(savedPath).fileName();
        const bool elsewhere = savedFolder != folder;
        QStringList names = {"bench.ini"};
        QStringList savedNames = {saved};
        if (savedPath != path) {
            QDir().mkpath(savedFolder);
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(savedPath).constData()), 0);
            if (!elsewhere)
                savedNames = names << saved;
        }
        if (elsewhere) {
            // What the killed save recorded on the file before its first copy.
            const QByteArray place = QFile::encodeName(QFileInfo(savedPath).canonicalFilePath());
            if (::setxattr(QFile::encodeName(path).constData(), FileKeeper::kUnfinishedSaveMark,
                           place.constData(), static_cast<size_t>(place.size()), 0)
                != 0)
                GTEST_SKIP() << "the file system refuses user extended attributes: " << std::strerror(errno);
        }
        const QString beside = savedFolder + "/." + saved + ".quorvel-";
        const auto leave = [](const QString& file, const QByteArray& text) {
            QFile copy(file);
            return copy.open(QIODevice::WriteOnly) && copy.write(text) == text.size();
        };
        ASSERT_TRUE(leave(beside + "intended", intended));
        if (row.backup) {
            ASSERT_TRUE(leave(beside + "backup", kKeptText));
        }
        QString name;
        testing::internal::CaptureStderr();
        std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(path), &name));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(bytesOf(path), row.after);
        if (row.told == nullptr)
            EXPECT_EQ(said, "");
        else
            EXPECT_EQ(said.rfind(row.told, 0), 0u) << "[" << said << "]";
        if (row.keptCopy) {
            EXPECT_EQ(folderFiles(savedFolder), QStringList{"." + saved + ".quorvel-before-unfinished-save"} + savedNames);
            EXPECT_EQ(bytesOf(beside + "before-unfinished-save"), kKeptText);
            EXPECT_NE(said.find((beside + "before-unfinished-save").toStdString()), std::string::npos) << said;
        } else {
            EXPECT_EQ(folderFiles(savedFolder), savedNames);
        }
        if (elsewhere) {
            EXPECT_EQ(folderFiles(folder), names);
        }
        EXPECT_EQ(attributesOf(path), QStringList()) << "the record of the killed save goes with its copies";
        settings.reset();

        // The next opening finds nothing to do.
        testing::internal::CaptureStderr();
        settings.reset(SessionFile::openFile(QFileInfo(path), &name));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(bytesOf(path), row.after);
    }
}

// A run whose session was open before another run's save was killed saves
// only once that save is undone: the old text is not lost under its keys,
// and the killed save's copy is not taken for its own.
TEST(SaveKeepsTheFile, ASaveUndoesAnEarlierKilledSaveFirst)
{
    TempFolder tmp;
    const QString folder = QString::fromStdString(tmp.path());
    const QString path = QString::fromStdString(tmp.write("bench.ini", kKeptText.toStdString()));
    QString name;
    std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(path), &name));
    // Another run's in-place save killed half-way.
    const QByteArray intended = "[Globals]\n; a new note\nLegacyName=Bench\nGeometry=new\n";
    tmp.write(".bench.ini.quorvel-intended", intended.toStdString());
    tmp.write(".bench.ini.quorvel-backup", kKeptText.toStdString());
    tmp.write("bench.ini", (intended.left(20) + kKeptText.mid(20)).toStdString());

    settings->setValue("Globals/Font", "Sans");
    testing::internal::CaptureStderr();
    EXPECT_EQ(SessionFile::save(settings.get()), QString());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(bytesOf(path), kKeptText + "Font=Sans\n");
    EXPECT_EQ(folderFiles(folder), QStringList{"bench.ini"});
}

// A session opened through a symbolic link is saved and recovered under
// its real file's lock too: while a run that opened it by its real name
// saves (holds that lock), the other neither puts back a killed save's
// text under its feet nor saves; once it is free, both happen.
TEST(SaveKeepsTheFile, ASessionThroughALinkTakesItsRealFilesLock)
{
    TempFolder tmp;
    const QString folder = QString::fromStdString(tmp.path());
    ASSERT_TRUE(QDir(folder).mkdir("real"));
    const QString real = QString::fromStdString(tmp.write("real/demo.ini", kKeptText.toStdString()));
    const QString link = folder + "/link.ini";
    ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(link).constData()), 0);
    const QByteArray intended = "[Globals]\n; a new note\nLegacyName=Bench\nGeometry=new\n";
    const QByteArray mixed = intended.left(20) + kKeptText.mid(20);
    tmp.write("real/.demo.ini.quorvel-intended", intended.toStdString());
    tmp.write("real/.demo.ini.quorvel-backup", kKeptText.toStdString());
    tmp.write("real/demo.ini", mixed.toStdString());

    auto saving = std::make_unique<QLockFile>(real + ".lock");
    ASSERT_TRUE(saving->tryLock(0));
    QString name;
    std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(link), &name));
    EXPECT_EQ(bytesOf(real), mixed);
    settings->setValue("Globals/Font", "Sans");
    testing::internal::CaptureStderr();
    const QString why = SessionFile::save(settings.get());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(why, "another run is saving it (" + real + ")");
    EXPECT_EQ(bytesOf(real), mixed);

    saving.reset();
    testing::internal::CaptureStderr();
    EXPECT_EQ(SessionFile::save(settings.get()), QString());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(bytesOf(real), kKeptText + "Font=Sans\n");
    EXPECT_EQ(folderFiles(folder + "/real"), QStringList{"demo.ini"});
}

// What a killed save left beside the session, its names its own, is
// removed at the next opening; files of the user and of another session
// with names like them stay.
TEST(SaveKeepsTheFile, WhatAKilledSaveLeftBesideTheFileIsRemovedAtTheNextOpening)
{
    TempFolder tmp;
    const QString folder = QString::fromStdString(tmp.path());
    const QString path = QString::fromStdString(tmp.write("bench.ini", kKeptText.toStdString()));
    const QString scratch = QFileInfo(FileKeeper::scratchPrefix(path)).fileName();
    const QStringList left = {QFileInfo(FileKeeper::newFileOf(path)).fileName(),
                              scratch + "key-4242-0-AbCdEf.ini", scratch + "key-4242-0-AbCdEf.ini.lock",
                              scratch + "key-4242-0-AbCdEf.ini.Gh1jK2", scratch + "probe-LmNoPq"};
    const QStringList kept = {"bench.ini",        "bench.ini.AbC123",         "bench.ini.backup",
                              "bench.ini.lock.d", ".other.ini.quorvel-new",   ".other.ini.quorvel-scratch-probe-x",
                              ".quorvel-scratch-probe-x"};
    for (const QString& name : left + kept)
        tmp.write(name.toStdString(), "x\n");
    tmp.write("bench.ini", kKeptText.toStdString());
    QString name;
    std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(path), &name));
    EXPECT_EQ(settings->value("Globals/LegacyName").toString(), "Bench");
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(folderFiles(folder), expected);
}

// QSettings shares what it read and wrote of a path between its objects,
// and keeps the keys of a save it did not make itself for written again:
// the session opened again in the same run after a save (as a plug-in may)
// reads without a word, and saves.
TEST(SaveKeepsTheFile, ASessionOpenedAgainAfterASaveReadsWithoutAWord)
{
    TempFolder tmp;
    const QString path = QString::fromStdString(tmp.write("bench.ini", kKeptText.toStdString()));
    QString name;
    std::unique_ptr<QSettings> first(SessionFile::openFile(QFileInfo(path), &name));
    first->setValue("Globals/Geometry", "kept");
    ASSERT_EQ(SessionFile::save(first.get()), QString());

    testing::internal::CaptureStderr();
    std::unique_ptr<QSettings> again(SessionFile::openFile(QFileInfo(path), &name));
    again->setValue("Globals/Font", "Sans");
    const QString why = SessionFile::save(again.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(why, QString());
    EXPECT_EQ(again->value("Globals/Geometry").toString(), "kept");
    EXPECT_EQ(bytesOf(path), kKeptText + "Geometry=kept\nFont=Sans\n");
}

// The session file is held for reading from its opening on, under every
// name, and the file a save put in its place is held too.
TEST(SaveKeepsTheFile, TheSessionIsHeldForReadingUnderEveryNameAcrossSaves)
{
    TempFolder tmp;
    const QString path = QString::fromStdString(tmp.write("held.ini", kKeptText.toStdString()));
    const QString link = QString::fromStdString(tmp.path()) + "/link.ini";
    ASSERT_EQ(::symlink(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_FALSE(writersKeptOff(path));
    QString name;
    std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(path), &name));
    EXPECT_TRUE(writersKeptOff(path));
    EXPECT_TRUE(writersKeptOff(link));

    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    settings->setValue("Globals/Geometry", "moved");
    ASSERT_EQ(SessionFile::save(settings.get()), QString());
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the save was expected to put a new file in place";
    EXPECT_TRUE(writersKeptOff(path));
    EXPECT_TRUE(writersKeptOff(link));
}

// The automations file the session names (relative to the session's
// folder) is held from the opening on too, before any interface is built.
TEST(SaveKeepsTheFile, TheAutomationsFileTheSessionNamesIsHeldFromTheOpening)
{
    TempFolder tmp;
    const QString automations = QString::fromStdString(tmp.write("auto.xml", "<ICDObjects/>\n"));
    const QString path = QString::fromStdString(
        tmp.write("held.ini", "[Globals]\nInterfaceSize=0\n[Automations]\nScript=./auto.xml\n"));
    EXPECT_FALSE(writersKeptOff(automations));
    QString name;
    std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(path), &name));
    EXPECT_TRUE(writersKeptOff(automations));
    EXPECT_EQ(bytesOf(automations), "<ICDObjects/>\n");
}

// A change made in the file after a save (by the user, or another run)
// stays at the next save unless the program changed that key since: a key
// changed, a key the program removed put back, a key added.
TEST(SaveKeepsTheFile, AChangeMadeInTheFileAfterASaveStaysAtTheNextSave)
{
    for (const bool secondLink : {false, true}) {
        SCOPED_TRACE(secondLink ? "written in place" : "renamed");
        // A folder of its own for each: QSettings keeps what this process
        // read and wrote of a file by its name.
        TempFolder tmp;
        const QString path = QString::fromStdString(
            tmp.write(secondLink ? "linked.ini" : "bench.ini", "[Globals]\nLegacyName=Bench\nGeometry=0\nFont=Mono\n"));
        if (secondLink) {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(path + ".2").constData()), 0);
        }
        QString name;
        std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(path), &name));
        settings->setValue("Globals/Geometry", "1");
        settings->remove("Globals/Font");
        ASSERT_EQ(SessionFile::save(settings.get()), QString());
        ASSERT_EQ(bytesOf(path), "[Globals]\nLegacyName=Bench\nGeometry=1\n");

        QFile edited(path);
        ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
        edited.write("[Globals]\nLegacyName=Bench\nGeometry=2\nFont=Sans\nNote=mine\n");
        edited.close();
        settings->setValue("Globals/LegacyName", "Rig");
        EXPECT_EQ(SessionFile::save(settings.get()), QString());
        EXPECT_EQ(bytesOf(path), "[Globals]\nLegacyName=Rig\nGeometry=2\nFont=Sans\nNote=mine\n");
    }
}

// An editor opened the session before a save of this run replaced it and
// writes its text into the file it holds afterwards. The run's next save,
// whatever it changes (a key, nothing, QSettings' own write of a plug-in's
// sync()), puts that text back in place of the run's save and is refused,
// with a line saying so; the file then holds the editor's text, and a later
// save changes only the lines of the keys this run changed.
TEST(SaveKeepsTheFile, AnEditorsTextWrittenAfterASaveIsPutBackByTheNextSave)
{
    const struct {
        const char* what;
        std::function<QString(QSettings*)> save;  // its answer: empty when saved
    } rows[] = {
        {"the next save changes a key",
         [](QSettings* settings) {
             settings->setValue("Globals/Geometry", "2");
             return SessionFile::save(settings);
         }},
        {"the next save changes no key", [](QSettings* settings) { return SessionFile::save(settings); }},
        {"QSettings writes the keys itself",
         [](QSettings* settings) {
             settings->setValue("Globals/Geometry", "2");
             SessionIni::forgetWriteOutcome(settings->fileName());
             settings->sync();
             bool written = false;
             const QString why = SessionIni::writeOutcome(settings->fileName(), &written);
             return written ? why : QString("<not written>");
         }},
    };
    const QByteArray editorText = "[Globals]\nLegacyName=Editor\nGeometry=0\n; the editor's note\n";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder tmp;
        const QString path =
            QString::fromStdString(tmp.write("bench.ini", "[Globals]\nLegacyName=Bench\nGeometry=0\n"));
        QString name;
        std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(path), &name));
        const int editor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(editor, 0);
        settings->setValue("Globals/Geometry", "1");
        ASSERT_EQ(SessionFile::save(settings.get()), QString());  // replaces the file the editor holds
        ASSERT_EQ(bytesOf(path), "[Globals]\nLegacyName=Bench\nGeometry=1\n");
        ASSERT_TRUE(::ftruncate(editor, 0) == 0
                    && ::pwrite(editor, editorText.constData(), editorText.size(), 0) == editorText.size());
        ::close(editor);

        testing::internal::CaptureStderr();
        EXPECT_EQ(row.save(settings.get()), FileKeeper::kChangedSince);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "WARNING:: " + path.toStdString() +
                      " was written by another program while this run replaced it; that text is put back in place "
                      "of this run's save\nERROR:: session file " + path.toStdString() + " could not be saved: " +
                      FileKeeper::kChangedSince + "; the file is kept as it was\n");
        EXPECT_EQ(bytesOf(path), editorText);

        settings->setValue("Globals/Geometry", "3");
        testing::internal::CaptureStderr();
        EXPECT_EQ(SessionFile::save(settings.get()), QString());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(bytesOf(path), "[Globals]\nLegacyName=Editor\nGeometry=3\n; the editor's note\n");
    }
}

// ---- a save killed at any of its steps

// Whether the system call a traced process enters changes a file or a
// folder: a write, a flush to the disk, a name made, renamed or removed, a
// file opened for writing, an owner, mode or extended attribute given.
bool changesFiles(const __ptrace_syscall_info& call)
{
    const auto nr = static_cast<long>(call.entry.nr);
    if (nr == SYS_openat)
        return (call.entry.args[2] & (O_WRONLY | O_RDWR | O_CREAT)) != 0;
    static const long kChanging[] = {
        SYS_write, SYS_pwrite64, SYS_writev, SYS_pwritev, SYS_ftruncate, SYS_fallocate, SYS_fsync, SYS_fdatasync,
        SYS_renameat, SYS_renameat2, SYS_unlinkat, SYS_linkat, SYS_fchown, SYS_fchmod,
        SYS_setxattr, SYS_lsetxattr, SYS_fsetxattr, SYS_removexattr, SYS_lremovexattr, SYS_fremovexattr,
#ifdef SYS_rename
        SYS_rename, SYS_unlink, SYS_link, SYS_creat, SYS_open,
#endif
    };
    return std::find(std::begin(kChanging), std::end(kChanging), nr) != std::end(kChanging);
}

// Whether the system call sets an extended attribute.
bool setsAnAttribute(const __ptrace_syscall_info& call)
{
    const auto nr = static_cast<long>(call.entry.nr);
    return nr == SYS_setxattr || nr == SYS_lsetxattr || nr == SYS_fsetxattr;
}

// How a traced child ended.
enum class Traced { Untraceable, Failed, Ended, Stopped };

// Runs `body` in a child process traced at each system call it enters:
// `goOn` sees each (in this process, with the child stopped there) and ends
// the child by returning false. Ended once the child ended by itself with
// `body` true; with the reason, Failed when it ended otherwise, Untraceable
// when it cannot be traced here.
Traced traceChild(const std::function<bool()>& body,
                  const std::function<bool(pid_t, const __ptrace_syscall_info&)>& goOn, std::string* why)
{
    const pid_t child = ::fork();
    if (child < 0) {
        *why = std::strerror(errno);
        return Traced::Failed;
    }
    if (child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(2);
        ::raise(SIGSTOP);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        *why = "the child could not be traced";
        return Traced::Untraceable;
    }
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int pass = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, pass);
        pass = 0;
        if (::waitpid(child, &status, 0) != child)
            return Traced::Failed;
        if (WIFEXITED(status)) {
            *why = "the child said: " + std::to_string(WEXITSTATUS(status));
            return WEXITSTATUS(status) == 0 ? Traced::Ended : Traced::Failed;
        }
        if (WIFSIGNALED(status)) {
            *why = "the child ended by signal " + std::to_string(WTERMSIG(status));
            return Traced::Failed;
        }
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pass = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info call{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call) <= 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            *why = std::string("system calls cannot be read here: ") + std::strerror(errno);
            return Traced::Untraceable;
        }
        if (call.op == PTRACE_SYSCALL_INFO_ENTRY && !goOn(child, call)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return Traced::Stopped;
        }
    }
}

// Runs `save` in a child process that is killed as it is about to make its
// `step`th change to a file; with a `step` it never reaches, to its end.
// The number of changes begun; with the reason, -2 when the child cannot be
// traced here, -1 when its save failed. With `fromTheRecord`, changes are
// counted from the first attribute the save sets on a file on.
int saveKilledAt(int step, const std::function<QString()>& save, std::string* why, bool fromTheRecord = false)
{
    int changes = 0;
    const Traced how = traceChild(
        [&save] { return save().isEmpty(); },
        [&](pid_t, const __ptrace_syscall_info& call) {
            if (fromTheRecord && setsAnAttribute(call))
                fromTheRecord = false;
            return fromTheRecord || !changesFiles(call) || ++changes != step;
        },
        why);
    if (how == Traced::Untraceable)
        return -2;
    return how == Traced::Failed ? -1 : changes;
}

// Whether the system call the traced `child` enters looks a path under
// `folder` up (a look at a file, an opening): a moment where what a save
// knows of the folder may end.
bool namesAPathIn(pid_t child, const __ptrace_syscall_info& call, const QString& folder)
{
    const auto nr = static_cast<long>(call.entry.nr);
    int at = -1;  // the argument holding the path
    if (nr == SYS_newfstatat || nr == SYS_statx || nr == SYS_faccessat || nr == SYS_openat || nr == SYS_readlinkat)
        at = 1;
#ifdef SYS_stat
    if (nr == SYS_stat || nr == SYS_lstat || nr == SYS_access || nr == SYS_open || nr == SYS_readlink)
        at = 0;
#endif
#ifdef SYS_faccessat2
    if (nr == SYS_faccessat2)
        at = 1;
#endif
    if (at < 0)
        return false;
    char path[PATH_MAX] = {};
    struct iovec local = {path, sizeof path - 1};
    struct iovec remote = {reinterpret_cast<void*>(call.entry.args[at]), sizeof path - 1};
    if (::process_vm_readv(child, &local, 1, &remote, 1, 0) <= 0)
        return false;
    return QFile::decodeName(path).startsWith(folder);
}

// A lock file 60 s old: what QLockFile takes for a lock no run holds.
void age(const QString& path)
{
    struct timeval past[2];
    ::gettimeofday(&past[0], nullptr);
    past[0].tv_sec -= 60;
    past[1] = past[0];
    ::utimes(QFile::encodeName(path).constData(), past);
}

// A save killed at each step it takes, in a file renamed over the session
// or written in place: once the session is opened again it has its old text
// or its new one, whole, and nothing the killed save made stays in its
// folder after that opening nor after the next save, whichever of its hard
// links the killed save and the opening use. Through a hard link in another
// folder, killed from the step the file records the save on (before that,
// nothing the opening through the first name could act on is there), the
// record leads the opening to what the save made there, its lock file
// included; through a symbolic link in another folder, nothing is made
// beside the link. No record of a save stays on the file. The user's own
// files with names like those a save uses stay.
TEST(SaveKeepsTheFile, ASaveKilledAtAnyStepLeavesOneTextWholeAndNothingBeside)
{
    const struct {
        const char* name;
        bool secondLink;  // written in place; after a kill at an odd step,
                          // opened and saved through the other link
        bool elsewhere;   // the second link lies in another folder: every
                          // save is made through it, and killed from the
                          // step the file records it on; every opening
                          // through the first name
        bool symbolic = false;  // the second name is a symbolic link
    } shapes[] = {{"Renamed", false, false},
                  {"WrittenInPlace", true, false},
                  {"WrittenInPlaceThroughAnotherFolder", true, true},
                  {"WrittenInPlaceThroughALinkInAnotherFolder", true, true, true}};
    const QStringList users = {"bench.ini.AbC123", "bench.ini.backup"};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        TempFolder tmp;
        if (shape.elsewhere) {
            const std::string refused = noUserAttributes(QString::fromStdString(tmp.path()));
            if (!refused.empty())
                GTEST_SKIP() << "a save through another folder is found only by the file's own record of it: "
                             << refused;
        }
        // A folder of its own for each run: QSettings keeps what this
        // process read and wrote of a file by its name. The name the save
        // is made through, and the files in its folder (the file's own
        // folder's files in `files`) are given too.
        struct Shaped {
            QString path, savedThrough;
            QStringList files, linkFiles;
        };
        const auto shaped = [&](const QString& run) {
            Shaped made;
            const QString folder = QString::fromStdString(tmp.path()) + "/" + shape.name + run;
            const QString linkFolder = shape.elsewhere ? folder + "-elsewhere" : folder;
            QDir().mkpath(folder);
            QDir().mkpath(linkFolder);
            for (const QString& name : QStringList{"bench.ini"} + users) {
                QFile file(folder + "/" + name);
                EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(kKeptText);
            }
            made.path = folder + "/bench.ini";
            made.savedThrough = made.path;
            if (shape.secondLink) {
                const auto makeLink = shape.symbolic ? ::symlink : ::link;
                EXPECT_EQ(makeLink(QFile::encodeName(made.path).constData(),
                                   QFile::encodeName(linkFolder + "/named.ini").constData()),
                          0);
                if (shape.elsewhere)
                    made.savedThrough = linkFolder + "/named.ini";
            }
            made.files = folderFiles(folder);
            made.linkFiles = folderFiles(linkFolder);
            return made;
        };
        // What a killed save left in the folder of the name it was made
        // through, an opening or a save through the first name over.
        const auto strays = [](const Shaped& run) {
            QStringList found;
            for (const QString& file : folderFiles(QFileInfo(run.savedThrough).absolutePath())) {
                if (!run.linkFiles.contains(file))
                    found << file;
            }
            return found;
        };
        std::string why;
        const Shaped whole = shaped("whole");
        const int changes =
            saveKilledAt(-1, [&whole] { return saveOneKey(whole.savedThrough); }, &why, shape.elsewhere);
        if (changes == -2)
            GTEST_SKIP() << why;
        ASSERT_GT(changes, 0) << why;
        const QByteArray saved = bytesOf(whole.path);
        ASSERT_TRUE(saved.startsWith(kKeptText) && saved.contains("Geometry=kept\n")) << saved.toStdString();
        EXPECT_EQ(folderFiles(QFileInfo(whole.path).absolutePath()), whole.files);
        EXPECT_EQ(folderFiles(QFileInfo(whole.savedThrough).absolutePath()), whole.linkFiles);
        EXPECT_EQ(attributesOf(whole.path), QStringList()) << "a save that ended leaves no record on the file";

        QSet<QString> left;  // what the killed saves left, all steps told
        // Until a save ends before it is killed: how many changes a save
        // makes depends on what the process did before.
        bool ended = false;
        for (int step = 1; !ended; ++step) {
            SCOPED_TRACE("killed at change " + std::to_string(step));
            ASSERT_LT(step, 1000);
            const Shaped run = shaped(QString("killed%1").arg(step));
            const QString& path = run.path;
            const QString folder = QFileInfo(path).absolutePath();
            const QString linkFolder = QFileInfo(run.savedThrough).absolutePath();
            const int reached =
                saveKilledAt(step, [&run] { return saveOneKey(run.savedThrough); }, &why, shape.elsewhere);
            ASSERT_GE(reached, 0) << why;
            ended = reached < step;
            for (const QString& name : folderFiles(folder) + folderFiles(linkFolder))
                if (!run.files.contains(name) && !run.linkFiles.contains(name))
                    left.insert(name);
            // Killed as its lock file was made, before anything was in it:
            // QLockFile takes it for nobody's once it is old.
            if (QFileInfo(FileKeeper::lockFileOf(run.savedThrough)).size() == 0)
                age(FileKeeper::lockFileOf(run.savedThrough));

            QString name;
            const QString opened =
                shape.secondLink && !shape.elsewhere && step % 2 == 1 ? folder + "/named.ini" : path;
            testing::internal::CaptureStderr();
            std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(opened), &name));
            testing::internal::GetCapturedStderr();
            settings.reset();
            const QByteArray text = bytesOf(path);
            EXPECT_TRUE(text == kKeptText || text == saved) << text.toStdString();
            EXPECT_EQ(folderFiles(folder), run.files) << "after the opening";
            EXPECT_EQ(strays(run), QStringList()) << "after the opening";
            EXPECT_EQ(attributesOf(path), QStringList()) << "after the opening";
            for (const QString& user : users)
                EXPECT_EQ(bytesOf(folder + "/" + user), kKeptText);

            testing::internal::CaptureStderr();
            EXPECT_EQ(saveOneKey(opened), QString());
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(bytesOf(path), saved);
            EXPECT_EQ(folderFiles(folder), run.files) << "after the next save";
            EXPECT_EQ(strays(run), QStringList()) << "after the next save";
            EXPECT_EQ(attributesOf(path), QStringList()) << "after the next save";
            if (shape.elsewhere) {
                // The next opening through the name the save was made
                // through removes the rest.
                testing::internal::CaptureStderr();
                settings.reset(SessionFile::openFile(QFileInfo(run.savedThrough), &name));
                testing::internal::GetCapturedStderr();
                settings.reset();
                EXPECT_EQ(folderFiles(linkFolder), run.linkFiles) << "after an opening through the other name";
            }
        }
        // The steps met every file a save makes.
        const QString leftNames = QStringList(left.values()).join(' ');
        const QString through = whole.savedThrough;
        EXPECT_TRUE(left.contains(QFileInfo(FileKeeper::lockFileOf(through)).fileName())) << leftNames.toStdString();
        if (!shape.elsewhere) {
            // Made before the file records the save.
            EXPECT_TRUE(left.contains(QFileInfo(FileKeeper::newFileOf(through)).fileName()))
                << leftNames.toStdString();
            const QString keyFiles = QFileInfo(FileKeeper::scratchPrefix(through)).fileName() + "key-";
            EXPECT_TRUE(std::any_of(left.begin(), left.end(), [&](const QString& n) { return n.startsWith(keyFiles); }))
                << leftNames.toStdString();
        }
        if (shape.secondLink) {
            EXPECT_TRUE(left.contains(QFileInfo(FileKeeper::backupOf(through)).fileName()))
                << leftNames.toStdString();
        }
    }
}

// A user's file saved whole in place (it has a second hard link), or
// replaced by a new file (it has one name), killed at each step: its next opening (through either name) or its next save finds
// it whole, its old text or its new one, with nothing beside any name and no
// record on it. With the second name in another folder (an automations
// file a session names through a hard link there), the save is killed
// through the first name and the next opening or save goes through the
// other: what the killed save left beside the first is found through the
// record on the file. The next save is made only over the text it read
// (as an automations file's is).
TEST(SaveKeepsTheFile, AnInPlaceSaveOfAnyFileKilledAtAnyStepIsPutRightNext)
{
    const QByteArray before = "<?xml version=\"1.0\"?>\n<!-- the user's -->\n<icd name=\"demo\" output=\"long-name\"/>\n";
    const QByteArray after = "<?xml version=\"1.0\"?>\n<!-- the user's -->\n<icd name=\"demo\" output=\"x\"/>\n";
    const struct {
        const char* name;
        bool elsewhere;  // the second name lies in another folder
        bool link = true;  // else the file has one name and is replaced by a new one
    } shapes[] = {{"LinkInTheSameFolder", false}, {"LinkInAnotherFolder", true}, {"Renamed", false, false}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        bool ended = false;
        for (int step = 1; !ended; ++step) {
            SCOPED_TRACE("killed at change " + std::to_string(step));
            ASSERT_LT(step, 1000);
            TempFolder tmp;
            const QString top = QString::fromStdString(tmp.path());
            if (shape.elsewhere) {
                const std::string refused = noUserAttributes(top);
                if (!refused.empty())
                    GTEST_SKIP() << "a save through another folder is found only by the file's own record of it: "
                                 << refused;
            }
            const QString folder = shape.elsewhere ? top + "/real" : top;
            const QString linkFolder = shape.elsewhere ? top + "/other" : top;
            ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(linkFolder));
            const QString path = folder + "/demo.xml";
            {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
            }
            const QString link =
                !shape.link ? path : linkFolder + (shape.elsewhere ? "/demo_hl.xml" : "/demo-link.xml");
            if (shape.link)
                ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
            const QStringList files = folderFiles(folder);
            const QStringList linkFiles = folderFiles(linkFolder);
            std::string why;
            const int reached = saveKilledAt(
                step,
                [&path, &after] {
                    QString failure;
                    return WholeFileSave::save(path, after, &failure) ? QString() : failure;
                },
                &why);
            if (reached == -2)
                GTEST_SKIP() << why;
            ASSERT_GE(reached, 0) << why;
            ended = reached < step;
            testing::internal::CaptureStderr();
            if (step % 2 == 1) {
                FileKeeper::recover(link, "description");  // as the dialog and the session open it
            } else {
                QString failure;
                const auto wholeText = [&](const QByteArray* now) {
                    return now != nullptr && (*now == before || *now == after);
                };
                EXPECT_TRUE(WholeFileSave::saveIf(link, after.constData(), after.size(), wholeText, &failure))
                    << failure.toStdString();
            }
            const std::string said = testing::internal::GetCapturedStderr();
            const QByteArray text = bytesOf(path);
            EXPECT_TRUE(text == before || text == after) << text.toStdString();
            if (step % 2 == 0)
                EXPECT_EQ(text, after);
            EXPECT_EQ(bytesOf(link), text);
            EXPECT_EQ(folderFiles(folder), files) << said;
            EXPECT_EQ(folderFiles(linkFolder), linkFiles) << said;
            EXPECT_EQ(attributesOf(path), QStringList());
            // Named as the name beside which the copies lay is found.
            const QString told = shape.elsewhere ? path : link;
            if (step % 2 == 1 && !said.empty())
                EXPECT_EQ(said.rfind("WARNING:: description " + told.toStdString(), 0), 0u) << said;
        }
    }
}

} // namespace

namespace {

// A save that cannot be made names the system's reason, whatever stops it,
// and makes nothing where the session was.
struct FailedSaveCase {
    const char* name;
    // Done between the opening and the save; `folder` holds `path`, which
    // the session was opened by.
    std::function<void(const QString& folder, const QString& path)> change;
    const char* reason;  // in the reason the save gives
    std::function<void(const QString& folder, const QString& path)> check;
};

}  // namespace

TEST(SaveKeepsTheFile, AFailedSaveNamesItsReasonAndMakesNothing)
{
    const auto nothingLeft = [](const QString& folder, const QString& path) {
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_FALSE(QFileInfo(path).isSymLink() && !QFileInfo(path).exists());
        EXPECT_FALSE(QFileInfo::exists(folder + "/bench.ini"));
    };
    const FailedSaveCase cases[] = {
        {"the folder removed",
         [](const QString& folder, const QString&) { QDir(folder).removeRecursively(); }, "gone",
         [](const QString& folder, const QString&) { EXPECT_FALSE(QFileInfo::exists(folder)); }},
        {"the file removed", [](const QString&, const QString& path) { QFile::remove(path); }, "gone",
         [&](const QString& folder, const QString& path) {
             nothingLeft(folder, path);
             EXPECT_EQ(folderFiles(folder), QStringList());
         }},
        {"the file a link names removed",
         [](const QString& folder, const QString&) { QFile::remove(folder + "/real.ini"); }, "gone",
         [](const QString& folder, const QString& path) {
             EXPECT_TRUE(QFileInfo(path).isSymLink());
             EXPECT_EQ(folderFiles(folder), QStringList{"bench.ini"});
         }},
        {"a link to no file", [](const QString&, const QString&) {},
         "the file its link names is missing", [](const QString& folder, const QString& path) {
             EXPECT_TRUE(QFileInfo(path).isSymLink());
             EXPECT_EQ(folderFiles(folder), QStringList{"bench.ini"});
         }},
    };
    for (const FailedSaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        const QString folder = QString::fromStdString(tmp.path()) + "/session";
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + "/bench.ini";
        if (std::string(c.name) == "a link to no file") {
            ASSERT_TRUE(QFile::link("missing.ini", path));
        } else if (std::string(c.name).find("link") != std::string::npos) {
            QFile real(folder + "/real.ini");
            ASSERT_TRUE(real.open(QIODevice::WriteOnly));
            real.write(kKeptText);
            real.close();
            ASSERT_TRUE(QFile::link("real.ini", path));
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(kKeptText);
        }
        QString name;
        std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(path), &name));
        settings->setValue("Globals/Geometry", "kept");
        c.change(folder, path);
        testing::internal::CaptureStderr();
        const QString why = SessionFile::save(settings.get());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(why.contains(c.reason)) << why.toStdString();
        EXPECT_NE(said.find("could not be saved: " + why.toStdString()), std::string::npos) << said;
        EXPECT_EQ(why.contains("missing"), why.contains("No such file or directory")) << why.toStdString();
        c.check(folder, path);
    }
}

// A full disk is named as such, however little room is left.
TEST(SaveKeepsTheFile, AFullDiskIsNamedWhateverRoomIsLeft)
{
    TempFolder tmp;
    for (qint64 room = 0; room <= 16384; room += 4096) {
        SCOPED_TRACE(room);
        const QString folder = QString::fromStdString(tmp.path()) + QString("/disk%1").arg(room);
        SmallDisk disk(folder);
        if (!disk.mounted())
            GTEST_SKIP() << "no small file system can be mounted here: " << disk.how().toStdString();
        const QString path = folder + "/bench.ini";
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(kKeptText);
        }
        QString name;
        std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(path), &name));
        settings->setValue("Globals/Geometry", QString(20000, 'g'));
        ASSERT_TRUE(disk.leaveRoom(room));
        testing::internal::CaptureStderr();
        const QString why = SessionFile::save(settings.get());
        testing::internal::GetCapturedStderr();
        disk.lift();
        const bool kept = bytesOf(path) == kKeptText;
        // The rendering of the long key, or the new file, finds no room.
        EXPECT_TRUE(why.contains("No space left on device")) << why.toStdString();
        EXPECT_TRUE(kept);
    }
}

// A session file its user may write, in a folder the user may not write
// in, is saved in place, as an editor saves it; nothing is left anywhere.
TEST(SaveKeepsTheFile, AWritableFileInAReadOnlyFolderIsSavedInPlace)
{
    TempFolder tmp;
    const QString folder = QString::fromStdString(tmp.path()) + "/locked";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/bench.ini";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kKeptText);
    }
    const QByteArray name = QFile::encodeName(path);
    const QByteArray folderName = QFile::encodeName(folder);
    const uid_t user = 65534;
    // Root may write anywhere: the save is made by another user, who owns
    // the file and not the folder.
    const bool asOther = ::geteuid() == 0;
    if (asOther) {
        ASSERT_EQ(::chown(name.constData(), user, user), 0);
        ASSERT_EQ(::chmod(folderName.constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(QString::fromStdString(tmp.path())).constData(), 0755), 0);
    } else {
        ASSERT_EQ(::chmod(folderName.constData(), 0555), 0);
    }
    struct stat before;
    ASSERT_EQ(::stat(name.constData(), &before), 0);
    const QStringList scratchBefore = QDir(QDir::tempPath()).entryList({".bench.ini.quorvel*"}, QDir::Files | QDir::Hidden);
    if (asOther) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool as = ::setgid(user) == 0 && ::setuid(user) == 0;
            ::_exit(!as ? 2 : saveOneKey(path).isEmpty() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
        EXPECT_EQ(saveOneKey(path), QString());
    }
    ::chmod(folderName.constData(), 0755);
    struct stat after;
    ASSERT_EQ(::stat(name.constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(bytesOf(path), kKeptText + "Geometry=kept\n");
    EXPECT_EQ(folderFiles(folder), QStringList{"bench.ini"});
    EXPECT_EQ(QDir(QDir::tempPath()).entryList({".bench.ini.quorvel*"}, QDir::Files | QDir::Hidden), scratchBefore);
}

// Another run that holds the session's lock and is still there: the opening
// and the save each wait 2 s at most and say so, the save is not made, and
// the lock stays that run's, however old it is. Once that run has gone, the
// save is made.
TEST(SaveKeepsTheFile, ALiveRunsLockIsWaitedForWithinItsBoundAndNeverTaken)
{
    TempFolder tmp;
    const QString folder = QString::fromStdString(tmp.path());
    const QString path = folder + "/bench.ini";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kKeptText);
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        QLockFile lock(path + ".lock");
        const char told = lock.tryLock(0) ? 'y' : 'n';
        if (::write(ready[1], &told, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char told = 0;
    ASSERT_EQ(::read(ready[0], &told, 1), 1);
    ::close(ready[0]);
    const auto endHolder = [holder] {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    };
    if (told != 'y') {
        endHolder();
        FAIL() << "the other run could not take the lock";
    }
    // Older than the age at which Qt takes a lock for a stale one.
    const QByteArray lockName = QFile::encodeName(path + ".lock");
    const struct timeval old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimes(lockName.constData(), old), 0);
    const QByteArray held = bytesOf(path + ".lock");

    QElapsedTimer clock;
    clock.start();
    testing::internal::CaptureStderr();
    QString name;
    std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(path), &name));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_NE(said.find("another run holds its lock"), std::string::npos) << said;

    settings->setValue("Globals/Geometry", "kept");
    clock.restart();
    testing::internal::CaptureStderr();
    const QString why = SessionFile::save(settings.get());
    said = testing::internal::GetCapturedStderr();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(why, "another run is saving it (" + path + ")");
    EXPECT_NE(said.find("could not be saved: another run is saving it"), std::string::npos) << said;
    EXPECT_EQ(bytesOf(path), kKeptText);
    EXPECT_EQ(bytesOf(path + ".lock"), held);

    endHolder();
    EXPECT_EQ(SessionFile::save(settings.get()), QString());
    EXPECT_EQ(bytesOf(path), kKeptText + "Geometry=kept\n");
    EXPECT_FALSE(QFileInfo::exists(path + ".lock"));
}

// Two hard links of one session, in two folders: a save through one waits
// for a save through the other, 2 s at most, and then is not made; once
// that save is over, it is.
TEST(SaveKeepsTheFile, TwoHardLinksOfASessionShareItsLock)
{
    TempFolder tmp;
    const QString path = QString::fromStdString(tmp.write("real.ini", kKeptText.toStdString()));
    const QString other = QString::fromStdString(tmp.path()) + "/other";
    ASSERT_TRUE(QDir().mkpath(other));
    const QString link = other + "/link.ini";
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    QString name;
    std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(link), &name));
    settings->setValue("Globals/Geometry", "kept");
    {
        // Another run saving through the first name.
        QString why;
        const auto saving = FileKeeper::lockRealFile(path, &why);
        ASSERT_TRUE(saving != nullptr) << why.toStdString();
        ASSERT_GE(saving->file, 0);
        QElapsedTimer clock;
        clock.start();
        testing::internal::CaptureStderr();
        why = SessionFile::save(settings.get());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(why, "another run is saving it (" + link + ")");
        EXPECT_NE(said.find("could not be saved: another run is saving it"), std::string::npos) << said;
        EXPECT_EQ(bytesOf(path), kKeptText);
    }
    EXPECT_EQ(SessionFile::save(settings.get()), QString());
    EXPECT_EQ(bytesOf(path), kKeptText + "Geometry=kept\n");
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_nlink, 2u);
}

// Two runs through two names of one file, each changing its own key: the
// later save keeps the key the other saved since it read the file, even
// where its QSettings takes the file for unchanged (same size and time, as
// when both saves fall in one tick of the clock).
TEST(SaveKeepsTheFile, TwoRunsThroughTwoNamesKeepEachOthersKeys)
{
    TempFolder tmp;
    const QString path = QString::fromStdString(
        tmp.write("real.ini", "[Globals]\nLegacyName=Bench\nFirst=1\nSecond=1\n; the user's note\n"));
    const QString link = QString::fromStdString(tmp.path()) + "/link.ini";
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    QString name;
    std::unique_ptr<QSettings> first(SessionFile::openFile(QFileInfo(path), &name));
    std::unique_ptr<QSettings> second(SessionFile::openFile(QFileInfo(link), &name));

    first->setValue("Globals/First", "2");
    ASSERT_EQ(SessionFile::save(first.get()), QString());
    ASSERT_EQ(bytesOf(path), "[Globals]\nLegacyName=Bench\nFirst=2\nSecond=1\n; the user's note\n");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);

    second->setValue("Globals/Second", "2");
    second->remove("Globals/LegacyName");
    ASSERT_EQ(SessionFile::save(second.get()), QString());
    EXPECT_EQ(bytesOf(path), "[Globals]\nFirst=2\nSecond=2\n; the user's note\n");

    // And the first run's next save keeps the second's keys as well.
    first->setValue("Globals/Third", "3");
    ASSERT_EQ(SessionFile::save(first.get()), QString());
    EXPECT_EQ(bytesOf(link), "[Globals]\nFirst=2\nSecond=2\nThird=3\n; the user's note\n");
}

// The program's own saves after a change come through the event loop: an
// application object, never freed (as the program's), delivers them.
void deliverPostedEvents()
{
    static int argc = 1;
    static char name[] = "SessionFile_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
    QCoreApplication::sendPostedEvents();
}

// The program saves each change by itself, the first at once, every later
// one within a moment, without a word.
TEST(SaveKeepsTheFile, EveryChangeIsSavedByTheProgramItself)
{
    TempFolder tmp;
    const QString path = QString::fromStdString(tmp.write("s.ini", kKeptText.toStdString()));
    QString name;
    std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(path), &name));
    deliverPostedEvents();  // what earlier tests left for the event loop
    testing::internal::CaptureStderr();
    settings->setValue("Globals/Geometry", "1");
    deliverPostedEvents();
    EXPECT_EQ(bytesOf(path), kKeptText + "Geometry=1\n");
    for (const char* value : {"2", "3"}) {
        settings->setValue("Globals/Geometry", value);
        QElapsedTimer waited;
        waited.start();
        while (!bytesOf(path).endsWith(QByteArray("Geometry=") + value + "\n") && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(bytesOf(path), kKeptText + "Geometry=" + value + "\n");
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find(path.toStdString()), std::string::npos) << said;
    settings.release();  // alive for the whole run, as the program's
}

// The session file "sub/s.ini" in the new folder `top`.
QString sessionUnder(const QString& top)
{
    QDir().mkpath(top + "/sub");
    QFile file(top + "/sub/s.ini");
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kKeptText);
    return file.fileName();
}

// A session whose folders were removed while it was open: neither the
// save QSettings makes by itself after a change, nor the session's save,
// makes them again.
TEST(SaveKeepsTheFile, RemovedFoldersAreNotMadeAgainBySavesOfAnyKind)
{
    TempFolder tmp;
    const QString top = QString::fromStdString(tmp.path()) + "/top";
    const QString path = sessionUnder(top);
    QString name;
    std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(path), &name));
    settings->setValue("Globals/Geometry", "kept");  // QSettings asks for a save of its own
    ASSERT_TRUE(QDir(top).removeRecursively());
    testing::internal::CaptureStderr();
    deliverPostedEvents();
    EXPECT_FALSE(QFileInfo::exists(top)) << "after QSettings' own save";
    const QString why = SessionFile::save(settings.get());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(why.contains("its folder is gone")) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(top)) << "after the session's save";
    EXPECT_EQ(QString::fromStdString(said).count("could not be saved"), 1) << said;
    settings.release();  // alive for the whole run, as the program's
}

// A session's folder removed by the user at any step of a save (each file
// looked at or changed; the program's own save after a change, made as
// every save): no folder is made at any moment after, none is there at the
// end, and the next save says why.
TEST(SaveKeepsTheFile, AFolderRemovedAtAnyStepOfASaveIsNeverMadeAgain)
{
    const char* const kGone = "its folder is gone (removed after the session was read): nothing is made in its place";
    bool ended = false;
    for (int step = 1; !ended; ++step) {
        SCOPED_TRACE("removed at change " + std::to_string(step));
        ASSERT_LT(step, 1000);
        TempFolder tmp;
        const QString top = QString::fromStdString(tmp.path()) + "/top";
        const QString path = sessionUnder(top);
        const QString said = QString::fromStdString(tmp.path()) + "/said.txt";
        QString name;
        std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(path), &name));
        // The child marks the steps it counts between two calls of its own,
        // which nothing else makes: kill(0) of itself.
        const auto mark = [] { ::kill(::getpid(), 0); };
        const auto isMark = [](const __ptrace_syscall_info& call) {
            return static_cast<long>(call.entry.nr) == SYS_kill && call.entry.args[1] == 0;
        };
        int marks = 0;
        int changes = 0;
        bool removed = false;
        QStringList made;
        std::string why;
        const Traced how = traceChild(
            [&] {
                const int out = ::open(QFile::encodeName(said).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                ::dup2(out, STDERR_FILENO);
                mark();
                settings->setValue("Globals/Font", "Mono");
                deliverPostedEvents();  // the program's own save, made as every save
                mark();
                settings->setValue("Globals/Geometry", "2");
                SessionFile::save(settings.get());
                std::fflush(stderr);
                settings.release();  // alive for the whole run, as the program's
                return true;
            },
            [&](pid_t child, const __ptrace_syscall_info& call) {
                const auto nr = static_cast<long>(call.entry.nr);
                if (isMark(call))
                    ++marks;
                else if (marks == 1 && (changesFiles(call) || namesAPathIn(child, call, top)) && ++changes == step) {
                    EXPECT_TRUE(QDir(top).removeRecursively());
                    removed = true;
                } else if (removed && (nr == SYS_mkdirat
#ifdef SYS_mkdir
                                       || nr == SYS_mkdir
#endif
                                       )) {
                    made << QString("a folder made at change %1").arg(changes);
                }
                return true;
            },
            &why);
        if (how == Traced::Untraceable)
            GTEST_SKIP() << why;
        ASSERT_EQ(how, Traced::Ended) << why;
        ended = !removed;
        const QString lines = QString::fromUtf8(bytesOf(said));
        if (removed) {
            EXPECT_EQ(made, QStringList());
            EXPECT_FALSE(QFileInfo::exists(top));
            EXPECT_TRUE(lines.contains(QString("ERROR:: session file %1 could not be saved: %2").arg(path, kGone)))
                << lines.toStdString();
        } else {
            EXPECT_EQ(lines, QString());
            const QByteArray text = bytesOf(path);
            EXPECT_TRUE(text.startsWith(kKeptText) && text.contains("Geometry=2\n") && text.contains("Font=Mono\n"))
                << text.toStdString();
        }
    }
}

// A session file that is a FIFO or a socket is refused at its opening, at
// once, with a line naming it and its kind: the session is empty, and
// nothing is written there or beside it.
TEST(SessionLookup, AFifoOrASocketIsRefusedAtOnce)
{
    for (const char* kind : {"a FIFO", "a socket"}) {
        SCOPED_TRACE(kind);
        TempFolder tmp;
        const QString folder = QString::fromStdString(tmp.path());
        const QString path = folder + "/s.ini";
        const QByteArray name = QFile::encodeName(path);
        int listener = -1;
        if (std::string(kind) == "a FIFO") {
            ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
        } else {
            listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(static_cast<size_t>(name.size()), sizeof address.sun_path);
            std::strcpy(address.sun_path, name.constData());
            ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        }
        // Should the opening wait after all, a writer lets it go on, so the
        // test fails instead of hanging.
        std::atomic<bool> opened{false};
        std::unique_ptr<QSettings> settings;
        QString session;
        testing::internal::CaptureStderr();
        QThread* const mainThread = QThread::currentThread();
        std::thread opening([&] {
            settings.reset(SessionFile::openFile(QFileInfo(path), &session));
            settings->moveToThread(mainThread);
            opened = true;
        });
        QElapsedTimer clock;
        clock.start();
        while (!opened && clock.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool inTime = opened;
        if (!inTime) {
            const int writer = ::open(name.constData(), O_RDWR | O_NONBLOCK);
            opening.join();
            ::close(writer);
        } else {
            opening.join();
        }
        settings->setValue("Globals/Geometry", "kept");
        const QString why = SessionFile::save(settings.get());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(inTime);
        EXPECT_EQ(said, "ERROR:: session file " + path.toStdString() + " could not be read: it is " + kind +
                            "; the session is empty and the file is not written\n");
        EXPECT_EQ(why, QString("it is ") + kind);
        EXPECT_TRUE(settings->allKeys() == QStringList{"Globals/Geometry"}) << settings->allKeys().join(' ').toStdString();
        EXPECT_EQ(folderFiles(folder), QStringList{"s.ini"});
        settings.reset();
        if (listener >= 0)
            ::close(listener);
    }
}
