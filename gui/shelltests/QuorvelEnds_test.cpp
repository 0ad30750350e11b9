// The program always ends, and Stop stops: a Python plug-in whose stop
// callback joins a worker that needs the GUI thread; a script list's run that
// leaves a thread looping for ever, stopped by Stop and ended by File > Exit;
// batch and console jobs that leave such a thread; Ctrl-C and SIGTERM to a
// batch job and to a console. Each run has a bound far above its normal time.

#include <gtest/gtest.h>

#include "QuorvelRun.h"
#include "TempFolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <signal.h>

#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

// Far above the few seconds each run takes, even under the sanitizers.
const int kBoundMs = 120000;

std::string describe(const QuorvelResult& r)
{
    return "exit " + std::to_string(r.code) + (r.finished ? "" : " (did not end)") + "\n--- out\n" + r.out +
           "\n--- err\n" + r.err;
}

// One interface over the test driver; `more` adds keys.
QString oneInterface(TempFolder& tmp, std::map<QString, QString> more = {})
{
    std::map<QString, QString> keys{{"Globals/InterfaceSize", "1"},
                                    {"Interface_0/ConfigFile", QString(DREVIK_FIXTURES_DIR) + "/minimal.xml"},
                                    {"Interface_0/BusDriver", testLib("TestDriverSound")},
                                    {"Interface_0/UiFile", "./i0.ui"}};
    keys.insert(more.begin(), more.end());
    return writeSession(QString::fromStdString(tmp.file("s.ini")), keys);
}

// ------------------------------------------------- a plug-in's stop callback

// The plug-in's worker runs from its start to its stop and keeps asking the
// GUI thread for something: an automation function, a `_brellis` property,
// an `_oskeli` box (nobody answers it in a batch run). Its stop callback
// joins the worker without a time-out.
const char* const kJoiningPlugin = R"py(import sys, threading
import proxyplugin as pp
import interpreter, _brellis, _oskeli
pid = pp.__proxy_plugin_identifier__
halt = threading.Event()
state = {'worker': None, 'calls': 0}

def work():
    status = interpreter.plugin('Sarnoth').action('status')
    window = _brellis.findChildren(None, '^menuTools$')[0]
    i = 0
    while not halt.is_set():
        if i % 3 == 0:
            status(0)
        elif i % 3 == 1:
            _brellis.property(window, 'title')
        else:
            _oskeli.messageBox('worker', 'Joining plug-in', 0, 0)
        i += 1
        state['calls'] += 1

def start():
    halt.clear()
    state['worker'] = threading.Thread(target=work)
    state['worker'].start()
    return True

def stop():
    halt.set()
    if state['worker'] is not None:
        state['worker'].join()
        state['worker'] = None
    sys.stdout.write('WORKER CALLS %d\n' % state['calls'])
    sys.stdout.flush()
    return True

pp.setStartCallback(pid, start)
pp.setStopCallback(pid, stop)
)py";

const char* const kStartsAndStops = R"py(import time
import interpreter
bench = interpreter.interface(0)
for cycle in range(20):
    assert bench.start()
    time.sleep(0.02)
    bench.stop()
print('CYCLES DONE', flush=True)
)py";

TEST(QuorvelEnds, APluginStopCallbackJoiningAWorkerThatNeedsTheGuiThread)
{
    TempFolder tmp;
    tmp.write("plugin.py", kJoiningPlugin);
    const QString job = QString::fromStdString(tmp.write("job.py", kStartsAndStops));
    const QString ini = oneInterface(tmp, {{"Interface_0/Plugin", QString::fromStdString(tmp.file("plugin.py"))}});
    const QuorvelResult r = runQuorvel({"-I", ini, "-b", job}, {}, {}, QString(), kBoundMs);
    ASSERT_TRUE(r.finished) << describe(r);
    EXPECT_EQ(r.code, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, "CYCLES DONE\n")) << describe(r);
    // The worker reached the GUI thread through each of the three.
    EXPECT_TRUE(contains(r.err, "Joining plug-in: worker -> Ok (nobody to answer)\n")) << describe(r);
    EXPECT_FALSE(contains(r.err, "did not return within")) << describe(r);
    std::smatch calls;
    ASSERT_TRUE(std::regex_search(r.out, calls, std::regex("WORKER CALLS ([1-9][0-9]*)\n"))) << describe(r);
    EXPECT_TRUE(contains(r.out, "[[~]] END\n")) << describe(r);
}

// ------------------------------------------------ a script list's threads

// A script that leaves two ordinary threads looping for ever: one ends when
// asked (SystemExit), the other swallows every exception.
const char* const kLeavesThreads = R"py(import threading, time
def polite():
    while True:
        time.sleep(0.02)
def stubborn():
    while True:
        try:
            time.sleep(0.02)
        except BaseException:
            pass
threading.Thread(target=polite, name='Polite').start()
threading.Thread(target=stubborn, name='Stubborn').start()
with open(MARKS, 'a') as marks:
    marks.write('ran\n')
)py";

// The start script's thread drives the window through `_brellis`: the list
// is run, stopped, run again, and the window closed by File > Exit.
const char* const kDriveTheList = R"py(import os, threading, time
import _brellis

def one(pattern):
    found = _brellis.findChildren(None, pattern)
    return found[0] if found else None

def wait(condition, what):
    deadline = time.monotonic() + 100
    while not condition():
        if time.monotonic() > deadline:
            print('NEVER', what, flush=True)
            os._exit(3)
        time.sleep(0.02)

def runs():
    return open(MARKS).read().count('ran') if os.path.exists(MARKS) else 0

def drive():
    frame = one('^QPyScriptFrame$')
    log = one('^pyScriptLog$')
    state = lambda: _brellis.property(frame, 'state')
    _brellis.invokeMethod(frame, 'appendRow(QString)', (SCRIPT,))
    wait(lambda: state() == 1, 'ready')
    _brellis.invokeMethod(one('^actionRun$'), 'trigger()', ())
    wait(lambda: runs() == 1 and state() == 2, 'first run')
    stopped = time.monotonic()
    _brellis.invokeMethod(one('^actionStopProcess$'), 'trigger()', ())
    wait(lambda: state() == 1, 'ready after Stop')
    print('READY AFTER STOP %.1f s' % (time.monotonic() - stopped), flush=True)
    for line in _brellis.property(log, 'plainText').splitlines():
        if 'Stop' in line or 'abort' in line:
            print('LOG', line.split(': ', 1)[1], flush=True)
    _brellis.invokeMethod(one('^actionRun$'), 'trigger()', ())
    wait(lambda: runs() == 2 and state() == 2, 'second run')
    print('RAN AGAIN', flush=True)
    _brellis.invokeMethod(one('^actionExit$'), 'trigger()', ())

threading.Thread(target=drive, daemon=True).start()
)py";

TEST(QuorvelEnds, StopAndExitEndAScriptListThatLeftThreads)
{
    TempFolder tmp;
    const std::string marks = "MARKS = r'" + tmp.file("marks") + "'\n";
    const std::string script = tmp.write("left.py", marks + kLeavesThreads);
    tmp.write("start.py", marks + "SCRIPT = r'" + script + "'\n" + kDriveTheList);
    const QString ini = oneInterface(tmp, {{"Globals/IniScript", QString::fromStdString(tmp.file("start.py"))}});
    QElapsedTimer clock;
    clock.start();
    const QuorvelResult r = runQuorvel({"-I", ini}, {}, {}, QString(), kBoundMs);
    const qint64 took = clock.elapsed();
    ASSERT_TRUE(r.finished) << describe(r);
    EXPECT_EQ(r.code, 0) << describe(r);
    // Stop: the polite thread ends, the stubborn one is named after the bound,
    // and the list is released.
    std::smatch ready;
    ASSERT_TRUE(std::regex_search(r.out, ready, std::regex("READY AFTER STOP ([0-9.]+) s\n"))) << describe(r);
    EXPECT_LT(std::stod(ready[1].str()), 60.0) << describe(r);
    EXPECT_TRUE(contains(r.out, "LOG Execution aborted\n")) << describe(r);
    EXPECT_TRUE(contains(r.out, "LOG Thread(s) 'Stubborn' still running 10 s after Stop: left running, the list is "
                                "released\n"))
        << describe(r);
    EXPECT_TRUE(contains(r.out, "RAN AGAIN\n")) << describe(r);
    // Exit: the second run's threads are waited for within the bound, named,
    // and the shutdown goes on.
    EXPECT_TRUE(inOrder(r.out, {"[[close]] END\n",
                                "WARNING:: the script list's run did not end within 10 s: thread(s) 'Polite', "
                                "'Stubborn' left running\n",
                                "[[~]] BEGIN\n", "[[~]] END\n"}))
        << describe(r);
    EXPECT_LT(took, 90000) << describe(r);
}

// ------------------------------------- jobs that leave a thread behind them

TEST(QuorvelEnds, BatchAndConsoleJobsLeavingAnEndlessThreadEnd)
{
    const char* const job = "import threading, time\n"
                            "def forever():\n"
                            "    while True:\n"
                            "        time.sleep(0.02)\n"
                            "threading.Thread(target=forever, name='Forever').start()\n"
                            "print('JOB LEFT', flush=True)\n";
    for (const bool console : {false, true}) {
        TempFolder tmp;
        const QString path = QString::fromStdString(tmp.write("job.py", job));
        const QString ini = oneInterface(tmp);
        const QuorvelResult r =
            console ? runQuorvel({"-I", ini, "-i"}, "exec(open(r'" + path.toUtf8() + "').read())\n", {}, QString(),
                                 kBoundMs)
                    : runQuorvel({"-I", ini, "-b", path}, {}, {}, QString(), kBoundMs);
        const char* what = console ? "console" : "batch";
        ASSERT_TRUE(r.finished) << what << describe(r);
        EXPECT_EQ(r.code, 0) << what << describe(r);
        EXPECT_TRUE(inOrder(r.out, {"JOB LEFT\n", "[[~]] BEGIN\n", "[[~]] END\n"})) << what << describe(r);
    }
}

// ------------------------------------------------------ Ctrl-C and SIGTERM

// The program run by hand: its output is read while it runs, and it is sent
// signals.
class RunningProgram
{
public:
    RunningProgram(const QStringList& arguments, const QByteArray& input)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ASAN_OPTIONS", "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(binDir() + "/Quorvel", arguments);
        m_process.waitForStarted(30000);
        // The standard input stays open: a console waits for more.
        m_process.write(input);
    }
    ~RunningProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            testwatch::printStacksOf(static_cast<pid_t>(m_process.processId()));
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Whether `part` appears in the standard output within the bound.
    bool waitForOutput(const std::string& part)
    {
        QElapsedTimer clock;
        clock.start();
        while (!contains(m_out, part) && clock.elapsed() < kBoundMs) {
            m_process.waitForReadyRead(100);
            m_out += m_process.readAllStandardOutput().toStdString();
            m_err += m_process.readAllStandardError().toStdString();
            if (m_process.state() == QProcess::NotRunning)
                break;
        }
        return contains(m_out, part);
    }
    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }

    QuorvelResult end()
    {
        QuorvelResult r;
        r.finished = m_process.waitForFinished(kBoundMs);
        r.code = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
        r.out = m_out + m_process.readAllStandardOutput().toStdString();
        r.err = m_err + m_process.readAllStandardError().toStdString();
        return r;
    }

private:
    QProcess m_process;
    std::string m_out;
    std::string m_err;
};

// One transmit message over the replay driver, whose output file receives
// every message sent.
const char* const kBench = R"(<?xml version="1.0" encoding="UTF-8"?>
<drevik name="Bench" version="1.0">
  <lowlevel>
    <config input="./input.txt" output="./output.bin"/>
  </lowlevel>
  <hilevel>
    <message name="Command" id="1" width="16" iotype="tx">
      <field name="speed" type="ushort" offset="0" width="16" min="0" max="65535"/>
    </message>
  </hilevel>
</drevik>
)";

// Commits for ever; each commit that returned 0 is written as "C <value>".
const char* const kCommitting = R"py(import sys
import interpreter
bench = interpreter.interface('Bench')
assert bench.start()
sys.stdout.write('COMMITTING\n')
value = 0
while True:
    value = value % 60000 + 1
    bench.setField('Command', 'speed', str(value))
    if bench.commit() == 0:
        sys.stdout.write('C %d\n' % value)
)py";

// The values the driver sent: the output file's 16-bit little-endian words.
std::set<int> sentValues(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    std::set<int> values;
    if (!file.open(QIODevice::ReadOnly))
        return values;
    const QByteArray bytes = file.readAll();
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        values.insert(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    return values;
}

TEST(QuorvelEnds, CtrlCAndSigtermEndABatchJobAndAConsoleInOrder)
{
    // A job that never comes back to Python while it waits is left after the
    // end-of-run bound, and the shutdown goes on.
    const char* const asleep = "import time\nprint('ASLEEP', flush=True)\ntime.sleep(600)\n";
    const std::string leftLine = "WARNING:: the job did not end within 10 s of the signal: the run ends without it\n";
    struct Case {
        const char* name;
        bool console;
        const char* job; // the console's input, or the batch job
        const char* ready;
        int signal;
        int code;
        bool left;   // the job is left after the bound
        bool commits; // every commit that returned 0 is in the output file
    };
    const Case cases[] = {
        {"batch job committing, SIGINT", false, kCommitting, "\nC 20\n", SIGINT, 130, false, true},
        {"batch job committing, SIGTERM", false, kCommitting, "\nC 20\n", SIGTERM, 143, false, true},
        {"console waiting for input, SIGINT", true, "print('READY', 6 * 7)\n", "READY 42\n", SIGINT, 130, false,
         false},
        {"console waiting for input, SIGTERM", true, "print('READY', 6 * 7)\n", "READY 42\n", SIGTERM, 143, false,
         false},
        {"batch job asleep in one call, SIGINT", false, asleep, "ASLEEP\n", SIGINT, 130, true, false},
    };
    for (const Case& c : cases) {
        TempFolder tmp;
        tmp.write("bench.xml", kBench);
        tmp.write("input.txt", "# time tag, identifier, bytes\n");
        const QString job = QString::fromStdString(tmp.write("job.py", c.job));
        const QString ini = writeSession(QString::fromStdString(tmp.file("bench.ini")),
                                         {{"Globals/InterfaceSize", "1"},
                                          {"Interface_0/ConfigFile", "./bench.xml"},
                                          {"Interface_0/BusDriver", BIN_DIR "/libPennark.so"},
                                          {"Interface_0/UiFile", "./bench.ui"}});
        RunningProgram program(c.console ? QStringList{"-I", ini, "-i"} : QStringList{"-I", ini, "-b", job},
                               c.console ? QByteArray(c.job) : QByteArray());
        ASSERT_TRUE(program.waitForOutput(c.ready)) << c.name;
        program.signal(c.signal);
        const QuorvelResult r = program.end();
        ASSERT_TRUE(r.finished) << c.name << describe(r);
        EXPECT_EQ(r.code, c.code) << c.name << describe(r);
        EXPECT_TRUE(inOrder(r.out, {"INFO:: ", ": the run is interrupted and ends\n", "[[~]] BEGIN\n",
                                    "destroying bus ", "[[~]] END\n"}))
            << c.name << describe(r);
        EXPECT_EQ(contains(r.out, leftLine), c.left) << c.name << describe(r);
        if (!c.commits)
            continue;
        EXPECT_TRUE(contains(r.err, "KeyboardInterrupt")) << c.name << describe(r);
        // Every commit that returned 0 before the signal reached the bus.
        const std::set<int> sent = sentValues(tmp.file("output.bin"));
        std::size_t committed = 0;
        const std::regex line("\nC ([0-9]+)(?=\n)");
        for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), line); it != std::sregex_iterator(); ++it) {
            ++committed;
            EXPECT_EQ(sent.count(std::stoi((*it)[1].str())), 1u) << c.name << ": value " << (*it)[1].str();
        }
        EXPECT_GE(committed, 20u) << c.name;
    }
}

// A plug-in whose stop callback takes long keeps the shutdown going: a
// second signal meanwhile ends the program at once.
TEST(QuorvelEnds, ASecondSignalDuringTheShutdownEndsTheProgramAtOnce)
{
    TempFolder tmp;
    tmp.write("bench.xml", kBench);
    tmp.write("input.txt", "# time tag, identifier, bytes\n");
    tmp.write("plugin.py", "import time\n"
                           "import proxyplugin as pp\n"
                           "pid = pp.__proxy_plugin_identifier__\n"
                           "started = []\n"
                           "def start():\n"
                           "    started.append(1)\n"
                           "    return True\n"
                           "def stop():\n"
                           "    if started:\n"
                           "        print('SLOW STOP', flush=True)\n"
                           "        time.sleep(60)\n"
                           "    return True\n"
                           "pp.setStartCallback(pid, start)\n"
                           "pp.setStopCallback(pid, stop)\n");
    const QString job = QString::fromStdString(tmp.write("job.py", kCommitting));
    const QString ini = writeSession(QString::fromStdString(tmp.file("bench.ini")),
                                     {{"Globals/InterfaceSize", "1"},
                                      {"Interface_0/ConfigFile", "./bench.xml"},
                                      {"Interface_0/BusDriver", BIN_DIR "/libPennark.so"},
                                      {"Interface_0/UiFile", "./bench.ui"},
                                      {"Interface_0/Plugin", "./plugin.py"}});
    RunningProgram program({"-I", ini, "-b", job}, QByteArray());
    ASSERT_TRUE(program.waitForOutput("\nC 20\n"));
    program.signal(SIGTERM);
    ASSERT_TRUE(program.waitForOutput("SLOW STOP\n"));
    program.signal(SIGINT);
    const QuorvelResult r = program.end();
    ASSERT_TRUE(r.finished) << describe(r);
    EXPECT_EQ(r.code, 130) << describe(r);
    EXPECT_TRUE(contains(r.err, "ERROR:: a second signal while the run ends: the program ends at once\n"))
        << describe(r);
    EXPECT_FALSE(contains(r.out, "[[~]] END\n")) << describe(r);
    EXPECT_FALSE(contains(r.err, "did not return within")) << describe(r);
}

} // namespace
