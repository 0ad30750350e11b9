// Finding the session file, the path rule of its values, the banner and the
// search for tool plug-ins.

#include <gtest/gtest.h>

#include "AppIdentity.h"
#include "InterfaceFiles.h"
#include "SessionFile.h"
#include "TempFolder.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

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

} // namespace
