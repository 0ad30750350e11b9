// Links into a session for code that calls back later from any thread: found
// from inside the session, entered with the calling thread's own state, shut
// when the session ends, which waits for a call in progress.
#include <Python.h>

#include "InterpreterLockRelease.h"
#include "PyMainInterp.h"
#include "PySession.h"
#include "PySessionLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Calls into a session through links, from several threads and around the session's end. linkOf()
// enters the session only long enough to fetch its link; link.call() then runs a callable inside
// the session and answers whether it ran. One test compares the thread states such calls use, the
// other ends the session while a call is still inside it.
std::unique_ptr<PySession> newSessionForPySessionLink()
{
    return std::make_unique<PySession>(PyMainInterp::PyMainInterpInstance()->newSubInterpreter());
}

// Polls every millisecond and gives up after 30 s, so a condition that never holds fails the test
// instead of hanging it.
bool waitUntilLinked(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// current() answers for the session the calling thread is in, hence the guard; the link is used
// after the guard has gone.
PySessionLink linkOf(PySession& session)
{
    PySession::Use use(&session);
    return PySessionLink::current();
}

TEST(PySessionLink, EntersTheSessionOnAnyThreadWithThatThreadsOwnState)
{
    EXPECT_TRUE(PySessionLink::current().isNull()) << "no lock held, no session";
    auto session = newSessionForPySessionLink();
    auto other = newSessionForPySessionLink();
    ASSERT_EQ(session->eval("count = 0"), 0);
    const PySessionLink link = linkOf(*session);
    ASSERT_FALSE(link.isNull());
    EXPECT_TRUE(link.isAlive());

    PyThreadState* mine = nullptr;
    {
        PySession::Use use(session.get());
        mine = PySession::currentThreadState();
    }
    auto bump = [&](PyThreadState** used) {
        return link.call([&] {
            *used = PySession::currentThreadState();
            PyRun_SimpleString("count += 1");
        });
    };
    PyThreadState* here = nullptr;
    PyThreadState* there = nullptr;
    PyThreadState* fromOther = nullptr;
    EXPECT_TRUE(bump(&here));
    // Joined at once, so the calls run one after another.
    std::thread([&] { EXPECT_TRUE(bump(&there)); }).join();
    std::thread([&] {
        // Holding the lock in another session: that one's state comes back.
        PySession::Use use(other.get());
        PyThreadState* before = PySession::currentThreadState();
        EXPECT_TRUE(bump(&fromOther));
        EXPECT_EQ(PySession::currentThreadState(), before);
    }).join();
    EXPECT_EQ(here, mine);
    EXPECT_NE(there, nullptr);
    EXPECT_NE(there, mine);
    EXPECT_NE(fromOther, nullptr);
    EXPECT_NE(fromOther, mine);
    EXPECT_EQ(PySession::currentThreadState(), nullptr);
    PySession::Use use(session.get());
    PyObject* count = PyDict_GetItemString(session->getGlobalDict(), "count");
    // Three calls, from here, there and fromOther, make 3; -1 stands for a missing global.
    EXPECT_EQ(count ? PyLong_AsLong(count) : -1, 3);
}

TEST(PySessionLink, TheSessionsEndWaitsForACallInProgressAndRefusesLaterOnes)
{
    auto session = newSessionForPySessionLink();
    const PySessionLink link = linkOf(*session);
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    std::thread caller([&] {
        EXPECT_TRUE(link.call([&] {
            inside = true;
            // The end has begun (no new calls) but waits for this one.
            InterpreterLockRelease unlocked;
            // The link stops being alive once the main thread's reset() has begun, which shows
            // that new calls are shut out before this one has returned.
            EXPECT_TRUE(waitUntilLinked([&] { return !link.isAlive(); }));
            // Gives an end that did not wait the time to return while finished is still false.
            std::this_thread::sleep_for(20ms);
            finished = true;
        }));
    });
    ASSERT_TRUE(waitUntilLinked([&] { return inside.load(); }));
    session.reset();
    // Read before the join: after it, finished would be true whether or not reset() had waited.
    EXPECT_TRUE(finished.load()) << "the session ended under a call in progress";
    caller.join();
    bool ran = false;
    // The link outlives its session: a call is refused and its callable is not run, on this thread
    // or a new one.
    EXPECT_FALSE(link.call([&] { ran = true; }));
    std::thread([&] { EXPECT_FALSE(link.call([&] { ran = true; })); }).join();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(link.isAlive());
}

} // namespace
