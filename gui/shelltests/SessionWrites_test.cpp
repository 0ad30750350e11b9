// What the program writes into a session file, through the window run in
// this process: the bus-log folder chosen on an interface's panel, the
// automations file named at the first save of the automations, and the
// window's geometry and font at exit. Each changes only the lines of its
// keys; comments, blank lines, order, values holding ";", keys the program
// does not know, and the file's encoding stay.

#include <gtest/gtest.h>

#include "AppIdentity.h"
#include "FileKeeper.h"
#include "QuorvelRun.h"
#include "ScriptedDialogs.h"
#include "SessionFile.h"
#include "SessionIni.h"
#include "SmallDisk.h"
#include "TempFolder.h"
#include "TevlinMainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDialogButtonBox>
#include <QFile>
#include <QFont>
#include <QPushButton>
#include <QRect>
#include <QSettings>
#include <QTextCodec>
#include <QToolButton>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QApplication& writesApp()
{
    static int argc = 1;
    static char name[] = "SessionWrites_test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

QByteArray writtenBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The text's lines without those of `keys` ("Group/Key") in their groups,
// nor a header line of one of `added` groups with the blank line before it:
// what a write of those keys must leave as it was.
QList<QByteArray> linesBesides(const QByteArray& text, const QStringList& keys, const QStringList& added)
{
    QList<QByteArray> kept;
    QByteArray group;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray bare = line.trimmed();
        if (bare.startsWith('[')) {
            group = bare.mid(1, bare.indexOf(']') - 1);
            if (added.contains(QString::fromLatin1(group))) {
                if (!kept.isEmpty() && kept.last().trimmed().isEmpty())
                    kept.removeLast();
                continue;
            }
        }
        bool written = false;
        for (const QString& key : keys)
            written = written || (key.section('/', 0, 0).toLatin1() == group &&
                                  bare.startsWith(key.section('/', 1).toLatin1() + "="));
        if (!written)
            kept << line;
    }
    return kept;
}

// Every key and value the session file reads as.
std::map<QString, QVariant> readBack(const QString& path)
{
    QString name;
    std::unique_ptr<QSettings> settings(SessionFile::openFile(QFileInfo(path), &name));
    std::map<QString, QVariant> values;
    for (const QString& key : settings->allKeys())
        values[key] = settings->value(key);
    return values;
}

const char* const kLatin1 = "ISO-8859-1";

// One session: the interface and the automations plug-in every row needs,
// around what the row tries.
struct Row {
    const char* name;
    const char* encoding;  // of the whole text
    QString text;          // %1: the interface's keys; %2: the tool plug-in key
};

class SessionWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        writesApp();
        writeBytes(base() + "/a.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drevik name=\"Bench\" version=\"1.0\">\n"
                   "  <lowlevel><config input=\"./a.txt\" output=\"./a.bin\"/></lowlevel>\n  <hilevel>\n"
                   "    <message name=\"Command\" id=\"1\" width=\"16\" iotype=\"tx\">\n"
                   "      <field name=\"setpoint\" type=\"ushort\" offset=\"0\" width=\"16\"/>\n"
                   "    </message>\n  </hilevel>\n</drevik>\n");
        writeBytes(base() + "/a.txt", "0 1 2A 00\n");
    }
    QString base() const { return QString::fromStdString(tmp.path()); }
    QString session() const { return base() + "/bench.ini"; }

    // Does `write`, then checks the file: the same but for the lines of
    // `keys`, and reading back what it read but for `keys`, which read
    // `values`.
    void check(const char* what, const std::function<void()>& write, const QStringList& keys,
               const std::function<QVariantList()>& values)
    {
        SCOPED_TRACE(what);
        const QByteArray before = writtenBytes(session());
        std::map<QString, QVariant> expected = readBack(session());
        QStringList groups;
        for (const QString& key : keys)
            if (!before.contains("[" + key.section('/', 0, 0).toLatin1() + "]"))
                groups << key.section('/', 0, 0);
        write();
        const QByteArray after = writtenBytes(session());
        EXPECT_EQ(linesBesides(after, keys, groups), linesBesides(before, keys, QStringList()))
            << "before:\n" << before.toStdString() << "\nafter:\n" << after.toStdString();
        EXPECT_FALSE(after.contains("\xEF\xBF\xBD"));
        const QVariantList written = values();
        for (int i = 0; i < keys.size(); ++i)
            expected[keys[i]] = written[i];
        const std::map<QString, QVariant> read = readBack(session());
        for (const auto& entry : expected)
            EXPECT_EQ(read.count(entry.first) ? read.at(entry.first) : QVariant(), entry.second)
                << entry.first.toStdString();
        EXPECT_EQ(read.size(), expected.size());
    }

    TempFolder tmp;
    ScriptedDialogs dialogs;
};

QWidget* automationsManager()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QAutomationsManager"))
            return widget;
    return nullptr;
}

}  // namespace

// One window per process: the automations plug-in and the window's
// managers are the process's own.
class OneSession : public SessionWrites, public ::testing::WithParamInterface<Row> {};

const Row kRows[] = {
    {"UTF-8 with notes", "UTF-8",
     QString::fromUtf8("; Bench session, kept by hand \xE2\x80\x94 caf\xC3\xA9\n\n"
                       "[Globals]\nLegacyName=Caf\xC3\xA9 bench\nInterfaceSize=1\nNote=a;b, \"c\"\n"
                       "Geometry=@Rect(1 2 3 4)\n\n; the interface\n%1Custom=kept\n"
                       "CurrentLogPath=/old\n\n%2\n[Automations]\n; named by hand\n\n[Zeta]\nz=1\n")},
    {"UTF-8, groups missing, CRLF", "UTF-8",
     "[Globals]\r\nInterfaceSize=1\r\n\r\n%1\r\n%2"},
    {"Latin-1 with notes", kLatin1,
     QString::fromUtf8("; caf\xC3\xA9 \xC2\xB0\n[Globals]\nLegacyName=Caf\xC3\xA9\nInterfaceSize = 1 ; one\n"
                       "Font=old;font\n\n%1Unknown=\xC3\xA9t\xC3\xA9\n%2")},
    {"Latin-1, no trailing line end", kLatin1,
     QString::fromUtf8("[Globals]\nInterfaceSize=1\nLegacyName=\xC3\xA9\n%1%2[Automations]\nScript=")},
};

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    std::string name;
    for (const char* c = info.param.name; *c != 0; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(SessionWrites, OneSession, ::testing::ValuesIn(kRows), rowName);

TEST_P(OneSession, EachWriteChangesOnlyItsKeysLines)
{
    const QString interface = "[Interface_0]\n"
                              "ConfigFile=./a.xml\n"
                              "BusDriver=" + binDir() + "/libPennark.so\n"
                              "UiFile=./a.ui\n";
    const QString tools = "[Tools]\nPlugin_0=" + binDir() + "/libSarnothplugin.so\n";
    const QString folder = QString::fromUtf8("/logs/c\xC5\x93ur_\xCE\xA9");  // beyond Latin-1
    {
        const Row& row = GetParam();
        QTextCodec* codec = QTextCodec::codecForName(row.encoding);
        QString text = row.text;
        text.replace("%1", interface).replace("%2", tools);
        const QByteArray original = codec->fromUnicode(text);
        writeBytes(session(), original);
        ASSERT_STREQ(SessionIni::encodingOf(original), row.encoding);

        auto* window = new TevlinMainWindow(QFileInfo(session()), nullptr);  // lives on, as in the program
        ASSERT_EQ(window->getErrorCount(), 0) << window->getErrorText().toStdString();
        ASSERT_EQ(window->runAsGui(), 0);
        EXPECT_EQ(writtenBytes(session()), original) << "building the session writes nothing";

        auto* chooser = window->findChild<QToolButton*>("log_chooseDir");
        ASSERT_NE(chooser, nullptr);
        testing::internal::CaptureStderr();
        check("log folder", [&] { dialogs.answerText(folder), chooser->click(); },
              {"Interface_0/CurrentLogPath"}, [&] { return QVariantList{folder}; });
        const std::string said = testing::internal::GetCapturedStderr();
        const bool escaped = said.find("written with \\x escapes") != std::string::npos;
        EXPECT_EQ(escaped, row.encoding == kLatin1) << said;
        // Latin-1 stays Latin-1: the other bytes are as they were.
        EXPECT_STREQ(SessionIni::encodingOf(writtenBytes(session())), row.encoding);

        QWidget* manager = automationsManager();
        ASSERT_NE(manager, nullptr);
        auto* box = manager->findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        check("automations save",
              [&] {
                  dialogs.answerText(base() + "/autos.xml");
                  QMetaObject::invokeMethod(manager, "onButtonBoxClicked",
                                            Q_ARG(QAbstractButton*, static_cast<QAbstractButton*>(
                                                                       box->button(QDialogButtonBox::Save))));
              },
              row.text.contains("Script=") ? QStringList() : QStringList{"Automations/Script"},
              [&] { return QVariantList{QString("autos.xml")}; });

        window->setGeometry(QRect(60, 70, 800, 600));
        window->setFont(QFont("DejaVu Sans", 13));
        testing::internal::CaptureStdout();
        check("window exit", [&] { EXPECT_TRUE(window->close()); }, {"Globals/Geometry", "Globals/Font"},
              [&] { return QVariantList{window->geometry(), window->font()}; });
        testing::internal::GetCapturedStdout();
        EXPECT_STREQ(SessionIni::encodingOf(writtenBytes(session())), row.encoding);
    }
}

// A session path that names a folder: said once, as a folder, when it is
// opened; the exit writes nothing there and says nothing more.
TEST_F(SessionWrites, AFolderIsSaidOnceAndNeverWritten)
{
    const QString folder = base() + "/session.ini";
    ASSERT_TRUE(QDir().mkpath(folder));
    testing::internal::CaptureStderr();
    auto* window = new TevlinMainWindow(QFileInfo(folder), nullptr);  // lives on, as in the program
    ASSERT_EQ(window->runAsGui(), 0);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(window->close());
    QCoreApplication::sendPostedEvents();
    testing::internal::GetCapturedStdout();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(said, "ERROR:: session file " + folder.toStdString() +
                                   " could not be read: it is a folder; the session is empty and the file is not "
                                   "written\n"))
        << said;
    EXPECT_EQ(QString::fromStdString(said).count("session file"), 1) << said;
    EXPECT_TRUE(QDir(folder).isEmpty());
}

// A session file that is not there is written as QSettings writes one.
TEST_F(SessionWrites, ANewFileIsWrittenAsQSettingsWritesIt)
{
    const QString path = session();
    QFile::remove(path);
    testing::internal::CaptureStderr();
    auto* window = new TevlinMainWindow(QFileInfo(path), nullptr);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(window->runAsGui(), 0);
    window->setGeometry(QRect(60, 70, 800, 600));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(window->close());
    testing::internal::GetCapturedStdout();
    const QString plain = base() + "/plain.ini";
    {
        QSettings settings(plain, QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        settings.setValue("Globals/Geometry", window->geometry());
        settings.setValue("Globals/Font", window->font());
    }
    EXPECT_EQ(writtenBytes(path), writtenBytes(plain));
}

// A session smaller than the write buffer on a disk with less room than
// it, or with no room at all: the exit's write fails (in the last flush, or
// before QSettings writes anything), and the file stays whole, the user is
// told the system's reason once on the error stream and in the window, and
// the keys are written once there is room again.
class FullDisk : public SessionWrites, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(SessionWrites, FullDisk, ::testing::Values(4096, 1024, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Room" + std::to_string(info.param);
                         });

TEST_P(FullDisk, AtExitKeepsTheSessionAndSaysWhyOnce)
{
    SmallDisk disk(base() + "/disk");
    const QString path = base() + "/disk/bench.ini";
    QByteArray notes;
    while (notes.size() < 6000)
        notes += "; a note the user keeps with the session, line " + QByteArray::number(notes.size()) + "\n";
    const QByteArray original = "[Globals]\nLegacyName=Caf\xC3\xA9 bench\n" + notes + "Geometry=@Rect(1 2 3 4)\n";
    writeBytes(path, original);
    auto* window = new TevlinMainWindow(QFileInfo(path), nullptr);  // lives on, as in the program
    ASSERT_EQ(window->runAsGui(), 0);
    window->setGeometry(QRect(60, 70, 800, 600));
    ASSERT_TRUE(disk.leaveRoom(GetParam())) << disk.how().toStdString();

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(window->close());
    // QSettings tries the keys still pending again at the loop's next turn.
    QCoreApplication::sendPostedEvents();
    const std::string said = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    disk.lift();

    SCOPED_TRACE(disk.how().toStdString());
    EXPECT_EQ(writtenBytes(path), original);
    EXPECT_EQ(disk.files(), QStringList{"bench.ini"}) << "no temporary file stays";
    const QString reason = QString::fromLocal8Bit(std::strerror(disk.mounted() ? ENOSPC : EFBIG));
    EXPECT_TRUE(contains(said, ("ERROR:: session file " + path + " could not be saved: " + reason +
                                "; the file is kept as it was\n").toStdString()))
        << said;
    EXPECT_EQ(QString::fromStdString(said).count("could not be saved"), 1) << said;
    const auto asked = dialogs.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].parent, window);
    EXPECT_TRUE(asked[0].text.contains(path) && asked[0].text.contains(reason)) << asked[0].text.toStdString();

    EXPECT_EQ(SessionFile::save(window->getSettings()), QString());
    EXPECT_EQ(readBack(path).at("Globals/Geometry"), QVariant(window->geometry()));
    EXPECT_EQ(linesBesides(writtenBytes(path), {"Globals/Geometry", "Globals/Font"}, {}),
              linesBesides(original, {"Globals/Geometry"}, {}));
}

// An editor opened the session before the program saved a plug-in's change
// (replacing the file) and writes its text into the file it holds
// afterwards: the window's close puts that text back in place of the run's
// save and is refused, on the error stream and in a box; the file holds the
// editor's text, which the end of the run leaves as it is. A later save
// changes only the lines of the keys the close changed.
TEST_F(SessionWrites, TheWindowsClosePutsBackAnEditorsLateText)
{
    const QString path = session();
    writeBytes(path, "[Globals]\nLegacyName=Bench\n");
    auto* window = new TevlinMainWindow(QFileInfo(path), nullptr);  // lives on, as in the program
    ASSERT_EQ(window->runAsGui(), 0);
    const int editor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(editor, 0);
    window->getSettings()->setValue("Tools/Note", "from a plug-in");
    QCoreApplication::sendPostedEvents();  // the program saves the change
    ASSERT_EQ(writtenBytes(path), "[Globals]\nLegacyName=Bench\n\n[Tools]\nNote=from a plug-in\n");
    const QByteArray editorText = "; the editor's\n[Globals]\nLegacyName=Edited\n";
    ASSERT_TRUE(::ftruncate(editor, 0) == 0
                && ::pwrite(editor, editorText.constData(), editorText.size(), 0) == editorText.size());
    ::close(editor);

    window->setGeometry(QRect(60, 70, 800, 600));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(window->close());
    const std::string said = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(writtenBytes(path), editorText);
    const std::string why = FileKeeper::kChangedSince;
    EXPECT_EQ(said, "WARNING:: " + path.toStdString() +
                        " was written by another program while this run replaced it; that text is put back in place "
                        "of this run's save\nERROR:: session file " + path.toStdString() + " could not be saved: " +
                        why + "; the file is kept as it was\n");
    const auto asked = dialogs.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].parent, window);
    EXPECT_TRUE(asked[0].text.contains(path) && asked[0].text.contains(QString::fromStdString(why)))
        << asked[0].text.toStdString();

    testing::internal::CaptureStderr();
    FileKeeper::lastLookAtReplacedFiles();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find(path.toStdString()), std::string::npos);
    EXPECT_EQ(writtenBytes(path), editorText);

    // A later save changes only the lines of the keys the close changed.
    EXPECT_EQ(SessionFile::save(window->getSettings()), QString());
    EXPECT_EQ(linesBesides(writtenBytes(path), {"Globals/Geometry", "Globals/Font"}, {}),
              linesBesides(editorText, {}, {}));
    EXPECT_EQ(readBack(path).at("Globals/Geometry"), QVariant(window->geometry()));
}

// The temporary folder plays no part in the session: missing, a file, or
// full at start or at the exit too, the session reads whole, and the exit
// changes only the keys it writes. Nothing stays beside the session file.
struct Unusable {
    const char* name;
    const char* kind;  // "missing", "file" or "full"
    bool atExitToo;
};

class TemporaryFolder : public SessionWrites, public ::testing::WithParamInterface<Unusable> {};

INSTANTIATE_TEST_SUITE_P(SessionWrites, TemporaryFolder,
                         ::testing::Values(Unusable{"Missing", "missing", false},
                                           Unusable{"AFile", "file", false},
                                           Unusable{"Full", "full", false},
                                           Unusable{"MissingAtExitToo", "missing", true},
                                           Unusable{"FullAtExitToo", "full", true}),
                         [](const ::testing::TestParamInfo<Unusable>& info) { return std::string(info.param.name); });

TEST_P(TemporaryFolder, TheSessionReadsWholeAndKeepsItsKeys)
{
    const Unusable& row = GetParam();
    const QByteArray original = "; bench\n[Globals]\nLegacyName=Caf\xC3\xA9 bench \xCE\xA9\nLegacyVersion=7\n"
                                "InterfaceSize=0\nNote=a;b, \"c\"\n\n[Zeta]\nz=1\n";
    writeBytes(session(), original);
    // Read from a copy: QSettings would share this reading with the window.
    writeBytes(base() + "/copy.ini", original);
    const std::map<QString, QVariant> before = readBack(base() + "/copy.ini");
    ASSERT_EQ(before.size(), 5u);

    QString folder = base() + "/tmp";
    std::unique_ptr<SmallDisk> disk;
    if (qstrcmp(row.kind, "file") == 0) {
        writeBytes(folder, "not a folder");
    } else if (qstrcmp(row.kind, "full") == 0) {
        disk = std::make_unique<SmallDisk>(folder, 64 * 1024);
        if (!disk->mounted())
            GTEST_SKIP() << "no small file system can be mounted here: " << disk->how().toStdString();
        ASSERT_TRUE(disk->leaveRoom(0));
    }
    const bool wasSet = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray saved = qgetenv("TMPDIR");
    const auto restore = [&] { wasSet ? qputenv("TMPDIR", saved) : qunsetenv("TMPDIR"); };
    qputenv("TMPDIR", QFile::encodeName(folder));
    testing::internal::CaptureStderr();
    auto* window = new TevlinMainWindow(QFileInfo(session()), nullptr);
    std::string said = testing::internal::GetCapturedStderr();
    if (!row.atExitToo)
        restore();
    EXPECT_TRUE(window->windowTitle().endsWith(QString::fromUtf8(" Session: Caf\xC3\xA9 bench \xCE\xA9 [7]")))
        << window->windowTitle().toStdString();
    EXPECT_FALSE(contains(said, "ERROR") || contains(said, "WARNING")) << said;
    ASSERT_EQ(window->runAsGui(), 0);

    window->setGeometry(QRect(60, 70, 800, 600));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(window->close());
    said = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    restore();

    EXPECT_FALSE(contains(said, "ERROR") || contains(said, "WARNING")) << said;
    const QStringList left =
        QDir(base()).entryList({".quorvel*", "*.lock", "bench.ini.*"}, QDir::Files | QDir::Hidden | QDir::System);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    const QByteArray after = writtenBytes(session());
    EXPECT_EQ(linesBesides(after, {"Globals/Geometry", "Globals/Font"}, {}), linesBesides(original, {}, {}))
        << after.toStdString();
    std::map<QString, QVariant> read = readBack(session());
    read.erase("Globals/Geometry");
    read.erase("Globals/Font");
    EXPECT_EQ(read, before);
}

// A session chosen by name, without APPDATA, in the user's settings folder:
// two runs of the program, each ended by File > Exit, change nothing of a
// UTF-8 file but the lines of the keys the exit writes.
TEST_F(SessionWrites, ASessionChosenByNameKeepsItsEncodingAcrossExits)
{
    const QString config = base() + "/config";
    const QString folder = config + "/" + QUORVEL_ORGANIZATION + "/" + CXX_ARCH;
    QDir().mkpath(folder);
    writeBytes(base() + "/exit.py", "import threading, _brellis\n"
                                    "def leave():\n"
                                    "    found = _brellis.findChildren(None, '^actionExit$')\n"
                                    "    _brellis.invokeMethod(found[0], 'trigger()', ())\n"
                                    "threading.Thread(target=leave, daemon=True).start()\n");
    const QByteArray original = "; caf\xC3\xA9 \xE2\x80\x94 kept by hand\n[Globals]\nLegacyName=Caf\xC3\xA9 bench \xCE\xA9\n"
                                "IniScript=" + QFile::encodeName(base()) + "/exit.py\n\n[Notes]\nText=na\xC3\xAFve \xC3\xBC\n";
    const QString path = folder + "/bench.ini";
    writeBytes(path, original);
    const std::map<QString, QVariant> before = readBack(path);

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const QuorvelResult r = runQuorvel({"-s", "bench"}, {}, {{"XDG_CONFIG_HOME", config}});
        ASSERT_TRUE(r.finished) << r.err;
        EXPECT_EQ(r.code, 0) << r.err;
        const QByteArray after = writtenBytes(path);
        EXPECT_EQ(linesBesides(after, {"Globals/Geometry", "Globals/Font"}, {}), linesBesides(original, {}, {}))
            << after.toStdString();
        std::map<QString, QVariant> read = readBack(path);
        EXPECT_EQ(read.count("Globals/Geometry"), 1u);
        read.erase("Globals/Geometry");
        read.erase("Globals/Font");
        EXPECT_EQ(read, before);
    }
}

// The session's text reads as QSettings reads the same bytes from a file,
// with no file written for it: under a file-size limit of 0 too.
TEST_F(SessionWrites, TheTextReadsAsQSettingsReadsItUnderAnyFileSizeLimit)
{
    QByteArray large = "[Globals]\nInterfaceSize=1\n";
    for (int i = 0; i < 200; ++i)
        large += "; " + QByteArray(61, 'c') + "\n";
    large += "[Interface_0]\nConfigFile=./a.xml\n";
    const QByteArray texts[] = {
        "[Globals]\nLegacyName=Caf\xC3\xA9\nNote=a;b, \"c;d\" ; said\nList=x, y, z\n",
        "\xEF\xBB\xBF[Globals]\r\nLegacyName=bench\r\nPath=C:\\\\bench\\\\a.ini\r\n",
        "[Globals]\nLegacyName=Caf\xE9\n[a%20b]\nkey%2Fpart=@ByteArray(raw)\nempty=\n",
        "plain=1\n[General]\ng=2\n[Zeta]\nz=\"quoted \\\"x\\\"\"\\\n  joined\n",
        large,
    };
    std::vector<std::map<QString, QVariant>> expected;
    for (const QByteArray& text : texts) {
        const QString copy = base() + QString("/copy%1.ini").arg(expected.size());
        writeBytes(copy, text);
        QSettings settings(copy, QSettings::IniFormat);
        settings.setIniCodec(SessionIni::encodingOf(text));
        std::map<QString, QVariant> keys;
        for (const QString& key : settings.allKeys())
            keys[key] = settings.value(key);
        ASSERT_FALSE(keys.empty());
        expected.push_back(keys);
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    std::vector<QSettings::SettingsMap> read;
    std::vector<QString> why;
    for (const QByteArray& text : texts) {
        bool ok = false;
        why.emplace_back();
        read.push_back(SessionIni::parse(text, SessionIni::encodingOf(text), &ok, &why.back()));
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(std::string(texts[i].left(40).constData()));
        EXPECT_TRUE(why[i].isEmpty()) << why[i].toStdString();
        const std::map<QString, QVariant> got(read[i].toStdMap());
        EXPECT_EQ(got, expected[i]);
    }
}
