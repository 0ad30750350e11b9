// The program in batch mode with Python everywhere on one interface over the
// dummy driver, all at once: the fields of a message convert through a Python
// plug-in's transcoders; the plug-in commits that message from its event
// callback and from a thread of its own; a buzzer watches one of its fields;
// the job switches the buzzer on and off, works a little in Python and
// commits, and has the plug-in's menu action switch the buzzer too (on the
// GUI thread, from the plug-in's session). Any of them waiting for another
// thread while holding the interpreter lock stops the program for good: the
// run is then ended after its bound, with the stacks of its threads.
//
// Runs for 3 seconds; QUORVEL_STRESS_SECONDS sets another duration.

#include <gtest/gtest.h>

#include "QuorvelRun.h"
#include "TempFolder.h"

#include <cstdlib>
#include <regex>
#include <string>

namespace {

const char* const kStressDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<drevik name="Bench" version="1.0">
  <lowlevel>
    <config input="./input.txt" output="./output.bin"/>
  </lowlevel>
  <hilevel>
    <message name="Command" id="1" width="32" iotype="tx">
      <field name="speed" type="ushort" offset="0" width="16" min="0" max="65535"/>
      <field name="mode" type="uint" offset="16" width="8" min="0" max="255"/>
      <field name="level" type="uint" offset="24" width="8" min="0" max="255"/>
    </message>
    <message name="Status" id="2" width="16">
      <field name="echo" type="ushort" offset="0" width="16" min="0" max="65535"/>
    </message>
  </hilevel>
</drevik>
)";

// A buzzer on Command.level that rings at the end of every transmit cycle.
const char* const kAutomations = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<ICDObjects>
<ICDObject enabled="true" field="level" drevik="Bench" message="Command" type="Buzzer"><Attributes><Attribute Name="expression">val &gt;= 0</Attribute><Attribute Name="stylesheet"></Attribute><Attribute Name="frequency">0</Attribute><Attribute Name="duration (ms)">0</Attribute><Attribute Name="trigger">0</Attribute></Attributes></ICDObject>
</ICDObjects>
)xml";

// Every field converts through the script, now and then letting the
// interpreter lock go inside a conversion. The callback commits with `mode`
// reserved, the plug-in's own thread (running from the bus start to its
// stop) with `level`: each answer is True whatever the others do.
const char* const kPlugin = R"py(import sys, threading, time
import proxyplugin as pp
import interpreter
# One whole line in one write: the driver and the program print from their
# own threads, and print() would write the pieces of a line one by one.
def say(*words):
    sys.stdout.write(' '.join(str(w) for w in words) + '\n')
    sys.stdout.flush()

pid = pp.__proxy_plugin_identifier__
hid = pp.__proxy_plugin_icd_identifier__
counts = {'encode': 0, 'decode': 0, 'callback': 0, 'thread': 0, 'refused': 0, 'toggles': 0}

class Counting:
    def encode(self, value):
        counts['encode'] += 1
        if counts['encode'] % 5 == 0:
            time.sleep(0.0002)
        return value
    def decode(self, raw):
        counts['decode'] += 1
        return raw

installed = [pp.setEncodingFrom(pid, hid, m, f, Counting()) for m, f in
             (('Command', 'speed'), ('Command', 'mode'), ('Command', 'level'), ('Status', 'echo'))]
say('PLUGIN INSTALLED', installed)

def commit(field, key):
    answers = [pp.commitSingleMessage(pid, hid, 'Command'),
               pp.setMessageFieldReserved(pid, hid, 'Command', field, 1),
               pp.commitSingleMessageField(pid, hid, 'Command', field),
               pp.setMessageFieldReserved(pid, hid, 'Command', field, 0)]
    counts[key] += 1
    counts['refused'] += answers.count(False)

def on_event(e):
    if e in (1001, 2101, 2300):
        commit('mode', 'callback')
pp.setConsumeICDEventCallback(pid, hid, on_event)

halt = threading.Event()
worker = None
def own():
    while not halt.is_set():
        commit('level', 'thread')
        time.sleep(0.001)
def start():
    global worker
    halt.clear()
    worker = threading.Thread(target=own)
    worker.start()
    return True
def stop():
    halt.set()
    if worker is not None:
        worker.join(60)
    say('PLUGIN COUNTS', counts)
    return True
pp.setStartCallback(pid, start)
pp.setStopCallback(pid, stop)

# The menu action switches the buzzer, on the GUI thread. (The automations
# plug-in, a tool plug-in, is loaded after the interfaces.)
def on_action(action):
    counts['toggles'] += 1
    interpreter.plugin('Sarnoth').action('enable')(0, counts['toggles'] % 2 == 0)
pp.addSimpleAction(pid, 1, 'Toggle the buzzer', pp.ACTION_TYPE_NORMAL)
pp.setOnPluginActionCallback(pid, on_action)
)py";

const char* const kJob = R"py(import sys, time
import interpreter
# One whole line in one write: the driver and the program print from their
# own threads, and print() would write the pieces of a line one by one.
def say(*words):
    sys.stdout.write(' '.join(str(w) for w in words) + '\n')
    sys.stdout.flush()

bench = interpreter.interface('Bench')
enable = interpreter.plugin('Sarnoth').action('enable')
assert bench.start()
end = time.monotonic() + DURATION
rounds = failed = 0
while time.monotonic() < end:
    switched = [enable(0, True)]
    work = sum(i * i for i in range(2000))
    bench.setField('Command', 'speed', str(rounds % 60000))
    if bench.commit() != 0:
        failed += 1
    switched.append(enable(0, False))
    if switched != [True, True]:
        failed += 1
    bench.onPluginAction(1)
    rounds += 1
say('STRESS ROUNDS', rounds, 'FAILED', failed)
bench.stop()
)py";

int pythonStressSeconds()
{
    const char* seconds = std::getenv("QUORVEL_STRESS_SECONDS");
    const int value = seconds ? std::atoi(seconds) : 0;
    return value > 0 ? value : 3;
}

TEST(QuorvelPythonStress, PluginTranscodersBuzzerAndJobAllAtOnce)
{
    const int seconds = pythonStressSeconds();
    TempFolder tmp;
    const QString folder = QString::fromStdString(tmp.path());
    tmp.write("bench.xml", kStressDescription);
    tmp.write("input.txt", "# time tag, identifier, bytes\n0 2 01:00\n20000 2 02:00\n");
    tmp.write("automations.xml", kAutomations);
    tmp.write("plugin.py", kPlugin);
    const QString ini = writeSession(folder + "/bench.ini", {{"Globals/InterfaceSize", "1"},
                                                             {"Interface_0/ConfigFile", "./bench.xml"},
                                                             {"Interface_0/BusDriver", BIN_DIR "/libPennark.so"},
                                                             {"Interface_0/UiFile", "./bench.ui"},
                                                             {"Interface_0/Plugin", "./plugin.py"},
                                                             {"Automations/Script", "automations.xml"}});
    const QString job = QString::fromStdString(
        tmp.write("job.py", "DURATION = " + std::to_string(seconds) + "\n" + kJob));

    const QuorvelResult r = runQuorvel({"-I", ini, "-b", job}, {}, {}, QString(), (seconds + 120) * 1000);
    const std::string what = "--- out\n" + r.out + "--- err\n" + r.err;
    ASSERT_TRUE(r.finished) << what;
    EXPECT_EQ(r.code, 0) << what;
    EXPECT_TRUE(contains(r.out, "PLUGIN INSTALLED [True, True, True, True]\n")) << what;
    std::smatch rounds;
    ASSERT_TRUE(std::regex_search(r.out, rounds, std::regex("STRESS ROUNDS (\\d+) FAILED (\\d+)\n"))) << what;
    EXPECT_GT(std::stoi(rounds[1].str()), 0) << what;
    EXPECT_EQ(rounds[2].str(), "0") << what;
    // The counts the plug-in printed when the job stopped the bus.
    const std::string afterJob = rounds.suffix().str();
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(
        afterJob, counts,
        std::regex("PLUGIN COUNTS \\{'encode': \\d+, 'decode': (\\d+), 'callback': (\\d+), 'thread': (\\d+), "
                   "'refused': (\\d+), 'toggles': (\\d+)\\}")))
        << what;
    EXPECT_NE(counts[1].str(), "0") << "receptions decoded";
    EXPECT_NE(counts[2].str(), "0") << "commits from the event callback";
    EXPECT_NE(counts[3].str(), "0") << "commits from the plug-in's thread";
    EXPECT_EQ(counts[4].str(), "0") << what;
    EXPECT_NE(counts[5].str(), "0") << "toggles from the menu action";
    EXPECT_TRUE(contains(r.out, "[[~]] END\n")) << what;
    std::printf("%s", rounds[0].str().c_str());
}

} // namespace
