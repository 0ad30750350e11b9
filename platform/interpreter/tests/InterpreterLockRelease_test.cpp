// Letting the interpreter lock go for a scope, from whatever the calling
// thread holds.
#include <Python.h>

#include "InterpreterLockRelease.h"
#include "PyMainInterp.h"
#include "PySession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::unique_ptr<PySession> newSessionForInterpreterLockRelease()
{
    return std::make_unique<PySession>(PyMainInterp::PyMainInterpInstance()->newSubInterpreter());
}

TEST(InterpreterLockRelease, AnotherThreadRunsPythonWhileTheScopeLasts)
{
    auto mine = newSessionForInterpreterLockRelease();
    auto other = newSessionForInterpreterLockRelease();
    PySession::Use use(mine.get());
    PyThreadState* held = PySession::currentThreadState();
    ASSERT_NE(held, nullptr);
    {
        InterpreterLockRelease release;
        EXPECT_TRUE(release.released());
        EXPECT_EQ(PySession::currentThreadState(), nullptr);
        // Without the release this thread would wait for ever.
        std::future<int> done = std::async(std::launch::async, [&] { return other->eval("x = 2 ** 10"); });
        ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(done.get(), 0);
    }
    // The lock is back, with the same state.
    EXPECT_EQ(PySession::currentThreadState(), held);
    PyObject* value = PyRun_String("40 + 2", Py_eval_input, mine->getGlobalDict(), mine->getGlobalDict());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(PyLong_AsLong(value), 42);
    Py_DECREF(value);
}

TEST(InterpreterLockRelease, DoesNothingOnAThreadWithoutTheLock)
{
    PyMainInterp::PyMainInterpInstance();
    {
        InterpreterLockRelease release;
        EXPECT_FALSE(release.released());
    }
    EXPECT_EQ(PySession::currentThreadState(), nullptr);
    // Nested inside a release, a second one has nothing to let go.
    auto session = newSessionForInterpreterLockRelease();
    PySession::Use use(session.get());
    InterpreterLockRelease outer;
    InterpreterLockRelease inner;
    EXPECT_TRUE(outer.released());
    EXPECT_FALSE(inner.released());
}

// Called from Python: lets the lock go while another session runs a
// statement, then answers what that statement gave.
PySession* g_other = nullptr;

PyObject* runOtherSession(PyObject*, PyObject*)
{
    const int result = withoutInterpreterLock([] {
        std::future<int> done = std::async(std::launch::async, [] { return g_other->eval("y = 3 * 14"); });
        return done.wait_for(10s) == std::future_status::ready ? done.get() : -99;
    });
    return PyLong_FromLong(result);
}

PyMethodDef g_runOther = {"run_other", runOtherSession, METH_NOARGS, nullptr};

// Scripts call into the host from their own threads too: those hold the lock
// with a state CPython made, which is let go and taken back the same way.
TEST(InterpreterLockRelease, WithoutInterpreterLockFromAThreadAScriptStarted)
{
    auto mine = newSessionForInterpreterLockRelease();
    auto other = newSessionForInterpreterLockRelease();
    g_other = other.get();
    {
        PySession::Use use(mine.get());
        PyObject* function = PyCFunction_New(&g_runOther, nullptr);
        ASSERT_NE(function, nullptr);
        ASSERT_EQ(PyDict_SetItemString(mine->getGlobalDict(), "run_other", function), 0);
        Py_DECREF(function);
    }
    ASSERT_EQ(mine->eval("import threading\n"
                         "answers = []\n"
                         "def work():\n"
                         "    answers.append(run_other())\n"
                         "    answers.append(sum(range(10)))\n"
                         "t = threading.Thread(target=work)\n"
                         "t.start()\n"
                         "t.join(30)\n"
                         "answers.append(run_other())\n"),
              0)
        << mine->getLastError();
    PySession::Use use(mine.get());
    PyObject* answers = PyDict_GetItemString(mine->getGlobalDict(), "answers");
    ASSERT_NE(answers, nullptr);
    PyObject* text = PyObject_Repr(answers);
    EXPECT_STREQ(PyUnicode_AsUTF8(text), "[0, 45, 0]");
    Py_DECREF(text);
    g_other = nullptr;
}

} // namespace
