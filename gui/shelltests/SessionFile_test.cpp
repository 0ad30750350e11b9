// Finding the session file, the path rule of its values, the banner and the
// search for tool plug-ins.

#include <gtest/gtest.h>

#include "AppIdentity.h"
#include "InterfaceFiles.h"
#include "SessionFile.h"
#include "SessionFileKeeper.h"
#include "SmallDisk.h"
#include "TempFolder.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <functional>
#include <memory>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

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

// Opens the session, sets one key and saves: the outcome of the save.
QString saveOneKey(const QString& path)
{
    QString name;
    std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(path), &name));
    settings->setValue("Globals/Geometry", "kept");
    return SessionFile::save(settings.get());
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
    char value[16] = {};
    if (std::string(c.name) == "ExtendedAttribute")
        EXPECT_EQ(::getxattr(QFile::encodeName(path).constData(), "user.origin", value, sizeof value), 5);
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
        const QString backup = SessionFileKeeper::backupOf(path) + (row.partial ? ".partial" : "");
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

} // namespace
