// Scripts that drive a form through the Qt access module, run by the program
// in each of its ways of running a script: a batch job, a job fed to the
// console through a pipe, a script of the script list and a start script of
// the GUI run. In each the job connects Python functions to the form's
// signals, changes the form through invokeMethod and emit, and writes what
// its functions had received right after each call.

#include <gtest/gtest.h>

#include "QuorvelRun.h"
#include "TempFolder.h"

#include <QFile>
#include <QString>

#include <string>

namespace {

// A form with one widget of each kind the job drives.
const char* const kForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>JobForm</class>
 <widget class="QWidget" name="jobForm">
  <layout class="QVBoxLayout" name="layout">
   <item><widget class="QSpinBox" name="spin"/></item>
   <item><widget class="QLineEdit" name="edit"/></item>
   <item><widget class="QCheckBox" name="check"/></item>
   <item><widget class="QPushButton" name="button"/></item>
  </layout>
 </widget>
</ui>
)";

// FORM and RESULT are set before it. Each step writes its answer, the calls
// its functions saw since the step before (in order), and how often the
// raising function was printed on this session's error stream so far.
const char* const kJob = R"py(
import os, sys
import _brellis as b

class Tee:
    def __init__(self, inner):
        self.inner, self.text = inner, ''
    def write(self, text):
        self.text += text
        return self.inner.write(text)
    def flush(self):
        self.inner.flush()
errors = sys.stderr = Tee(sys.stderr)

form = b.loadUi(FORM)
def child(name):
    return b.findChildren(form, '^' + name + '$')[0]
spin, edit, check, button = child('spin'), child('edit'), child('check'), child('button')

calls = []
def fragile(value):
    raise ZeroDivisionError('fragile saw %d' % value)
def pressed():
    calls.append('pressed')
steps = [('connect', [b.connect(spin, 'valueChanged(int)', lambda v: calls.append(('spin', v))),
                      b.connect(spin, 'valueChanged(int)', fragile),
                      b.connect(edit, 'textChanged(QString)', lambda t: calls.append(('edit', t))),
                      b.connect(check, 'toggled(bool)', lambda c: calls.append(('check', c))),
                      b.connect(button, 'pressed()', pressed),
                      b.connect(button, 'pressed()', pressed)])]
def step(name, answer):
    # A call from a script's thread is queued; a read, which waits for the
    # GUI thread, comes after it.
    b.property(form, 'objectName')
    steps.append((name, answer, list(calls), errors.text.count('ZeroDivisionError: fragile saw')))
    calls.clear()

step('setValue', b.invokeMethod(spin, 'setValue(int)', (9,)))
step('setText', b.invokeMethod(edit, 'setText(QString)', ('abc',)))
step('setChecked', b.invokeMethod(check, 'setChecked(bool)', (True,)))
step('click', b.invokeMethod(button, 'click()', ()))
step('emit', b.emit(spin, 'valueChanged(int)', (4,)))
step('hide', b.invokeMethod(form, 'hide()', ()))

with open(RESULT + '.part', 'w') as out:
    out.write('\n'.join(repr(s) for s in steps) + '\n')
os.replace(RESULT + '.part', RESULT)
)py";

const char* const kExpected = "('connect', [True, True, True, True, True, True])\n"
                              "('setValue', None, [('spin', 9)], 1)\n"
                              "('setText', None, [('edit', 'abc')], 1)\n"
                              "('setChecked', None, [('check', True)], 1)\n"
                              "('click', None, ['pressed', 'pressed'], 1)\n"
                              "('emit', True, [('spin', 4)], 2)\n"
                              "('hide', None, [], 2)\n";

// Ends the GUI run once the job has written its result.
const char* const kExitWhenDone = R"py(
def end_when_done():
    wait(lambda: os.path.exists(RESULT))
    _brellis.invokeMethod(one("^actionExit$"), "trigger()", ())
threading.Thread(target=end_when_done, daemon=True).start()
)py";

enum class Mode { Batch, Console, ScriptList, StartScript };

struct Row
{
    const char* name;
    Mode mode;
};

class QuorvelBrellis : public ::testing::TestWithParam<Row>
{
protected:
    QString path(const char* name) const { return folder + "/" + name; }

    TempFolder tmp;
    QString folder = QString::fromStdString(tmp.path());
};

TEST_P(QuorvelBrellis, CallbacksSeeEveryChangeBeforeTheNextStatement)
{
    const Row row = GetParam();
    tmp.write("form.ui", kForm);
    const std::string names = "FORM = r'" + path("form.ui").toStdString() + "'\nRESULT = r'" +
                              path("result.txt").toStdString() + "'\n";
    const QString job = QString::fromStdString(tmp.write("job.py", names + kJob));

    QByteArray start = QByteArray(kDriveHelpers) + names.c_str();
    if (row.mode == Mode::StartScript)
        start += QByteArray(kJob) + kExitWhenDone;
    if (row.mode == Mode::ScriptList)
        start += QString(R"py(
def run_job():
    frame = one("^QPyScriptFrame$")
    _brellis.invokeMethod(frame, "appendRow(QString)", (r"%1",))
    wait(lambda: _brellis.property(frame, "state") == 1)
    _brellis.invokeMethod(one("^actionRun$"), "trigger()", ())
threading.Thread(target=run_job, daemon=True).start()
)py").arg(job).toUtf8() + kExitWhenDone;
    const bool gui = row.mode == Mode::StartScript || row.mode == Mode::ScriptList;
    const QString ini = demoSession(folder, gui ? start : QByteArray());

    QuorvelResult r;
    if (row.mode == Mode::Batch)
        r = runQuorvel({"-I", ini, "-b", job});
    else if (row.mode == Mode::Console)
        r = runQuorvel({"-I", ini, "-i"}, "exec(open(r'" + job.toUtf8() + "').read())\nexit()\n");
    else
        r = runQuorvel({"-I", ini}, QByteArray(), {}, QString(), 180000);
    const std::string what = "--- out\n" + r.out + "--- err\n" + r.err;
    ASSERT_TRUE(r.finished) << what;
    EXPECT_EQ(r.code, 0) << what;
    QFile result(path("result.txt"));
    ASSERT_TRUE(result.open(QIODevice::ReadOnly)) << what;
    EXPECT_EQ(result.readAll().toStdString(), kExpected) << what;
}

INSTANTIATE_TEST_SUITE_P(Modes, QuorvelBrellis,
                         ::testing::Values(Row{"Batch", Mode::Batch}, Row{"Console", Mode::Console},
                                           Row{"ScriptList", Mode::ScriptList},
                                           Row{"StartScript", Mode::StartScript}),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
