// Runs nobody watches: the program in batch and console modes without a
// display, the work scripts and plug-ins hand to the GUI thread, boxes that
// nobody answers, and the session and command-line failures that must not
// pass in silence. Each case runs the program as a CI job would.

#include <gtest/gtest.h>

#include "QuorvelRun.h"
#include "TempFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The environment of a machine without any display.
const std::map<QString, QString> kNoDisplay = {
    {"DISPLAY", QString()}, {"WAYLAND_DISPLAY", QString()}, {"QT_QPA_PLATFORM", QString()}};

// A bound far above the few seconds a run takes, even under the sanitizers.
const int kUnattendedBoundMs = 120000;

TEST(QuorvelUnattended, WithoutADisplayOnlyTheWindowNeedsOne)
{
    TempFolder tmp;
    const QString demo = QString::fromStdString(tmp.path());
    for (const char* file : {"demo.ini", "demo.xml", "job.py", "replay.txt"})
        ASSERT_TRUE(QFile::copy(QString(EXAMPLES_DIR) + "/demo/" + file, demo + "/" + file)) << file;
    const QString ini = demo + "/demo.ini";
    struct Row {
        QStringList args;
        QByteArray input;
        int code;
        std::string out;   // in standard output
        std::string err;   // in the error stream
        bool nothingBuilt; // the run ends before the session is read
    };
    const Row rows[] = {
        {{"-I", ini, "-b", demo + "/job.py"}, {}, 0, "demo job: all checks passed\n", "", false},
        {{"-I", ini, "-i"}, "print('console', 6 * 7)\n", 0, "console 42\n", "", false},
        {{"--help"}, {}, 0, "Usage: ", "", false},
        {{"--version"}, {}, 0, "4.1.1.15", "", false},
        {{"--no-such-option"}, {}, 1, "", "Unknown option 'no-such-option'", false},
        {{"-a", demo}, {}, 255, "", "missing or invalid arguments \n", false},
        {{"-I", ini}, {}, 1, "",
         "ERROR:: no display for the main window: neither DISPLAY nor WAYLAND_DISPLAY is set; run a batch script "
         "(-b file) or the console (-i), which need no display, or set DISPLAY or WAYLAND_DISPLAY\n",
         true},
    };
    for (const Row& row : rows) {
        const QuorvelResult r = runQuorvel(row.args, row.input, kNoDisplay, QString(), kUnattendedBoundMs);
        const std::string what = row.args.join(' ').toStdString() + "\n" + describe(r);
        EXPECT_EQ(r.code, row.code) << what;
        EXPECT_TRUE(contains(r.out, row.out)) << what;
        EXPECT_TRUE(contains(r.err, row.err)) << what;
        EXPECT_FALSE(contains(r.err, "could not connect to display")) << what;
        if (row.nothingBuilt) {
            EXPECT_EQ(r.out, "") << what;
        }
    }
}

// ------------------------------------------------------------ automations

// One interface over the dummy driver with the automations plug-in (loaded
// from the program folder as a tool plug-in): a message whose 8-bit counter
// a ramp drives, and a message of two 4-bit fields a junction may join.
const char* const kUnattendedDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<drevik name="Bench" version="1.0">
  <lowlevel>
    <config input="./input.txt" output="./output.bin"/>
  </lowlevel>
  <hilevel>
    <message name="Command" id="1" width="8" iotype="tx">
      <field name="counter" type="uint" offset="0" width="8" min="0" max="255"/>
    </message>
    <message name="Pair" id="4" width="8" iotype="tx">
      <field name="A" type="ushort" offset="0" width="4" min="0" max="15"/>
      <field name="B" type="ushort" offset="4" width="4" min="0" max="15"/>
    </message>
  </hilevel>
</drevik>
)";

std::string ramp(const char* enabled)
{
    return std::string("<ICDObject enabled=\"") + enabled +
           "\" field=\"counter\" drevik=\"Bench\" message=\"Command\" type=\"AutoIncrement\"><Attributes>"
           "<Attribute Name=\"Start\">1</Attribute><Attribute Name=\"Stop\">200</Attribute>"
           "<Attribute Name=\"Step\">1</Attribute><Attribute Name=\"Clock cycles\">1</Attribute>"
           "</Attributes></ICDObject>\n";
}

// A junction of A and B whose type word no virtual field has.
const std::string kRefusedJunction =
    "<ICDObject enabled=\"true\" field=\"\" drevik=\"Bench\" message=\"Pair\" type=\"JunctionMessageField\">"
    "<Attributes><Attribute Name=\"junctions\">A|B</Attribute><Attribute Name=\"name\">x</Attribute>"
    "<Attribute Name=\"type\">float</Attribute><Attribute Name=\"encoding\"></Attribute>"
    "<Attribute Name=\"min\">0</Attribute><Attribute Name=\"max\">255</Attribute>"
    "<Attribute Name=\"weight\">1</Attribute><Attribute Name=\"offsetvalue\">0</Attribute>"
    "<Attribute Name=\"default\"></Attribute></Attributes></ICDObject>\n";

// A junction x of A and B (A the low nibble) with a default of 90.
const std::string kJunctionWithDefault =
    "<ICDObject enabled=\"true\" field=\"\" drevik=\"Bench\" message=\"Pair\" type=\"JunctionMessageField\">"
    "<Attributes><Attribute Name=\"junctions\">A|B</Attribute><Attribute Name=\"name\">x</Attribute>"
    "<Attribute Name=\"type\">ushort</Attribute><Attribute Name=\"encoding\"></Attribute>"
    "<Attribute Name=\"min\">0</Attribute><Attribute Name=\"max\">255</Attribute>"
    "<Attribute Name=\"weight\">1</Attribute><Attribute Name=\"offsetvalue\">0</Attribute>"
    "<Attribute Name=\"default\">90</Attribute></Attributes></ICDObject>\n";

std::string automationsFile(const std::string& records)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ICDObjects>\n" + records + "</ICDObjects>\n";
}

// Job lines shared by the cases.
const char* const kJobStart = R"py(import threading, time
import interpreter
bench = interpreter.interface("Bench")
sarnoth = interpreter.plugin("Sarnoth")

def wait_for(condition, what):
    deadline = time.monotonic() + 60
    while not condition():
        if time.monotonic() > deadline:
            raise SystemExit("timed out: " + what)
        time.sleep(0.02)

def on_thread(call):
    result = []
    worker = threading.Thread(target=lambda: result.append(call()))
    worker.start()
    worker.join(60)
    if worker.is_alive():
        raise SystemExit("the call from a thread did not return")
    return result[0]

def ramp_moves():
    first = bench.getField("Command", "counter")
    wait_for(lambda: bench.getField("Command", "counter") not in ("0", first), "the ramp")
    print("RAMP MOVED", flush=True)
)py";

struct AutomationCase {
    const char* name;
    std::string automations;             // the automations file; empty: none named in the session
    std::string job;                     // after kJobStart
    std::vector<std::string> out;        // in standard output
    std::vector<std::string> err;        // in the error stream ("@" stands for the session folder)
};

TEST(QuorvelUnattended, AutomationsRunAndNobodyAnswersTheirBoxes)
{
    const std::string pending =
        "WARNING:: Pending changes: Would you like to save changes on a file? -> No (nobody to answer)\n";
    const AutomationCase cases[] = {
        {"a job that only starts the bus sees the ramp", automationsFile(ramp("true")),
         "bench.start()\nramp_moves()\n", {"RAMP MOVED\n"}, {}},
        {"an automation function and a plug-in action from threads", automationsFile(ramp("true")),
         "bench.start()\n"
         "rows = on_thread(sarnoth.action('query'))\n"
         "print('ROWS', [(r['id'], r['drevik'], r['message'], r['field'], r['automation']) for r in rows])\n"
         "on_thread(lambda: sarnoth.onPluginAction(1000))\n"
         "on_thread(sarnoth.action('query'))  # served after the action, in order\n",
         {"ROWS [(0, 'Bench', 'Command', 'counter', 'AutoIncrement')]\n"},
         {"WARNING:: Automation Manager: automations.xml -> cancelled (nobody to answer)\n"}},
        {"an automation enabled and not saved", automationsFile(ramp("false")),
         "print('ENABLED', sarnoth.action('enable')(0, True))\n", {"ENABLED True\n"},
         {pending, "WARNING:: automations not saved: @/automations.xml not written, it keeps its old content\n"}},
        {"save() with no file named", "", "print('SAVED', sarnoth.action('save')())\n", {"SAVED False\n"},
         {"WARNING:: Select file where to save changes: @ -> cancelled (nobody to answer)\n"}},
        // The default is in the inputs' bits once the junction runs, and
        // what goes out; a value beyond the joined bits is refused.
        {"a junction's default and a value beyond it", automationsFile(kJunctionWithDefault),
         "bench.start()\n"
         "def joined():\n"
         "    try:\n"
         "        return bench.getField('Pair', 'x')\n"
         "    except KeyError:\n"
         "        return None\n"
         // The junction appears with its default pending and then commits
         // it into its inputs: the values are read once they have settled.
         // (Whether the interface still counts a change since the last
         // commit depends on when the dispatcher hears of the inputs'
         // change, before or after the start is through: not asked here.)
         "def state():\n"
         "    return (joined(), bench.getField('Pair', 'A'), bench.getField('Pair', 'B'))\n"
         "deadline = time.monotonic() + 60\n"
         "while state() != ('90', '10', '5') and time.monotonic() < deadline:\n"
         "    time.sleep(0.02)\n"
         "print('JOINED', *state(), flush=True)\n"
         "print('BEYOND', bench.setField('Pair', 'x', '300'), joined(), flush=True)\n"
         "print('COMMIT', bench.commit(), flush=True)\n"
         "def sent():\n"
         "    with open(FOLDER + '/output.bin', 'rb') as f:\n"
         "        return f.read()\n"
         "wait_for(lambda: sent() != b'', 'the frame')\n"
         "print('SENT', sent().hex(), flush=True)\n",
         {"JOINED 90 10 5\n", "BEYOND False 90\n", "COMMIT 0\n", "SENT 5a\n"},
         {"::set x 300 not in bound: junction 'x' holds 0 to 255\n"}},
        {"a junction of a refused type", automationsFile(kRefusedJunction + ramp("true")),
         "bench.start()\nramp_moves()\n", {"RAMP MOVED\n"},
         {"WARNING:: JunctionMessageField: Unsupported type or values -> Ok (nobody to answer)\n"}},
    };
    for (const AutomationCase& c : cases) {
        TempFolder tmp;
        const QString folder = QString::fromStdString(tmp.path());
        tmp.write("bench.xml", kUnattendedDescription);
        tmp.write("input.txt", "# nothing is received\n");
        std::map<QString, QString> keys = {{"Globals/InterfaceSize", "1"},
                                           {"Interface_0/ConfigFile", "./bench.xml"},
                                           {"Interface_0/BusDriver", BIN_DIR "/libPennark.so"},
                                           {"Interface_0/UiFile", "./bench.ui"}};
        if (!c.automations.empty()) {
            tmp.write("automations.xml", c.automations);
            keys["Automations/Script"] = "automations.xml";
        }
        const QString ini = writeSession(folder + "/bench.ini", keys);
        const QString job =
            QString::fromStdString(tmp.write("job.py", "FOLDER = r'" + tmp.path() + "'\n" + kJobStart + c.job));

        const QuorvelResult r = runQuorvel({"-I", ini, "-b", job}, {}, kNoDisplay, QString(), kUnattendedBoundMs);
        const std::string what = std::string(c.name) + "\n" + describe(r);
        ASSERT_TRUE(r.finished) << what;
        EXPECT_EQ(r.code, 0) << what;
        EXPECT_TRUE(contains(r.out, "[[~]] END\n")) << what;
        for (const std::string& part : c.out)
            EXPECT_TRUE(contains(r.out, part)) << part << "\n" << what;
        for (std::string part : c.err) {
            const auto at = part.find('@');
            if (at != std::string::npos)
                part.replace(at, 1, tmp.path());
            EXPECT_TRUE(contains(r.err, part)) << part << "\n" << what;
        }
        // Nothing nobody asked for was written: the file keeps every byte.
        if (!c.automations.empty()) {
            EXPECT_EQ(TempFolder::read(tmp.file("automations.xml")), c.automations) << what;
        }
        if (c.err.empty() || c.err.front() != pending) {
            EXPECT_FALSE(contains(r.err, "Pending changes")) << what;
        }
    }
}

// An editor opened the automations file before the job's save replaced it
// and writes its text into the file it holds after that save, the last of
// the run: the end of the run puts that text back and says so.
TEST(QuorvelUnattended, TheEndOfTheRunPutsBackAnEditorsTextWrittenAfterTheLastSave)
{
    TempFolder tmp;
    const QString folder = QString::fromStdString(tmp.path());
    tmp.write("bench.xml", kUnattendedDescription);
    tmp.write("input.txt", "# nothing is received\n");
    tmp.write("automations.xml", automationsFile(ramp("false")));
    const QString ini = writeSession(folder + "/bench.ini", {{"Globals/InterfaceSize", "1"},
                                                             {"Interface_0/ConfigFile", "./bench.xml"},
                                                             {"Interface_0/BusDriver", BIN_DIR "/libPennark.so"},
                                                             {"Interface_0/UiFile", "./bench.ui"},
                                                             {"Automations/Script", "automations.xml"}});
    const std::string editorText = "<ICDObjects/>\n<!-- the editor's -->\n";
    const QString job = QString::fromStdString(tmp.write(
        "job.py", "FOLDER = r'" + tmp.path() + "'\nEDITOR_TEXT = b\"<ICDObjects/>\\n<!-- the editor's -->\\n\"\n" +
                      kJobStart +
                      "import os\n"
                      "editor = os.open(FOLDER + '/automations.xml', os.O_WRONLY)\n"
                      "print('ENABLED', sarnoth.action('enable')(0, True))\n"
                      "print('SAVED', sarnoth.action('save')())\n"
                      "os.ftruncate(editor, 0)\n"
                      "os.pwrite(editor, EDITOR_TEXT, 0)\n"
                      "os.close(editor)\n"));
    const QuorvelResult r = runQuorvel({"-I", ini, "-b", job}, {}, kNoDisplay, QString(), kUnattendedBoundMs);
    ASSERT_TRUE(r.finished) << describe(r);
    EXPECT_EQ(r.code, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, "ENABLED True\nSAVED True\n")) << describe(r);
    EXPECT_EQ(TempFolder::read(tmp.file("automations.xml")), editorText) << describe(r);
    EXPECT_EQ(count(r.err, "WARNING:: " + tmp.file("automations.xml") +
                               " was written by another program while this run replaced it; that text is put back "
                               "in place of this run's save\n"),
              1u)
        << describe(r);
}

// ------------------------------------------------------------ failures said

TEST(QuorvelUnattended, SessionAndCommandLineFailuresAreSaid)
{
    TempFolder tmp;
    const QString folder = QString::fromStdString(tmp.path());
    const QString job = QString::fromStdString(tmp.write("job.py", "print('JOB RAN')\n"));
    const QString exitZero =
        QString::fromStdString(tmp.write("exit0.py", "import sys\nprint('JOB RAN')\nsys.exit(0)\n"));
    QDir().mkpath(folder + "/jobs");
    QDir().mkpath(folder + "/appdata/Morvath");
    // A session value beyond ASCII, written as a Linux text file is: UTF-8.
    ASSERT_TRUE(QFile::copy(QString(DREVIK_FIXTURES_DIR) + "/minimal.xml", QString::fromUtf8(tmp.file("d\xc3\xa9mo.xml").c_str())));
    tmp.write("utf8.ini", "[Globals]\nInterfaceSize=1\n[Interface_0]\nConfigFile=./d\xc3\xa9mo.xml\nBusDriver=" +
                              testLib("TestDriverSound").toStdString() + "\nUiFile=./i0.ui\n");
    // The same session by hand in Latin-1, and one in ASCII.
    tmp.write("latin1.ini", "[Globals]\nInterfaceSize=1\n[Interface_0]\nConfigFile=./d\xe9mo.xml\nBusDriver=" +
                                testLib("TestDriverSound").toStdString() + "\nUiFile=./i0.ui\n");
    ASSERT_TRUE(QFile::copy(QString(DREVIK_FIXTURES_DIR) + "/minimal.xml", QString::fromStdString(tmp.file("demo.xml"))));
    tmp.write("ascii.ini", "[Globals]\nInterfaceSize=1\n[Interface_0]\nConfigFile=./demo.xml\nBusDriver=" +
                               testLib("TestDriverSound").toStdString() + "\nUiFile=./i0.ui\n");
    tmp.write("broken.ini", "[Globals]\nInterfaceSize=1\n[Interface_0]\nConfigFile=./none.xml\nBusDriver=" +
                                testLib("TestDriverSound").toStdString() + "\nUiFile=./i0.ui\n");
    int sessions = 0;
    auto sized = [&](const char* value) {
        return writeSession(folder + QString("/size%1.ini").arg(sessions++), {{"Globals/InterfaceSize", value}});
    };
    const std::string emptySession = " not found: the session is empty\n";
    const std::string notWhole = " is not a whole number: no interface is built\n";
    struct Row {
        const char* name;
        QStringList args;
        int code;
        std::string err;    // in the error stream
        std::string notErr; // not in it
        std::string out;    // in standard output
    };
    std::vector<Row> rows = {
        {"sys.exit(0)", {"-I", sized("0"), "-b", exitZero}, 0, "", "ERROR: in file", "JOB RAN\n"},
        {"-I names no file", {"-I", folder + "/none.ini", "-b", job}, 0,
         "WARNING:: session file " + tmp.file("none.ini") + emptySession, "", "JOB RAN\n"},
        {"-I names a folder", {"-I", folder + "/jobs", "-b", job}, 0,
         "ERROR:: session file " + tmp.file("jobs") +
             " could not be read: it is a folder; the session is empty and the file is not written\n",
         "not found", "JOB RAN\n"},
        {"a session with errors", {"-I", folder + "/broken.ini", "-b", job}, 1,
         "ERROR: the batch script " + job.toStdString() + " is not run: the session has errors\n", "", ""},
        {"-s names no session", {"-s", "nobody", "-a", folder + "/appdata", "-b", job}, 0,
         "WARNING:: session file " + tmp.file("appdata") + "/Morvath/" + QUORVEL_CXX_ARCH + "/nobody.ini" +
             emptySession,
         "", "JOB RAN\n"},
        {"InterfaceSize abc", {"-I", sized("abc"), "-b", job}, 0, "WARNING:: Globals/InterfaceSize=abc" + notWhole, "",
         "JOB RAN\n"},
        {"InterfaceSize 1.5", {"-I", sized("1.5"), "-b", job}, 0, "WARNING:: Globals/InterfaceSize=1.5" + notWhole, "",
         "JOB RAN\n"},
        {"InterfaceSize -1", {"-I", sized("-1"), "-b", job}, 0, "WARNING:: Globals/InterfaceSize=-1" + notWhole, "",
         "JOB RAN\n"},
        {"InterfaceSize 4294967296", {"-I", sized("4294967296"), "-b", job}, 0,
         "WARNING:: Globals/InterfaceSize=4294967296" + notWhole, "", "JOB RAN\n"},
        {"-b names a folder", {"-I", sized("0"), "-b", folder + "/jobs"}, 1,
         "ERROR: in file " + tmp.file("jobs") + ": a folder, not a script file\n", "", ""},
        {"a UTF-8 session value", {"-I", folder + "/utf8.ini", "-b", job}, 0, "", "WARNING::",
         "addInterface Id:Interface_0 return 1\n"},
        {"a Latin-1 session value", {"-I", folder + "/latin1.ini", "-b", job}, 0, "", "WARNING::",
         "addInterface Id:Interface_0 return 1\n"},
        {"an ASCII session", {"-I", folder + "/ascii.ini", "-b", job}, 0, "", "WARNING::",
         "addInterface Id:Interface_0 return 1\n"},
    };
    if (geteuid() != 0) {
        // Only where permissions hold: root reads every file.
        const QString locked = QString::fromStdString(tmp.write("locked.py", "print('JOB RAN')\n"));
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        rows.push_back({"-b names a file that cannot be read", {"-I", sized("0"), "-b", locked}, 1,
                        "ERROR: in file " + locked.toStdString() + ": cannot be read: ", "", ""});
    }
    for (const Row& row : rows) {
        const QuorvelResult r =
            runQuorvel(row.args, {}, {{"XDG_CONFIG_HOME", folder + "/config"}}, QString(), kUnattendedBoundMs);
        const std::string what = std::string(row.name) + "\n" + describe(r);
        EXPECT_EQ(r.code, row.code) << what;
        EXPECT_TRUE(contains(r.err, row.err)) << what;
        if (!row.notErr.empty()) {
            EXPECT_FALSE(contains(r.err, row.notErr)) << what;
        }
        EXPECT_TRUE(contains(r.out, row.out)) << what;
        if (row.out.empty()) {
            EXPECT_FALSE(contains(r.out, "JOB RAN")) << what;
        }
        EXPECT_TRUE(contains(r.out, "[[~]] END\n")) << what;
    }
}

// ------------------------------------------------------------ an idle run

// Voluntary context switches of every thread of process `pid` so far (a
// thread that has ended no longer counts).
long long voluntarySwitches(qint64 pid)
{
    const QDir tasks(QString("/proc/%1/task").arg(pid));
    long long total = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + "/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                total += line.mid(24).trimmed().toLongLong();
    }
    return total;
}

// A run that waits for nothing wakes hardly ever: a batch job asleep in
// time.sleep, and the window shown with nothing to do. Measured a second at
// a time until one second is quiet (the program may still be settling at
// first); the rounds that pass the interpreter lock between sessions come
// ten times a second at rest, where they used to come every 5 ms.
class QuorvelIdle : public ::testing::TestWithParam<bool /* window */>
{
};

TEST_P(QuorvelIdle, AnIdleRunWakesAtMost25TimesASecond)
{
    const bool window = GetParam();
    constexpr double kMostPerSecond = 25;
    TempFolder tmp;
    const QString folder = QString::fromStdString(tmp.path());
    const QString ini = demoSession(folder, "print('IDLE', flush=True)\n");
    QStringList arguments{"-I", ini};
    if (!window)
        arguments << "-b" << QString::fromStdString(tmp.write("job.py", "import time\ntime.sleep(120)\n"));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    process.setProcessEnvironment(env);
    process.start(binDir() + "/Quorvel", arguments);
    ASSERT_TRUE(process.waitForStarted(30000));
    std::string out;
    QElapsedTimer clock;
    clock.start();
    while (!contains(out, "IDLE\n") && clock.elapsed() < kUnattendedBoundMs && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput().toStdString();
    }
    ASSERT_TRUE(contains(out, "IDLE\n")) << out;
    double quietest = 1e9;
    clock.restart();
    while (quietest > kMostPerSecond && clock.elapsed() < 15000 && process.state() == QProcess::Running) {
        const long long before = voluntarySwitches(process.processId());
        QElapsedTimer second;
        second.start();
        QThread::msleep(1000);
        const long long after = voluntarySwitches(process.processId());
        quietest = std::min(quietest, (after - before) * 1000.0 / second.elapsed());
    }
    std::printf("[ figure   ] %s: %.1f voluntary context switches a second at rest\n", window ? "window" : "batch",
                quietest);
    EXPECT_LE(quietest, kMostPerSecond);
    process.kill();
    process.waitForFinished(5000);
}

INSTANTIATE_TEST_SUITE_P(Runs, QuorvelIdle, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Window" : "Batch");
                         });

} // namespace

namespace {

// Every line of `text` that holds a run of `letter` is that run whole.
::testing::AssertionResult wholeRuns(const std::string& text, char letter, std::size_t length, int expected)
{
    const std::string mark(20, letter);
    int found = 0;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        if (line.find(mark) == std::string::npos)
            continue;
        if (line != std::string(length, letter))
            return ::testing::AssertionFailure() << "cut line: " << line.substr(0, 120);
        ++found;
    }
    if (found != expected)
        return ::testing::AssertionFailure() << found << " whole lines of '" << letter << "', not " << expected;
    return ::testing::AssertionSuccess();
}

// A batch job's threads print long lines (print writes them in parts) on
// both streams, and a thread's traceback goes out meanwhile: every line
// reaches its stream whole.
TEST(QuorvelUnattended, LinesOfABatchJobsThreadsReachTheirStreamsWhole)
{
    TempFolder tmp;
    const QString folder = QString::fromStdString(tmp.path());
    const QString ini = demoSession(folder, QByteArray());
    const QString job = folder + "/lines.py";
    QFile file(job);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"py(import sys, threading
def job(letter, stream):
    for i in range(100):
        print(letter * 500, letter * 500, letter * 998, sep=letter, file=stream)
def fails():
    raise RuntimeError('boom in the thread')
threads = [threading.Thread(target=job, args=('p', sys.stdout)),
           threading.Thread(target=job, args=('q', sys.stdout)),
           threading.Thread(target=job, args=('r', sys.stderr)),
           threading.Thread(target=fails)]
for t in threads: t.start()
job('s', sys.stderr)
for t in threads: t.join()
print('open at the end', end='')
)py");
    file.close();
    const QuorvelResult r = runQuorvel({"-I", ini, "-b", job}, {}, {}, QString(), kUnattendedBoundMs);
    ASSERT_TRUE(r.finished) << describe(r);
    EXPECT_EQ(r.code, 0) << describe(r);
    EXPECT_TRUE(wholeRuns(r.out, 'p', 2000, 100));
    EXPECT_TRUE(wholeRuns(r.out, 'q', 2000, 100));
    EXPECT_TRUE(wholeRuns(r.err, 'r', 2000, 100));
    EXPECT_TRUE(wholeRuns(r.err, 's', 2000, 100));
    EXPECT_TRUE(contains(r.err, "\n    raise RuntimeError('boom in the thread')\n")) << r.err.substr(0, 2000);
    EXPECT_TRUE(contains(r.err, "\nRuntimeError: boom in the thread\n"));
    // A line left open at the end is not lost.
    EXPECT_TRUE(contains(r.out, "open at the end")) << r.out.substr(r.out.size() > 500 ? r.out.size() - 500 : 0);
}

} // namespace
