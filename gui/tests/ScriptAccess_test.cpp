// Scripts reach the session's interfaces, their fields and the tool
// plug-ins' actions through `import interpreter`, in a session of their own,
// with one interface started over the recording fake driver and the
// recording plug-in loaded by path as a tool plug-in.
#include <Python.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLibrary>
#include <QMenu>
#include <QTemporaryDir>

#include <memory>

#include "ICDEvents.h"
#include "ICDPluginEntry.h"
#include "KxInterfaceItem.h"
#include "PyMainInterp.h"
#include "PySession.h"
#include "RecordingPlugin.h"
#include "StartedInterface.h"
#include "TevlinInterfaceManager.h"
#include "TevlinMainWindow.h"
#include "TevlinPluginsManager.h"
#include "WaitFor.h"
#include "interpreter.h"

namespace {

// The application is made on the first call and not deleted. Its arguments are static because
// QApplication keeps referring to argc and argv for as long as it lives.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "ScriptAccess_test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Holds the dispatcher on the first commit until a script thread has called
// buslogStart once more (the driver then accepts it): only a commit that
// waits without the interpreter lock lets that thread run.
class CommitBlocker : public ICDUiObject {
public:
    explicit CommitBlocker(FakeGenericDriver* driver) : _driver(driver) {}
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override
    {
        // The base class decides whether the event is taken; an event it refuses is passed back as
        // refused and does not block.
        if (!ICDUiObject::consumeICDEvent(event, sequence)) return false;
        if (event != ICD_EVENT_COMMITCHANGES || _done) return true;
        _done = true;
        // Counted before the driver begins to accept. The script thread stops calling after its
        // first accepted start, so a count taken later could already include that call, and the
        // loop would then wait until its deadline.
        const std::size_t before = _driver->logStarts().size();
        _driver->setStartLogResult(0);
        // Bounds the wait: if commit kept the interpreter lock, the script thread could not run,
        // and the test should fail after ten seconds instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (_driver->logStarts().size() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }

private:
    // Borrowed from the test's bench, which has to outlive this object.
    FakeGenericDriver* _driver;
    bool _done = false;
};

// Builds one interface item and one tool item by hand, registers both with their managers and then
// opens a script session over them. Tests act through run() and value(), and check the effects in
// the fake driver or in the plug-in's log.
class ScriptAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(bench.loaded);
        // Scripts see the first argument as the interface's group and the handler's name,
        // "AllTypes", as its name.
        item = std::make_unique<KxInterfaceItem>("Interface_0", bench.handler()->getName(), nullptr);
        item->handler = bench.handler();
        item->bus = &bench.bus;
        // Standard output is captured until both items are initialised, and the text is then
        // dropped to keep it out of the test's output.
        testing::internal::CaptureStdout();
        item->initialise();
        ASSERT_EQ(TevlinInterfaceManager::getInstance()->addInterface(item.get()), 1);

        library.setFileName(RECORDING_PLUGIN_PATH);
        ASSERT_TRUE(library.load()) << library.errorString().toStdString();
        destroy = reinterpret_cast<onDestroyFn>(library.resolve("onDestroy"));
        log = reinterpret_cast<RecordingPluginLogFn>(library.resolve("recordingPluginLog"));
        // TearDown empties the library's list of plug-ins, and new ones are numbered from that
        // list, so the plug-in is called "Recorder" in each test here and not "Recorder2" in the
        // next one.
        ICDPluginObject* plugin = reinterpret_cast<onCreateFn>(library.resolve("onCreate"))();
        ASSERT_NE(plugin, nullptr);
        QMenu* sub = toolsMenu.addMenu(QString::fromStdString(plugin->getName()));
        for (unsigned a = 0; a < plugin->getPluginActionSize(); ++a)
            TevlinMainWindow::parsePluginAction(plugin, sub, plugin->getPluginAction(a));
        tool = std::make_unique<KxInterfaceItem>("Tool_0", plugin->getName(), &toolsMenu);
        tool->plugin = plugin;
        tool->initialise();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(TevlinPluginsManager::getInstance()->addPluginInterface(tool.get()), 1);

        // The interpreter module gets both managers before the session exists, so the session's
        // first import already finds them.
        PyInterpreterInit__InterfaceManager(TevlinInterfaceManager::getInstance());
        PyInterpreterInit__PluginsManager(TevlinPluginsManager::getInstance());
        session = std::make_unique<PySession>(PyMainInterp::PyMainInterpInstance()->newSubInterpreter());
    }
    void TearDown() override
    {
        // The session goes first, while the interface and the plug-in that its script objects
        // refer to still exist. The managers then let go of the items before the items themselves
        // are deleted.
        session.reset();
        TevlinPluginsManager::getInstance()->removePluginInterface(tool.get());
        TevlinInterfaceManager::getInstance()->removeInterface(item.get());
        // GoogleTest runs TearDown even when SetUp failed, so the pointer may still be null. After
        // a test that has already destroyed the plug-in, the second call finds nothing left to
        // delete.
        if (destroy) destroy();
        tool.reset();
        item.reset();
    }

    // Runs statements; on failure the test fails with the script's error.
    void run(const std::string& code)
    {
        EXPECT_EQ(session->eval(code), 0) << session->getLastError();
    }
    // The value of an expression in the session, as str().
    std::string value(const std::string& expression)
    {
        // Must live until the function returns, because everything below creates, reads or
        // releases Python objects.
        PySession::Use use(session.get());
        PyObject* globals = session->getGlobalDict();
        // Py_eval_input takes a single expression, so assignments and imports have to go through
        // run(). The session's globals serve as locals too, which makes names set by run() visible
        // here.
        PyObject* result = PyRun_String(expression.c_str(), Py_eval_input, globals, globals);
        // The error comes back as text instead of failing the test, so that tests can search it
        // for the expected exception.
        if (result == nullptr) return "<error: " + session->takeError(false) + ">";
        PyObject* text = PyObject_Str(result);
        // The UTF-8 buffer belongs to `text`, so it is copied before the reference is dropped.
        std::string out = PyUnicode_AsUTF8(text);
        Py_DECREF(text);
        Py_DECREF(result);
        return out;
    }
    int logCount(const std::string& line)
    {
        // Counts exact matches of the whole line: "Recorder onPluginAction 2" would not match
        // "Recorder onPluginAction 2 checked".
        int n = 0;
        for (const std::string& l : log()) n += l == line;
        return n;
    }

    // Members are constructed in the order of their declaration. This one has to stay ahead of
    // `toolsMenu`, since Qt does not allow a widget to be made before the QApplication.
    struct AppFirst {
        AppFirst() { app(); }
    } appFirst;
    StartedInterface bench;
    std::unique_ptr<KxInterfaceItem> item;
    QMenu toolsMenu{"&Tools"};
    QLibrary library;
    onDestroyFn destroy = nullptr;
    RecordingPluginLogFn log = nullptr;
    std::unique_ptr<KxInterfaceItem> tool;
    std::unique_ptr<PySession> session;
};

}  // namespace

// Follows a field value from a script to the bytes the driver sends, then checks a start by event
// and the errors for bad names and indexes.
TEST_F(ScriptAccess, InterfacesByNameAndIndexFieldsCommitAndStartRequest)
{
    // `a` and `b` are the same interface, looked up by name and by index. The field is set from
    // the text '7' here and from the number 12 further down, and both forms are accepted.
    run("import interpreter\n"
        "a = interpreter.interface('AllTypes')\n"
        "b = interpreter.interface(0)\n"
        "started = a.start()\n"
        // Once the handler has taken the start (its first start commits its
        // initial values and drops pending ones), a value set reaches the bus.
        "a.commit()\n"
        "written = a.setField('Numbers', 'f_ulong', '7')\n"
        "result = a.commit()\n");
    EXPECT_EQ(value("interpreter.interfaceCount()"), "1");
    EXPECT_EQ(value("(a.name(), b.name(), a.group())"), "('AllTypes', 'AllTypes', 'Interface_0')");
    EXPECT_EQ(value("(started, written, result)"), "(True, True, 0)");
    // The committed bytes reached the driver before commit() returned.
    const auto sent = bench.driver.sent();
    ASSERT_FALSE(sent.empty());
    const auto& last = sent.back();
    EXPECT_EQ(last.id, 8);
    ASSERT_GE(last.bytes.size(), 8u);
    // The field occupies bytes 4 to 7 of the message with the lowest byte first, so 7 is sent as
    // 7, 0, 0, 0.
    EXPECT_EQ(std::vector<unsigned char>(last.bytes.begin() + 4, last.bytes.begin() + 8),
              (std::vector<unsigned char>{7, 0, 0, 0}));
    EXPECT_EQ(value("a.getField('Numbers', 'f_ulong')"), "7");
    EXPECT_EQ(value("a.setField('Numbers', 'f_ulong', 12)"), "True");

    // Every object handed out belongs to the module.
    EXPECT_EQ(value("(type(a).__module__, type(interpreter.plugin(0)).__module__,"
                    " type(interpreter.plugin(0).action('query')).__module__)"),
              "('interpreter', 'interpreter', 'interpreter')");

    // A start request from a script starts the bus through the item.
    run("a.stop()\n"
        "import time\n"
        "stopped = not a.isStarted()\n"
        "a.raiseEvent(5000)\n"
        "for i in range(1000):\n"
        "    if a.isStarted(): break\n"
        "    time.sleep(0.01)\n");
    // The request takes effect some time after raiseEvent returns, so the script polls up to 1000
    // times, 0.01 s apart, about ten seconds in all. If the bus does not start, the second value
    // is False.
    EXPECT_EQ(value("(stopped, a.isStarted())"), "(True, True)");

    // Clear errors for what does not exist.
    EXPECT_NE(value("interpreter.interface('Nowhere')").find("KeyError: \"no entry 'Nowhere'\""), std::string::npos);
    // There is one interface, so index 0 is the only valid one.
    EXPECT_NE(value("interpreter.interface(3)").find("IndexError: no entry 3"), std::string::npos);
    EXPECT_NE(value("a.getField('Nope', 'x')").find("KeyError: \"no message 'Nope' in interface 'AllTypes'\""),
              std::string::npos);
    // A name that is no valid text is an error, not a crash.
    EXPECT_NE(value("interpreter.interface('\\udc80')").find("UnicodeEncodeError"), std::string::npos);
    // The doubled backslash leaves the escape for Python to read. It makes a lone surrogate, which
    // has no UTF-8 form.
    EXPECT_NE(value("interpreter.plugin(0).action('\\udc80')").find("UnicodeEncodeError"), std::string::npos);
    EXPECT_NE(value("a.getField('Numbers', 'x')").find("KeyError: \"no field 'x' in message 'Numbers'\""),
              std::string::npos);
}

TEST_F(ScriptAccess, CallableActionsHelpExecuteAndCall)
{
    // An action can be looked up by name or by id. Action 41 sits inside the "Callables" menu and
    // is found without going through its parent.
    run("import interpreter\n"
        "p = interpreter.plugin('Recorder')\n"
        "q = p.action('query')\n"
        "s = p.action(41)\n");
    EXPECT_EQ(value("(p.name(), q.id(), q.name(), s.name())"), "('Recorder', 30, 'query', 'sum')");
    // "count" is listed before "echo" although the plug-in sets them the other way round, so the
    // text does not follow the order of insertion.
    EXPECT_EQ(value("q.help()"),
              "query(...)\n    query( inputs, outputs ) -> bool\nEchoes its text\n"
              "    inputs  = dictionary object composed of pairs of key (string) -> value:\n    text as string\n\n"
              "    outputs = dictionary object composed of pairs of key (string) -> value:\n"
              "    count as long\n    echo as string\n\n");
    // "count" is the number of inputs, here 2 for 'text' and 'n'. The first result is True because
    // 'text' was given.
    EXPECT_EQ(value("q.execute({'text': 'hi', 'n': 2})"), "(True, {'count': 2, 'echo': 'hi'})");
    // Without inputs the action reports False but still fills both outputs, with 0 and an empty
    // text.
    EXPECT_EQ(value("q.execute()"), "(False, {'count': 0, 'echo': ''})");
    // Keyword arguments become the input dictionary, so one keyword gives a count of 1.
    EXPECT_EQ(value("q(text='yo')"), "(True, {'count': 1, 'echo': 'yo'})");
    EXPECT_EQ(value("s({'text': 'z'})"), "(True, {'count': 1, 'echo': 'z'})");
    // Only calling the object passes through eval; execute() goes straight to the plug-in. The
    // three executions of "query" are the two execute() calls and the one made by q(text='yo').
    EXPECT_EQ(logCount("Recorder eval query"), 1);
    EXPECT_EQ(logCount("Recorder eval sum"), 1);
    EXPECT_EQ(logCount("Recorder execute query"), 3);
    // "Run" exists in the plug-in but is of the simple kind, and action() hands out callable ones.
    EXPECT_NE(value("p.action('Run')").find("KeyError"), std::string::npos);
    // A call takes keywords or one dictionary, so two positional arguments are refused, as is an
    // input that is no dictionary.
    EXPECT_NE(value("q(1, 2)").find("TypeError"), std::string::npos);
    EXPECT_NE(value("q.execute(5)").find("TypeError"), std::string::npos);
}

// Checks that an action asked for by a script reaches the plug-in exactly once on either route,
// directly or through the menu.
TEST_F(ScriptAccess, PluginActionsAskedByScriptsArriveOnce)
{
    run("import interpreter\n"
        "p = interpreter.plugin(0)\n"
        "p.onPluginAction(30)\n"   // callable: straight to the plug-in
        "p.onPluginAction(2)\n");  // linked checkable entry: through the menu, on the GUI thread
    // The menu route needs the GUI thread's event loop, so the test waits with events running.
    // "Watch" starts unchecked and the trigger toggles it, hence "checked".
    EXPECT_TRUE(waitFor([&] { return logCount("Recorder onPluginAction 2 checked") == 1; }));
    // Gives a wrongly doubled call time to arrive before the lines are counted.
    QTest::qWait(50);
    EXPECT_EQ(logCount("Recorder onPluginAction 30"), 1);
    EXPECT_EQ(logCount("Recorder onPluginAction 2 checked"), 1);
    EXPECT_EQ(logCount("Recorder onPluginAction 2 unchecked"), 0);
}

// Proves that commit() releases the interpreter lock while it waits: the dispatcher is held until
// a second script thread has got a call through, which it can do only if the lock is free.
TEST_F(ScriptAccess, CommitWaitsWithoutTheInterpreterLock)
{
    CommitBlocker blocker(&bench.driver);
    bench.handler()->registerUiObject(&blocker);
    // Any result but 0 keeps the script thread retrying until the blocker switches the driver to
    // 0.
    bench.driver.setStartLogResult(7);
    QTemporaryDir logs;  // the accepted start makes its log file there
    ASSERT_TRUE(logs.isValid());
    // The thread retries for at least 20000 times 0.001 s, about 20 s, which outlasts the
    // blocker's ten seconds. `ran` is copied right after commit() and before the join, so a start
    // accepted only later does not count.
    run("import interpreter, threading, time\n"
        "a = interpreter.interface(0)\n"
        "a.start()\n"
        "ran = []\n"
        "def other():\n"
        "    for i in range(20000):\n"
        "        if a.buslogStart(1, '" + logs.path().toStdString() + "') == 0:\n"
        "            ran.append(True)\n"
        "            return\n"
        "        time.sleep(0.001)\n"
        "t = threading.Thread(target=other)\n"
        "t.start()\n"
        "result = a.commit()\n"
        "ran_during_commit = list(ran)\n"
        "t.join()\n");
    EXPECT_EQ(value("(result, ran_during_commit)"), "(0, [True])");
    // The blocker is a local object, so the handler has to forget it before it goes out of scope.
    bench.handler()->unregisterUiObject(&blocker);
}

// The end of the run: every object a script still holds raises, saying what
// is gone. A call in progress ends first, so the plug-in can then be
// destroyed while a script thread still calls its action.
TEST_F(ScriptAccess, HeldObjectsRaiseOnceTheRunHasEnded)
{
    // The thread calls the action without a pause, so that the end of the run meets a caller in
    // full swing. The loop ends with the RuntimeError, whose text is kept for the check.
    run("import interpreter, threading\n"
        "a = interpreter.interface(0)\n"
        "p = interpreter.plugin('Recorder')\n"
        "q = p.action('query')\n"
        "calls = []\n"
        "ended = []\n"
        "def poll():\n"
        "    try:\n"
        "        while True:\n"
        "            q(text='x')\n"
        "            calls.append(1)\n"
        "    except RuntimeError as error:\n"
        "        ended.append(str(error))\n"
        "t = threading.Thread(target=poll, daemon=True)\n"
        "t.start()\n");
    // More than ten finished calls show that the thread is really running before the run is ended.
    ASSERT_TRUE(waitFor([&] { return value("len(calls) > 10") == "True"; }));
    // Takes a function that processes Qt events and a limit of ten seconds. The plug-in may be
    // destroyed only after this has succeeded, because until then a call may still be inside it.
    EXPECT_TRUE(PyInterpreterEnd__ScriptAccess([] { QCoreApplication::processEvents(); }, std::chrono::seconds(10)));
    destroy();
    // The plug-in has just been deleted, so the item must not keep pointing to it.
    tool->plugin = nullptr;
    ASSERT_TRUE(waitFor([&] { return value("len(ended)") == "1"; }));
    run("t.join()\n");
    EXPECT_EQ(value("ended[0]"), "action 'query' of plug-in 'Recorder' is gone: the run has ended");

    // Hides the fixture's `session` inside this test; value() and run() still use the member.
    const std::string session = "the session's interfaces and plug-ins are gone: the run has ended";
    const std::pair<const char*, std::string> calls[] = {
        {"q(text='y')", "action 'query' of plug-in 'Recorder' is gone: the run has ended"},
        {"q.name()", "action 'query' of plug-in 'Recorder' is gone: the run has ended"},
        {"p.action('query')", "plug-in 'Recorder' is gone: the run has ended"},
        {"p.onPluginAction(30)", "plug-in 'Recorder' is gone: the run has ended"},
        {"a.getField('Numbers', 'f_ulong')", "interface 'AllTypes' is gone: the run has ended"},
        {"a.commit()", "interface 'AllTypes' is gone: the run has ended"},
        {"interpreter.interface(0)", session},
        {"interpreter.plugin('Recorder')", session},
        {"interpreter.pluginCount()", session},
    };
    // The message is searched for within the result, because value() wraps errors in its own text.
    for (const auto& [call, error] : calls) {
        const std::string got = value(call);
        EXPECT_NE(got.find("RuntimeError: " + error), std::string::npos) << call << ": " << got;
    }
    // The refused p.onPluginAction(30) must not have reached the plug-in. The log can still be
    // read, since destroying the plug-ins does not unload the library.
    EXPECT_EQ(logCount("Recorder onPluginAction 30"), 0);
}
