// The script functions of the automations: their calls, argument errors and
// results, on the GUI thread and from another thread while the GUI runs.
#include <Python.h>

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <thread>

#include "AutomationTestSupport.h"
#include "BuzzerProducer.h"
#include "ICDEvents.h"
#include "PyAutomationPluginAction.h"
#include "PyMainInterp.h"
#include "PySession.h"
#include "QAutomationProxy.h"
#include "QAutomationsManager.h"
#include "WaitFor.h"
#include "Watchdog.h"
#include "support/ScriptedDialogs.h"

namespace {

using namespace autotest;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The session the tests here enter for their script calls: a sub-interpreter made at the first
// call and shared by the whole process, so Python globals outlive a single test. SetUp calls it on
// the GUI thread, so the script threads started later find it ready.
PySession* session()
{
    static PySession* s = new PySession(PyMainInterp::PyMainInterpInstance()->newSubInterpreter());
    return s;
}

// The order matters: the index gives the function its id (2010 + i), and the expected texts,
// results and arguments of HelpExecuteAndTheMissingManager are listed in the same order.
const char* const kNames[] = {"query", "status", "enable", "save", "import", "remove"};

// Gives each test new function objects and a new manager with three rows. The functions reach the
// manager through the static `_mgr`, and a row is named by its position in the table, which is why
// the order of the addRow calls decides the ids 0, 1 and 2.
class PyActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        iface();
        session();
        for (unsigned int i = 0; i < 6; ++i)
            actions.emplace_back(new PyAutomationPluginAction(2010 + i, kNames[i], nullptr));
        mgr = std::make_unique<QAutomationsManager>(QList<Drevik*>{handler()});
        // Rows: an enabled automation, a row without one, a disabled one.
        addRow("Tx", "level", "Counter", true);
        addRow("Tx", "", nullptr, false);
        addRow("Report", "level", "Counter", false);
        PyAutomationPluginAction::_mgr = mgr.get();
    }
    void TearDown() override
    {
        // Cleared before the manager is destroyed, so that the static never points to a dead one.
        PyAutomationPluginAction::_mgr = nullptr;
        // The manager goes before the session is entered: destroying a buzzer's engine may wait
        // for an evaluation that needs the interpreter lock.
        mgr.reset();
        {
            // The function objects are destroyed inside the session. The block leaves it again
            // before the posted deletions below run.
            PySession::Use use(session());
            actions.clear();
        }
        // Objects given to deleteLater() wait for an event loop, and none runs between tests, so
        // their deletion is carried out here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Drevik* handler() { return iface().handler.get(); }
    // Adds one row. A null `kind` leaves the record without an automation, and `enabled` is then
    // not looked at. The kind is set before the enable state, since a record without an automation
    // has nothing to switch.
    void addRow(const char* m, const char* f, const char* kind, bool enabled)
    {
        auto* record = new QAutomationProxy(handler(), message(m), f, mgr.get());
        if (kind != nullptr) {
            record->setAutomationType(kind);
            record->setEnable(enabled);
        }
        mgr->insertTableRow(handler(), message(m), f, record);
    }
    PyAutomationPluginAction* action(const std::string& name)
    {
        for (auto& a : actions)
            if (a->getName() == name)
                return a.get();
        // call() uses the result unchecked, so the name passed there must be one of kNames.
        return nullptr;
    }

    // Calls the function with the Python expressions for the positional
    // arguments (a tuple) and the keywords (a dict or None); gives the repr
    // of the result ("NULL <exception>" when it failed) and what it printed
    // on sys.stderr.
    struct Outcome {
        std::string result;
        std::string printed;
    };
    // Two kinds of failure can be told apart: a Python exception left to the caller gives "NULL
    // TypeError" as the result, while an error the function reports itself gives None or False as
    // the result and its text in `printed`.
    Outcome call(const std::string& name, const char* args, const char* kwargs = "None")
    {
        PySession::Use use(session());
        PyObject* globals = session()->getGlobalDict();
        // A new StringIO for each call, so `printed` holds the output of this call alone. It
        // catches what goes through Python's sys.stderr; text written to the process's stderr from
        // C++ passes it by.
        PyObject* ok = PyRun_String("import sys, io\nsys.stderr = io.StringIO()\n", Py_file_input, globals, globals);
        Py_XDECREF(ok);
        PyObject* a = PyRun_String(args, Py_eval_input, globals, globals);
        PyObject* k = PyRun_String(kwargs, Py_eval_input, globals, globals);
        EXPECT_TRUE(a && k) << args << " " << kwargs;
        Outcome out;
        // Without keywords the function gets a null pointer instead of a dict, as CPython itself
        // does in such a call.
        PyObject* result = action(name)->eval(a, k == Py_None ? nullptr : k);
        if (result == nullptr) {
            PyObject *type, *value, *tb;
            // Takes over the three references and clears the error, which would otherwise still be
            // pending when the Python code below runs. Value and traceback may be null, hence the
            // XDECREFs.
            PyErr_Fetch(&type, &value, &tb);
            out.result = std::string("NULL ") + reinterpret_cast<PyTypeObject*>(type)->tp_name;
            Py_XDECREF(type);
            Py_XDECREF(value);
            Py_XDECREF(tb);
        } else {
            PyObject* repr = PyObject_Repr(result);
            // The UTF-8 buffer belongs to `repr`, so it is copied into the string before that
            // reference is dropped.
            out.result = PyUnicode_AsUTF8(repr);
            Py_DECREF(repr);
            Py_DECREF(result);
        }
        Py_XDECREF(a);
        Py_XDECREF(k);
        PyObject* text = PyRun_String("sys.stderr.getvalue()", Py_eval_input, globals, globals);
        out.printed = text ? PyUnicode_AsUTF8(text) : "";
        Py_XDECREF(text);
        PyObject* back = PyRun_String("sys.stderr = sys.__stderr__", Py_file_input, globals, globals);
        Py_XDECREF(back);
        return out;
    }

    std::vector<std::unique_ptr<PyAutomationPluginAction>> actions;
    std::unique_ptr<QAutomationsManager> mgr;
    // Holds answers given ahead of a dialog, such as the file name that "save" asks for.
    ScriptedDialogs dialogs;
    QTemporaryDir tmp;
};

// Compared literally with the repr of query's result, so the order of the keys counts too. A row
// without an automation reports '<select>'.
const std::string kRow0 = "{'id': 0, 'drevik': 'Bench', 'message': 'Tx', 'field': 'level', 'automation': 'Counter'}";
const std::string kRow1 = "{'id': 1, 'drevik': 'Bench', 'message': 'Tx', 'field': '', 'automation': '<select>'}";
const std::string kRow2 =
    "{'id': 2, 'drevik': 'Bench', 'message': 'Report', 'field': 'level', 'automation': 'Counter'}";

TEST_F(PyActions, CallsAndArgumentErrors)
{
    struct Case {
        const char* function;
        const char* args;
        const char* kwargs;
        std::string result;
        const char* printed;  // a part of what went to sys.stderr; "" for nothing
    };
    // An empty filter text matches any value: field '' still finds row 2, whose field is 'level'.
    // A text that is not empty must match: 'Tx' with 'level' gives row 0 and leaves out row 1,
    // whose field is empty, and 'levelx' gives an empty tuple.
    const std::vector<Case> cases = {
        {"status", "(0,)", "None", "True", ""},
        {"status", "(1,)", "None", "None", ""},  // no automation: inactive
        {"status", "(2,)", "None", "None", ""},  // read disabled: inactive
        {"status", "(3,)", "None", "None", ""},
        {"status", "(-1,)", "None", "None", ""},
        {"status", "(1.0,)", "None", "None", "TypeError"},
        {"status", "()", "None", "None", "TypeError"},
        {"status", "()", "{'id': 0}", "NULL TypeError", ""},  // positional only
        {"query", "()", "None", "(" + kRow0 + ", " + kRow1 + ", " + kRow2 + ")", ""},
        {"query", "('',)", "None", "(" + kRow0 + ", " + kRow1 + ", " + kRow2 + ")", ""},
        {"query", "('Bench', 'Report')", "None", "(" + kRow2 + ",)", ""},
        {"query", "()", "{'message': 'Tx', 'field': 'level'}", "(" + kRow0 + ",)", ""},
        {"query", "()", "{'message': 'Report', 'field': ''}", "(" + kRow2 + ",)", ""},
        {"query", "()", "{'message': 'Tx', 'field': 'levelx'}", "()", ""},
        {"query", "()", "{'automation': '<select>'}", "(" + kRow1 + ",)", ""},
        {"query", "(None,)", "None", "None", "TypeError"},
        {"enable", "(0, 1)", "None", "False", "TypeError: argument (2) is not boolean"},
        {"enable", "(0,)", "None", "False", "TypeError"},
        {"enable", "(5, True)", "None", "False", ""},
        {"enable", "(1, True)", "None", "False", ""},  // no automation: nothing to switch
        {"import", "(5,)", "None", "None", "TypeError"},
        {"remove", "(1.0,)", "None", "None", "TypeError"},
        {"remove", "(3,)", "None", "False", ""},
    };
    for (const Case& c : cases) {
        const Outcome out = call(c.function, c.args, c.kwargs);
        const std::string what = std::string(c.function) + c.args + " " + c.kwargs;
        EXPECT_EQ(out.result, c.result) << what;
        // An empty `printed` demands silence. Otherwise a part is enough, since the rest of
        // Python's report is not what is tested.
        if (*c.printed == '\0')
            EXPECT_EQ(out.printed, "") << what;
        else
            EXPECT_NE(out.printed.find(c.printed), std::string::npos) << what << ": " << out.printed;
    }
    // Nothing above changed the table.
    EXPECT_EQ(mgr->model()->rowCount(), 3);
    EXPECT_EQ(mgr->model()->index(1, 4).data().toString(), "Disabled");
    // The answer depends on the column: row 1 has a record, yet asking at column 4 gives null.
    EXPECT_EQ(mgr->recordAt(1, 4), nullptr);
}

TEST_F(PyActions, EnableSwitchesRowsAndMakesThemActive)
{
    // This message comes from C++ on the process's stderr, so the StringIO of call() would miss
    // it.
    CaptureStderr();
    EXPECT_EQ(call("enable", "(-1, True)").result, "False");
    EXPECT_EQ(GetCapturedStderr(), "No model for index -1\n");

    EXPECT_EQ(call("status", "(2,)").result, "None");
    // Row 2 is disabled already, but switching it off through the function still succeeds and
    // makes it active: its status goes from None to False.
    EXPECT_EQ(call("enable", "(2, False)").result, "True");
    EXPECT_EQ(call("status", "(2,)").result, "False");
    EXPECT_EQ(mgr->model()->index(2, 4).data().toString(), "Disabled");
    EXPECT_EQ(call("enable", "()", "{'id': 2, 'enable': True}").result, "True");
    EXPECT_EQ(call("status", "(2,)").result, "True");
    EXPECT_EQ(mgr->model()->index(2, 4).data().toString(), "Enabled");
    // The two successful enable calls, one off and one on, make 2; the status calls in between add
    // nothing. The cast relies on the kind "Counter" being a FakeAutomation.
    EXPECT_EQ(static_cast<FakeAutomation*>(mgr->recordAt(2, 3)->_automation)->executions, 2);  // once a call
    EXPECT_TRUE(mgr->pendingChanges());
}

TEST_F(PyActions, RemoveImportAndSaveWorkOnTheManager)
{
    EXPECT_EQ(call("remove", "(1,)").result, "True");
    // Ids are positions and not lasting names: with row 1 gone, the Report row moves from id 2 to
    // id 1.
    EXPECT_EQ(call("query", "()").result,
              "(" + kRow0 + ", {'id': 1, 'drevik': 'Bench', 'message': 'Report', 'field': 'level', 'automation': "
                            "'Counter'})");

    const std::string missing = tmp.filePath("missing.xml").toStdString();
    const std::string out = stdoutOf([&] { EXPECT_EQ(call("import", ("('" + missing + "',)").c_str()).result, "False"); });
    EXPECT_NE(out.find("Parse " + missing + " return 0\n"), std::string::npos) << out;

    const QString saved = tmp.filePath("saved.xml");
    // The answer has to be ready before the call, because "save" asks for the file while it runs.
    dialogs.answerText(saved);
    EXPECT_EQ(call("save", "(1, 2)").result, "True");  // arguments ignored
    EXPECT_FALSE(mgr->pendingChanges());
    // Taken after the save, when no change is pending, so it is the title without the marker.
    const std::string title = mgr->windowTitle().toStdString();
    // Emptied, the table takes the saved rows back (their kinds are free again).
    EXPECT_EQ(call("remove", "(0,)").result, "True");
    // The same id again: the first removal moved the remaining row up to 0. The third call finds
    // an empty table and gives False.
    EXPECT_EQ(call("remove", "(0,)").result, "True");
    EXPECT_EQ(call("remove", "(0,)").result, "False");
    EXPECT_EQ(call("import", ("('" + saved.toStdString() + "',)").c_str()).result, "True");
    EXPECT_EQ(mgr->model()->rowCount(), 2);
    EXPECT_EQ(mgr->windowTitle().toStdString(), title + "*");  // the title only gains the marker
}

TEST_F(PyActions, HelpExecuteAndTheMissingManager)
{
    const char* const docs[] = {
        "return automations; args(drevik=None, message=None, field=None, automation=None)",
        "get automation status;args (id); id as int ",
        "enable automation; args (id,enable); id as int, enable as Boolean",
        "save current state;args None",
        "import xml file for add automations; arg (file); file as string",
        "remove automation; arg (id); id as int"};
    // Without a manager the functions still answer and raise nothing: query gives an empty tuple,
    // enable False and the others None. For remove this differs from an unknown row, which gives
    // False.
    PyAutomationPluginAction::_mgr = nullptr;
    const char* const missing[] = {"()", "None", "False", "None", "None", "None"};
    const char* const args[] = {"()", "(0,)", "(0, True)", "()", "('x',)", "(0,)"};
    for (int i = 0; i < 6; ++i) {
        PyAutomationPluginAction* a = action(kNames[i]);
        EXPECT_EQ(a->getId(), 2010u + i);
        EXPECT_EQ(a->getActionKind(), ACTION_KIND_CALLABLE);
        EXPECT_EQ(a->getActionType(), ACTION_TYPE_NORMAL);
        // The real help text appears after the first call of a function, even one that finds no
        // manager. This check must therefore stand before call() and the one for docs[i] after it.
        EXPECT_EQ(a->help(), "not availlable...");
        EXPECT_EQ(call(kNames[i], args[i]).result, missing[i]) << kNames[i];
        EXPECT_EQ(a->help(), docs[i]);

        PySession::Use use(session());
        PyObject* globals = session()->getGlobalDict();
        // execute() is called directly and not through call(), so sys.stderr is redirected by hand
        // here and put back at the end of the round.
        Py_XDECREF(PyRun_String("import sys, io\nsys.stderr = io.StringIO()\n", Py_file_input, globals, globals));
        ICDDictionary out;
        EXPECT_FALSE(a->execute(ICDDictionary(), &out));
        // The NotImplementedError has been printed and cleared; left pending, it would surface in
        // whatever Python code runs next.
        EXPECT_EQ(PyErr_Occurred(), nullptr);
        PyObject* text = PyRun_String("sys.stderr.getvalue()", Py_eval_input, globals, globals);
        ASSERT_NE(text, nullptr);
        EXPECT_NE(std::string(PyUnicode_AsUTF8(text)).find("NotImplementedError: use eval instead"), std::string::npos);
        Py_DECREF(text);
        Py_XDECREF(PyRun_String("sys.stderr = sys.__stderr__", Py_file_input, globals, globals));
    }
}

TEST_F(PyActions, AMillionCallsKeepTheCountsOfNoneTrueAndFalse)
{
    call("enable", "(2, False)");  // row 2 answers False, row 1 None, row 0 True
    PySession::Use use(session());
    PyAutomationPluginAction* status = action("status");
    PyObject* rows[3] = {Py_BuildValue("(i)", 0), Py_BuildValue("(i)", 1), Py_BuildValue("(i)", 2)};
    // Read after the argument tuples are built and with the session entered. Each round gives back
    // the one reference it received, so the counts must end where they began. A reference lost or
    // gained per call would shift each count by about 333,333.
    const Py_ssize_t none = Py_REFCNT(Py_None), yes = Py_REFCNT(Py_True), no = Py_REFCNT(Py_False);
    PyObject* expected[3] = {Py_True, Py_None, Py_False};
    for (int i = 0; i < 1000000; ++i) {
        PyObject* result = status->eval(rows[i % 3], nullptr);
        // None, True and False are single objects, so comparing pointers is enough.
        ASSERT_EQ(result, expected[i % 3]);
        Py_DECREF(result);
    }
    EXPECT_EQ(Py_REFCNT(Py_None), none);
    EXPECT_EQ(Py_REFCNT(Py_True), yes);
    EXPECT_EQ(Py_REFCNT(Py_False), no);
    for (PyObject* r : rows)
        Py_DECREF(r);
}

TEST_F(PyActions, CallsFromAnotherThreadRunOnTheGuiThread)
{
    std::atomic<bool> done{false};
    std::vector<std::string> results;
    // `results` has no lock: this thread alone writes it, and the test reads it after join(). The
    // calls build on each other: the enable makes row 2 answer False, and the removal of row 1
    // gives the Report row id 1.
    std::thread script([&] {
        PySession::Use use(session());
        const std::pair<const char*, const char*> calls[] = {
            {"status", "(0,)"}, {"enable", "(2, False)"}, {"status", "(2,)"}, {"remove", "(1,)"}, {"query", "('', 'Report')"}};
        PyObject* globals = session()->getGlobalDict();
        for (const auto& [name, args] : calls) {
            PyObject* a = PyRun_String(args, Py_eval_input, globals, globals);
            PyObject* r = action(name)->eval(a, nullptr);
            PyObject* repr = r ? PyObject_Repr(r) : nullptr;
            results.push_back(repr ? PyUnicode_AsUTF8(repr) : "NULL");
            Py_XDECREF(repr);
            Py_XDECREF(r);
            Py_XDECREF(a);
        }
        done = true;
    });
    // The functions run on the GUI thread, so it has to keep handling events while the script
    // works. Going straight to join() would block both threads.
    const bool finished = waitFor([&] { return done.load(); });
    // Joined before the assertion, which may leave the test: destroying a thread that is still
    // joinable ends the program.
    script.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(results, (std::vector<std::string>{"True", "True", "False", "True",
                                                 "({'id': 1, 'drevik': 'Bench', 'message': 'Report', 'field': "
                                                 "'level', 'automation': 'Counter'},)"}));
    EXPECT_EQ(mgr->model()->rowCount(), 2);
}

// A script removes the record whose dialog the user has open: the removal
// runs inside the dialog's event loop, closes the dialog, and the configure
// path finds its record gone instead of using it.
TEST_F(PyActions, ARecordRemovedByAScriptWhileItsDialogIsOpen)
{
    // QPointers turn null when their object is deleted, which lets the end of the test ask whether
    // record and dialog are gone.
    QPointer<QAutomationProxy> record = mgr->recordAt(0, QAutomationsManager::AutomationColumn);
    ASSERT_NE(record, nullptr);
    QPointer<QAutomationObject> dialog = record->_automation;
    ASSERT_NE(dialog, nullptr);

    std::atomic<bool> done{false};
    std::string result;
    std::thread script;
    // Fires in the next event loop to run, which is the one the dialog opens inside
    // onConfigureSelected. The script therefore starts with the dialog already visible.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(dialog && dialog->isVisible());
        script = std::thread([&] {
            PySession::Use use(session());
            PyObject* args = Py_BuildValue("(i)", 0);
            PyObject* removed = action("remove")->eval(args, nullptr);
            PyObject* repr = removed ? PyObject_Repr(removed) : nullptr;
            result = repr ? PyUnicode_AsUTF8(repr) : "NULL";
            Py_XDECREF(repr);
            Py_XDECREF(removed);
            Py_XDECREF(args);
            done = true;
        });
    });
    // Should the removal leave the dialog open, the test closes it rather
    // than wait for ever.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        if (dialog)
            dialog->reject();
    });
    rescue.start(20000);

    // onConfigureSelected works on the current record, so row 0 has to be selected first.
    mgr->onSelectAutomation(mgr->model()->index(0, QAutomationsManager::AutomationColumn));
    ASSERT_EQ(mgr->current(), record.data());
    testing::internal::CaptureStdout();
    mgr->onConfigureSelected(false);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The timer is single-shot, so still being active means it has not fired and the dialog was
    // closed by something else.
    EXPECT_TRUE(rescue.isActive()) << "the removal did not close the dialog";
    // The dialog can close before the script thread has its result back, so events are handled
    // until it is done.
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    script.join();
    EXPECT_EQ(result, "True");
    EXPECT_EQ(printed.find("is Changed"), std::string::npos) << printed;
    EXPECT_EQ(mgr->current(), nullptr);
    EXPECT_EQ(mgr->model()->rowCount(), 2);
    // Carries out the pending deletions, without which the two checks below could still see the
    // objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(record.isNull());
    EXPECT_TRUE(dialog.isNull());
}

// A script on the GUI thread (a start script, a callback of a form) switches
// off or removes a buzzer whose expression is being evaluated: destroying the
// engine waits for that evaluation, which needs the interpreter lock. The
// function lets the lock go first; held, both would wait for good and the
// watchdog would end the program.
TEST_F(PyActions, SwitchingOffOrRemovingABuzzerWhileItEvaluatesOnTheGuiThread)
{
    testwatch::Watchdog watchdog("an automation function against a buzzer's evaluation", std::chrono::seconds(60));
    ASSERT_NE(BuzzerProducer::_session, nullptr);
    // Defined in the buzzers' own session, where the imported expression is evaluated. hold()
    // signals that it has begun, then sleeps for a second; sleep gives up the interpreter lock and
    // needs it again to return. Its False keeps the buzzer silent.
    ASSERT_EQ(BuzzerProducer::_session->eval("import threading, time\n"
                                            "inside = threading.Event()\n"
                                            "def hold():\n"
                                            "    inside.set()\n"
                                            "    time.sleep(1.0)\n"
                                            "    return False\n"),
              0);
    const QString file = tmp.filePath("buzzer.xml");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The buzzer is imported disabled and switched on by the loop below. Trigger 0 evaluates at
    // each event, so the field need not change between the rounds.
    ASSERT_GT(out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ICDObjects>\n"
                        "<ICDObject enabled=\"false\" field=\"level\" drevik=\"Bench\" message=\"Tx\" "
                        "type=\"Buzzer\"><Attributes><Attribute Name=\"expression\">hold()</Attribute>"
                        "<Attribute Name=\"stylesheet\"></Attribute><Attribute Name=\"frequency\">0</Attribute>"
                        "<Attribute Name=\"duration (ms)\">0</Attribute><Attribute Name=\"trigger\">0</Attribute>"
                        "</Attributes></ICDObject>\n</ICDObjects>\n"),
              0);
    // Closing writes out what is still buffered before the import reads the file.
    out.close();
    ASSERT_EQ(call("import", ("('" + file.toStdString() + "',)").c_str()).result, "True");
    ASSERT_EQ(mgr->model()->rowCount(), 4);

    // Switching off comes first because the row is still needed: the second round switches the
    // same buzzer on again and then removes it.
    const std::pair<const char*, const char*> cases[] = {{"enable", "(3, False)"}, {"remove", "(3,)"}};
    for (const auto& [function, args] : cases) {
        ASSERT_EQ(call("enable", "(3, True)").result, "True") << function;
        // Cleared before the event is sent; still set from the previous round, it would end the
        // wait below before hold() had begun.
        ASSERT_EQ(BuzzerProducer::_session->eval("inside.clear()"), 0);
        // The end of a transmit cycle: the buzzer evaluates hold() on the
        // dispatcher thread.
        handler()->sendICDEvent(ICD_EVENT_ONSENTMESSAGES);
        // Each poll enters the buzzers' session briefly and leaves it again, so hold() can get the
        // lock back. Once the flag is seen, most of the second is normally left for the call below
        // to meet a running evaluation.
        ASSERT_TRUE(waitFor([] {
            PySession::Use use(BuzzerProducer::_session);
            PyObject* set = PyRun_String("inside.is_set()", Py_eval_input, BuzzerProducer::_session->getGlobalDict(),
                                         BuzzerProducer::_session->getGlobalDict());
            const bool inside = set == Py_True;
            Py_XDECREF(set);
            return inside;
        })) << function;
        // call() has a session entered on this thread when the function starts, which is the held
        // lock the function must let go.
        EXPECT_EQ(call(function, args).result, "True") << function;
    }
    EXPECT_EQ(mgr->model()->rowCount(), 3);
}

TEST(DbRecord, StreamsItsFiveValues)
{
    std::ostringstream out;
    out << dbrecord{3, "Bench", "Tx", "", "Counter"};
    // The empty field still gets its separators, hence the two blanks after Tx.
    EXPECT_EQ(out.str(), "3 Bench Tx  Counter");
}

}  // namespace
