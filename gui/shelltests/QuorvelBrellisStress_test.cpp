// Script threads reaching Qt objects through the Qt access module while
// other threads destroy those objects, in a batch run of the program: the
// objects' handles must then read as "invalid object", never crash the
// program. Two ways objects go: the job deletes forms whose children other
// threads keep calling; a thread removes and imports automations whose
// dialogs other threads open, show and hide.
//
// Runs for 2 seconds each; QUORVEL_STRESS_SECONDS sets another duration.

#include <gtest/gtest.h>

#include "QuorvelRun.h"
#include "TempFolder.h"

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

const char* const kBrellisDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<drevik name="Bench" version="1.0">
  <lowlevel>
    <config input="./input.txt" output="./output.bin"/>
  </lowlevel>
  <hilevel>
    <message name="Command" id="1" width="24" iotype="tx">
      <field name="speed" type="ushort" offset="0" width="16" min="0" max="65535"/>
      <field name="level" type="uint" offset="16" width="8" min="0" max="255"/>
    </message>
  </hilevel>
</drevik>
)";

// Buzzers, each with its own dialog.
const char* const kAutomations = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<ICDObjects>
<ICDObject enabled="false" field="level" drevik="Bench" message="Command" type="Buzzer"><Attributes><Attribute Name="expression">val &gt; 7</Attribute><Attribute Name="stylesheet"></Attribute><Attribute Name="frequency">0</Attribute><Attribute Name="duration (ms)">0</Attribute><Attribute Name="trigger">0</Attribute></Attributes></ICDObject>
<ICDObject enabled="false" field="speed" drevik="Bench" message="Command" type="Buzzer"><Attributes><Attribute Name="expression">val &gt; 9</Attribute><Attribute Name="stylesheet"></Attribute><Attribute Name="frequency">0</Attribute><Attribute Name="duration (ms)">0</Attribute><Attribute Name="trigger">0</Attribute></Attributes></ICDObject>
</ICDObjects>
)xml";

// A form of many labels.
std::string form()
{
    std::string ui = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n <class>StressForm</class>\n"
                     " <widget class=\"QWidget\" name=\"stressForm\">\n  <layout class=\"QVBoxLayout\" name=\"layout\">\n";
    for (int i = 0; i < 20; ++i)
        ui += "   <item><widget class=\"QLabel\" name=\"label" + std::to_string(i) + "\"/></item>\n";
    return ui + "  </layout>\n </widget>\n</ui>\n";
}

// What both jobs share: one line in one write (the driver prints from its
// own thread), and the count of "invalid object" reports on this session's
// error stream, whichever thread made them.
const char* const kJobHelpers = R"py(import sys, threading, time
import _brellis as b
import interpreter

def say(*words):
    sys.stdout.write(' '.join(str(w) for w in words) + '\n')
    sys.stdout.flush()

class Tee:
    def __init__(self, inner):
        self.inner, self.text = inner, ''
    def write(self, text):
        self.text += text
        return self.inner.write(text)
    def flush(self):
        self.inner.flush()
errors = sys.stderr = Tee(sys.stderr)
def invalid():
    return errors.text.count('AttributeError: invalid object\n')

def wait(condition):
    deadline = time.monotonic() + 60
    while not condition():
        assert time.monotonic() < deadline, 'waited a minute'
        time.sleep(0.005)

halt = threading.Event()
calls = [0]
def run_threads(targets):
    threads = [threading.Thread(target=t) for t in targets]
    for t in threads:
        t.start()
    time.sleep(DURATION)
    halt.set()
    for t in threads:
        t.join(60)
)py";

// Three threads call methods of the current form's labels while the job
// loads forms and deletes them.
const char* const kFormJob = R"py(
labels = []
def hammer():
    while not halt.is_set():
        for label in list(labels):
            b.invokeMethod(label, 'update()', ())
            b.invokeMethod(label, 'setText(QString)', ('x',))
            calls[0] += 2

forms = [0]
def churn():
    while not halt.is_set():
        form = b.loadUi(FORM)
        labels[:] = b.findChildren(form, '^label')
        time.sleep(0.01)
        b.invokeMethod(form, 'deleteLater()', ())
        wait(lambda: b.findChildren(None, '^stressForm$') is None)
        forms[0] += 1

run_threads([hammer, hammer, hammer, churn])
# Once more without a race: a label of a deleted form.
assert b.invokeMethod(labels[0], 'update()', ()) is None
say('FORMS', forms[0], 'CALLS', calls[0], 'INVALID', invalid())
)py";

// Two threads open, show and hide the automations' dialogs while a third
// removes every automation and imports them again.
const char* const kAutomationsJob = R"py(
sarnoth = interpreter.plugin('Sarnoth')
remove, load = sarnoth.action('remove'), sarnoth.action('import')
def dialogs():
    return b.findChildren(None, '^QAutomationObject$') or ()
def opener():
    while not halt.is_set():
        for dialog in dialogs():
            for method in ('open()', 'show()', 'hide()'):
                b.invokeMethod(dialog, method, ())
                calls[0] += 1

rounds = [0]
def churn():
    while not halt.is_set():
        while remove(0):
            pass
        assert load(AUTOMATIONS)
        rounds[0] += 1

run_threads([opener, opener, churn])
# Once more without a race: a dialog of a removed automation.
held = dialogs()
while remove(0):
    pass
wait(lambda: b.findChildren(None, '^QAutomationObject$') is None)
assert b.invokeMethod(held[0], 'show()', ()) is None
say('ROUNDS', rounds[0], 'CALLS', calls[0], 'INVALID', invalid())
)py";

int brellisStressSeconds()
{
    const char* seconds = std::getenv("QUORVEL_STRESS_SECONDS");
    const int value = seconds ? std::atoi(seconds) : 0;
    return value > 0 ? value : 2;
}

class QuorvelBrellisStress : public ::testing::Test
{
protected:
    // Runs the job in batch mode on a session with the automations plug-in;
    // the numbers it said on the line beginning with `tag`.
    std::vector<std::string> run(const char* job, const std::string& tag)
    {
        tmp.write("bench.xml", kBrellisDescription);
        tmp.write("input.txt", "# time tag, identifier, bytes\n");
        tmp.write("automations.xml", kAutomations);
        const std::string formPath = tmp.write("form.ui", form());
        const QString folder = QString::fromStdString(tmp.path());
        const QString ini = writeSession(folder + "/bench.ini", {{"Globals/InterfaceSize", "1"},
                                                                 {"Interface_0/ConfigFile", "./bench.xml"},
                                                                 {"Interface_0/BusDriver", BIN_DIR "/libPennark.so"},
                                                                 {"Interface_0/UiFile", "./bench.ui"},
                                                                 {"Automations/Script", "automations.xml"}});
        const std::string names = "DURATION = " + std::to_string(seconds) + "\nFORM = r'" + formPath +
                                  "'\nAUTOMATIONS = r'" + tmp.file("automations.xml") + "'\n";
        const QString path = QString::fromStdString(tmp.write("job.py", names + kJobHelpers + job));
        const QuorvelResult r = runQuorvel({"-I", ini, "-b", path}, {}, {}, QString(), (seconds + 120) * 1000);
        output = "--- out\n" + r.out + "--- err\n" + r.err.substr(0, 4000);
        EXPECT_TRUE(r.finished) << output;
        EXPECT_EQ(r.code, 0) << output;
        EXPECT_FALSE(contains(r.err, "ERROR: ")) << output;
        std::smatch said;
        if (!std::regex_search(r.out, said, std::regex(tag + " (\\d+) CALLS (\\d+) INVALID (\\d+)\n"))) {
            ADD_FAILURE() << output;
            return {};
        }
        return {said[0].str(), said[1].str(), said[2].str(), said[3].str()};
    }

    int seconds = brellisStressSeconds();
    TempFolder tmp;
    std::string output;
};

TEST_F(QuorvelBrellisStress, ThreadsCallingChildrenOfAFormTheJobDeletes)
{
    const std::vector<std::string> said = run(kFormJob, "FORMS");
    ASSERT_EQ(said.size(), 4u);
    EXPECT_GT(std::stoi(said[1]), 0) << output;
    EXPECT_GT(std::stoi(said[2]), 0) << output;
    EXPECT_GT(std::stoi(said[3]), 0) << output;
    std::printf("%s", said[0].c_str());
}

TEST_F(QuorvelBrellisStress, ThreadsOpeningDialogsOfAutomationsAnotherRemovesAndImports)
{
    const std::vector<std::string> said = run(kAutomationsJob, "ROUNDS");
    ASSERT_EQ(said.size(), 4u);
    EXPECT_GT(std::stoi(said[1]), 0) << output;
    EXPECT_GT(std::stoi(said[2]), 0) << output;
    EXPECT_GT(std::stoi(said[3]), 0) << output;
    std::printf("%s", said[0].c_str());
}

} // namespace
