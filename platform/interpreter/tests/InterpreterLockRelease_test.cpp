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

std::unique_ptr<PySession> newSession()
{
    return std::make_unique<PySession>(PyMainInterp::PyMainInterpInstance()->newSubInterpreter());
}

TEST(InterpreterLockRelease, AnotherThreadRunsPythonWhileTheScopeLasts)
{
    auto mine = newSession();
    auto other = newSession();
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
    auto session = newSession();
    PySession::Use use(session.get());
    InterpreterLockRelease outer;
    InterpreterLockRelease inner;
    EXPECT_TRUE(outer.released());
    EXPECT_FALSE(inner.released());
}

} // namespace
