// The program always ends, and Stop stops: a Python plug-in whose stop
// callback joins a worker that needs the GUI thread; a script list's run that
// leaves a thread looping for ever, stopped by Stop and ended by File > Exit;
// batch and console jobs that leave such a thread; Ctrl-C and SIGTERM to a
// batch job and to a console, wherever the run is (a start script, a loop
// with statements read ahead, a dialog's modal loop, Python code on the GUI
// thread). Each run has a bound far above its normal time.

#include <gtest/gtest.h>

#include "QuorvelRun.h"
#include "TempFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Far above the few seconds each run takes, even under the sanitizers.
const int kEndsBoundMs = 120000;

// One interface over the test driver; `more` adds keys.
QString oneSoundInterface(TempFolder& tmp, std::map<QString, QString> more = {})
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
    const QString ini = oneSoundInterface(tmp, {{"Interface_0/Plugin", QString::fromStdString(tmp.file("plugin.py"))}});
    const QuorvelResult r = runQuorvel({"-I", ini, "-b", job}, {}, {}, QString(), kEndsBoundMs);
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
    const QString ini = oneSoundInterface(tmp, {{"Globals/IniScript", QString::fromStdString(tmp.file("start.py"))}});
    QElapsedTimer clock;
    clock.start();
    const QuorvelResult r = runQuorvel({"-I", ini}, {}, {}, QString(), kEndsBoundMs);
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
        const QString ini = oneSoundInterface(tmp);
        const QuorvelResult r =
            console ? runQuorvel({"-I", ini, "-i"}, "exec(open(r'" + path.toUtf8() + "').read())\n", {}, QString(),
                                 kEndsBoundMs)
                    : runQuorvel({"-I", ini, "-b", path}, {}, {}, QString(), kEndsBoundMs);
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
    // Quorvel with `arguments`, or `program` with them; its standard output
    // goes to `output` (a file's name) when one is given.
    RunningProgram(const QStringList& arguments, const QByteArray& input,
                   const QString& program = binDir() + "/Quorvel", const QString& output = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ASAN_OPTIONS", "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        if (!output.isEmpty())
            m_process.setStandardOutputFile(output);
        m_process.start(program, arguments);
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

    // Whether `part` appears in the standard output (the error stream)
    // within the bound.
    bool waitForOutput(const std::string& part, bool errorStream = false)
    {
        const std::string& seen = errorStream ? m_err : m_out;
        QElapsedTimer clock;
        clock.start();
        while (!contains(seen, part) && clock.elapsed() < kEndsBoundMs) {
            m_process.waitForReadyRead(100);
            m_out += m_process.readAllStandardOutput().toStdString();
            m_err += m_process.readAllStandardError().toStdString();
            if (m_process.state() == QProcess::NotRunning)
                break;
        }
        return contains(seen, part);
    }
    const std::string& errorSoFar() const { return m_err; }
    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }

    QuorvelResult end()
    {
        QuorvelResult r;
        r.finished = m_process.waitForFinished(kEndsBoundMs);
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

// A console started with its standard input closed reads the end of that
// input and ends, as with an empty one: the program's own pipes never take
// the input's place.
TEST(QuorvelEnds, AConsoleWithItsInputClosedEnds)
{
    for (const char* redirect : {"<&-", "< /dev/null"}) {
        TempFolder tmp;
        const QString ini = oneSoundInterface(tmp);
        RunningProgram program({"-c", QString("exec \"$0\" \"$@\" %1").arg(redirect), binDir() + "/Quorvel", "-I",
                                ini, "-i"},
                               QByteArray(), "/bin/bash");
        const QuorvelResult r = program.end();
        ASSERT_TRUE(r.finished) << redirect << describe(r);
        EXPECT_EQ(r.code, 0) << redirect << describe(r);
    }
}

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

// The start of every job that commits: each commit that returned 0 is
// written as "C <value>".
const std::string kCommits = R"py(import os, sys
import interpreter
bench = interpreter.interface('Bench')
def commit(value):
    bench.setField('Command', 'speed', str(value))
    if bench.commit() == 0:
        sys.stdout.write('C %d\n' % value)
)py";

// Commits for ever.
const std::string kCommitting = kCommits + R"py(assert bench.start()
sys.stdout.write('COMMITTING\n')
value = 0
while True:
    value = value % 60000 + 1
    commit(value)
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

// Start scripts that take a few seconds: asleep in one call, or busy.
const char* const kSleepingStart = "import time\nprint('STARTING', flush=True)\ntime.sleep(3)\n";
const char* const kBusyStart = "import time\n"
                               "print('STARTING', flush=True)\n"
                               "end = time.monotonic() + 3\n"
                               "while time.monotonic() < end:\n"
                               "    pass\n";

// A console fed from a pipe: a loop, then statements the console has read
// ahead by the time the signal comes.
const char* const kConsoleLoop = "import time\n"
                                 "print('LOOPING', flush=True)\n"
                                 "while True: time.sleep(0.01)\n"
                                 "\n"
                                 "print('LATER', flush=True)\n"
                                 "import interpreter\n"
                                 "interpreter.interface('Bench').start()\n"
                                 "time.sleep(3)\n";

// A dialog of the job's own, and a form whose button runs a test sequence.
const char* const kDialog = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>JobDialog</class>
 <widget class="QDialog" name="jobDialog"/>
</ui>
)";
const char* const kSequenceForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>SequenceForm</class>
 <widget class="QWidget" name="sequenceForm">
  <layout class="QVBoxLayout" name="layout">
   <item><widget class="QPushButton" name="button"/></item>
  </layout>
 </widget>
</ui>
)";

// Opens a dialog in a modal loop on the GUI thread. exec() answers a value,
// which a script's thread cannot wait for: a button's callable calls it on
// the GUI thread, where the script's queued click runs it. Then MODAL, and
// AFTER THE CALL once the dialog has closed.
const char* const kOpenModal = R"py(import os, sys, time
import _brellis
def say(text):
    sys.stdout.write(text + '\n')
    sys.stdout.flush()
def modal_call(dialog):
    holder = _brellis.loadUi(os.path.join(FOLDER, 'form.ui'))
    button = _brellis.findChildren(holder, '^button$')[0]
    assert _brellis.connect(button, 'pressed()', lambda: _brellis.invokeMethod(dialog, 'exec()', ()))
    _brellis.invokeMethod(button, 'click()', ())
    while not _brellis.property(dialog, 'visible'):
        time.sleep(0.02)
    say('MODAL')
    while _brellis.property(dialog, 'visible'):
        time.sleep(0.02)
    say('AFTER THE CALL')
)py";

// Commits 20 values, then opens its dialog in a modal loop on the GUI thread.
const std::string kModalJob = kCommits + kOpenModal + R"py(assert bench.start()
for value in range(1, 21):
    commit(value)
modal_call(_brellis.loadUi(os.path.join(FOLDER, 'dialog.ui')))
)py";

// A test sequence behind a button: a callable that commits for ever, run on
// the GUI thread when the job clicks the button (a queued call: the job goes
// on and waits) or emits its signal (TRIGGER).
const std::string kSequenceJob = kCommits + R"py(import time
import _brellis
assert bench.start()
form = _brellis.loadUi(os.path.join(FOLDER, 'form.ui'))
button = _brellis.findChildren(form, '^button$')[0]
def sequence():
    value = 0
    while True:
        value = value % 60000 + 1
        commit(value)
assert _brellis.connect(button, 'pressed()', sequence)
if TRIGGER == 'click':
    _brellis.invokeMethod(button, 'click()', ())
    while True:
        time.sleep(0.02)
else:
    _brellis.emit(button, 'pressed()', ())
sys.stdout.write('AFTER THE CALL\n')
)py";

// A callable on the GUI thread that swallows every interruption (the outer
// loop turns only once one was swallowed).
const char* const kStubbornSequenceJob = R"py(import os, sys, time
import _brellis
form = _brellis.loadUi(os.path.join(FOLDER, 'form.ui'))
button = _brellis.findChildren(form, '^button$')[0]
def sequence():
    told = []
    while True:
        try:
            if not told:
                told.append(True)
                sys.stdout.write('SWALLOWING\n')
            while True:
                time.sleep(0.02)
        except BaseException:
            pass
assert _brellis.connect(button, 'pressed()', sequence)
_brellis.invokeMethod(button, 'click()', ())
while True:
    time.sleep(0.02)
sys.stdout.write('AFTER THE CALL\n')
)py";

// How a run ends after the signal.
enum class End {
    InOrder,      // the job ends, then the usual shutdown
    JobLeft,      // the job is left after the end-of-run bound, then the shutdown
    GuiThreadLeft, // Python code holds the GUI thread past the bound: the program ends at once
    LockHeld       // Python code holds the interpreter lock past the bound: the program ends at once
};

struct SignalCase
{
    const char* name;
    bool console;
    const char* startScript; // the session's start script, or none
    std::string job;         // the console's input, or the batch job
    const char* ready;       // printed when the signal is to come
    int signal;
    int code;
    End end;
    bool commits;      // every commit that returned 0 is in the output file
    const char* never; // printed by nobody once the signal came, or none
    bool nothingSent;  // the driver sends nothing at all
    const char* plugin = nullptr; // the interface's Python plug-in, or none
    const char* after = nullptr;  // printed after the signal, or none
    bool window = false;          // the window's run (offscreen); `job` unused
};

class QuorvelEndsOnASignal : public ::testing::TestWithParam<SignalCase>
{
};

TEST_P(QuorvelEndsOnASignal, TheRunEndsInOrder)
{
    const SignalCase& c = GetParam();
    const std::string leftLine = "WARNING:: the job did not end within 10 s of the signal: the run ends without it\n";
    const std::string guiLeftLine = "WARNING:: Python code on the GUI thread did not end within 10 s of the signal: "
                                    "the program ends without the rest of its shutdown\n";
    const std::string lockHeldLine = "WARNING:: Python code held the interpreter lock for 10 s after the signal: the "
                                     "program ends without the rest of its shutdown\n";
    TempFolder tmp;
    tmp.write("bench.xml", kBench);
    tmp.write("input.txt", "# time tag, identifier, bytes\n");
    tmp.write("dialog.ui", kDialog);
    tmp.write("form.ui", kSequenceForm);
    const std::string folder = "FOLDER = r'" + tmp.path() + "'\n";
    const QString job = QString::fromStdString(tmp.write("job.py", folder + c.job));
    std::map<QString, QString> keys{{"Globals/InterfaceSize", "1"},
                                    {"Interface_0/ConfigFile", "./bench.xml"},
                                    {"Interface_0/BusDriver", BIN_DIR "/libPennark.so"},
                                    {"Interface_0/UiFile", "./bench.ui"}};
    if (c.startScript)
        keys["Globals/IniScript"] = QString::fromStdString(tmp.write("start.py", folder + c.startScript));
    if (c.plugin)
        keys["Interface_0/Plugin"] = QString::fromStdString(tmp.write("plugin.py", c.plugin));
    const QString ini = writeSession(QString::fromStdString(tmp.file("bench.ini")), keys);
    const QStringList arguments = c.window    ? QStringList{"-I", ini}
                                  : c.console ? QStringList{"-I", ini, "-i"}
                                              : QStringList{"-I", ini, "-b", job};
    RunningProgram program(arguments, c.console ? QByteArray::fromStdString(folder + c.job) : QByteArray());
    ASSERT_TRUE(program.waitForOutput(c.ready));
    program.signal(c.signal);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    const QuorvelResult r = program.end();
    const qint64 took = sinceSignal.elapsed();
    ASSERT_TRUE(r.finished) << describe(r);
    std::printf("[ figure   ] %s: the program ended %.1f s after the signal\n", c.name, took / 1000.0);
    EXPECT_EQ(r.code, c.code) << describe(r);
    // The end-of-run bound (10 s) counts from the signal; then at most the
    // grace of 2 s and the shutdown. Generous for a loaded machine.
    EXPECT_LT(took, 60000) << describe(r);
    const End end = c.end;
    if (end == End::LockHeld) {
        EXPECT_TRUE(inOrder(r.out, {"INFO:: ", ": the run is interrupted and ends\n", leftLine, lockHeldLine}))
            << describe(r);
        EXPECT_FALSE(contains(r.out, "[[~]] END\n")) << describe(r);
    } else if (end == End::GuiThreadLeft) {
        EXPECT_TRUE(inOrder(r.out, {"INFO:: ", ": the run is interrupted and ends\n", guiLeftLine})) << describe(r);
        EXPECT_FALSE(contains(r.out, "[[~]] END\n")) << describe(r);
    } else {
        EXPECT_TRUE(inOrder(r.out, {"INFO:: ", ": the run is interrupted and ends\n", "[[~]] BEGIN\n",
                                    "destroying bus ", "[[~]] END\n"}))
            << describe(r);
        EXPECT_EQ(contains(r.out, leftLine), end == End::JobLeft) << describe(r);
        EXPECT_FALSE(contains(r.out, guiLeftLine)) << describe(r);
        EXPECT_FALSE(contains(r.out, lockHeldLine)) << describe(r);
        if (c.after) {
            EXPECT_TRUE(inOrder(r.out, {": the run is interrupted and ends\n", c.after})) << describe(r);
        }
    }
    if (c.never) {
        EXPECT_FALSE(contains(r.out, c.never)) << describe(r);
    }
    if (c.window && end == End::InOrder) {
        // Closed as File > Exit closes it, no question asked: plug-ins and
        // buses stopped, the session saved.
        EXPECT_TRUE(inOrder(r.out, {": the run is interrupted and ends\n", "[[close]] BEGIN\n",
                                    "DummyDriver:: bus Stopped", "[[close]] END\n", "[[~]] BEGIN\n"}))
            << describe(r);
        EXPECT_FALSE(contains(r.err, "still started after")) << describe(r);
        EXPECT_TRUE(QSettings(ini, QSettings::IniFormat).contains("Globals/Geometry")) << describe(r);
    }
    const std::set<int> sent = sentValues(tmp.file("output.bin"));
    if (c.nothingSent) {
        EXPECT_TRUE(sent.empty()) << sent.size() << " values sent\n" << describe(r);
    }
    if (!c.commits)
        return;
    EXPECT_TRUE(contains(r.err, "KeyboardInterrupt")) << describe(r);
    // Every commit that returned 0 before the signal reached the bus.
    std::size_t committed = 0;
    const std::regex line("\nC ([0-9]+)(?=\n)");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), line); it != std::sregex_iterator(); ++it) {
        ++committed;
        EXPECT_EQ(sent.count(std::stoi((*it)[1].str())), 1u) << "value " << (*it)[1].str();
    }
    EXPECT_GE(committed, 20u);
}

// A job that swallows the interruption (which ends its sleep at once, or
// comes while it prints) and sleeps again is left after the end-of-run
// bound, and the shutdown goes on: the interpreter lock is free.
const char* const kAsleep = "import time\n"
                            "while True:\n"
                            "    try:\n"
                            "        print('ASLEEP', flush=True)\n"
                            "        time.sleep(600)\n"
                            "    except BaseException:\n"
                            "        pass\n";
const char* const kReadyForInput = "print('READY', 6 * 7)\n";

// A job in one long call that never lets the interpreter lock go (an
// interruption that comes before it, while it prints, is swallowed).
const char* const kLongCall = "while True:\n"
                              "    try:\n"
                              "        print('LONG CALL', flush=True)\n"
                              "        sum(range(10 ** 13))\n"
                              "    except BaseException:\n"
                              "        pass\n";

// A job waiting where CPython hears an interruption only on its main thread.
const char* const kEventWait = "import threading\n"
                               "print('WAITING', flush=True)\n"
                               "threading.Event().wait()\n";

// A plug-in whose start callback leaves a thread looping for ever (SPIN
// 'thread'), or whose menu action loops for ever on the GUI thread (SPIN
// 'action'): Python code of another session that keeps the interpreter lock.
const char* const kSpinningPluginBody = R"py(import sys, threading
import proxyplugin as pp
pid = pp.__proxy_plugin_identifier__
def say(text):
    sys.stdout.write(text + '\n')
    sys.stdout.flush()
def spin():
    say('SPINNING')
    n = 0
    while True:
        n += 1
def start():
    if SPIN == 'thread':
        threading.Thread(target=spin, daemon=True).start()
    return True
def stop():
    say('PLUGIN STOPPED')
    return True
def on_action(action):
    spin()
pp.setStartCallback(pid, start)
pp.setStopCallback(pid, stop)
pp.addSimpleAction(pid, 1, 'Spin', pp.ACTION_TYPE_NORMAL)
pp.setOnPluginActionCallback(pid, on_action)
)py";
const std::string kSpinningThreadPlugin = std::string("SPIN = 'thread'\n") + kSpinningPluginBody;
const std::string kSpinningActionPlugin = std::string("SPIN = 'action'\n") + kSpinningPluginBody;

// A plug-in transcoder whose conversion sleeps 30 s (each commit of the
// job's, the first at its start, runs it on the job's thread).
const char* const kSlowTranscoderPlugin = R"py(import sys, time
import proxyplugin as pp
pid = pp.__proxy_plugin_identifier__
hid = pp.__proxy_plugin_icd_identifier__
class Slow:
    def encode(self, value):
        sys.stdout.write('ENCODING\n')
        sys.stdout.flush()
        time.sleep(30)
        return value
    def decode(self, raw):
        return raw
assert pp.setEncodingFrom(pid, hid, 'Command', 'speed', Slow())
)py";

// Commits, has the plug-in's menu action run (on the GUI thread), and
// commits for ever.
const std::string kSpinningActionJob = kCommits + R"py(assert bench.start()
for value in range(1, 21):
    commit(value)
bench.onPluginAction(1)
value = 20
while True:
    value = value % 60000 + 1
    commit(value)
)py";

// The window's start script: the bus started, and once the window shows,
// from a thread: WINDOW, then what the row does on the GUI thread.
const std::string kWindowStart = kOpenModal + std::string(R"py(import threading
import interpreter
bench = interpreter.interface('Bench')
assert bench.start()
def shown():
    window = _brellis.findChildren(None, '^TevlinMainWindow$')[0]
    while not _brellis.property(window, 'visible'):
        time.sleep(0.02)
    if WINDOW == 'up':
        say('WINDOW UP')
    elif WINDOW == 'action':
        bench.onPluginAction(1)
    else:
        modal_call(_brellis.loadUi(os.path.join(FOLDER, 'dialog.ui')))
threading.Thread(target=shown, daemon=True).start()
)py");
const std::string kWindowUp = "WINDOW = 'up'\n" + kWindowStart;
const std::string kWindowRunsAction = "WINDOW = 'action'\n" + kWindowStart;
const std::string kWindowInADialog = "WINDOW = 'dialog'\n" + kWindowStart;

INSTANTIATE_TEST_SUITE_P(
    Runs, QuorvelEndsOnASignal,
    ::testing::Values(
        SignalCase{"BatchCommittingSigint", false, nullptr, kCommitting, "\nC 20\n", SIGINT, 130, End::InOrder, true,
                   nullptr, false},
        SignalCase{"BatchCommittingSigterm", false, nullptr, kCommitting, "\nC 20\n", SIGTERM, 143, End::InOrder, true,
                   nullptr, false},
        // The terminal closing ends the run as SIGTERM does.
        SignalCase{"BatchCommittingSighup", false, nullptr, kCommitting, "\nC 20\n", SIGHUP, 129, End::InOrder, true,
                   nullptr, false},
        SignalCase{"ConsoleWaitingSigint", true, nullptr, kReadyForInput, "READY 42\n", SIGINT, 130, End::InOrder,
                   false, nullptr, false},
        SignalCase{"ConsoleWaitingSigterm", true, nullptr, kReadyForInput, "READY 42\n", SIGTERM, 143, End::InOrder,
                   false, nullptr, false},
        SignalCase{"BatchAsleepInOneCallSigint", false, nullptr, kAsleep, "ASLEEP\n", SIGINT, 130, End::JobLeft, false,
                   nullptr, false},
        // The job, or the console, never starts after a signal during the
        // start script.
        SignalCase{"SleepingStartScriptSigint", false, kSleepingStart, kCommitting, "STARTING\n", SIGINT, 130,
                   End::InOrder, false, "COMMITTING\n", true},
        SignalCase{"SleepingStartScriptSigterm", false, kSleepingStart, kCommitting, "STARTING\n", SIGTERM, 143,
                   End::InOrder, false, "COMMITTING\n", true},
        SignalCase{"BusyStartScriptSigint", false, kBusyStart, kCommitting, "STARTING\n", SIGINT, 130, End::InOrder,
                   false, "COMMITTING\n", true},
        SignalCase{"BusyStartScriptSigterm", false, kBusyStart, kCommitting, "STARTING\n", SIGTERM, 143, End::InOrder,
                   false, "COMMITTING\n", true},
        SignalCase{"BusyStartScriptThenConsoleSigint", true, kBusyStart, kReadyForInput, "STARTING\n", SIGINT, 130,
                   End::InOrder, false, "READY 42\n", true},
        // Statements the console read ahead are dropped.
        SignalCase{"ConsoleLoopSigint", true, nullptr, kConsoleLoop, "LOOPING\n", SIGINT, 130, End::InOrder, false,
                   "LATER\n", true},
        SignalCase{"ConsoleLoopSigterm", true, nullptr, kConsoleLoop, "LOOPING\n", SIGTERM, 143, End::InOrder, false,
                   "LATER\n", true},
        // A modal loop, and Python code, on the GUI thread.
        SignalCase{"BatchInItsDialogSigint", false, nullptr, kModalJob, "MODAL\n", SIGINT, 130, End::InOrder, true,
                   "AFTER THE CALL\n", false},
        SignalCase{"BatchInItsDialogSigterm", false, nullptr, kModalJob, "MODAL\n", SIGTERM, 143, End::InOrder, true,
                   "AFTER THE CALL\n", false},
        SignalCase{"SequenceOnTheGuiThreadClickedSigint", false, nullptr, "TRIGGER = 'click'\n" + kSequenceJob,
                   "\nC 20\n", SIGINT, 130, End::InOrder, true, "AFTER THE CALL\n", false},
        SignalCase{"SequenceOnTheGuiThreadEmittedSigterm", false, nullptr, "TRIGGER = 'emit'\n" + kSequenceJob,
                   "\nC 20\n", SIGTERM, 143, End::InOrder, true, "AFTER THE CALL\n", false},
        SignalCase{"StubbornSequenceOnTheGuiThreadSigint", false, nullptr, kStubbornSequenceJob, "SWALLOWING\n", SIGINT,
                   130, End::GuiThreadLeft, false, "AFTER THE CALL\n", false},
        // Waits that only CPython's main thread hears a signal in: the job is
        // left after the bound, the lock is free and the shutdown runs.
        SignalCase{"BatchInAnEventWaitSigterm", false, nullptr, kEventWait, "WAITING\n", SIGTERM, 143, End::JobLeft,
                   false, nullptr, false},
        // Python code that keeps the interpreter lock: the bound still counts
        // from the signal.
        SignalCase{"BatchInALongCallSigterm", false, nullptr, kLongCall, "LONG CALL\n", SIGTERM, 143, End::LockHeld,
                   false, nullptr, false},
        SignalCase{"BatchInALongCallSigint", false, nullptr, kLongCall, "LONG CALL\n", SIGINT, 130, End::LockHeld,
                   false, nullptr, false},
        // Another session's thread that never pauses still lets the job, the
        // watcher and the shutdown have their turns.
        SignalCase{"BusyLoopInAPluginThreadSigint", false, nullptr, kCommitting, "SPINNING\n", SIGINT, 130,
                   End::InOrder, false, nullptr, false, kSpinningThreadPlugin.c_str(), "PLUGIN STOPPED\n"},
        SignalCase{"BusyPluginActionOnTheGuiThreadSigterm", false, nullptr, kSpinningActionJob, "SPINNING\n", SIGTERM,
                   143, End::InOrder, true, nullptr, false, kSpinningActionPlugin.c_str(), "PLUGIN STOPPED\n"},
        SignalCase{"BusyPluginActionOnTheGuiThreadSigint", false, nullptr, kSpinningActionJob, "SPINNING\n", SIGINT,
                   130, End::InOrder, true, nullptr, false, kSpinningActionPlugin.c_str(), "PLUGIN STOPPED\n"},
        // The job inside a plug-in's conversion hears the signal there, and
        // its next commit never runs.
        SignalCase{"JobInAPluginTranscoderSigint", false, nullptr, kCommitting, "ENCODING\n", SIGINT, 130,
                   End::InOrder, false, "C 1\n", false, kSlowTranscoderPlugin, nullptr},
        // The window ends as File > Exit ends it.
        SignalCase{"WindowSigint", false, kWindowUp.c_str(), "", "WINDOW UP\n", SIGINT, 130, End::InOrder, false,
                   nullptr, false, nullptr, "[[close]] END\n", true},
        SignalCase{"WindowSigterm", false, kWindowUp.c_str(), "", "WINDOW UP\n", SIGTERM, 143, End::InOrder, false,
                   nullptr, false, nullptr, "[[close]] END\n", true},
        SignalCase{"WindowSighup", false, kWindowUp.c_str(), "", "WINDOW UP\n", SIGHUP, 129, End::InOrder, false,
                   nullptr, false, nullptr, "[[close]] END\n", true},
        SignalCase{"WindowInADialogSigterm", false, kWindowInADialog.c_str(), "", "MODAL\n", SIGTERM, 143,
                   End::InOrder, false, nullptr, false, nullptr, "AFTER THE CALL\n", true},
        SignalCase{"WindowBusyPluginActionSigint", false, kWindowRunsAction.c_str(), "", "SPINNING\n", SIGINT, 130,
                   End::InOrder, false, nullptr, false, kSpinningActionPlugin.c_str(), "PLUGIN STOPPED\n", true}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// A job asleep in time.sleep hears the signal at once: KeyboardInterrupt,
// its finally runs and commits, and the run ends in order. In a batch job and
// in a console.
const std::string kSleepingJob = kCommits + R"py(import time
assert bench.start()
for value in range(1, 21):
    commit(value)
def say(text):
    sys.stdout.write(text + '\n')
    sys.stdout.flush()
try:
    say('SLEEPING')
    time.sleep(60)
    say('SLEPT')
except KeyboardInterrupt:
    say('INTERRUPTED AT %.3f' % time.time())
    raise
finally:
    commit(4242)
    say('FINALLY')
)py";

class QuorvelEndsASleep : public ::testing::TestWithParam<bool /* console */>
{
};

TEST_P(QuorvelEndsASleep, AtOnceWithItsFinally)
{
    const bool console = GetParam();
    TempFolder tmp;
    tmp.write("bench.xml", kBench);
    tmp.write("input.txt", "# time tag, identifier, bytes\n");
    const std::string job = tmp.write("job.py", kSleepingJob);
    const QString ini = writeSession(QString::fromStdString(tmp.file("bench.ini")),
                                     {{"Globals/InterfaceSize", "1"},
                                      {"Interface_0/ConfigFile", "./bench.xml"},
                                      {"Interface_0/BusDriver", BIN_DIR "/libPennark.so"},
                                      {"Interface_0/UiFile", "./bench.ui"}});
    RunningProgram program(console ? QStringList{"-I", ini, "-i"}
                                   : QStringList{"-I", ini, "-b", QString::fromStdString(job)},
                           console ? QByteArray::fromStdString("exec(open(r'" + job + "').read())\n") : QByteArray());
    ASSERT_TRUE(program.waitForOutput("SLEEPING\n"));
    // Into the sleep itself, most likely; a little early is fine too.
    QThread::msleep(100);
    const double signalled =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    program.signal(SIGTERM);
    const QuorvelResult r = program.end();
    ASSERT_TRUE(r.finished) << describe(r);
    EXPECT_EQ(r.code, 143) << describe(r);
    std::smatch at;
    ASSERT_TRUE(std::regex_search(r.out, at, std::regex("INTERRUPTED AT ([0-9.]+)\n"))) << describe(r);
    const double delay = std::stod(at[1].str()) - signalled;
    std::printf("[ figure   ] %s: KeyboardInterrupt %.3f s after the signal\n", console ? "console" : "batch", delay);
    // Within a second as a rule; the bound is generous for a loaded machine,
    // far below the 10 s after which the run would end without the job.
    EXPECT_LT(delay, 5.0) << describe(r);
    EXPECT_FALSE(contains(r.out, "SLEPT\n")) << describe(r);
    EXPECT_TRUE(inOrder(r.out, {"INTERRUPTED AT ", "FINALLY\n", "[[~]] BEGIN\n", "[[~]] END\n"})) << describe(r);
    EXPECT_FALSE(contains(r.out, "did not end within")) << describe(r);
    // The finally's commit reached the bus.
    EXPECT_EQ(sentValues(tmp.file("output.bin")).count(4242), 1u) << describe(r);
}

INSTANTIATE_TEST_SUITE_P(Runs, QuorvelEndsASleep, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Console" : "Batch");
                         });

// A Python bus driver whose callback sleeps for good: the signal interrupts
// the callback's sleep as it does the job's (its traceback is printed). A
// callback that never returns (a send that swallows the interruption, a stop
// the shutdown asks for after the signal) is left at the run's bound, with a
// line, and asked for no more, and the program ends. ASLEEP names what
// sleeps: 'send', 'stop once' (only the first time), or 'send and stop'
// (for good, the send swallowing every interruption).
const char* const kSleepyDriverBody = R"py(import sys, time
import proxybus
ID = proxybus.__proxy_identifier__
slept = []
def say(text):
    sys.stdout.write(text + '\n')
    sys.stdout.flush()
def start():
    return True
def stop():
    if ASLEEP in ('send and stop', 'stop once') and not slept:
        slept.append(1)
        say('STOP ASLEEP')
        time.sleep(1000)
    if ASLEEP == 'send and stop':
        time.sleep(1000)
    say('DRIVER STOPPED')
    return True
def send(msg_id, data, error):
    if ASLEEP == 'send':
        say('SEND ASLEEP')
        time.sleep(1000)
    while ASLEEP == 'send and stop':
        say('SEND ASLEEP')
        try:
            time.sleep(1000)
        except BaseException:
            pass
    return True
proxybus.setStartCallback(ID, start)
proxybus.setStopCallback(ID, stop)
proxybus.setSendCallback(ID, send)
)py";

// A session of one interface over kBench (written into `tmp` too) whose
// bus driver is the Python script `driver`, with the start script
// `startScript` if one is given; the session file's path.
QString pythonDriverSession(TempFolder& tmp, const std::string& driver, const std::string& startScript = {})
{
    tmp.write("bench.xml", kBench);
    std::map<QString, QString> keys{{"Globals/InterfaceSize", "1"},
                                    {"Interface_0/ConfigFile", "./bench.xml"},
                                    {"Interface_0/BusDriver", QString::fromStdString(driver)},
                                    {"Interface_0/UiFile", "./bench.ui"}};
    if (!startScript.empty())
        keys["Globals/IniScript"] = QString::fromStdString(startScript);
    return writeSession(QString::fromStdString(tmp.file("bench.ini")), keys);
}

// Sends `signal` to the program and waits for its end; `took` is how long
// after the signal it ended.
QuorvelResult endOnSignal(RunningProgram& program, int signal, qint64* took)
{
    program.signal(signal);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QuorvelResult r = program.end();
    *took = sinceSignal.elapsed();
    return r;
}

struct SleepyDriverCase
{
    const char* name;
    const char* asleep;
    std::string job;
    const char* ready;   // printed when the signal is to come
    bool neverReturns;   // the shutdown's stop and the send are left running
};

class QuorvelEndsWithASleepyPythonDriver : public ::testing::TestWithParam<SleepyDriverCase>
{
};

TEST_P(QuorvelEndsWithASleepyPythonDriver, OnASignal)
{
    const SleepyDriverCase& c = GetParam();
    TempFolder tmp;
    const std::string driver = tmp.write("driver.py", std::string("ASLEEP = '") + c.asleep + "'\n" + kSleepyDriverBody);
    const QString job = QString::fromStdString(tmp.write("job.py", c.job));
    RunningProgram program({"-I", pythonDriverSession(tmp, driver), "-b", job}, QByteArray());
    ASSERT_TRUE(program.waitForOutput(c.ready));
    qint64 took = 0;
    const QuorvelResult r = endOnSignal(program, SIGINT, &took);
    ASSERT_TRUE(r.finished) << describe(r);
    std::printf("[ figure   ] %s: the program ended %.1f s after the signal\n", c.name, took / 1000.0);
    EXPECT_EQ(r.code, 130) << describe(r);
    // The end-of-run bound (10 s) counts from the signal; generous for a
    // loaded machine, far below a stop asked for again and again.
    EXPECT_LT(took, 60000) << describe(r);
    EXPECT_TRUE(inOrder(r.out, {c.ready, "INFO:: SIGINT: the run is interrupted and ends\n", "[[~]] BEGIN\n",
                                "[[~]] END\n"}))
        << describe(r);
    const std::string stopLeft = ": its stop callback did not return within ";
    const std::string deliveryLeft = "WARNING:: interface Bench: a delivery of its events still runs ";
    if (c.neverReturns) {
        EXPECT_TRUE(inOrder(r.out, {"INFO:: SIGINT", "STOP ASLEEP\n", "[[~]] END\n"})) << describe(r);
        EXPECT_EQ(count(r.err, stopLeft), 1u) << describe(r);
        EXPECT_TRUE(contains(r.err, "ERROR: interface Interface_0 still started after 1 stop requests\n"))
            << describe(r);
        EXPECT_EQ(count(r.err, deliveryLeft), 1u) << describe(r);
        EXPECT_FALSE(contains(r.err, "did not get its turn")) << describe(r);
        EXPECT_FALSE(contains(r.out, "destroying bus ")) << describe(r);
    } else {
        // Interrupted where it slept, with the traceback of the callback.
        const std::string sleeper = std::string(c.asleep).substr(0, 4);
        EXPECT_TRUE(contains(r.err, ", in " + sleeper + "\n    time.sleep(1000)\n")) << describe(r);
        EXPECT_TRUE(contains(r.err, "\nKeyboardInterrupt\n")) << describe(r);
        EXPECT_TRUE(inOrder(r.out, {"INFO:: SIGINT", "DRIVER STOPPED\n", "destroying bus ", "[[~]] END\n"}))
            << describe(r);
        EXPECT_FALSE(contains(r.err, stopLeft)) << describe(r);
        EXPECT_FALSE(contains(r.err, deliveryLeft)) << describe(r);
        EXPECT_FALSE(contains(r.err, "still started")) << describe(r);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, QuorvelEndsWithASleepyPythonDriver,
    ::testing::Values(
        // The job's commit waits for the send asleep on the dispatcher thread.
        SleepyDriverCase{"SendAsleep", "send", kCommits + "assert bench.start()\ncommit(1)\n", "SEND ASLEEP\n", false},
        // The job's stop waits for the stop callback asleep.
        SleepyDriverCase{"StopAsleepInTheJob", "stop once", kCommits + "assert bench.start()\nbench.stop()\n",
                         "STOP ASLEEP\n", false},
        // Neither the send nor the shutdown's stop ever returns.
        SleepyDriverCase{"SendAndStopNeverReturn", "send and stop", kCommits + "assert bench.start()\ncommit(1)\n",
                         "SEND ASLEEP\n", true}),
    [](const ::testing::TestParamInfo<SleepyDriverCase>& info) { return std::string(info.param.name); });

// A Python bus driver whose start or stop callback never returns (it
// swallows every interruption), run by the job's own start or stop, or by a
// start script's thread in the window's run: SIGTERM leaves the job at the
// run's bound, and what the shutdown then waits for shares that bound and its
// grace, however many waits and stop requests there are. The run ends in
// order, with its usual lines.
const char* const kStuckDriverBody = R"py(import sys, time
import proxybus
ID = proxybus.__proxy_identifier__
def stuck(which):
    sys.stdout.write(which + ' STUCK\n')
    sys.stdout.flush()
    while True:
        try:
            time.sleep(1000)
        except BaseException:
            pass
def start():
    if STUCK == 'start':
        stuck('START')
    return True
def stop():
    if STUCK == 'stop':
        stuck('STOP')
    return True
proxybus.setStartCallback(ID, start)
proxybus.setStopCallback(ID, stop)
proxybus.setSendCallback(ID, lambda msg_id, data, error: True)
)py";

// Starts and stops the bus: the batch job, or the window's start script from
// a thread of its own.
const char* const kStartsAndStopsTheBus = R"py(import threading
import interpreter
bench = interpreter.interface('Bench')
def run():
    bench.start()
    bench.stop()
    print('BUS STOPPED', flush=True)
if WINDOW:
    threading.Thread(target=run, daemon=True).start()
else:
    run()
)py";

struct StuckCallbackCase
{
    const char* name;
    const char* stuck; // 'start' or 'stop'
    bool window;
};

class QuorvelEndsWithAStuckDriverCallback : public ::testing::TestWithParam<StuckCallbackCase>
{
};

TEST_P(QuorvelEndsWithAStuckDriverCallback, WithinTheRunsBound)
{
    const StuckCallbackCase& c = GetParam();
    const std::string which = c.stuck;
    TempFolder tmp;
    const std::string driver = tmp.write("driver.py", "STUCK = '" + which + "'\n" + kStuckDriverBody);
    const std::string script = tmp.write("bus.py", std::string("WINDOW = ") + (c.window ? "True" : "False") + "\n" +
                                                       kStartsAndStopsTheBus);
    const QString ini = pythonDriverSession(tmp, driver, c.window ? script : std::string());
    RunningProgram program(c.window ? QStringList{"-I", ini} : QStringList{"-I", ini, "-b", QString::fromStdString(script)},
                           QByteArray());
    const std::string stuck = which == "start" ? "START STUCK\n" : "STOP STUCK\n";
    ASSERT_TRUE(program.waitForOutput(stuck));
    qint64 took = 0;
    const QuorvelResult r = endOnSignal(program, SIGTERM, &took);
    ASSERT_TRUE(r.finished) << describe(r);
    std::printf("[ figure   ] %s: the program ended %.1f s after the signal\n", c.name, took / 1000.0);
    EXPECT_EQ(r.code, 143) << describe(r);
    // 10 s and the grace of 2 s, then the rest of the shutdown; a margin for
    // a loaded machine, far below a second bound.
    EXPECT_LT(took, 16000) << describe(r);
    if (c.window) {
        EXPECT_TRUE(inOrder(r.out, {stuck, "INFO:: SIGTERM: the run is interrupted and ends\n", "[[close]] BEGIN\n",
                                    "[[close]] END\n", "[[~]] BEGIN\n", "destroying bus ", "[[~]] END\n"}))
            << describe(r);
    } else {
        EXPECT_TRUE(inOrder(r.out, {stuck, "INFO:: SIGTERM: the run is interrupted and ends\n",
                                    "WARNING:: the job did not end within 10 s of the signal: the run ends without it\n",
                                    "[[~]] BEGIN\n", "destroying bus ", "[[~]] END\n"}))
            << describe(r);
        // The shutdown's stop did not wait for the stuck callback's turn again.
        EXPECT_FALSE(contains(r.err, "did not get its turn")) << describe(r);
    }
    EXPECT_FALSE(contains(r.out, "BUS STOPPED")) << describe(r);
}

INSTANTIATE_TEST_SUITE_P(Runs, QuorvelEndsWithAStuckDriverCallback,
                         ::testing::Values(StuckCallbackCase{"BatchStart", "start", false},
                                           StuckCallbackCase{"BatchStop", "stop", false},
                                           StuckCallbackCase{"WindowStop", "stop", true}),
                         [](const ::testing::TestParamInfo<StuckCallbackCase>& info) {
                             return std::string(info.param.name);
                         });

// A signal while the session is assembled (here while the first of two
// Python drivers loads): the step it came in returns, no later interface is
// built, no start script, job or window runs, and the program ends in order.
const char* const kLoadingDriverBody = R"py(import sys, time
import proxybus
ID = proxybus.__proxy_identifier__
sys.stdout.write(NAME + ' LOADING\n')
sys.stdout.flush()
if NAME == 'first':
    time.sleep(1)
    sys.stdout.write(NAME + ' LOADED\n')
    sys.stdout.flush()
proxybus.setStartCallback(ID, lambda: True)
proxybus.setStopCallback(ID, lambda: True)
proxybus.setSendCallback(ID, lambda msg_id, data, error: True)
)py";

TEST(QuorvelEnds, ASignalWhileTheSessionIsAssembledEndsTheRunAfterTheStep)
{
    const struct {
        const char* name;
        bool window;
        int signal;
        int code;
    } rows[] = {
        {"BatchSigint", false, SIGINT, 130},
        {"WindowSighup", true, SIGHUP, 129},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder tmp;
        tmp.write("bench.xml", kBench);
        tmp.write("first.py", std::string("NAME = 'first'\n") + kLoadingDriverBody);
        tmp.write("second.py", std::string("NAME = 'second'\n") + kLoadingDriverBody);
        tmp.write("start.py", "print('START SCRIPT', flush=True)\n");
        const QString job = QString::fromStdString(tmp.write("job.py", "print('JOB', flush=True)\n"));
        const QString ini = writeSession(QString::fromStdString(tmp.file("bench.ini")),
                                         {{"Globals/InterfaceSize", "2"},
                                          {"Globals/IniScript", "./start.py"},
                                          {"Interface_0/ConfigFile", "./bench.xml"},
                                          {"Interface_0/BusDriver", "./first.py"},
                                          {"Interface_0/UiFile", "./bench.ui"},
                                          {"Interface_1/ConfigFile", "./bench.xml"},
                                          {"Interface_1/BusDriver", "./second.py"},
                                          {"Interface_1/UiFile", "./bench2.ui"}});
        RunningProgram program(row.window ? QStringList{"-I", ini} : QStringList{"-I", ini, "-b", job}, QByteArray());
        ASSERT_TRUE(program.waitForOutput("first LOADING\n"));
        program.signal(row.signal);
        const QuorvelResult r = program.end();
        ASSERT_TRUE(r.finished) << describe(r);
        EXPECT_EQ(r.code, row.code) << describe(r);
        EXPECT_TRUE(inOrder(r.out, {"first LOADED\n", ": the run is interrupted and ends\n", "[[~]] BEGIN\n",
                                    "[[~]] END\n"}))
            << describe(r);
        for (const char* never : {"second LOADING", "START SCRIPT", "JOB", "[[close]]"})
            EXPECT_FALSE(contains(r.out, never)) << never << "\n" << describe(r);
    }
}

// Where the program meets the rest of the system, as a shell sets it up:
// an output whose reader leaves (SIGPIPE is ignored, as CPython ignores it:
// the job's print raises BrokenPipeError, which it may catch, and the
// program's own lines are dropped), and a file size limit (SIGXFSZ ignored:
// the bus log keeps whole lines and says why it stopped). Each run ends as
// it would, in order.
struct SystemCase
{
    const char* name;
    const char* shell; // the shell's command; "$0" "$@" is the program
    bool window;
    const char* job;   // the batch job, or the window's start script
    const char* said;  // on the error stream
};

class QuorvelMeetsTheSystem : public ::testing::TestWithParam<SystemCase>
{
};

// Commits until the pipe's reader has gone (its line then fails), then
// commits once more without a word.
const std::string kPipeCommon = kCommits + R"py(assert bench.start()
def commit_until_the_reader_goes():
    value = 0
    try:
        while True:
            value += 1
            commit(value)
    except BrokenPipeError:
        sys.stderr.write('CAUGHT BrokenPipeError\n')
def last():
    bench.setField('Command', 'speed', '4242')
    assert bench.commit() == 0
    sys.stderr.write('GOES ON\n')
)py";
const std::string kPipeJob = kPipeCommon + R"py(commit_until_the_reader_goes()
last()
)py";

// The window's start script does the same from a thread once the window
// shows, then closes the window.
const std::string kPipeWindowStart = kPipeCommon + R"py(import threading, time
import _brellis
def run():
    window = _brellis.findChildren(None, '^TevlinMainWindow$')[0]
    while not _brellis.property(window, 'visible'):
        time.sleep(0.02)
    commit_until_the_reader_goes()
    last()
    exit = _brellis.findChildren(None, '^actionExit$')[0]
    _brellis.invokeMethod(exit, 'trigger()', ())
threading.Thread(target=run, daemon=True).start()
)py";

// Logs the bus past the limit (a line of 64 bytes is about 200 characters),
// then sends once more.
const std::string kLogJob = kCommits + R"py(assert bench.start()
assert bench.buslogStart(3, FOLDER) == 0
for value in range(1, 60):
    commit(value)
commit(4242)
sys.stderr.write('GOES ON\n')
)py";

// kBench with a message of 64 bytes.
std::string wideBench()
{
    std::string text = kBench;
    const std::string narrow = "width=\"16\" iotype";
    return text.replace(text.find(narrow), narrow.size(), "width=\"512\" iotype");
}

TEST_P(QuorvelMeetsTheSystem, TheRunGoesOnAndEndsInOrder)
{
    const SystemCase& c = GetParam();
    TempFolder tmp;
    tmp.write("bench.xml", wideBench());
    tmp.write("input.txt", "# time tag, identifier, bytes\n");
    const std::string folder = "FOLDER = r'" + tmp.path() + "/logs'\n";
    QDir().mkpath(QString::fromStdString(tmp.path() + "/logs"));
    const QString job = QString::fromStdString(tmp.write("job.py", folder + c.job));
    std::map<QString, QString> keys{{"Globals/InterfaceSize", "1"},
                                    {"Interface_0/ConfigFile", "./bench.xml"},
                                    {"Interface_0/BusDriver", BIN_DIR "/libPennark.so"},
                                    {"Interface_0/UiFile", "./bench.ui"}};
    if (c.window)
        keys["Globals/IniScript"] = job;
    const QString ini = writeSession(QString::fromStdString(tmp.file("bench.ini")), keys);
    QStringList arguments{"-c", c.shell, binDir() + "/Quorvel", "-I", ini};
    if (!c.window)
        arguments << "-b" << job;
    RunningProgram program(arguments, QByteArray(), "/bin/bash");
    const QuorvelResult r = program.end();
    ASSERT_TRUE(r.finished) << describe(r);
    EXPECT_EQ(r.code, 0) << describe(r);
    EXPECT_TRUE(inOrder(r.err, {c.said, "GOES ON\n"})) << describe(r);
    EXPECT_FALSE(contains(r.err, "Traceback")) << describe(r);
    // The job went on after the failed writes: its last commit was sent.
    EXPECT_EQ(sentValues(tmp.file("output.bin")).count(4242), 1u) << describe(r);
    if (c.window) {
        EXPECT_TRUE(QSettings(ini, QSettings::IniFormat).contains("Globals/Geometry")) << describe(r);
    }
    const QStringList logs = QDir(QString::fromStdString(tmp.path() + "/logs")).entryList(QDir::Files);
    for (const QString& name : logs) {
        QFile log(QString::fromStdString(tmp.path() + "/logs/") + name);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        EXPECT_LE(text.size(), 8192) << name.toStdString();
        EXPECT_TRUE(text.endsWith('\n')) << "the log ends with a whole line";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, QuorvelMeetsTheSystem,
    ::testing::Values(
        SystemCase{"BatchIntoAReaderThatLeaves", "set -o pipefail; \"$0\" \"$@\" | head -1 > /dev/null", false,
                   kPipeJob.c_str(), "CAUGHT BrokenPipeError\n"},
        SystemCase{"WindowIntoAReaderThatLeaves", "set -o pipefail; \"$0\" \"$@\" | grep -m1 . > /dev/null", true,
                   kPipeWindowStart.c_str(), "CAUGHT BrokenPipeError\n"},
        SystemCase{"BatchLoggingUnderAFileSizeLimit", "ulimit -f 8; exec \"$0\" \"$@\"", false, kLogJob.c_str(),
                   " not written: File too large (lines that cannot be written are left out)"}),
    [](const ::testing::TestParamInfo<SystemCase>& info) { return std::string(info.param.name); });

// A plug-in whose stop callback takes long keeps the shutdown going: a
// second signal meanwhile ends the program at once. In a batch run and in
// the window's run.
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
    tmp.write("start.py", kWindowUp);
    std::map<QString, QString> keys{{"Globals/InterfaceSize", "1"},
                                    {"Interface_0/ConfigFile", "./bench.xml"},
                                    {"Interface_0/BusDriver", BIN_DIR "/libPennark.so"},
                                    {"Interface_0/UiFile", "./bench.ui"},
                                    {"Interface_0/Plugin", "./plugin.py"}};
    const QString batchIni = writeSession(QString::fromStdString(tmp.file("batch.ini")), keys);
    keys["Globals/IniScript"] = "./start.py";
    const QString windowIni = writeSession(QString::fromStdString(tmp.file("window.ini")), keys);
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "window" : "batch");
        RunningProgram program(window ? QStringList{"-I", windowIni} : QStringList{"-I", batchIni, "-b", job},
                               QByteArray());
        ASSERT_TRUE(program.waitForOutput(window ? "WINDOW UP\n" : "\nC 20\n"));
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
}

// The signals a closing terminal brings with its SIGHUP (another SIGHUP, the
// shell's SIGTERM, taken before or after it) are one event with it: the run
// ends in order with 129.
// A Ctrl-C after the SIGHUP, or after a Ctrl-C, is the user's second signal
// and ends the program at once.
struct SecondSignalCase
{
    const char* name;
    int first;
    int second;
    int code;
    bool inOrder;
};

class QuorvelTakesASecondSignal : public ::testing::TestWithParam<SecondSignalCase>
{
};

// The job writes a line every 20 ms; its `finally` takes a while, then says so.
const char* const kSlowFinallyJob = "import time\n"
                                    "print('READY', flush=True)\n"
                                    "try:\n"
                                    "    i = 0\n"
                                    "    while True:\n"
                                    "        i += 1\n"
                                    "        print('LINE %d' % i, flush=True)\n"
                                    "        time.sleep(0.02)\n"
                                    "finally:\n"
                                    "    t = time.monotonic()\n"
                                    "    while time.monotonic() - t < 1:\n"
                                    "        pass\n"
                                    "    print('FINALLY', flush=True)\n";

TEST_P(QuorvelTakesASecondSignal, AsTheSameEventOrAsTheUsersOwn)
{
    const SecondSignalCase& c = GetParam();
    TempFolder tmp;
    const QString ini = oneSoundInterface(tmp);
    const QString job = QString::fromStdString(tmp.write("job.py", kSlowFinallyJob));
    RunningProgram program({"-I", ini, "-b", job}, QByteArray());
    ASSERT_TRUE(program.waitForOutput("\nLINE 5\n"));
    program.signal(c.first);
    // The second comes once the first was taken, as each of a hang-up's
    // signals comes after the last.
    ASSERT_TRUE(program.waitForOutput(std::string(": the run is interrupted and ends\n")));
    program.signal(c.second);
    const QuorvelResult r = program.end();
    ASSERT_TRUE(r.finished) << describe(r);
    EXPECT_EQ(r.code, c.code) << describe(r);
    EXPECT_EQ(contains(r.out, "\nFINALLY\n"), c.inOrder) << describe(r);
    EXPECT_EQ(contains(r.err, "ERROR:: a second signal while the run ends: the program ends at once\n"), !c.inOrder)
        << describe(r);
}

INSTANTIATE_TEST_SUITE_P(Runs, QuorvelTakesASecondSignal,
                         ::testing::Values(SecondSignalCase{"SighupTwice", SIGHUP, SIGHUP, 129, true},
                                           SecondSignalCase{"SighupThenSigterm", SIGHUP, SIGTERM, 129, true},
                                           SecondSignalCase{"SighupThenCtrlC", SIGHUP, SIGINT, 130, false},
                                           SecondSignalCase{"CtrlCTwice", SIGINT, SIGINT, 130, false},
                                           SecondSignalCase{"SigtermThenSighup", SIGTERM, SIGHUP, 129, true}),
                         [](const ::testing::TestParamInfo<SecondSignalCase>& info) {
                             return std::string(info.param.name);
                         });

// A job writes to a pipe whose reader stopped reading (and ignores Ctrl-C):
// the job is blocked in its write. Ctrl-C still ends the run within its
// bound: what the run writes to the pipe from then on is dropped, which the
// error stream tells, and the job's `finally` runs.
TEST(QuorvelEnds, ACtrlCEndsARunWritingToAReaderThatStoppedReading)
{
    TempFolder tmp;
    const QString ini = oneSoundInterface(tmp);
    const QString job = QString::fromStdString(tmp.write("job.py", "import os, sys\n"
                                                                   "sys.stderr.write('READY %d\\n' % os.getpid())\n"
                                                                   "try:\n"
                                                                   "    while True:\n"
                                                                   "        print('x' * 200, flush=True)\n"
                                                                   "finally:\n"
                                                                   "    sys.stderr.write('FINALLY\\n')\n"));
    // The reader holds the pipe open and never reads; bash says the
    // program's exit code, then lets the reader go.
    const std::string fifo = tmp.file("pipe");
    const QString shell = QString::fromStdString("mkfifo '" + fifo + "'; sleep 300 < '" + fifo + "' & reader=$!; "
                                                 "\"$0\" \"$@\" > '" + fifo + "'; echo RC=$?; kill $reader");
    RunningProgram program({"-c", shell, binDir() + "/Quorvel", "-I", ini, "-b", job}, QByteArray(), "/bin/bash");
    ASSERT_TRUE(program.waitForOutput("READY ", true));
    ASSERT_TRUE(program.waitForOutput("\n", true));
    const std::string& err = program.errorSoFar();
    const pid_t pid = static_cast<pid_t>(std::atoi(err.c_str() + err.find("READY ") + 6));
    ASSERT_GT(pid, 0) << err;
    // Long enough for the pipe to fill.
    QThread::msleep(500);
    ::kill(pid, SIGINT);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ASSERT_TRUE(program.waitForOutput("RC="));
    const qint64 took = sinceSignal.elapsed();
    const QuorvelResult r = program.end();
    std::printf("[ figure   ] the program ended %.1f s after the signal\n", took / 1000.0);
    EXPECT_TRUE(contains(r.out, "RC=130\n")) << describe(r);
    // Within its bound of 10 s, and then some for a loaded machine.
    EXPECT_LT(took, 30000) << describe(r);
    EXPECT_TRUE(inOrder(r.err, {"ERROR:: nobody reads the standard output: what the run still writes to it is "
                                "dropped\n",
                                "FINALLY\n"}))
        << describe(r);
}

// Reads a pipe as a slow consumer does, a line at a time with a pause after
// each, until the pipe's writers have all gone.
class PacedReader
{
public:
    PacedReader(int fd, int linesPerSecond)
        : m_thread([this, fd, linesPerSecond] { readAll(fd, std::chrono::microseconds(1000000 / linesPerSecond)); })
    {
    }
    ~PacedReader()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // What was read, once the writers have gone.
    const std::string& finish()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_text;
    }

private:
    void readAll(int fd, std::chrono::microseconds pause)
    {
        char c = 0;
        for (;;) {
            const ssize_t got = ::read(fd, &c, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            m_text += c;
            if (c == '\n')
                std::this_thread::sleep_for(pause);
        }
        ::close(fd);
    }

    std::string m_text;
    std::thread m_thread;
};

// A reader that keeps reading, however slowly, gets every line after Ctrl-C:
// the job's last ones and the program's own to the end, and nobody calls it
// gone. Its pipe holds one page, which a writer gets back only once all of it
// was read: at these rates the page stays full for seconds at a time while
// the reader takes line after line.
struct SteadyReaderCase
{
    const char* name;
    int linesPerSecond;
    int lines; // the job writes once the signal came
    int width; // of each of them
};

class QuorvelEndsIntoASteadyReader : public ::testing::TestWithParam<SteadyReaderCase>
{
};

TEST_P(QuorvelEndsIntoASteadyReader, WhichGetsEveryLine)
{
    const SteadyReaderCase& c = GetParam();
    TempFolder tmp;
    const QString ini = oneSoundInterface(tmp);
    const QString job = QString::fromStdString(
        tmp.write("job.py", "import sys, time\n"
                            "sys.stderr.write('READY\\n')\n"
                            "sys.stderr.flush()\n"
                            "try:\n"
                            "    time.sleep(60)\n"
                            "finally:\n"
                            "    for i in range(" + std::to_string(c.lines) + "):\n"
                            "        print('L%04d ' % i + 'x' * " + std::to_string(c.width) + ", flush=True)\n"
                            "    print('FINALLY', flush=True)\n"));
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
    PacedReader reader(ends[0], c.linesPerSecond);
    QuorvelResult r;
    {
        RunningProgram program({"-I", ini, "-b", job}, QByteArray(), binDir() + "/Quorvel",
                               QString("/proc/self/fd/%1").arg(ends[1]));
        // The program has the pipe: the reader sees its end when it ends.
        ::close(ends[1]);
        ASSERT_TRUE(program.waitForOutput("READY\n", true)) << program.errorSoFar();
        program.signal(SIGINT);
        r = program.end();
    }
    const std::string& read = reader.finish();
    r.out = read;
    ASSERT_TRUE(r.finished) << describe(r);
    EXPECT_EQ(r.code, 130) << describe(r);
    EXPECT_FALSE(contains(r.err, "nobody reads")) << describe(r);
    std::vector<std::string> jobLines;
    for (int i = 0; i < c.lines; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "L%04d ", i);
        jobLines.push_back(std::string(number) + std::string(static_cast<std::size_t>(c.width), 'x') + "\n");
    }
    jobLines.push_back("FINALLY\n");
    EXPECT_TRUE(inOrder(read, jobLines)) << describe(r);
    EXPECT_TRUE(inOrder(read, {"INFO:: SIGINT: the run is interrupted and ends\n", "[[~]] BEGIN\n", "[[~]] END\n"}))
        << describe(r);
}

INSTANTIATE_TEST_SUITE_P(Runs, QuorvelEndsIntoASteadyReader,
                         ::testing::Values(SteadyReaderCase{"TwentyLinesASecond", 20, 80, 58},
                                           SteadyReaderCase{"HundredLinesASecond", 100, 400, 6}),
                         [](const ::testing::TestParamInfo<SteadyReaderCase>& info) {
                             return std::string(info.param.name);
                         });

// A run started with SIGINT ignored (a background command of a script):
// SIGINT stays ignored, as CPython leaves it, and the job finishes; SIGTERM
// still ends a console waiting for input at once.
TEST(QuorvelEnds, ASignalIgnoredAtTheStartStaysIgnored)
{
    TempFolder tmp;
    tmp.write("bench.xml", kBench);
    tmp.write("input.txt", "# time tag, identifier, bytes\n");
    const std::string go = tmp.file("GO");
    const QString job = QString::fromStdString(tmp.write("job.py", "import os, time\n"
                                                                   "print('READY', flush=True)\n"
                                                                   "while not os.path.exists(r'" + go + "'):\n"
                                                                   "    time.sleep(0.02)\n"
                                                                   "print('DONE', flush=True)\n"));
    const QString ini = writeSession(QString::fromStdString(tmp.file("bench.ini")),
                                     {{"Globals/InterfaceSize", "1"},
                                      {"Interface_0/ConfigFile", "./bench.xml"},
                                      {"Interface_0/BusDriver", BIN_DIR "/libPennark.so"},
                                      {"Interface_0/UiFile", "./bench.ui"}});
    // The shell's "trap '' INT" is what a non-interactive shell does for "&".
    const QStringList ignoringInt{"-c", "trap '' INT; exec \"$0\" \"$@\"", binDir() + "/Quorvel", "-I", ini};
    {
        RunningProgram program(ignoringInt + QStringList{"-b", job}, QByteArray(), "/bin/sh");
        ASSERT_TRUE(program.waitForOutput("READY\n"));
        program.signal(SIGINT);
        std::ofstream(go).put('\n');
        const QuorvelResult r = program.end();
        ASSERT_TRUE(r.finished) << describe(r);
        EXPECT_EQ(r.code, 0) << describe(r);
        EXPECT_TRUE(inOrder(r.out, {"DONE\n", "[[~]] END\n"})) << describe(r);
        EXPECT_FALSE(contains(r.out, "interrupted")) << describe(r);
    }
    {
        RunningProgram program(ignoringInt + QStringList{"-i"}, "print('READY', 6 * 7)\n", "/bin/sh");
        ASSERT_TRUE(program.waitForOutput("READY 42\n"));
        program.signal(SIGINT);
        program.signal(SIGTERM);
        const QuorvelResult r = program.end();
        ASSERT_TRUE(r.finished) << describe(r);
        EXPECT_EQ(r.code, 143) << describe(r);
        EXPECT_TRUE(inOrder(r.out, {"INFO:: SIGTERM: the run is interrupted and ends\n", "[[~]] END\n"}))
            << describe(r);
        EXPECT_FALSE(contains(r.out, "did not end within")) << describe(r);
    }
}

// A start script's thread closes the window while a modal dialog of the
// program is open (the automations manager, which keeps the program going
// while it shows): the program ends as a close from the window ends it.
TEST(QuorvelEnds, ACloseFromAScriptWhileAModalDialogIsOpenEndsTheProgram)
{
    TempFolder tmp;
    const char* const start = R"py(import sys, threading, time
import _brellis
def say(text):
    sys.stdout.write(text + '\n')
    sys.stdout.flush()
def on_gui_thread(widget, method):
    # A method with an answer is called by the GUI thread: a callable
    # connected to one of the widget's signals, emitted from here.
    _brellis.connect(widget, 'windowIconTextChanged(QString)', lambda text: _brellis.invokeMethod(widget, method, ()))
    _brellis.emit(widget, 'windowIconTextChanged(QString)', ('',))
def shown():
    window = _brellis.findChildren(None, '^TevlinMainWindow$')[0]
    while not _brellis.property(window, 'visible'):
        time.sleep(0.02)
    manager = _brellis.findChildren(None, '^QAutomationsManager$')[0]
    def close():
        while not _brellis.property(manager, 'visible'):
            time.sleep(0.02)
        say('CLOSING')
        on_gui_thread(window, 'close()')
    threading.Thread(target=close, daemon=True).start()
    # In its modal loop, as the menu entry opens it where somebody is there.
    on_gui_thread(manager, 'exec()')
threading.Thread(target=shown, daemon=True).start()
)py";
    const QString ini = oneSoundInterface(tmp, {{"Globals/IniScript", QString::fromStdString(tmp.write("start.py", start))}});
    const QuorvelResult r = runQuorvel({"-I", ini}, {}, {}, QString(), 60000);
    ASSERT_TRUE(r.finished) << describe(r);
    EXPECT_EQ(r.code, 0) << describe(r);
    EXPECT_TRUE(inOrder(r.out, {"CLOSING\n", "[[close]] END\n", "[[~]] BEGIN\n", "[[~]] END\n"})) << describe(r);
    EXPECT_EQ(QString::fromStdString(r.out).count("[[close]] BEGIN"), 1) << describe(r);
}

} // namespace
