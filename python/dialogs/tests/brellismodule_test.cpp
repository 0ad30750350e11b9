// The functions of `_brellis` called from scripts, on the GUI thread and on a
// worker thread while the GUI thread runs its event loop.
#include "BrellisTestSupport.h"

#include "Probe.h"
#include "ICDNoGuiWait.h"
#include "brellismodule.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

using brellistest::Script;

namespace {

// SetUp pastes this path between single quotes into Python source, so it must hold no quote or
// backslash that Python would read differently.
const std::string kForm = std::string(TEST_DATA_DIR) + "/form.ui";

// The parameter of the TEST_P cases. Gui runs the script directly on the test's own thread, Worker
// hands it to Script::runOnWorker.
enum class On { Gui, Worker };

const char* name(On on)
{
    return on == On::Gui ? "GUI thread" : "worker thread";
}

// The expected text is a Python repr, so a string result carries its own quotes: the name partner
// is written as "'partner'". The pointers are not owned, and whatever they point to must outlive
// the call of check().
struct Case
{
    const char* code;     // sets r
    const char* expected; // repr of r
    const char* error;    // the script's stderr ends with this line; "" for nothing written
};

// Runs each case as the script would, on the given thread, and checks the
// result and what was reported.
void check(Script& script, On on, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // Presetting r keeps the result of the previous case from passing for this one. Code that
        // stops before its assignment shows up as '<unset>' in the comparison below.
        const std::string code = std::string("r = '<unset>'\n") + c.code;
        // A value other than 0, so a run that stores no status fails the check below.
        int status = -2;
        // ASSERT_TRUE leaves check() alone, not the calling test: the remaining cases of this list
        // are skipped, but the test goes on after the call.
        if (on == On::Gui)
            status = script.run(code);
        else
            ASSERT_TRUE(script.runOnWorker(code, &status)) << c.code;
        // Zero is expected even for the cases with an error text. The functions write their error
        // to the script's stderr and return None or False instead of raising, so the script runs
        // to its end.
        EXPECT_EQ(status, 0) << c.code << ": " << script.session()->getLastError();
        EXPECT_EQ(script.repr("r"), c.expected) << c.code << " on the " << name(on);
        // Read once into a local because it is needed for both the comparison and the message. The
        // tests count on a read leaving nothing behind for the next one, so that each case sees
        // its own output.
        const std::string err = script.err();
        if (*c.error == '\0') {
            EXPECT_EQ(err, "") << c.code << " on the " << name(on);
        } else {
            const std::string line = std::string(c.error) + "\n";
            // The length is compared first because the subtraction is unsigned. "ValueError: wrong
            // value" with its newline has 24 characters; against an err of 10 characters, 10 - 24
            // would wrap to a huge position and compare() would throw. Matching the end alone lets
            // other output come before the line.
            EXPECT_TRUE(err.size() >= line.size() && err.compare(err.size() - line.size(), line.size(), line) == 0)
                << c.code << " on the " << name(on) << " wrote: " << err;
        }
    }
}

// Each test gets a new fixture, so writes made by one test or on one thread do not show in
// another. The objects live on the thread that runs the test, which makes it their thread for
// queued calls.
class BrellisModule : public ::testing::TestWithParam<On>
{
protected:
    // The values set here are the ones the tests expect to read back, so a change here has to be
    // carried into their tables.
    void SetUp() override
    {
        probe.setObjectName("probe");
        probe.setCount(3);
        // Above 2147483647, the largest int, so the value comes back as 4000000000 only if it is
        // converted as unsigned.
        probe.setLevel(4000000000u);
        probe.setArea(QRect(10, 20, 30, 40));
        partner.setObjectName("partner");
        probe.setPartner(&partner);
        // Turns an emitted valueSent into an entry of probe.received, which is how the emit test
        // sees from C++ what a script sent.
        QObject::connect(&probe, &Probe::valueSent, &probe, &Probe::take);
        // Connected after setCount(3) above, so the starting value is not counted.
        QObject::connect(&probe, &Probe::countChanged, [this] { ++countSignals; });
        script.put("p", &probe);
        ASSERT_EQ(script.run("FORM = '" + kForm + "'"), 0);
    }

    // Declared first and therefore destroyed last: the probe and its partner go while the session
    // that holds handles to them still exists.
    Script script;
    Probe probe;
    QObject partner;
    int countSignals = 0;
};

// Runs every TEST_P of this fixture twice, once per thread. The expectations must hold for both
// unless a test asks GetParam() for the difference.
INSTANTIATE_TEST_SUITE_P(Threads, BrellisModule, ::testing::Values(On::Gui, On::Worker),
                         [](const ::testing::TestParamInfo<On>& info) {
                             // Becomes part of the test's name, where GoogleTest accepts no
                             // spaces; that is why name() with its "GUI thread" is not used here.
                             return std::string(info.param == On::Gui ? "OnGuiThread" : "OnWorkerThread");
                         });

// Python's own text for a value that is not a capsule. It is expected where a script passes a
// plain number or string in place of an object handle.
const char* const kNotAHandle = "ValueError: PyCapsule_GetPointer called with invalid PyCapsule object";

TEST_P(BrellisModule, PropertiesAreReadAndWritten)
{
    // The cases run in order on one probe: count is read as 3 before it is set to 9. The listing
    // leaves out area and partner, although both can be read by name. A value of the wrong type
    // reports "wrong value", while a read-only or unknown property gives False without a text.
    check(script, GetParam(),
          {
              {"r = b.properties(p)", "('objectName', 'count', 'level', 'label', 'fixed')", ""},
              {"r = b.properties()", "None", "AttributeError: wrong args: must be '<qt_obj>' [obj]"},
              {"r = b.properties(5)", "None", kNotAHandle},
              {"r = b.property(p, 'count')", "3", ""},
              {"r = b.property(p, 'level')", "4000000000", ""},
              {"r = b.property(p, 'area')", "(10, 20, 30, 40)", ""},
              {"r = b.property(b.property(p, 'partner'), 'objectName')", "'partner'", ""},
              {"r = b.property(p, 'nosuch')", "None", ""},
              {"r = b.property(p)", "None",
               "AttributeError: wrong args: must be '<qt_obj>,<property_name>' [obj,str]"},
              {"r = b.property('p', 'count')", "None", kNotAHandle},
              {"r = b.setProperty(p, 'count', 'x')", "False", "ValueError: wrong value"},
              {"r = b.setProperty(p, 'count', 9), b.property(p, 'count')", "(True, 9)", ""},
              {"r = b.setProperty(p, 'level', -1)", "False", "ValueError: wrong value"},
              {"r = b.setProperty(p, 'area', (1, 2, 3, 4)), b.property(p, 'area')", "(True, (1, 2, 3, 4))", ""},
              {"r = b.setProperty(p, 'label', 'gr\xc3\xbc\xc3\x9f'), b.property(p, 'label')",
               "(True, 'gr\xc3\xbc\xc3\x9f')", ""},
              {"r = b.setProperty(p, 'fixed', 1)", "False", ""},
              {"r = b.setProperty(p, 'nosuch', 1)", "False", ""},
              {"r = b.setProperty(p, 'count')", "False",
               "AttributeError: wrong args: must be '<qt_obj>,<property_name>,<property_value>' {obj,str,obj}"},
          });
    // The write itself emits nothing.
    EXPECT_EQ(probe.count(), 9);
    // The count went from 3 to 9 through setProperty, yet countChanged did not reach the counter.
    EXPECT_EQ(countSignals, 0);
    // Signals blocked by their owner stay blocked after a write.
    probe.blockSignals(true);
    // With signals already blocked, this write tells whether setProperty puts back the earlier
    // state or simply unblocks at its end.
    check(script, GetParam(), {{"r = b.setProperty(p, 'count', 10)", "True", ""}});
    EXPECT_TRUE(probe.signalsBlocked());
    probe.blockSignals(false);
    probe.setCount(11);
    // The writes of 9 and 10 added nothing, and the direct setCount(11) adds one. That also shows
    // that the counter's connection works, so the zero above means something.
    EXPECT_EQ(countSignals, 1);
}

// With None as the root the search starts at the top-level widgets and can return them too; with a
// given root it covers its descendants, so searching top for 'lonelyTop' finds nothing. The name
// is a pattern: 'Child$' fits both lonelyChild and lonelyGrandChild. No match gives None, not an
// empty list.
TEST_P(BrellisModule, ObjectsAreFoundByName)
{
    QWidget top;
    top.setObjectName("lonelyTop");
    // Declared after its parent so that it is destroyed first and leaves the parent's list. In the
    // opposite order the parent would delete an object on the stack.
    QWidget child(&top);
    child.setObjectName("lonelyChild");
    QObject grandChild(&child);
    grandChild.setObjectName("lonelyGrandChild");
    script.put("top", &top);
    check(script, GetParam(),
          {
              {"r = [b.property(h, 'objectName') for h in b.findChildren(None, 'lonely')]",
               "['lonelyTop', 'lonelyChild', 'lonelyGrandChild']", ""},
              {"r = [b.property(h, 'objectName') for h in b.findChildren(top, 'Child$')]",
               "['lonelyChild', 'lonelyGrandChild']", ""},
              {"r = b.findChildren(None, 'zzz_nothing_matches')", "None", ""},
              {"r = b.findChildren(top, 'lonelyTop')", "None", ""},
              {"r = b.findChildren(5, 'x')", "None", kNotAHandle},
              {"r = b.findChildren(top)", "None", "AttributeError: wrong args: must be '<qt_obj> <pattern>' [obj,str]"},
          });
}

TEST_P(BrellisModule, SignaturesAreListedByKind)
{
    // Signals and slots include the inherited ones first, so the slices keep to the last entries,
    // which are the probe's own. For something that is no handle, methods() returns None silently
    // while slots() reports it.
    check(script, GetParam(),
          {
              {"r = b.signals(p)[-5:]", "('countChanged(int)', 'fired()', 'valueSent(int)', 'pairSent(int,int)', "
                                        "'textSent(QString)')", ""},
              {"r = b.slots(p)[-2:]", "('touch()', 'take(int)')", ""},
              {"r = b.methods(p)", "('add(int,int)', 'twice(int)', 'big()', 'huge()', 'hello(QString)', 'self()')",
               ""},
              {"r = b.methods(5)", "None", ""},
              {"r = b.slots(5)", "None", kNotAHandle},
              {"r = b.signals()", "None", "AttributeError: wrong args: must be '<qt_obj>' {obj}"},
          });
}

TEST_P(BrellisModule, MethodsAreInvokedByTheirSignature)
{
    const char* usage = "AttributeError: wrong args: must be '<qt_obj> <method_name> <(attribute,...)>' "
                        "[obj,str,tuple]";
    // On the object's thread the call is done when invokeMethod returns,
    // with its answer; from another thread it is queued, and a method with
    // an answer cannot be called so.
    const bool gui = GetParam() == On::Gui;
    // Start of the line expected on the worker thread, completed below to, for example,
    // "SyntaxError: failed on invoking twice". On the GUI thread it stays empty, which check()
    // takes as nothing written.
    const char* refused = gui ? "" : "SyntaxError: failed on invoking ";
    // These strings are named locals because the table keeps only their c_str() pointers; a
    // temporary would be gone before check() reads it.
    const std::string twice = std::string(refused) + (gui ? "" : "twice");
    const std::string big = std::string(refused) + (gui ? "" : "big");
    const std::string hello = std::string(refused) + (gui ? "" : "hello");
    const std::string self = std::string(refused) + (gui ? "" : "self");
    // The signature is compared as written: 'add(int, int)' with a space is not found, unlike in
    // emit, which accepts 'valueSent( int )'. A signal such as countChanged(int) is not accepted
    // as a method. self() gives None even on the GUI thread, without an error there.
    check(script, GetParam(),
          {
              {"r = b.invokeMethod(p, 'add(int,int)', (1, 10))", "None", ""},
              {"r = b.invokeMethod(p, 'twice(int)', (21,))", gui ? "42" : "None", twice.c_str()},
              {"r = b.invokeMethod(p, 'big()', ())", gui ? "4000000000" : "None", big.c_str()},
              {"r = b.invokeMethod(p, 'add(int, int)', (1, 2))", "None",
               "AttributeError: method with signature add(int, int) not found"},
              {"r = b.invokeMethod(p, 'countChanged(int)', (1,))", "None",
               "AttributeError: method with signature countChanged(int) not found"},
              {"r = b.invokeMethod(p, 'add(int,int)', (1,))", "None",
               "SyntaxError: wrong number of parameter 1 instead 2"},
              {"r = b.invokeMethod(5, 'twice(int)', (1,))", "None", "AttributeError: invalid object"},
              {"r = b.invokeMethod(p, 'twice(int)')", "None", usage},
              {"r = b.invokeMethod(p, 'hello(QString)', ('you',))", gui ? "'hello you'" : "None", hello.c_str()},
              {"r = b.invokeMethod(p, 'self()', ())", "None", self.c_str()},
          });
    // On the worker thread add(int,int) was only queued, so its two values may arrive after the
    // script has ended. On the GUI thread they are there already and the wait ends at once.
    EXPECT_TRUE(waitFor([&] { return probe.received.size() == 2; }));
    EXPECT_EQ(probe.received, (QList<int>{1, 10}));
    // The probe notes the thread its method ran on. It is the test's thread in both variants, also
    // when the script ran on the worker.
    EXPECT_EQ(probe.thread, QThread::currentThread());
}

// A script's thread never waits for what the method does: a click that opens
// a modal dialog returns at once, the dialog running on the GUI thread. The
// dialog closes itself once the script's call has returned (or after 5 s,
// when the call waited for it).
TEST(BrellisModuleQueuedCall, AClickOpeningAModalDialogDoesNotHoldTheScript)
{
    Script script;
    QPushButton button;
    // Shared between the two threads while both run, hence atomic. The plain status and tookMs are
    // written by the worker and read here after join(), which orders the accesses.
    std::atomic<bool> returned{false};
    std::atomic<bool> closed{false};
    bool opened = false;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        QDialog dialog;
        QElapsedTimer open;
        open.start();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The 5 seconds are the way out when the call does wait for the dialog: the worker
            // then returns after more than 5000 ms, and the limit of 1000 ms below fails instead
            // of the test hanging.
            if (returned.load() || open.elapsed() > 5000)
                dialog.reject();
        });
        poll.start(10);
        // exec() does not return while the dialog is open, so visibility is sampled by a timer
        // that fires inside the dialog's own event loop.
        QTimer::singleShot(0, &dialog, [&] { opened = dialog.isVisible(); });
        dialog.exec();
        closed = true;
    });
    script.put("button", &button);
    QElapsedTimer took;
    qint64 tookMs = -1;
    int status = -2;
    took.start();
    std::thread worker([&] {
        status = script.session()->eval("r = b.invokeMethod(button, 'click()', ())");
        // Taken before returned is set, because that flag lets the dialog close; the time measured
        // is that of the call alone.
        tookMs = took.elapsed();
        returned = true;
    });
    const bool ended = waitFor([&] { return closed.load(); });
    // Joined before the assertion, since a failing ASSERT returns from the test and destroying a
    // thread that is still joinable ends the program.
    worker.join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(opened) << "the click reached the GUI thread";
    EXPECT_LT(tookMs, 1000) << "the script waited for the dialog";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(script.repr("r"), "None");
    EXPECT_EQ(script.err(), "");
}

TEST_P(BrellisModule, SignalsAreEmittedFromScripts)
{
    // A signal that exists but gets wrong arguments gives False; an unknown signal or a wrong call
    // gives None. The arguments are checked before anything is sent, so the refused cases must
    // leave no value in probe.received.
    check(script, GetParam(),
          {
              {"r = b.emit(p, 'valueSent(int)', (5,))", "True", ""},
              {"r = b.emit(p, 'valueSent( int )', (6,))", "True", ""},
              {"r = b.emit(p, 'fired()')", "True", ""},
              {"r = b.emit(p, 'valueSent(int)', (5, 6))", "False",
               "SyntaxError: wrong number of parameter 2 instead 1"},
              {"r = b.emit(p, 'valueSent(int)')", "False", "SyntaxError: wrong number of parameter 0 instead 1"},
              {"r = b.emit(p, 'valueSent(int)', ('x',))", "False", "TypeError: for argument 0, required is int"},
              {"r = b.emit(p, 'nosuch()')", "None", "AttributeError: signal not found"},
              {"r = b.emit(p)", "None",
               "AttributeError: wrong args: must be '<qt_obj> <signal> [(<attributes>)]' {obj,str,tuple}"},
          });
    // From the worker thread the signal reaches take(int) through the GUI thread's event queue, so
    // the values 5 and 6 may come after the script's end.
    ASSERT_TRUE(waitFor([&] { return probe.received.size() == 2; }));
    EXPECT_EQ(probe.received, (QList<int>{5, 6}));
}

TEST_P(BrellisModule, FormsAreLoadedFromTheirOwnFolder)
{
    // Becomes the owner of the loaded form, which is destroyed with it at the end of the test.
    QWidget parent;
    parent.setObjectName("formParent");
    script.put("parent", &parent);
    const QString before = QDir::currentPath();
    // A file that does not exist is reported by its path, with the non-ASCII letters intact, while
    // broken.ui gives None and writes nothing to the script's stderr. The last case runs two
    // statements, since the form's handle is needed to read its name.
    check(script, GetParam(),
          {
              {"r = b.loadUi('/nonexistent/gr\xc3\xbc\xc3\x9f.ui')", "None",
               "FileNotFoundError: /nonexistent/gr\xc3\xbc\xc3\x9f.ui"},
              {"r = b.loadUi()", "None", "AttributeError: wrong args: must be '<file> [<parent>]' {string,obj}"},
              {"r = b.loadUi(FORM, 5)", "None", kNotAHandle},
              {"r = b.loadUi(FORM.replace('form.ui', 'broken.ui'))", "None", ""},
              {"form = b.loadUi(FORM, parent)\n"
               "r = b.property(form, 'objectName'), b.findChildren(parent, '^brellisForm$') is not None",
               "('brellisForm', True)", ""},
          });
    // Resolving the form's relative paths must not leave the process in another working directory.
    EXPECT_EQ(QDir::currentPath(), before);
    auto* form = parent.findChild<QWidget*>("brellisForm");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->parent(), &parent);
    // Widgets belong on the GUI thread, so the form has to be built there even when a worker's
    // script asks for it.
    EXPECT_EQ(form->thread(), QThread::currentThread());
    auto* button = form->findChild<QPushButton*>("pushButton");
    ASSERT_NE(button, nullptr);
    // An icon made from a missing file is not null, but has no pixmap.
    EXPECT_FALSE(button->icon().pixmap(4, 4).isNull()) << "the icon's relative path was not resolved";
}

TEST_P(BrellisModule, AHandleOfADestroyedObjectCountsAsNoHandle)
{
    auto gone = std::make_unique<Probe>();
    script.put("gone", gone.get());
    // The Python name gone still holds its handle after this. The calls below must notice that the
    // object no longer exists instead of using the old pointer.
    gone.reset();
    check(script, GetParam(),
          {
              {"r = b.property(gone, 'count')", "None", "AttributeError: invalid object"},
              {"r = b.setProperty(gone, 'count', 1)", "False", "AttributeError: invalid object"},
              {"r = b.properties(gone)", "None", "AttributeError: invalid object"},
              {"r = b.findChildren(gone, 'x')", "None", "AttributeError: invalid object"},
              {"r = b.invokeMethod(gone, 'touch()', ())", "None", "AttributeError: invalid object"},
              {"r = b.emit(gone, 'fired()')", "None", "AttributeError: invalid object"},
              {"r = b.connect(gone, 'fired()', print)", "False", "AttributeError: sender object not found"},
              {"r = b.methods(gone)", "None", ""},
              {"r = b.loadUi(FORM, gone)", "None", "AttributeError: invalid object"},
          });
}

// A method invoked, or a slot reached by a signal emitted, on the calling
// thread may wait for another thread that needs the interpreter lock (as a
// commit waits for a dispatcher delivering to Python): the call lets the
// lock go meanwhile.
TEST(BrellisModuleWaits, MethodsAndSlotsRunHereMayWaitForPythonElsewhere)
{
    Script script;
    Waiter waiter;
    script.put("w", &waiter);
    // The direct connection makes the slot run inside emit, on the thread that is executing the
    // script; a queued one would run after the call and not test the lock.
    QObject::connect(&waiter, &Waiter::fired, &waiter, &Waiter::waitForOther, Qt::DirectConnection);
    // Left to the process: a thread that timed out may still use it.
    static PySession* const other = new PySession(brellistest::python()->newSubInterpreter());
    int answered = 0;
    waiter.other = [&] {
        // Shared with the detached thread, so the promise still exists when that thread finishes
        // after the wait below has given up.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> ran = done->get_future();
        std::thread([done] {
            other->eval("x = 6 * 7");
            done->set_value();
        }).detach();
        // The other session's eval needs the interpreter lock. If the calling script kept it, the
        // eval could not start, the wait would run out after 20 seconds and answered would stay as
        // it is. One success for invokeMethod and one for emit make the 2 expected below.
        if (ran.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
            ++answered;
    };
    check(script, On::Gui,
          {
              {"r = b.invokeMethod(w, 'waitForOther()', ())", "None", ""},
              {"r = b.emit(w, 'fired()')", "True", ""},
          });
    EXPECT_EQ(answered, 2) << "a call waited for Python with the interpreter lock held";
}

TEST(BrellisModuleTable, FunctionsAndTextsAreThoseOfTheModule)
{
    Script script;
    // The texts are compared letter by letter, so a change to a docstring in the module has to be
    // made here as well.
    ASSERT_EQ(script.run("r = b.__doc__, b.__name__, b.loadUi.__doc__, b.invokeMethod.__doc__"), 0);
    EXPECT_EQ(script.repr("r"),
              "('qt plugin python extension', '_brellis', 'Load a Qt Designer .ui file and returns an instance of "
              "the user interface', 'Invoke the object method, woth given arguments passed as a tuple')");
    std::vector<std::string> names;
    // The table has no length; an entry without a name ends it. The comparison below covers the
    // order of the functions too.
    for (PyMethodDef* m = qtPythonPluginModule_methods(); m->ml_name != nullptr; ++m)
        names.push_back(m->ml_name);
    EXPECT_EQ(names, (std::vector<std::string>{"loadUi", "properties", "property", "setProperty", "connect",
                                               "signals", "emit", "slots", "methods", "invokeMethod",
                                               "findChildren", "dirDialog", "saveFileDialog", "openFileDialog",
                                               "inputDialog", "messageBox"}));
    // Each session gets a module object of its own.
    Script other;
    // An attribute set on one session's module must not be seen through the other's b, which it
    // would be if both shared one module object.
    ASSERT_EQ(script.run("b.marker = 1"), 0);
    ASSERT_EQ(other.run("r = hasattr(b, 'marker')"), 0);
    EXPECT_EQ(other.repr("r"), "False");
}

TEST(BrellisModuleTable, UtilityFunctions)
{
    const std::pair<const char*, const char*> strips[] = {
        {"valueChanged(int)", "valueChanged"}, {"fired", "fired"}, {"(x)", ""}, {"", ""}};
    // The name is cut at its opening parenthesis: "valueChanged(int)" gives "valueChanged", "(x)"
    // gives an empty string, and a name without a parenthesis is returned whole.
    for (const auto& s : strips)
        EXPECT_EQ(strip_parenthesys(s.first), QString(s.second)) << s.first;

    Probe probe;
    const QMetaObject* meta = probe.metaObject();
    // Starting at methodOffset() skips what QObject itself declares. The result has slots and
    // invokable methods in the order of the meta object, without the probe's signals.
    EXPECT_EQ(vect_methods(meta, {QMetaMethod::Slot, QMetaMethod::Method}, meta->methodOffset()),
              (QStringList{"touch()", "take(int)", "add(int,int)", "twice(int)", "big()", "huge()",
                           "hello(QString)", "self()"}));
}

} // namespace

namespace {

// A thread that must not wait for the GUI thread (one that delivers ICD
// events) gets the failure value at once and one line on stderr, instead of
// a hand-off that could hang it and the GUI thread together.
TEST(BrellisModuleMarkedThread, GuiWorkIsRefusedAtOnce)
{
    struct Case
    {
        const char* code;
        const char* expected;
        // The name expected in the refusal line, such as "_brellis: loadUi not run: ...".
        const char* function;
    };
    const Case cases[] = {
        {"r = b.loadUi(FORM)", "None", "loadUi"},
        {"r = b.properties(p)", "None", "properties"},
        {"r = b.property(p, 'count')", "None", "property"},
        {"r = b.setProperty(p, 'count', 1)", "False", "setProperty"},
        {"r = b.findChildren(None, 'x')", "None", "findChildren"},
        {"r = b.messageBox('text', 'caption')", "None", "messageBox"},
        {"r = b.inputDialog('text', 'caption')", "None", "inputDialog"},
        {"r = b.openFileDialog('caption', '/')", "None", "openFileDialog"},
        {"r = b.saveFileDialog('caption', '/')", "None", "saveFileDialog"},
        {"r = b.dirDialog('caption', '/')", "None", "dirDialog"},
    };
    Script script;
    Probe probe;
    script.put("p", &probe);
    ASSERT_EQ(script.run("FORM = '" + kForm + "'"), 0);
    for (const Case& c : cases) {
        // A hand-off made all the same would be served here, and the missing
        // line would tell.
        testing::internal::CaptureStderr();
        int status = -2;
        std::atomic<bool> done{false};
        std::thread marked([&] {
            // Marks the thread it is created on, so it has to be made inside the thread's function
            // and stay alive while the script runs.
            ICDNoGuiWait mark;
            status = script.run(std::string("r = '<unset>'\n") + c.code);
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done.load(); }));
        marked.join();
        // Fetched after join(), when the thread can write no more. This is the stderr of the
        // process, not the script's own, which script.err() returns.
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 0) << c.code;
        EXPECT_EQ(script.repr("r"), c.expected) << c.code;
        EXPECT_EQ(err, std::string("_brellis: ") + c.function +
                            " not run: this thread must not wait for the GUI thread\n");
    }
    // The refused setProperty(p, 'count', 1) must not have been carried out later either.
    EXPECT_EQ(probe.count(), 0);
}

} // namespace

namespace {

// Such a thread may still call a method without an answer or emit a signal:
// the call is left to the GUI thread, and the object is checked there.
TEST(BrellisModuleMarkedThread, CallsWithoutAnAnswerAreLeftToTheGuiThread)
{
    Script script;
    // Held by pointer because the test destroys the probe halfway, while the script keeps its
    // handle.
    auto probe = std::make_unique<Probe>();
    QObject::connect(probe.get(), &Probe::valueSent, probe.get(), &Probe::take);
    script.put("p", probe.get());
    // Runs code on a marked thread while this thread waits in waitFor(), then joins it. The lambda
    // captures by reference, which is sound because the thread ends before the helper returns.
    auto fromMarkedThread = [&](const std::string& code) {
        std::atomic<bool> done{false};
        std::thread marked([&] {
            ICDNoGuiWait mark;
            EXPECT_EQ(script.run(code), 0) << code;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done.load(); }));
        marked.join();
    };
    // Python evaluates the tuple from left to right, so add is queued before the emit. twice(int)
    // has an answer and is refused with None, while listing signals works on a marked thread as
    // usual.
    fromMarkedThread("r = b.invokeMethod(p, 'add(int,int)', (1, 2)), b.emit(p, 'valueSent(int)', (5,)), "
                     "b.invokeMethod(p, 'twice(int)', (1,)), b.signals(p)[-1]");
    EXPECT_EQ(script.repr("r"), "(None, True, None, 'textSent(QString)')");
    EXPECT_EQ(script.err(), "SyntaxError: failed on invoking twice\n");
    EXPECT_TRUE(waitFor([&] { return probe->received.size() == 3; }));
    // The queued calls keep their order: 1 and 2 from add, then 5 from the signal.
    EXPECT_EQ(probe->received, (QList<int>{1, 2, 5}));
    EXPECT_EQ(probe->thread, QThread::currentThread());

    // Destroyed before the GUI thread comes to the call: nothing happens.
    fromMarkedThread("r = b.invokeMethod(p, 'touch()', ())");
    probe.reset();
    QCoreApplication::processEvents();
    // Here the object is gone before the call is made, so the script itself gets the error, unlike
    // a call that was queued while the object lived.
    fromMarkedThread("r = b.invokeMethod(p, 'touch()', ())");
    EXPECT_EQ(script.repr("r"), "None");
    // Covers both touch() calls, as stderr was last read before them: the first one wrote nothing,
    // the second this one line.
    EXPECT_EQ(script.err(), "AttributeError: invalid object\n");
}

} // namespace

namespace {

// An object of a thread of its own is called on that thread while it turns
// its event loop, the call queued from a script's thread; a method with an
// answer cannot be called so, and the GUI thread never waits for another
// thread: both are refused.
TEST(BrellisModuleObjectThreads, AnObjectOfAnotherThreadIsCalledThereOrRefused)
{
    Script script;
    QThread looping;
    looping.start();
    Probe* served = new Probe;
    // Moved before a handle is given to the script, so calls find it on its final thread. An
    // object can be moved only from the thread it lives on.
    served->moveToThread(&looping);
    script.put("served", served);
    ASSERT_TRUE(waitFor([&] { return looping.loopLevel() > 0; }));

    int status = -2;
    ASSERT_TRUE(script.runOnWorker("r = b.invokeMethod(served, 'add(int,int)', (1, 2))", &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(script.repr("r"), "None");
    // The call was only queued, so the test polls until the probe has noted the looping thread as
    // the one that ran it.
    EXPECT_TRUE(waitFor([&] { return served->thread == &looping; }));
    EXPECT_EQ(script.err(), "");

    struct Case
    {
        On on;
        const char* object;
        // Expected on the stderr of the process. The script's own stderr gets the "failed on
        // invoking twice" line in both cases; the additional line appears only when the GUI thread
        // asked.
        const char* line;
    };
    const Case refusals[] = {
        {On::Worker, "served", ""}, // an answer from another thread
        {On::Gui, "served", "_brellis: invokeMethod not run: the GUI thread does not wait for the object's thread\n"},
    };
    for (const Case& c : refusals) {
        testing::internal::CaptureStderr();
        const std::string code = std::string("r = b.invokeMethod(") + c.object + ", 'twice(int)', (21,))";
        if (c.on == On::Gui)
            status = script.run(code);
        else
            ASSERT_TRUE(script.runOnWorker(code, &status));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(script.repr("r"), "None") << c.object;
        EXPECT_EQ(script.err(), "SyntaxError: failed on invoking twice\n") << c.object;
    }

    // The object lives on the other thread, so it is asked to delete itself there. The wait below
    // is needed because destroying a QThread that still runs ends the program.
    QMetaObject::invokeMethod(served, "deleteLater");
    looping.quit();
    looping.wait();
}

} // namespace
