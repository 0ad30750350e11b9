// Callbacks of scripts, Python bus drivers and Python plug-ins never freeze
// the GUI thread, and one plug-in's callbacks never overlap: a callable
// connected to the end of a script list's run that needs the GUI thread; a
// Python bus driver whose clock thread needs the GUI thread on every tick and
// whose stop joins it; two threads starting and stopping one interface whose
// plug-in starts slowly. Each run has a bound far above its normal time.

#include <gtest/gtest.h>

#include "QuorvelRun.h"
#include "TempFolder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Far above the few seconds each run takes, even under the sanitizers; a
// hang shows the program's stacks.
const int kCallbacksBoundMs = 90000;

QString oneInterface(TempFolder& tmp, const QString& driver, std::map<QString, QString> more = {})
{
    std::map<QString, QString> keys{{"Globals/InterfaceSize", "1"},
                                    {"Interface_0/ConfigFile", QString(DREVIK_FIXTURES_DIR) + "/minimal.xml"},
                                    {"Interface_0/BusDriver", driver},
                                    {"Interface_0/UiFile", "./i0.ui"}};
    keys.insert(more.begin(), more.end());
    return writeSession(QString::fromStdString(tmp.file("s.ini")), keys);
}

std::vector<std::string> linesOf(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// --------------------------------- the end of a script list's run, connected

// The list's script waits until the start script has connected to its
// runner, so that the connection is made while the run goes on.
const char* const kListScript = R"py(import os, time
deadline = time.monotonic() + 60
while not os.path.exists(CONNECTED) and time.monotonic() < deadline:
    time.sleep(0.01)
)py";

// The start script's thread runs the list twice; each time it connects the
// runner's finished() to a callable that asks the GUI thread for a menu's
// title again and again, then leaves by File > Exit.
const char* const kConnectToTheEnd = R"py(
ended = {'calls': 0}

def at_the_end():
    window = one('^menuTools$')
    for i in range(30):
        _brellis.property(window, 'title')
    ended['calls'] += 1
    print('END CALLABLE', ended['calls'], flush=True)

def runner_of(frame):
    for handle in _brellis.findChildren(frame, '^$') or ():
        slots = _brellis.slots(handle) or ()
        if 'terminate()' in slots and 'quit()' in slots:
            return handle
    return None

def drive():
    frame = one('^QPyScriptFrame$')
    state = lambda: _brellis.property(frame, 'state')
    _brellis.invokeMethod(frame, 'appendRow(QString)', (SCRIPT,))
    wait(lambda: state() == 1)
    for run in (1, 2):
        if os.path.exists(CONNECTED):
            os.remove(CONNECTED)
        _brellis.invokeMethod(one('^actionRun$'), 'trigger()', ())
        wait(lambda: runner_of(frame) is not None)
        print('CONNECTED', _brellis.connect(runner_of(frame), 'finished()', at_the_end), flush=True)
        open(CONNECTED, 'w').close()
        wait(lambda: ended['calls'] == run and state() == 1)
    print('LIST RAN TWICE', flush=True)
    _brellis.invokeMethod(one('^actionExit$'), 'trigger()', ())

threading.Thread(target=drive, daemon=True).start()
)py";

TEST(QuorvelCallbacks, ACallableConnectedToTheEndOfAScriptListsRunNeedsTheGuiThread)
{
    TempFolder tmp;
    const std::string connected = "CONNECTED = r'" + tmp.file("connected") + "'\n";
    const std::string script = tmp.write("list.py", connected + kListScript);
    tmp.write("start.py",
              std::string(kDriveHelpers) + connected + "SCRIPT = r'" + script + "'\n" + kConnectToTheEnd);
    const QString ini = oneInterface(tmp, testLib("TestDriverSound"),
                                     {{"Globals/IniScript", QString::fromStdString(tmp.file("start.py"))}});
    const QuorvelResult r = runQuorvel({"-I", ini}, {}, {}, QString(), kCallbacksBoundMs);
    ASSERT_TRUE(r.finished) << describe(r);
    EXPECT_EQ(r.code, 0) << describe(r);
    EXPECT_EQ(count(r.out, "CONNECTED True\n"), 2u) << describe(r);
    EXPECT_TRUE(inOrder(r.out, {"END CALLABLE 1\n", "END CALLABLE 2\n", "LIST RAN TWICE\n", "[[~]] END\n"}))
        << describe(r);
    EXPECT_FALSE(contains(r.out, "left running")) << describe(r);
}

// ------------------------------------- a Python bus driver's joining stop

// The clock thread asks the GUI thread for something on every tick (a
// `_brellis` lookup, now and then an `_oskeli` box, which nobody answers
// here); the stop callback joins it without a time-out.
const char* const kGuiClockDriver = R"py(import threading
import proxybus, _brellis, _oskeli
ID = proxybus.__proxy_identifier__

class Bus:
    def __init__(self):
        self.halt = threading.Event()
        self.clock = None

    def start(self):
        self.halt.clear()
        self.clock = threading.Thread(target=self.tick, name='clock', daemon=True)
        self.clock.start()
        return True

    def stop(self):
        self.halt.set()
        if self.clock is not None:
            self.clock.join()
            self.clock = None
        return True

    def tick(self):
        i = 0
        while not self.halt.is_set():
            if i % 100 == 0:
                _oskeli.messageBox('link check', 'Clock', 0, 0)
            else:
                _brellis.findChildren(None, '^menuTools$')
            proxybus.onClock(ID)
            i += 1

try:
    bus
except NameError:
    bus = Bus()

proxybus.setStartCallback(ID, bus.start)
proxybus.setStopCallback(ID, bus.stop)
proxybus.setSendCallback(ID, lambda msg_id, data, error: True)
proxybus.setUsClockPeriodCallback(ID, lambda: 20000)
)py";

// 20 starts and stops, the bus left started for the end of the program: by
// the window's Start and Stop buttons (the GUI thread calls the driver), or
// by a batch job (the end of the program stops it on the GUI thread).
const char* const kButtons = R"py(
def drive():
    import interpreter
    bus = interpreter.interface(0)
    play, stop = one('^play_toolButton$'), one('^stop_toolButton$')
    def click(button, started):
        # Queued: the next click waits for the bus to follow, as a hand would.
        _brellis.invokeMethod(button, 'click()', ())
        wait(lambda: bus.isStarted() == started)
    for cycle in range(20):
        click(play, True)
        click(stop, False)
    click(play, True)
    print('CYCLES DONE', flush=True)
    _brellis.invokeMethod(one('^actionExit$'), 'trigger()', ())

threading.Thread(target=drive, daemon=True).start()
)py";

const char* const kBatchStartsAndStops = R"py(import time
import interpreter
bench = interpreter.interface(0)
for cycle in range(20):
    assert bench.start()
    time.sleep(0.01)
    bench.stop()
assert bench.start()
print('CYCLES DONE', flush=True)
)py";

TEST(QuorvelCallbacks, APythonDriverWhoseStopJoinsAClockThatNeedsTheGuiThread)
{
    for (const bool window : {true, false}) {
        SCOPED_TRACE(window ? "window buttons" : "batch job");
        TempFolder tmp;
        const QString driver = QString::fromStdString(tmp.write("clock_driver.py", kGuiClockDriver));
        QuorvelResult r;
        if (window) {
            tmp.write("start.py", std::string(kDriveHelpers) + kButtons);
            const QString ini =
                oneInterface(tmp, driver, {{"Globals/IniScript", QString::fromStdString(tmp.file("start.py"))}});
            r = runQuorvel({"-I", ini}, {}, {}, QString(), kCallbacksBoundMs);
        } else {
            const QString job = QString::fromStdString(tmp.write("job.py", kBatchStartsAndStops));
            r = runQuorvel({"-I", oneInterface(tmp, driver), "-b", job}, {}, {}, QString(), kCallbacksBoundMs);
        }
        ASSERT_TRUE(r.finished) << describe(r);
        EXPECT_EQ(r.code, 0) << describe(r);
        EXPECT_TRUE(inOrder(r.out, {"CYCLES DONE\n", "[[~]] END\n"})) << describe(r);
        // Every start reached the script, every stop ended it.
        EXPECT_EQ(count(r.out, "ProxyBusPyInterface::start 1\n"), 21u) << describe(r);
        EXPECT_TRUE(contains(r.err, "Clock: link check -> Ok (nobody to answer)\n")) << describe(r);
        EXPECT_FALSE(contains(r.err, "did not return within")) << describe(r);
        EXPECT_FALSE(contains(r.err, "did not get its turn")) << describe(r);
    }
}

// ------------------------------------ one plug-in started and stopped twice

// The plug-in's callbacks note when they begin and end; its start is slow.
const char* const kSlowStartPlugin = R"py(import time
import proxyplugin as pp
pid = pp.__proxy_plugin_identifier__

def note(event):
    with open(EVENTS, 'a') as events:
        events.write(event + '\n')

def start():
    note('start>')
    time.sleep(0.3)
    note('<start')
    return True

def stop():
    note('stop>')
    time.sleep(0.05)
    note('<stop')
    return True

pp.setStartCallback(pid, start)
pp.setStopCallback(pid, stop)
)py";

// Thread A starts the interface; thread B stops it while the plug-in's start
// callback runs; then the job starts and stops it once more.
const char* const kTwoThreads = R"py(import os, threading, time
import interpreter
bench = interpreter.interface(0)

def starts():
    return open(EVENTS).read().count('start>') if os.path.exists(EVENTS) else 0

for round in range(3):
    before = starts()
    a = threading.Thread(target=bench.start)
    a.start()
    deadline = time.monotonic() + 60
    while starts() == before and time.monotonic() < deadline:
        time.sleep(0.005)
    b = threading.Thread(target=bench.stop)
    b.start()
    a.join()
    b.join()
    assert bench.start()
    bench.stop()
print('ROUNDS DONE', flush=True)
)py";

TEST(QuorvelCallbacks, OnePluginsStartAndStopFromTwoThreadsNeverOverlap)
{
    TempFolder tmp;
    const std::string events = "EVENTS = r'" + tmp.file("events") + "'\n";
    tmp.write("plugin.py", events + kSlowStartPlugin);
    const QString job = QString::fromStdString(tmp.write("job.py", events + kTwoThreads));
    const QString ini = oneInterface(tmp, testLib("TestDriverSound"),
                                     {{"Interface_0/Plugin", QString::fromStdString(tmp.file("plugin.py"))}});
    const QuorvelResult r = runQuorvel({"-I", ini, "-b", job}, {}, {}, QString(), kCallbacksBoundMs);
    ASSERT_TRUE(r.finished) << describe(r);
    EXPECT_EQ(r.code, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, "ROUNDS DONE\n")) << describe(r);

    const std::vector<std::string> lines = linesOf(tmp.file("events"));
    std::ostringstream all;
    for (const std::string& line : lines)
        all << line << ' ';
    // Each callback ends before the next begins.
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        ASSERT_EQ(lines[i].back(), '>') << all.str();
        EXPECT_EQ(lines[i + 1], "<" + lines[i].substr(0, lines[i].size() - 1)) << all.str();
    }
    // The stops of the program's start come first; then every round: A's
    // start, B's stop, and the job's start, heard after that stop.
    std::size_t first = 0;
    while (first < lines.size() && lines[first] != "start>")
        ++first;
    std::vector<std::string> rounds(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end());
    rounds.resize(std::min<std::size_t>(rounds.size(), 24));
    std::vector<std::string> expected;
    for (int round = 0; round < 3; ++round)
        for (const char* event : {"start>", "<start", "stop>", "<stop", "start>", "<start", "stop>", "<stop"})
            expected.push_back(event);
    EXPECT_EQ(rounds, expected) << all.str();
}

// ------------------------------------ a plug-in whose stop never returns

// Its first start returns; every stop after it waits for ever.
const char* const kStuckStopPlugin = R"py(import threading
import proxyplugin as pp
pid = pp.__proxy_plugin_identifier__
state = {'started': 0}

def start():
    state['started'] += 1
    print('PLUGIN STARTED', state['started'], flush=True)
    return True

def stop():
    if state['started']:
        print('PLUGIN STOP HANGS', flush=True)
        threading.Event().wait()
    return True

pp.setStartCallback(pid, start)
pp.setStopCallback(pid, stop)
)py";

// A form of the script's own, whose check box probes the window: an
// animated click on it ends on a timer, which only the window's own event
// loop runs (a wait that serves posted calls does not), as with a user's
// input.
const char* const kProbeForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>ProbeForm</class>
 <widget class="QWidget" name="probeForm">
  <layout class="QVBoxLayout" name="layout">
   <item><widget class="QCheckBox" name="probe"/></item>
  </layout>
 </widget>
</ui>
)";

// Start, then Stop (the stuck stop), Start and Stop by the window's buttons;
// after each, how long the window took to take a click, and how long once
// more between them. Then File > Exit or SIGTERM (END), with the moment it
// was asked.
const char* const kStartStopAroundAStuckStop = R"py(
def drive():
    import interpreter
    bus = interpreter.interface(0)
    box = _brellis.findChildren(_brellis.loadUi(PROBE_FORM), '^probe$')[0]
    def answered():
        checked = _brellis.property(box, 'checked')
        _brellis.invokeMethod(box, 'animateClick()', ())
        wait(lambda: _brellis.property(box, 'checked') != checked)
    def timed(step):
        began = time.monotonic()
        step()
        return time.monotonic() - began
    play, stop = one('^play_toolButton$'), one('^stop_toolButton$')
    def click(button, started):
        _brellis.invokeMethod(button, 'click()', ())
        wait(lambda: bus.isStarted() == started)
        answered()
    for name, button, started in (('START1', play, True), ('STOP1', stop, False), ('START2', play, True),
                                  ('STOP2', stop, False)):
        took = timed(lambda: click(button, started))
        print(name, '%.3f' % took, 'then %.3f' % timed(answered), flush=True)
    print('EXIT AT %.6f' % time.monotonic(), flush=True)
    if END == 'SIGTERM':
        import signal
        os.kill(os.getpid(), signal.SIGTERM)
    else:
        _brellis.invokeMethod(one('^actionExit$'), 'trigger()', ())

threading.Thread(target=drive, daemon=True).start()
)py";

// What a step printed: its seconds, and those of the window's answer after.
std::pair<double, double> stepSeconds(const std::string& out, const std::string& step)
{
    const std::size_t at = out.find(step + " ");
    double took = -1, then = -1;
    if (at != std::string::npos)
        std::sscanf(out.c_str() + at + step.size() + 1, "%lf then %lf", &took, &then);
    return {took, then};
}

// What a run with the stuck stop printed: the one bound it cost, the window
// answering, the end (`ended`: the test's clock when the run had ended) and
// what the plug-in heard and the lines told.
void expectTheStuckStopHeldTheWindowOnce(const QuorvelResult& r, double ended)
{
    // The stuck stop holds the window for its bound (10 s), once.
    const auto stop1 = stepSeconds(r.out, "STOP1");
    EXPECT_GT(stop1.first, 5.0) << describe(r);
    for (const char* step : {"START1", "STOP1", "START2", "STOP2"}) {
        const auto seconds = stepSeconds(r.out, step);
        ASSERT_GE(seconds.first, 0) << step << describe(r);
        if (std::string(step) != "STOP1") {
            EXPECT_LT(seconds.first, 5.0) << step << describe(r);
        }
        EXPECT_LT(seconds.second, 1.0) << step << describe(r);
    }
    // The run ends well within the bound a callback would cost it.
    const std::size_t exitAt = r.out.find("EXIT AT ");
    ASSERT_NE(exitAt, std::string::npos) << describe(r);
    const double exitAsked = std::atof(r.out.c_str() + exitAt + 8);
    std::printf("[ figure   ] the run ended %.1f s after it was asked to\n", ended - exitAsked);
    EXPECT_LT(ended - exitAsked, 8.0) << describe(r);

    // The plug-in heard one start; it was told once that its stop did not
    // return and once that what came after was left out.
    EXPECT_EQ(count(r.out, "PLUGIN STARTED"), 1u) << describe(r);
    EXPECT_EQ(count(r.out, "PLUGIN STOP HANGS\n"), 1u) << describe(r);
    EXPECT_EQ(count(r.err, "its stop callback did not return within 10 s; going on without it\n"), 1u)
        << describe(r);
    EXPECT_EQ(count(r.err, "an earlier callback, left running, still runs; left out\n"), 1u) << describe(r);
    EXPECT_FALSE(contains(r.err, "did not get its turn")) << describe(r);
    EXPECT_TRUE(inOrder(r.out, {"STOP2 ", "[[~]] BEGIN\n", "[[~]] END\n"})) << describe(r);
}

// A stop callback that never returns costs the window one bound, once: the
// Start and Stop after it, and File > Exit or SIGTERM, never wait for it
// again, and the window takes clicks between them at once.
TEST(QuorvelCallbacks, APluginWhoseStopNeverReturnsHoldsTheWindowOnlyOnce)
{
    const struct {
        const char* end;
        int code;
    } rows[] = {{"EXIT", 0}, {"SIGTERM", 143}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.end);
        TempFolder tmp;
        tmp.write("plugin.py", kStuckStopPlugin);
        const std::string probe = tmp.write("probe.ui", kProbeForm);
        tmp.write("start.py", std::string(kDriveHelpers) + "PROBE_FORM = r'" + probe + "'\nEND = '" + row.end +
                                  "'\n" + kStartStopAroundAStuckStop);
        const QString ini = oneInterface(tmp, testLib("TestDriverSound"),
                                         {{"Interface_0/Plugin", QString::fromStdString(tmp.file("plugin.py"))},
                                          {"Globals/IniScript", QString::fromStdString(tmp.file("start.py"))}});
        const QuorvelResult r = runQuorvel({"-I", ini}, {}, {}, QString(), kCallbacksBoundMs);
        const double ended =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        ASSERT_TRUE(r.finished) << describe(r);
        EXPECT_EQ(r.code, row.code) << describe(r);
        expectTheStuckStopHeldTheWindowOnce(r, ended);
    }
}


// ------------------------------------ a busy plug-in session

// The plug-in's script leaves a thread counting without a pause.
const char* const kBusyPlugin = R"py(import threading
def spin():
    n = 0
    while True:
        n += 1
threading.Thread(target=spin, name='spin', daemon=True).start()
)py";

// The job's own work needs the interpreter lock many times over.
const char* const kWorkingJob = R"py(import threading
total = 0
for i in range(300000):
    total += i
helper = threading.Thread(target=lambda: print('HELPER RAN', flush=True))
helper.start()
helper.join()
print('JOB RAN', total == sum(range(300000)), flush=True)
)py";

TEST(QuorvelCallbacks, ABusyPluginSessionLetsTheJobRun)
{
    TempFolder tmp;
    tmp.write("plugin.py", kBusyPlugin);
    const QString job = QString::fromStdString(tmp.write("job.py", kWorkingJob));
    const QString ini = oneInterface(tmp, testLib("TestDriverSound"),
                                     {{"Interface_0/Plugin", QString::fromStdString(tmp.file("plugin.py"))}});
    const QuorvelResult r = runQuorvel({"-I", ini, "-b", job}, {}, {}, QString(), kCallbacksBoundMs);
    ASSERT_TRUE(r.finished) << describe(r);
    EXPECT_EQ(r.code, 0) << describe(r);
    EXPECT_TRUE(inOrder(r.out, {"HELPER RAN\n", "JOB RAN True\n"})) << describe(r);
}

// ------------------------------------ a flood of bus starts and stops

// The plug-in notes every start and stop it hears, and when the marker event
// (interface update, 8000) reaches it: by then the dispatcher has handled
// every start and stop raised before that marker.
const char* const kHearingPlugin = R"py(import proxyplugin as pp
pid = pp.__proxy_plugin_identifier__
hid = pp.__proxy_plugin_icd_identifier__

def note(what):
    with open(HEARD, 'a') as heard:
        heard.write(what + '\n')

def start():
    note('start')
    return True

def stop():
    note('stop')
    return True

def on_event(event):
    if event == 8000:
        open(MARKED, 'w').close()

pp.setStartCallback(pid, start)
pp.setStopCallback(pid, stop)
pp.setConsumeICDEventCallback(pid, hid, on_event)
)py";

// Eight threads raise bus starts and stops as fast as they can, while the
// job notes the program's most threads; then the marker, and the wait for
// the plug-in to hear the bus's state.
const char* const kFlood = R"py(import os, threading, time
import interpreter
bench = interpreter.interface(0)

def threads():
    return len(os.listdir('/proc/self/task'))

def last_heard():
    try:
        with open(HEARD) as heard:
            lines = heard.read().split()
    except OSError:
        return None
    return lines[-1] if lines else None

flooding = True
raised = [0] * 8
def flood(t):
    n = t
    while flooding:
        bench.raiseEvent(5000 if n % 2 == 0 else 5001)
        n += 1
        raised[t] += 1

before = threads()
floods = [threading.Thread(target=flood, args=(t,)) for t in range(8)]
for f in floods:
    f.start()
most = before
end = time.monotonic() + SECONDS
while time.monotonic() < end:
    most = max(most, threads())
    time.sleep(0.02)
flooding = False
for f in floods:
    f.join()
# Starts and stops of the flood may still wait in the queue, or one be in
# delivery: the bus started or stopped event it raises then empties the queue,
# a marker queued meanwhile with it. So the marker goes again until one is
# heard; the first raised once the flood's last start or stop is handled stays.
deadline = time.monotonic() + 60
while not os.path.exists(MARKED) and time.monotonic() < deadline:
    bench.raiseEvent(8000)
    again = min(time.monotonic() + 0.5, deadline)
    while not os.path.exists(MARKED) and time.monotonic() < again:
        time.sleep(0.01)
bus = 'start' if bench.isStarted() else 'stop'
while last_heard() != bus and time.monotonic() < deadline:
    time.sleep(0.01)
print('FLOOD', sum(raised), 'events; threads before', before, 'at most', most, flush=True)
print('MARKED', os.path.exists(MARKED), flush=True)
print('FINAL bus', bus, 'plugin', last_heard(), flush=True)
)py";

// QUORVEL_FLOOD_SECONDS sets the flood's length (3 s by default).
TEST(QuorvelCallbacks, AFloodOfBusStartsAndStopsKeepsTheThreadsAndThePluginHearsTheBussState)
{
    const char* set = std::getenv("QUORVEL_FLOOD_SECONDS");
    const int seconds = set != nullptr && std::atoi(set) > 0 ? std::atoi(set) : 3;
    TempFolder tmp;
    const std::string files = "HEARD = r'" + tmp.file("heard") + "'\nMARKED = r'" + tmp.file("marked") +
                              "'\nSECONDS = " + std::to_string(seconds) + "\n";
    tmp.write("plugin.py", files + kHearingPlugin);
    const QString job = QString::fromStdString(tmp.write("job.py", files + kFlood));
    const QString ini = oneInterface(tmp, testLib("TestDriverSound"),
                                     {{"Interface_0/Plugin", QString::fromStdString(tmp.file("plugin.py"))}});
    const QuorvelResult r = runQuorvel({"-I", ini, "-b", job}, {}, {}, QString(), kCallbacksBoundMs + seconds * 1000);
    ASSERT_TRUE(r.finished) << describe(r);
    EXPECT_EQ(r.code, 0) << r.err;

    const std::size_t at = r.out.find("FLOOD ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    std::cout << line << std::endl;
    long events = 0, before = 0, most = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "FLOOD %ld events; threads before %ld at most %ld", &events, &before, &most), 3)
        << line;
    // The job's 8 threads, and a few that come and go (one lane thread).
    EXPECT_LE(most, before + 8 + 4) << line;
    EXPECT_GT(events, 0);
    EXPECT_TRUE(contains(r.out, "MARKED True\n")) << r.err;
    const std::size_t final = r.out.find("FINAL bus ");
    ASSERT_NE(final, std::string::npos);
    const std::string verdict = r.out.substr(final, r.out.find('\n', final) - final);
    EXPECT_TRUE(verdict == "FINAL bus start plugin start" || verdict == "FINAL bus stop plugin stop") << verdict;
}

}  // namespace
