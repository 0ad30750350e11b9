// The main program against small sessions: the command line, the session
// build with its error texts and counts, binding, the shutdown and the
// crash report, each as a user would meet it (the program run headless).

#include <gtest/gtest.h>

#include "QuorvelRun.h"
#include "TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <map>
#include <regex>
#include <string>

#include <sys/stat.h>

namespace {

// Starts the program as a child process on session files written into a temporary folder, then
// judges the run by its exit code and by the text in its two output streams. A typical test builds
// a map of session keys from the fixture, changes a few, and hands it to `runBatch`, which writes
// the ini and the job script and waits for the end. The line JOB RAN shows whether the job was
// reached, and the [[~]] BEGIN and END lines bracket the shutdown. When session errors stop the
// job, the exit code is their count, held at 255.
const QString kMinimal = QString(DREVIK_FIXTURES_DIR) + "/minimal.xml";

class QuorvelSession : public ::testing::Test {
protected:
    // Gives a name inside the temporary folder and needs no file there yet: the tests use it for
    // files and folders they are about to create.
    QString path(const char* name) const { return QString::fromStdString(tmp.file(name)); }
    // Each call writes the same job.py, so a test has one job at a time. The default body prints
    // the marker that the tests look for, or expect to be absent.
    QString job(const std::string& body = "print('JOB RAN')\n") const
    {
        return QString::fromStdString(tmp.write("job.py", body));
    }
    // One interface over a test driver.
    std::map<QString, QString> oneInterface(const QString& driver = testLib("TestDriverSound")) const
    {
        // The description is an absolute path, while the UI file is relative and is not created
        // here: sessions built on these keys still end with 0. Tests take the map as a sound base
        // and override or add single keys.
        return {{"Globals/InterfaceSize", "1"},
                {"Interface_0/ConfigFile", kMinimal},
                {"Interface_0/BusDriver", driver},
                {"Interface_0/UiFile", "./i0.ui"}};
    }
    // `writeSession` goes through QSettings, which merges into an ini that already exists. A
    // second call in the same test keeps the old keys unless bench.ini is removed first.
    QuorvelResult runBatch(const std::map<QString, QString>& keys, const std::string& body = "print('JOB RAN')\n")
    {
        const QString ini = writeSession(path("bench.ini"), keys);
        return runQuorvel({"-I", ini, "-b", job(body)});
    }
    TempFolder tmp;
};

// ---------------------------------------------------------------- command line

TEST_F(QuorvelSession, CommandLineOptions)
{
    // The base name matters: the row that passes both -I and `-s other` expects the session to be
    // called "first", so the file named by -I decides over -s.
    const QString ini = writeSession(path("first.ini"), oneInterface());
    const QString appData = QString::fromStdString(tmp.path()) + "/appdata";
    QDir().mkpath(appData + "/Morvath");
    const QString j = job();
    // Relative to the program's own folder, although the runs below start in the system's
    // temporary folder. The last row thus checks that a relative job path is resolved from where
    // the program is, not from where it was started.
    const QString relativeJob = QDir(binDir()).relativeFilePath(j);
    struct Row {
        QStringList args;
        QByteArray input;
        int code;
        std::vector<std::string> out;    // each in standard output
        std::vector<std::string> notOut; // none in standard output
        std::string err;                 // in the error stream
    };
    // Rows that name no session end with 255. The two rows with both -I and -a expect or allow for
    // a session file that makes the application data folder irrelevant: "ApplicationData" is
    // printed for -s with -a, but not for -I with -a. With -i and -b together the console wins and
    // the job does not run.
    const Row rows[] = {
        {{}, {}, 255, {}, {"*****"}, "missing or invalid arguments \nUsage: "},
        {{"-a", appData}, {}, 255, {}, {"*****"}, "missing or invalid arguments \n"},
        // -i is the console flag, not the session file: no session is named.
        {{"-i", ini}, {}, 255, {}, {}, "missing or invalid arguments \n"},
        {{"-I", ini, "-s", "other", "-b", j}, {}, 0, {"** Session:  first ", "JOB RAN"}, {"ApplicationData"}, ""},
        {{"-s", "other", "-a", appData, "-b", j}, {}, 0,
         {"ApplicationData: " + appData.toStdString(), "** Session:  other ", "JOB RAN"}, {}, ""},
        {{"-I", ini, "-a", appData, "-b", j}, {}, 0, {"JOB RAN"}, {"ApplicationData"}, ""},
        {{"-I", ini, "-i", "-b", j}, "print('CONSOLE RAN')\nexit()\n", 0, {"CONSOLE RAN"}, {"JOB RAN", "* Script  :"}, ""},
        // A block left open at the end of the input runs, as in CPython's own console.
        {{"-I", ini, "-i"}, "for i in range(3):\n    print('got', i)\n", 0, {"got 0\ngot 1\ngot 2\n"}, {}, ""},
        {{"-I", ini, "-b", relativeJob}, {}, 0, {"* Script  : job.py", "JOB RAN"}, {}, ""},
    };
    for (const Row& row : rows) {
        // XDG_CONFIG_HOME points into the test's folder, which keeps the run away from the
        // settings of the user who runs the tests. Rows without input get a closed standard input
        // at once, so a console would see its end instead of waiting.
        const QuorvelResult r = runQuorvel(row.args, row.input, {{"XDG_CONFIG_HOME", appData}}, QDir::tempPath());
        const std::string what = row.args.join(' ').toStdString();
        EXPECT_EQ(r.code, row.code) << what << "\n" << r.err;
        for (const std::string& part : row.out)
            EXPECT_TRUE(contains(r.out, part)) << what << ": " << part << "\n" << r.out;
        for (const std::string& part : row.notOut)
            EXPECT_FALSE(contains(r.out, part)) << what << ": " << part;
        // An empty `err` checks nothing, since an empty string is found in every text. Rows that
        // succeed use this and do not demand a silent error stream.
        EXPECT_TRUE(contains(r.err, row.err)) << what << "\n" << r.err;
    }
}

// ---------------------------------------------------------------- session build

struct BuildCase {
    // One faulty session and what it must report. The name is used in failure messages, as the
    // cases run in one loop.
    const char* name;
    std::map<QString, QString> keys; // "@" in a value stands for the session folder
    // The number of session errors, which the program returns as its exit code when they keep the
    // job from running.
    int code;
    std::string err; // regular expression searched in the error stream
};

// Every case must end with its error count, skip the job, print the expected text and still go
// through the shutdown. An error in building a session is therefore reported without cutting the
// run short.
TEST_F(QuorvelSession, BuildErrorsAreCountedAndDescribed)
{
    const std::string noVersion = testLib("TestDriverNoVersion").toStdString();
    // Goes into a regular expression below, where the dots and plus signs of the path are escaped
    // first: the replacement `\$&` puts a backslash before the matched character, so "lib.so"
    // becomes "lib\.so".
    const std::string other = testLib("TestDriverOtherVersion").toStdString();
    // The names of the missing keys follow this line in the report, one per line, so the cases
    // append "UiFile\n" or "ConfigFile\n" to it.
    const std::string attrs = "Any of these mandatory attributes is missing\n";
    const std::string bind = "In Instance Interface_0:\nOn Handling or binding Bus to Handler\n";
    const QString sound = testLib("TestDriverSound");
    const std::string desc = kMinimal.toStdString();
    // The codes follow from the errors one by one. With three interfaces, the plug-in of
    // Interface_1 fails (1) and Interface_2 still has its keys checked and lacks a UiFile (2),
    // hence 2. In the patterns, `(.|\n)*` spans lines because a plain dot stops at a line end, and
    // `(?!In Instance)` demands that no further interface error follows directly.
    const BuildCase cases[] = {
        {"empty UiFile", {{"Globals/InterfaceSize", "1"}, {"Interface_0/ConfigFile", kMinimal}, {"Interface_0/BusDriver", sound}},
         1, "In Instance Interface_0:\n" + attrs + "UiFile\n"},
        {"empty ConfigFile", {{"Globals/InterfaceSize", "1"}, {"Interface_0/UiFile", "x.ui"}, {"Interface_0/BusDriver", sound}},
         1, "In Instance Interface_0:\n" + attrs + "ConfigFile\n(?!In Instance)"},
        {"missing description", {{"Globals/InterfaceSize", "1"}, {"Interface_0/ConfigFile", "./none.xml"},
                                 {"Interface_0/BusDriver", sound}, {"Interface_0/UiFile", "x.ui"}},
         1, "In Instance Interface_0:\nMandatory file @/none.xml does not exist\n"},
        {"missing driver", {{"Globals/InterfaceSize", "1"}, {"Interface_0/ConfigFile", kMinimal},
                            {"Interface_0/BusDriver", "nodriver.so"}, {"Interface_0/UiFile", "x.ui"}},
         1, "In Instance Interface_0:\nMandatory file nodriver.so does not exist\n"},
        {"description that does not parse", {{"Globals/InterfaceSize", "1"}, {"Interface_0/ConfigFile", TEST_DATA_DIR "/broken.xml"},
                                             {"Interface_0/BusDriver", sound}, {"Interface_0/UiFile", "x.ui"}},
         // The reader writes a syntax error to the error stream itself.
         1, "Parse error: (.|\n)*In Instance Interface_0:\nOn Parsing XML\n"},
        {"driver without version entry", {{"Globals/InterfaceSize", "1"}, {"Interface_0/ConfigFile", kMinimal},
                                          {"Interface_0/BusDriver", testLib("TestDriverNoVersion")}, {"Interface_0/UiFile", "x.ui"}},
         1, bind + "Cannot resolve symbol: .*GetGenericDriverAPIVersion.*\n\n"},
        {"driver of another version", {{"Globals/InterfaceSize", "1"}, {"Interface_0/ConfigFile", kMinimal},
                                       {"Interface_0/BusDriver", testLib("TestDriverOtherVersion")}, {"Interface_0/UiFile", "x.ui"}},
         1, bind + "Mismatching api version for bus driver " + std::regex_replace(other, std::regex("[.+]"), "\\$&") +
                " \\( current \\$Revision: 122971 \\$ while bus \\$Revision: 100000 \\$\\)\n"},
        {"driver create returns null", {{"Globals/InterfaceSize", "1"}, {"Interface_0/ConfigFile", kMinimal},
                                        {"Interface_0/BusDriver", testLib("TestDriverNullCreate")}, {"Interface_0/UiFile", "x.ui"}},
         1, bind + "\n"},
        {"driver refuses the description", {{"Globals/InterfaceSize", "1"}, {"Interface_0/ConfigFile", kMinimal},
                                            {"Interface_0/BusDriver", testLib("TestDriverLoadFails")}, {"Interface_0/UiFile", "x.ui"}},
         1, bind + "Cannot connect to bus parsing : " + desc + "\nDetail:\n\n"},
        {"driver refuses the handler", {{"Globals/InterfaceSize", "1"}, {"Interface_0/ConfigFile", kMinimal},
                                        {"Interface_0/BusDriver", testLib("TestDriverRegisterFails")}, {"Interface_0/UiFile", "x.ui"}},
         1, bind + "\n"},
        {"plug-in failure stops after the next interface's checks",
         {{"Globals/InterfaceSize", "3"},
          {"Interface_0/ConfigFile", kMinimal}, {"Interface_0/BusDriver", sound}, {"Interface_0/UiFile", "a.ui"},
          {"Interface_1/ConfigFile", kMinimal}, {"Interface_1/BusDriver", sound}, {"Interface_1/UiFile", "b.ui"},
          {"Interface_1/Plugin", "./noplugin.so"},
          {"Interface_2/ConfigFile", kMinimal}, {"Interface_2/BusDriver", sound}},
         2, "In Instance Interface_1:\nFailed to load plugin named @/noplugin.so\nPlugin file does not exists\n\n"
            "In Instance Interface_2:\n" + attrs + "UiFile\n"},
        {"time tag of an interface not built",
         {{"Globals/InterfaceSize", "2"}, {"Globals/LogTimeTagInterface", "1"},
          {"Interface_0/ConfigFile", kMinimal}, {"Interface_0/BusDriver", sound}, {"Interface_0/UiFile", "a.ui"},
          {"Interface_0/Plugin", "./noplugin.so"},
          {"Interface_1/ConfigFile", kMinimal}, {"Interface_1/BusDriver", sound}, {"Interface_1/UiFile", "b.ui"}},
         2, "Plugin file does not exists\n\nIn Instance 1:\nFailed to set as master log time tag generator\n"},
        {"time tag refused by the driver",
         {{"Globals/InterfaceSize", "1"}, {"Globals/LogTimeTagInterface", "0"},
          {"Interface_0/ConfigFile", EXAMPLES_DIR "/demo/demo.xml"}, {"Interface_0/BusDriver", BIN_DIR "/libPennark.so"},
          {"Interface_0/UiFile", "a.ui"}},
         1, "In Instance 0:\nFailed to set as master log time tag generator\n"},
        {"failed tool plug-in", [&] {
             // Plugin_5 is set without Plugin_0 to Plugin_4, so the case also shows that a gap in
             // the numbering does not end the search for tool plug-ins.
             auto keys = oneInterface();
             keys["Tools/Plugin_5"] = testLib("TestPlugOtherVersion");
             return keys;
         }(),
         1, "Failed to load plugin " + std::regex_replace(testLib("TestPlugOtherVersion").toStdString(), std::regex("[.+]"), "\\$&") +
                "\nMismatching api version for plugin .* P7\\.1\\)\n\n"},
    };
    const std::string base = tmp.path();
    for (const BuildCase& c : cases) {
        std::map<QString, QString> keys = c.keys;
        const QuorvelResult r = runBatch(keys);
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
        EXPECT_FALSE(contains(r.out, "JOB RAN")) << c.name;
        // The "@" is replaced in the expected text, not in the keys. The session says "./none.xml"
        // and the program reports the full path, so "@/none.xml" turns into the temporary folder
        // followed by "/none.xml".
        const std::string pattern = std::regex_replace(c.err, std::regex("@"), base);
        EXPECT_TRUE(std::regex_search(r.err, std::regex(pattern))) << c.name << "\n--- expected\n" << pattern
                                                                   << "\n--- got\n" << r.err;
        // The closing line of the shutdown must appear even though the session was faulty and the
        // job was skipped.
        EXPECT_TRUE(contains(r.out, "[[~]] END")) << c.name;
        // Without this the next case would inherit keys. Interface_1/Plugin from the
        // three-interface case, for example, would still be in the ini for the following case,
        // which sets up an Interface_1 with no plug-in.
        QFile::remove(path("bench.ini"));
    }
}

// The counterpart of the error table: unusual but acceptable sessions, which must end with 0 and
// run the job.
TEST_F(QuorvelSession, SoundSessionsBuildWithoutErrors)
{
    struct Row {
        const char* name;
        std::map<QString, QString> keys;
        std::vector<std::string> out;
        std::vector<std::string> notOut;
    };
    // Takes the map by value, so the caller's base stays as it was and each row gets its own
    // changed copy.
    auto withKey = [&](std::map<QString, QString> keys, const QString& key, const QString& value) {
        keys[key] = value;
        return keys;
    };
    // Puts a description beside the session file, so that the row with ".\icd.xml" can succeed
    // once the backslash is read as a path separator.
    QFile::copy(kMinimal, path("icd.xml"));
    // A count of 0, a count of -2 and no count at all each build no interface. With one interface
    // the valid time tag index is 0: index 1 is passed over without an error or a "Detected" line,
    // while index 0 is taken by this driver.
    const Row rows[] = {
        {"no interface", {{"Globals/InterfaceSize", "0"}, {"Globals/LegacyName", "Nothing"}}, {"** Legacy:   Nothing "}, {"addInterface"}},
        {"negative count", {{"Globals/InterfaceSize", "-2"}}, {}, {"addInterface"}},
        {"no count", {{"Globals/LegacyName", "Nothing"}}, {}, {"addInterface"}},
        {"backslash path from Windows", withKey(oneInterface(), "Interface_0/ConfigFile", ".\\icd.xml"), {"addInterface Id:Interface_0"}, {}},
        {"time tag index past the end", withKey(oneInterface(), "Globals/LogTimeTagInterface", "1"), {}, {"## Detected"}},
        {"time tag taken", withKey(oneInterface(), "Globals/LogTimeTagInterface", "0"),
         {"## Detected LogTimeTagInterface\n", "Interface 0 setted as Master Log Time Tag\n"}, {}},
        {"script driver", withKey(oneInterface(), "Interface_0/BusDriver", EXAMPLES_DIR "/loopback_bus_driver.py"),
         {"INFO:: BusDriver for 'Minimal' is python ... \n"}, {}},
    };
    // Expected exactly when the key is absent: the loop compares two booleans, so a missing
    // warning for "no count" fails as much as an unwanted one for "negative count".
    const std::string noCount = "WARNING:: Globals/InterfaceSize is missing: no interface is built\n";
    for (const Row& row : rows) {
        const QuorvelResult r = runBatch(row.keys);
        EXPECT_EQ(r.code, 0) << row.name << "\n" << r.err;
        EXPECT_TRUE(contains(r.out, "JOB RAN")) << row.name << "\n" << r.out;
        // A session without a count is told, one with a count of its own is not.
        EXPECT_EQ(contains(r.err, noCount), row.keys.count("Globals/InterfaceSize") == 0) << row.name << "\n" << r.err;
        for (const std::string& part : row.out)
            EXPECT_TRUE(contains(r.out, part)) << row.name << ": " << part << "\n" << r.out;
        for (const std::string& part : row.notOut)
            EXPECT_FALSE(contains(r.out, part)) << row.name << ": " << part;
        QFile::remove(path("bench.ini"));
    }
}

// Tool plug-ins from the "options" folder and the keys up to Plugin_98; a
// file found twice is loaded once.
TEST_F(QuorvelSession, ToolPluginsAreFoundOnce)
{
    QDir().mkpath(path("options"));
    // This copy is reachable in two ways, through the "options" folder and through the key
    // Plugin_0 below, which is what makes it the file found twice.
    QFile::copy(testLib("TestPlugTwins"), path("options/libtwinplugin.so"));
    // The same library under two file names, so the path in the output tells which key was read:
    // 98 is the last one that counts and 99 is past the end.
    QFile::copy(testLib("TestPlugNullCreate"), path("keyed98.so"));
    QFile::copy(testLib("TestPlugNullCreate"), path("keyed99.so"));
    auto keys = oneInterface();
    keys["Tools/Plugin_0"] = "./options/libtwinplugin.so";
    keys["Tools/Plugin_98"] = "./keyed98.so";
    keys["Tools/Plugin_99"] = "./keyed99.so";
    const QuorvelResult r = runBatch(keys);
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string twin = "toolmaps " + path("options/libtwinplugin.so").toStdString() + "\n";
    const auto first = r.out.find(twin);
    EXPECT_NE(first, std::string::npos) << r.out;
    // Searches again from one character past the first match; a second "toolmaps" line for the
    // same path would mean that the library was loaded twice.
    EXPECT_EQ(r.out.find(twin, first + 1), std::string::npos) << r.out;
    EXPECT_TRUE(contains(r.out, "toolmaps " + path("keyed98.so").toStdString() + "\n"));
    EXPECT_FALSE(contains(r.out, "keyed99"));
    // The size is right-aligned to ten columns, under the heading "     Bytes", which is ten
    // characters wide too. A file of 16384 bytes is thus listed as five spaces, the number, a
    // space and the name.
    const QString listed = QString("%1 libtwinplugin.so\n").arg(QFileInfo(path("options/libtwinplugin.so")).size(), 10);
    EXPECT_TRUE(contains(r.out, "Looking for plugin at " + path("options").toStdString() + "\n     Bytes Filename\n" +
                                    listed.toStdString()))
        << r.out;
    // The tool plug-in is stopped and started after the build.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("twin1 stop\ntwin1 start\n"))) << r.out;
}

// ---------------------------------------------------------------- shutdown

TEST_F(QuorvelSession, ShutdownDestroysEachPluginLibraryOnceAfterReadingEveryName)
{
    auto keys = oneInterface();
    keys["Globals/InterfaceSize"] = "3";
    for (int i = 1; i < 3; ++i) {
        keys[QString("Interface_%1/ConfigFile").arg(i)] = kMinimal;
        keys[QString("Interface_%1/BusDriver").arg(i)] = testLib("TestDriverSound");
        keys[QString("Interface_%1/UiFile").arg(i)] = "x.ui";
    }
    // Two interfaces share one library and the third has another. The shutdown must then call
    // onDestroy twice in total: once for the shared library and once for the other.
    keys["Interface_0/Plugin"] = testLib("TestPlugTwins");
    keys["Interface_1/Plugin"] = testLib("TestPlugTwins");
    keys["Interface_2/Plugin"] = testLib("TestPlugNullCreate");
    const QuorvelResult r = runBatch(keys);
    EXPECT_EQ(r.code, 0) << r.err;
    // Cuts off what was printed before the shutdown, including the stopping of the plug-ins, so
    // the order below is matched within the shutdown. If the marker is missing, `substr` throws
    // and the test fails there.
    const std::string end = r.out.substr(r.out.find("[[~]] BEGIN"));
    // The order is the point. "destroying plugin twin2" is expected after "twin2 deleted", which
    // works only if the names were read before the first destroy. The third plug-in has an empty
    // name and still gets its onDestroy.
    EXPECT_TRUE(std::regex_search(end, std::regex("\\[\\[~\\]\\] BEGIN\n"
                                                  "destroying plugin twin1\n"
                                                  "twin library onDestroy\n"
                                                  "twin1 deleted\n"
                                                  "twin2 deleted\n"
                                                  "destroying plugin twin2\n"
                                                  "destroying plugin \n"
                                                  "test plugin 3 onDestroy\n")))
        << end;
    EXPECT_TRUE(contains(end, "destroying bus " + testLib("TestDriverSound").toStdString() + "\n"));
    EXPECT_TRUE(contains(end, "[[~]] END\n"));
    // Batch mode stops each plug-in before the shutdown.
    EXPECT_TRUE(contains(r.out, "stopping plugin twin1\ntwin1 stop\nstopping plugin twin2\ntwin2 stop\n")) << r.out;
}

// The driver and the plug-in both throw while being destroyed. Each must leave its own line in the
// error stream, the shutdown must still reach its end, and the exit code stays 0 because the
// session was built without errors.
TEST_F(QuorvelSession, ShutdownReportsThrowingDestroysAndGoesOn)
{
    auto keys = oneInterface(testLib("TestDriverDestroyThrows"));
    keys["Interface_0/Plugin"] = testLib("TestPlugDestroyThrows");
    const QuorvelResult r = runBatch(keys);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "error on destroying plugin \n"));
    EXPECT_TRUE(contains(r.err, "error on destroying bus " + testLib("TestDriverDestroyThrows").toStdString() + "\n"));
    EXPECT_TRUE(contains(r.out, "[[~]] END\n"));
}

TEST_F(QuorvelSession, ExitOfTheBatchScriptStillEndsInOrder)
{
    // Here the exit code comes from the script's own `sys.exit`, not from a count of session
    // errors. The value 3 also appears as the text of the error line.
    const QuorvelResult r = runBatch(oneInterface(), "import sys\nsys.exit(3)\n");
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(contains(r.err, "ERROR: in file " + path("job.py").toStdString() + ": 3\n")) << r.err;
    EXPECT_TRUE(contains(r.out, "[[~]] BEGIN\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "[[~]] END\n")) << r.out;
}

// ---------------------------------------------------------------- Python front end

TEST_F(QuorvelSession, StartScriptsRunBeforeTheJobAndSessionErrorsStopIt)
{
    tmp.write("global.py", "print('GLOBAL START')\n");
    tmp.write("iface.py", "print('IFACE START')\n");
    auto keys = oneInterface();
    // The two keys name scripts at different levels, one for the whole session and one for the
    // interface. The pattern below fixes their order: global first, then interface, then the job.
    keys["Globals/IniScript"] = "./global.py";
    keys["Interface_0/IniScript"] = "./iface.py";
    QuorvelResult r = runBatch(keys);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("GLOBAL START\n(.|\n)*IFACE START\n(.|\n)*JOB RAN"))) << r.out;

    // A plug-in that fails: start scripts still run, the job does not.
    keys["Interface_0/Plugin"] = "./noplugin.so";
    QFile::remove(path("bench.ini"));
    r = runBatch(keys);
    // One failed plug-in gives one session error. The job is then not even announced, as the
    // missing "* Script  :" line shows.
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.out, "GLOBAL START\n"));
    EXPECT_FALSE(contains(r.out, "JOB RAN"));
    EXPECT_FALSE(contains(r.out, "* Script  :"));
}

// The session reads whole whatever the size limit of the files the program
// may write (the shell's "ulimit -f"): reading it writes no file. A first
// run without a limit makes whatever a run makes once.
TEST_F(QuorvelSession, AFileSizeLimitLeavesTheSessionWhole)
{
    auto keys = oneInterface();
    const QString ini = writeSession(path("bench.ini"), keys);
    {
        // Opened after `writeSession` has returned, when its QSettings object has already written
        // the keys and is gone. Each line is 2 + 61 + 1 = 64 bytes, and 192 of them make 12288;
        // the leading semicolon makes them comments in an ini file.
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::Append));
        // 12 KiB of comments past the keys: beyond a limit of 8 KiB.
        for (int i = 0; i < 192; ++i)
            file.write("; " + QByteArray(61, 'c') + "\n");
    }
    const QString body = job("print('JOB RAN')\n");
    // Must pass before the limits are tried; otherwise a failure below could not be put down to
    // the limit.
    ASSERT_EQ(runQuorvel({"-I", ini, "-b", body}).code, 0);
    // bash counts this limit in units of 1024 bytes: "8" is less than the ini's size, and "0"
    // allows no byte to be written to a file. Output through the pipes is not affected, so the
    // texts below can still be checked.
    for (const char* limit : {"8", "0"}) {
        QProcess process;
        process.setProcessEnvironment([] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_QPA_PLATFORM", "offscreen");
            env.remove("APPDATA");
            env.insert("ASAN_OPTIONS", "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0");
            return env;
        }());
        // After `-c` and its script, the next argument becomes `$0`, here the program, and the
        // rest become `$@`. `exec` replaces the shell, so the exit status seen below is the
        // program's own.
        process.start("/bin/bash", {"-c", QString("ulimit -f %1; exec \"$0\" \"$@\"").arg(limit),
                                    binDir() + "/Quorvel", "-I", ini, "-b", body});
        ASSERT_TRUE(process.waitForStarted(30000));
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(60000)) << limit;
        const std::string out = process.readAllStandardOutput().toStdString();
        const std::string err = process.readAllStandardError().toStdString();
        // Checked apart from the code because a process that writes past its file size limit is by
        // default ended by a signal, which QProcess reports as a crash.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << limit;
        EXPECT_EQ(process.exitCode(), 0) << "ulimit -f " << limit << "\n" << err;
        EXPECT_TRUE(contains(out, "addInterface Id:Interface_0")) << "ulimit -f " << limit << "\n" << out;
        EXPECT_TRUE(contains(out, "JOB RAN")) << limit;
        EXPECT_FALSE(contains(err, "copy in memory")) << limit << "\n" << err;
    }
}

TEST_F(QuorvelSession, SessionErrorsBeyondAByteEndWith255)
{
    // 300 tool plug-ins of another version: 300 errors, which an 8-bit exit
    // status would read as 44.
    QDir().mkpath(path("options"));
    // With no interface in the session, the errors counted come from the tool plug-ins in the
    // "options" folder.
    std::map<QString, QString> keys{{"Globals/InterfaceSize", "0"}};
    for (int i = 0; i < 300; ++i)
        QFile::copy(testLib("TestPlugOtherVersion"), path(qPrintable(QString("options/p%1plugin.so").arg(i))));
    const QuorvelResult r = runBatch(keys);
    EXPECT_EQ(r.code, 255) << r.err.substr(0, 2000);
    EXPECT_FALSE(contains(r.out, "JOB RAN"));
}

TEST_F(QuorvelSession, PythonHomeOption)
{
    QDir().mkpath(path("home/lib"));
    // A symbolic link, so the new home has a complete standard library at lib/python3.11, which
    // the interpreter needs there to start. The test therefore depends on Python 3.11 being
    // installed under /usr/lib.
    QFile::link("/usr/lib/python3.11", path("home/lib/python3.11"));
    const QString home = path("home");
    // The job prints what the interpreter itself sees. The option must have set both `sys.prefix`
    // and the PYTHONPATH variable of the process, the latter to the library folder under the new
    // home.
    const QuorvelResult r = runQuorvel(
        {"-I", writeSession(path("bench.ini"), oneInterface()), "-P", home, "-b",
         job("import sys, os\nprint('PREFIX', sys.prefix)\nprint('PATH', os.environ.get('PYTHONPATH'))\n")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "setting python home to " + home.toStdString() + "\n"));
    EXPECT_TRUE(contains(r.out, "PREFIX " + home.toStdString() + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "PATH " + home.toStdString() + "/lib/python3.11\n")) << r.out;
}

// ---------------------------------------------------------------- crash report

TEST_F(QuorvelSession, ADriverThatCrashesGivesTheReport)
{
    const QuorvelResult r = runBatch(oneInterface(testLib("TestDriverCrashes")));
    EXPECT_EQ(r.code, 1);
    // The `.*` stands for one whole line whose content is left open, and the address may be any 16
    // uppercase hexadecimal digits. The remaining text is fixed.
    EXPECT_TRUE(std::regex_search(r.err, std::regex("# ## CRITICAL ERROR ## #\n"
                                                    "Morvath Fendrake \\(KRX-7146/05\\) VERSION 4\\.1\\.1\\.15\n"
                                                    ".*\n\n"
                                                    "Fatal: Unhandled Exception EXCEPTION_ACCESS_VIOLATION 0x\\(C0000005\\) at 0x[0-9A-F]{16}\n"
                                                    "Press any key to terminate this application\n"
                                                    "# ###################### #\n")))
        << r.err;
    EXPECT_FALSE(contains(r.out, "JOB RAN"));
}

// A Python thread of the job runs out of stack: the same report as from the
// main thread, not the system's "Segmentation fault".
TEST_F(QuorvelSession, AStackOverflowOnAScriptThreadGivesTheReport)
{
    // The recursion limit of 1 << 30 keeps Python from raising RecursionError first, and calling
    // through `__call__` makes each level use native stack. The main thread sleeps for 120
    // seconds, longer than the 60 seconds `runBatch` allows, so a run without the report is killed
    // and does not end with code 1.
    const QuorvelResult r = runBatch(oneInterface(), "import sys, threading, time\n"
                                                     "sys.setrecursionlimit(1 << 30)\n"
                                                     "def dive(depth):\n"
                                                     "    return dive.__call__(depth + 1) + 1\n"
                                                     "threading.Thread(target=dive, args=(0,), daemon=True).start()\n"
                                                     "time.sleep(120)\n"
                                                     "print('JOB RAN')\n");
    EXPECT_EQ(r.code, 1) << r.err.substr(0, 2000);
    EXPECT_TRUE(std::regex_search(r.err, std::regex("# ## CRITICAL ERROR ## #\n"
                                                    "Morvath Fendrake \\(KRX-7146/05\\) VERSION 4\\.1\\.1\\.15\n"
                                                    ".*\n\n"
                                                    "Fatal: Unhandled Exception EXCEPTION_STACK_OVERFLOW 0x\\(C00000FD\\) at 0x[0-9A-F]{16}\n"
                                                    "Press any key to terminate this application\n"
                                                    "# ###################### #\n")))
        << r.err.substr(0, 2000);
    EXPECT_FALSE(contains(r.out, "JOB RAN"));
}

} // namespace

// A FIFO nobody writes to as the session file, the description or the
// automations file: each is refused at once with a line naming it and its
// kind, and the run ends on its own, well within its bound, where it used to
// wait in the opening for good. (A socket and a device are met by the
// readers' own tests.)
TEST_F(QuorvelSession, AFifoAsAUsersFileIsRefusedAtOnce)
{
    // Creates the FIFO and returns its path. Opening one for reading normally blocks until a
    // writer comes, and none does in this test. EXPECT is used because ASSERT cannot return from a
    // lambda that yields a value.
    const auto fifo = [this](const char* name) {
        const std::string path = tmp.file(name);
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return QString::fromStdString(path);
    };
    const QString session = fifo("fifo.ini");
    // Given 20 seconds instead of the default 60. The session file itself is the FIFO here, so
    // `runBatch`, which writes a regular ini, cannot be used.
    QuorvelResult run = runQuorvel({"-I", session, "-b", job()}, {}, {}, {}, 20000);
    EXPECT_TRUE(run.finished) << describe(run);
    EXPECT_TRUE(contains(run.err, "ERROR:: session file " + session.toStdString() +
                                      " could not be read: it is a FIFO; the session is empty and the file is not "
                                      "written\n"))
        << describe(run);
    // An unreadable session counts as an empty one, not as a session error, so the job still runs.
    EXPECT_TRUE(contains(run.out, "JOB RAN")) << describe(run);

    const QString description = fifo("d.xml");
    const QString automations = fifo("a.xml");
    std::map<QString, QString> keys = oneInterface();
    keys["Interface_0/ConfigFile"] = description;
    keys["Automations/Script"] = automations;
    // Now the ini is a regular file and two of the files it names are FIFOs. Both refusals must
    // appear in the same run, so being refused the description does not keep the program from
    // trying the automations file.
    run = runBatch(keys);
    EXPECT_TRUE(run.finished) << describe(run);
    EXPECT_TRUE(contains(run.out + run.err, description.toStdString() + "\nUnable to read the file: it is a FIFO\n"))
        << describe(run);
    EXPECT_TRUE(contains(run.err, "Automations file " + automations.toStdString() +
                                      " not read: Unable to read the file: it is a FIFO\n"))
        << describe(run);
}
