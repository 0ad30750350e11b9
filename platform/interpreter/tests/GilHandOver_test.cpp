// Sessions share one interpreter lock: a session whose thread runs pure
// Python without a pause still lets the threads of other sessions (and a
// thread entering another session from C++) have their turns.
#include <Python.h>

#include "PyMainInterp.h"
#include "PySession.h"
#include "SharedGilHandOver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::unique_ptr<PySession> newSessionForGilHandOver()
{
    PyThreadState* state = PyMainInterp::PyMainInterpInstance()->newSubInterpreter();
    return std::make_unique<PySession>(state);
}

// A thread of the session that counts without a pause until `stop` is set.
// Its own deadline ends it even when nobody else can get the lock to set
// `stop`, so that a failing run still ends.
const char* const kBusyLoop = R"py(import threading, time
stop = False
spins = 0
def spin():
    global spins
    deadline = time.monotonic() + 60
    while not stop and time.monotonic() < deadline:
        spins += 1
busy = threading.Thread(target=spin, name='busy')
busy.start()
)py";

// Work that needs the lock many times over: a loop long enough to span many
// switch intervals, in the session's own thread or in a thread of its own.
const char* const kWork = "total = 0\nfor i in range(300000):\n    total += i\n";
const char* const kWorkInAThread = R"py(import threading
def work():
    global total
    t = 0
    for i in range(300000):
        t += i
    total = t
worker = threading.Thread(target=work)
worker.start()
worker.join()
)py";

}  // namespace

TEST(GilHandOver, ABusySessionLetsTheOtherSessionsThreadsRun)
{
    auto busy = newSessionForGilHandOver();
    auto other = newSessionForGilHandOver();
    ASSERT_EQ(busy->eval(kBusyLoop), 0) << busy->getLastError();

    struct Case {
        const char* name;
        const char* statements;
    };
    for (const Case& c : {Case{"statements", kWork}, Case{"a thread of the session", kWorkInAThread}}) {
        SCOPED_TRACE(c.name);
        // Entering the other session and running its work both need the lock
        // while the busy thread holds it. Asked of a thread of its own: on a
        // failure it is left waiting until the busy loop's deadline.
        auto ran = std::make_shared<std::promise<int>>();
        std::future<int> result = ran->get_future();
        PySession* session = other.get();
        const std::string statements = c.statements;
        std::thread([ran, session, statements] { ran->set_value(session->eval(statements)); }).detach();
        ASSERT_EQ(result.wait_for(20s), std::future_status::ready) << "the other session never got the lock";
        EXPECT_EQ(result.get(), 0) << other->getLastError();
        EXPECT_EQ(other->eval("assert total == sum(range(300000))"), 0) << other->getLastError();
    }

    // The busy thread kept running meanwhile, and it ends when asked.
    EXPECT_EQ(busy->eval("assert spins > 0 and busy.is_alive()\nstop = True\nbusy.join(30)\nassert not busy.is_alive()"),
              0)
        << busy->getLastError();
}

// A request to let go that nobody answers (its waiter got the lock another
// way, or its holder moved on) makes the next thread of that session to let
// go wait for a thread to take the lock. With nobody waiting, that thread
// must still go on.
TEST(GilHandOver, AThreadLettingGoOnAnUnansweredRequestGoesOn)
{
    if (!sharedGilHandOverSupported())
        GTEST_SKIP() << "this Python keeps the request elsewhere";
    auto session = newSessionForGilHandOver();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        auto wentOn = std::make_shared<std::promise<void>>();
        std::future<void> result = wentOn->get_future();
        PySession* s = session.get();
        std::thread([wentOn, s] {
            {
                PySession::Use use(s);
                sharedGilAskCurrentInterpreterToLetGo();
                Py_BEGIN_ALLOW_THREADS
                Py_END_ALLOW_THREADS
            }
            wentOn->set_value();
        }).detach();
        if (result.wait_for(20s) != std::future_status::ready) {
            // The thread is stuck inside the session: ending it would abort.
            session.release();
            FAIL() << "the thread that let go of the lock never went on";
        }
    }
}
