// The holder of the main interpreter: start-up, the main thread state, the
// making of sub-interpreters and the global path list.
#include <Python.h>

#include "PyMainInterp.h"
#include "PySession.h"
#include "interpreter.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Puts the one holder of the main interpreter through start-up, the making of sub-interpreters and
// thread-state switches done by hand. The tests reach it through holder(), take a new
// sub-interpreter's state from it and wrap that in a PySession, whose eval() runs statements;
// globalText() reads the results back. Several tests end by checking that the holder still has the
// main state and that no state is current, since a lock left held would block the next user. The
// holder is shared, so a path added to its global list stays there for later tests.
PyMainInterp* holder()
{
    return PyMainInterp::PyMainInterpInstance();
}

// Reads a global of the session as text (str() of it); "<missing>" if absent.
std::string globalText(PySession& session, const char* name)
{
    PySession::Use use(&session);
    // A borrowed reference, valid while the guard holds the lock, so it is not released here.
    PyObject* value = PyDict_GetItemString(session.getGlobalDict(), name);
    if (value == nullptr)
        return "<missing>";
    PyObject* str = PyObject_Str(value);
    // The UTF-8 buffer belongs to str, so the text is copied out before str is released.
    std::string text = PyUnicode_AsUTF8(str);
    Py_DECREF(str);
    return text;
}

TEST(PyMainInterp, StartsOnceForAllThreadsAndReleasesTheLock)
{
    std::vector<PyMainInterp*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so no mutex is needed; i is captured by value because
    // the loop goes on changing it.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = holder(); });
    for (auto& t : threads)
        t.join();

    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(std::set<PyMainInterp*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_TRUE(Py_IsInitialized());
    // The unchecked call answers null when no state is current, where PyThreadState_Get would end
    // the program with a fatal error.
    EXPECT_EQ(_PyThreadState_UncheckedGet(), nullptr) << "a thread still holds the lock";
    EXPECT_EQ(PySession::currentThreadState(), nullptr);
    ASSERT_NE(holder()->getPyThreadState(), nullptr);
    EXPECT_EQ(PyThreadState_GetInterpreter(holder()->getPyThreadState()), PyInterpreterState_Main());
}

TEST(PyMainInterp, NewSubInterpreterLeavesTheHolderStateAsItWas)
{
    PyMainInterp* main = holder();
    PyThreadState* mainState = main->getPyThreadState();

    PyThreadState* sub = main->newSubInterpreter();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(main->getPyThreadState(), mainState);
    EXPECT_EQ(_PyThreadState_UncheckedGet(), nullptr);
    // The new state must belong to an interpreter of its own, not be a second state of the main
    // one.
    EXPECT_NE(PyThreadState_GetInterpreter(sub), PyInterpreterState_Main());

    PySession session(sub);
    EXPECT_EQ(session.eval("import sys; answer = 6 * 7"), 0);
    EXPECT_EQ(globalText(session, "answer"), "42");
}

TEST(PyMainInterp, NewSubInterpreterFromInsideAnotherSessionKeepsThatSessionCurrent)
{
    PySession outer(holder()->newSubInterpreter());
    ASSERT_EQ(outer.eval("marker = 'outer'"), 0);
    // Declared outside the block so that it outlives the guard on outer and can be entered on its
    // own afterwards.
    std::unique_ptr<PySession> inner;
    {
        PySession::Use use(&outer);
        PyThreadState* outerState = PySession::currentThreadState();
        ASSERT_NE(outerState, nullptr);

        PyThreadState* sub = holder()->newSubInterpreter();
        ASSERT_NE(sub, nullptr);
        // Py_NewInterpreter makes the new state current, so the holder has to switch back to the
        // caller's state before it returns.
        EXPECT_EQ(PyThreadState_Get(), outerState);
        inner = std::make_unique<PySession>(sub);
        EXPECT_EQ(PyThreadState_Get(), outerState);
        EXPECT_NE(PyDict_GetItemString(outer.getGlobalDict(), "marker"), nullptr);
    }
    // The marker was set in outer only; finding it here would mean that the two sessions share
    // their globals.
    EXPECT_EQ(globalText(*inner, "marker"), "<missing>");
    EXPECT_EQ(_PyThreadState_UncheckedGet(), nullptr);
}

TEST(PyMainInterp, CallersMakingTheSubInterpreterThemselvesLeaveTheHolderItsState)
{
    // The steps users take by hand: the holder's state resumed, the new
    // interpreter made, the holder's state current again and saved back.
    PyMainInterp* main = holder();
    PyThreadState* mainState = main->getPyThreadState();
    PyEval_RestoreThread(mainState);
    PyThreadState* sub = Py_NewInterpreter();
    ASSERT_NE(sub, nullptr);
    // Py_NewInterpreter left sub current. Without this swap PyEval_SaveThread would return sub,
    // and the holder would be handed the wrong state.
    PyThreadState_Swap(mainState);
    // Releases the lock and returns the state that was current, here mainState.
    main->setPyThreadState(PyEval_SaveThread());
    EXPECT_EQ(main->getPyThreadState(), mainState);
    EXPECT_EQ(_PyThreadState_UncheckedGet(), nullptr);

    PySession session(sub);
    EXPECT_EQ(session.eval("x = 2"), 0);
    EXPECT_EQ(globalText(session, "x"), "2");
}

TEST(PyMainInterp, SessionsMadeAndEndedOnSeveralThreadsAtOnce)
{
    // Making an interpreter runs Python code, which lets other threads take
    // the lock with the holder's state meanwhile.
    std::vector<std::thread> threads;
    // One counter per thread, each written by its own thread only and read after the joins.
    std::vector<int> failures(4, 0);
    for (size_t t = 0; t < failures.size(); ++t)
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < 5; ++i) {
                auto session = std::make_unique<PySession>(holder()->newSubInterpreter());
                // A round fails if the statement fails, if the session reads back another thread's
                // number, or if this thread is left with a current state. The order matters: the
                // global is read only once eval has succeeded.
                if (session->eval("own = " + std::to_string(t)) != 0
                    || globalText(*session, "own") != std::to_string(t)
                    || PySession::currentThreadState() != nullptr)
                    ++failures[t];
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    EXPECT_EQ(PyThreadState_GetInterpreter(holder()->getPyThreadState()), PyInterpreterState_Main());
    EXPECT_EQ(_PyThreadState_UncheckedGet(), nullptr);
}

TEST(PyMainInterp, HolderKeepsItsStateWhenGivenTheNewInterpretersState)
{
    // The order that saves the state right after Py_NewInterpreter, without
    // switching back to the holder's state first.
    PyMainInterp* main = holder();
    PyThreadState* mainState = main->getPyThreadState();
    PyEval_RestoreThread(mainState);
    PyThreadState* sub = Py_NewInterpreter();
    ASSERT_NE(sub, nullptr);
    ::testing::internal::CaptureStderr();
    // sub is still current, so this hands the holder sub's state. The holder must refuse it, keep
    // mainState and say so on stderr.
    main->setPyThreadState(PyEval_SaveThread());
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(main->getPyThreadState(), mainState);
    EXPECT_NE(message.find("main thread state was kept"), std::string::npos) << message;

    PySession session(sub);
    EXPECT_EQ(session.eval("x = 1"), 0);
    PySession another(main->newSubInterpreter());
    // x was set in the first session only, so the name is unknown here and eval answers -1. It
    // also shows that the holder can still make working interpreters after the refusal.
    EXPECT_EQ(another.eval("x"), -1);
    EXPECT_EQ(main->getPyThreadState(), mainState);
    EXPECT_EQ(_PyThreadState_UncheckedGet(), nullptr);
}

TEST(PyMainInterp, GlobalPathsReachEverySessionMadeAfterwards)
{
    PyMainInterp* main = holder();
    PyObject* paths = main->getGlobalPaths();
    ASSERT_NE(paths, nullptr);
    // The list is a Python object, so the lock is taken with the holder's state before it is
    // touched, and given back below.
    PyEval_RestoreThread(main->getPyThreadState());
    ASSERT_TRUE(PyList_Check(paths));
    PyObject* folder = PyUnicode_FromString("/opt/drevik-test/extra");
    PyList_Append(paths, folder);
    // PyList_Append took a reference of its own, so this one is released.
    Py_DECREF(folder);
    main->setPyThreadState(PyEval_SaveThread());

    // Two rounds show that the path is neither lost nor added again: the count is 1 in both
    // sessions, not 1 and then 2.
    for (int i = 0; i < 2; ++i) {
        PySession session(main->newSubInterpreter());
        ASSERT_EQ(session.eval("import sys; n = sys.path.count('/opt/drevik-test/extra')"), 0);
        EXPECT_EQ(globalText(session, "n"), "1");
    }
}

TEST(PyMainInterp, InterpreterModuleIsImportableInEverySession)
{
    PySession first(holder()->newSubInterpreter());
    PySession second(holder()->newSubInterpreter());
    for (PySession* session : {&first, &second}) {
        ASSERT_EQ(session->eval("import interpreter; name = interpreter.__name__"), 0)
            << session->getLastError();
        EXPECT_EQ(globalText(*session, "name"), "interpreter");
    }
    // Multi-phase initialisation: one module object per interpreter.
    ASSERT_EQ(first.eval("import interpreter; interpreter.mark = 1"), 0);
    ASSERT_EQ(second.eval("import interpreter; has_mark = hasattr(interpreter, 'mark')"), 0);
    EXPECT_EQ(globalText(second, "has_mark"), "False");
}

// A library's built-in module, registered when the program loads, as the
// libraries that add modules do.
PyModuleDef g_earlyModule = {PyModuleDef_HEAD_INIT, "early_builtin", nullptr, -1,
                             nullptr, nullptr, nullptr, nullptr, nullptr};
// Single-phase initialisation: the finished module is returned at once, and the size -1 in its
// definition says that it keeps its state in globals.
PyObject* initEarlyModule()
{
    return PyModule_Create(&g_earlyModule);
}
// Runs during static initialisation, before any test can start Python through holder(); the answer
// is kept for the test below.
const bool g_earlyRegistered = PyMainInterp::registerBuiltinModule("early_builtin", &initEarlyModule);

TEST(PyMainInterp, BuiltinModulesAreTakenBeforeStartAndRefusedAfter)
{
    EXPECT_TRUE(g_earlyRegistered);
    PySession session(holder()->newSubInterpreter());
    ASSERT_EQ(session.eval("import early_builtin, sys; "
                           "builtin = 'early_builtin' in sys.builtin_module_names"), 0)
        << session.getLastError();
    EXPECT_EQ(globalText(session, "builtin"), "True");

    testing::internal::CaptureStderr();
    // The session above has already started Python, so the refusal is certain even when this test
    // runs alone.
    EXPECT_FALSE(PyMainInterp::registerBuiltinModule("late_builtin", &initEarlyModule));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "interpreter: built-in module late_builtin refused: Python has started already\n");
    // find_spec answers None for an unknown top-level module instead of raising, so the statement
    // itself succeeds.
    ASSERT_EQ(session.eval("import importlib.util; "
                           "late = importlib.util.find_spec('late_builtin') is None"), 0);
    EXPECT_EQ(globalText(session, "late"), "True");
}

TEST(PyMainInterp, MainWindowIsWhatWasHandedOver)
{
    EXPECT_EQ(getMainWindow(), nullptr);
    int storage = 0; // the module only keeps the address
    auto* window = reinterpret_cast<QMainWindow*>(&storage);
    PyInterpreterInit__SetMainWindow(window);
    EXPECT_EQ(getMainWindow(), window);
    // Takes the address back before storage goes out of scope, so that no later test finds a
    // dangling window.
    PyInterpreterInit__SetMainWindow(nullptr);
}

} // namespace
