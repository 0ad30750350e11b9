// A session used from several OS threads: nested guards, one thread state per
// thread, moving between sessions, abort from another thread, and ending a
// session that other threads used.
#include <Python.h>

#include "PyMainInterp.h"
#include "PySession.h"
#include "PySessionLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

std::unique_ptr<PySession> newSessionForPySessionThreads()
{
    PyThreadState* state = PyMainInterp::PyMainInterpInstance()->newSubInterpreter();
    return std::make_unique<PySession>(state);
}

long globalLong(PySession& session, const char* name)
{
    PySession::Use use(&session);
    PyObject* value = PyDict_GetItemString(session.getGlobalDict(), name);
    return value ? PyLong_AsLong(value) : -1;
}

// Waits until `condition` holds or the time-out passes; true when it holds.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Whether another thread takes the interpreter lock within the bound: not
// while this thread holds it. Asked of a thread of its own because, while
// script threads run, the interpreter's "current state" is whichever
// thread's holds the lock at that moment. The asking thread is left behind
// if it never gets the lock.
bool anotherThreadTakesTheLock()
{
    auto taken = std::make_shared<std::promise<void>>();
    std::future<void> done = taken->get_future();
    std::thread([taken] {
        PyGILState_STATE state = PyGILState_Ensure();
        PyGILState_Release(state);
        taken->set_value();
    }).detach();
    return done.wait_for(30s) == std::future_status::ready;
}

// Adds one to the session's global `count` through the C API: no bytecode
// runs, so no other thread can come in between.
void incrementCount(PySession& session)
{
    PyObject* globals = session.getGlobalDict();
    PyObject* count = PyDict_GetItemString(globals, "count");
    PyObject* one = PyLong_FromLong(1);
    PyObject* sum = PyNumber_Add(count, one);
    PyDict_SetItemString(globals, "count", sum);
    Py_DECREF(sum);
    Py_DECREF(one);
}

TEST(PySessionThreads, FourThreadsWithNestedGuardsCountExactly)
{
    auto session = newSessionForPySessionThreads();
    ASSERT_EQ(session->eval("count = 0\nstatements = 0"), 0);

    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    long plainCount = 0; // guarded by the interpreter lock alone
    std::mutex seenMutex;
    std::map<std::thread::id, std::set<PyThreadState*>> seen;
    std::atomic<bool> wrongState{false};

    auto worker = [&] {
        for (int round = 0; round < kRounds; ++round) {
            PySession::Use outer(session.get());
            PyThreadState* state = PySession::currentThreadState();
            {
                PySession::Use inner(session.get());
                if (PySession::currentThreadState() != state || PyThreadState_Get() != state)
                    wrongState = true;
                ++plainCount;
                incrementCount(*session);
                // Running bytecode lets the other threads take the lock.
                if (session->eval("statements += 0") != 0)
                    wrongState = true;
            }
            if (PyThreadState_Get() != state || state->thread_id != PyThread_get_thread_ident())
                wrongState = true;
            std::lock_guard<std::mutex> lock(seenMutex);
            seen[std::this_thread::get_id()].insert(state);
        }
        if (PySession::currentThreadState() != nullptr)
            wrongState = true;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(worker);
    for (auto& t : threads)
        t.join();

    EXPECT_FALSE(wrongState);
    EXPECT_EQ(plainCount, kThreads * kRounds);
    EXPECT_EQ(globalLong(*session, "count"), kThreads * kRounds);
    // One state per thread, never shared.
    std::set<PyThreadState*> all;
    for (const auto& entry : seen) {
        EXPECT_EQ(entry.second.size(), 1u);
        all.insert(entry.second.begin(), entry.second.end());
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads));
}

TEST(PySessionThreads, ThreadInsideOneSessionEntersAnotherAndComesBack)
{
    auto first = newSessionForPySessionThreads();
    auto second = newSessionForPySessionThreads();
    ASSERT_EQ(first->eval("name = 'first'"), 0);
    ASSERT_EQ(second->eval("name = 'second'"), 0);

    std::thread([&] {
        PySession::Use inFirst(first.get());
        PyThreadState* firstState = PySession::currentThreadState();
        {
            PySession::Use inSecond(second.get());
            PyThreadState* secondState = PySession::currentThreadState();
            EXPECT_NE(secondState, firstState);
            EXPECT_EQ(PyThreadState_GetInterpreter(secondState),
                      PyThreadState_GetInterpreter(second->getPyThreadState()));
            PyObject* name = PyDict_GetItemString(second->getGlobalDict(), "name");
            EXPECT_STREQ(PyUnicode_AsUTF8(name), "second");
            // Back into the first while inside the second.
            EXPECT_EQ(first->eval("back = name"), 0);
            EXPECT_EQ(PySession::currentThreadState(), secondState);
        }
        EXPECT_EQ(PySession::currentThreadState(), firstState);
        EXPECT_EQ(second->eval("seen = name"), 0);
        EXPECT_EQ(PySession::currentThreadState(), firstState);
        PyObject* back = PyDict_GetItemString(first->getGlobalDict(), "back");
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(PyUnicode_AsUTF8(back), "first");
    }).join();

    EXPECT_EQ(_PyThreadState_UncheckedGet(), nullptr);
    EXPECT_EQ(second->eval("assert seen == 'second'"), 0);
}

TEST(PySessionThreads, SessionEndedFromInsideAnotherSession)
{
    auto keeper = newSessionForPySessionThreads();
    auto doomed = newSessionForPySessionThreads();
    ASSERT_EQ(doomed->eval("x = 1"), 0);
    {
        PySession::Use use(keeper.get());
        PyThreadState* keeperState = PySession::currentThreadState();
        doomed.reset();
        EXPECT_EQ(PySession::currentThreadState(), keeperState);
        EXPECT_EQ(PyThreadState_Get(), keeperState);
    }
    EXPECT_EQ(keeper->eval("y = 2"), 0);
    EXPECT_EQ(_PyThreadState_UncheckedGet(), nullptr);
}

TEST(PySessionThreads, SessionEndsAfterOtherThreadsUsedIt)
{
    for (int round = 0; round < 3; ++round) {
        auto session = newSessionForPySessionThreads();
        ASSERT_EQ(session->eval("import threading\nhits = 0"), 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < 3; ++i)
            threads.emplace_back([&] {
                for (int k = 0; k < 10; ++k)
                    EXPECT_EQ(session->eval("hits += 1"), 0);
            });
        for (auto& t : threads)
            t.join();
        // One more user that is still alive, though outside, at the end.
        std::promise<void> entered;
        std::promise<void> release;
        std::thread lingering([&] {
            { PySession::Use use(session.get()); }
            entered.set_value();
            release.get_future().wait();
        });
        entered.get_future().wait();
        EXPECT_EQ(globalLong(*session, "hits"), 30);
        session.reset();
        release.set_value();
        lingering.join();
    }
    EXPECT_EQ(_PyThreadState_UncheckedGet(), nullptr);
}

// The thread states of an interpreter, counted holding the lock (states are
// removed with the lock held).
int threadStatesOf(PyInterpreterState* interp, PySession& holding)
{
    PySession::Use use(&holding);
    int count = 0;
    for (PyThreadState* t = PyInterpreterState_ThreadHead(interp); t != nullptr; t = PyThreadState_Next(t))
        ++count;
    return count;
}

TEST(PySessionThreads, SessionEndsWhileADaemonThreadOfItsScriptStillRuns)
{
    // The daemon thread runs until the test writes to this pipe, so it is
    // still running when the session ends, however slow the machine.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    auto other = newSessionForPySessionThreads();
    auto session = newSessionForPySessionThreads();
    ASSERT_EQ(session->eval("import select, threading\n"
                            "running = threading.Event()\n"
                            "def work():\n"
                            "    running.set()\n"
                            "    select.select([" + std::to_string(gate[0]) + "], [], [], 120)\n"
                            "threading.Thread(target=work, daemon=True).start()\n"
                            "assert running.wait(60)\n"),
              0)
        << session->getLastError();
    PyInterpreterState* interp = PyThreadState_GetInterpreter(session->getPyThreadState());

    ::testing::internal::CaptureStderr();
    session.reset();
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("left to them"), std::string::npos) << message;
    EXPECT_EQ(_PyThreadState_UncheckedGet(), nullptr);
    EXPECT_EQ(other->eval("x = 1"), 0);
    // Let go, the daemon thread ends on its own, in the interpreter it was left.
    ASSERT_EQ(::write(gate[1], "x", 1), 1);
    EXPECT_TRUE(waitUntil([&] { return threadStatesOf(interp, *other) == 1; }));
    ::close(gate[0]);
    ::close(gate[1]);
}

// The ordinary threads a session's scripts left are named, asked to end, and
// waited for at its end no longer than its bound; a thread that swallows the
// request is named then, and the session is left to it.
TEST(PySessionThreads, ThreadsLeftAreNamedAskedToEndAndWaitedForWithinTheBound)
{
    // The stubborn thread ends only when the test writes to this pipe.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    // The program's threads, counted by the system: the stubborn thread has
    // wholly ended (Python's end of it included) when only the daemon
    // thread is left above this.
    const auto threadCount = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator());
    };
    // Threads that come once per program are counted before: those Python's
    // start-up makes, and the one a sanitizer's runtime starts with the
    // program's first thread.
    PyMainInterp::PyMainInterpInstance();
    std::thread([] {}).join();
    const auto before = threadCount();
    auto session = newSessionForPySessionThreads();
    ASSERT_EQ(session->eval("import select, threading, time\n"
                            "def polite():\n"
                            "    while True:\n"
                            "        time.sleep(0.01)\n"
                            "def stubborn():\n"
                            "    while True:\n"
                            "        try:\n"
                            "            if select.select([" + std::to_string(gate[0]) + "], [], [], 0.01)[0]:\n"
                            "                return\n"
                            "        except BaseException:\n"
                            "            pass\n"
                            "threading.Thread(target=polite, name='Polite').start()\n"
                            "threading.Thread(target=stubborn, name='Stubborn').start()\n"
                            "threading.Thread(target=polite, name='Daemon', daemon=True).start()\n"),
              0)
        << session->getLastError();
    auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(sorted(session->threadsRunning()), (std::vector<std::string>{"Polite", "Stubborn"}));

    session->endThreads();
    EXPECT_TRUE(waitUntil([&] { return session->threadsRunning() == std::vector<std::string>{"Stubborn"}; }));

    session->setThreadsBound(200ms);
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    session.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(took, 30s);
    EXPECT_NE(message.find("interpreter: thread(s) 'Stubborn' still running after 200 ms"), std::string::npos)
        << message;
    EXPECT_TRUE(anotherThreadTakesTheLock()) << "the session's end kept the interpreter lock";
    ASSERT_EQ(::write(gate[1], "x", 1), 1);
    // The session was left to its threads: the stubborn one ends now, and
    // is waited for, so that the program never ends while it is half way
    // through its own end (the leak checker would take what it frees then
    // for lost).
    EXPECT_TRUE(waitUntil([&] { return threadCount() <= before + 1; }));
    ::close(gate[1]);
}

// The threading module waits, at the end, for the thread state that
// imported it: ending the session must not wait for ever, whichever thread
// imported it and whichever thread ends the session.
class SessionEnd : public ::testing::TestWithParam<std::pair<bool, bool>>
{
};

TEST_P(SessionEnd, WaitsForTheOrdinaryThreadsOfItsScriptOnly)
{
    const bool importHere = GetParam().first;
    const bool endHere = GetParam().second;
    std::unique_ptr<PySession> session;
    std::atomic<bool> ended{false};
    auto onWorker = [](const std::function<void()>& f) { std::async(std::launch::async, f).get(); };
    auto make = [&] { session = newSessionForPySessionThreads(); };
    auto import = [&] {
        EXPECT_EQ(session->eval("import threading, time\n"
                                "threading.Thread(target=time.sleep, args=(0.2,)).start()\n"),
                  0);
    };
    auto end = [&] {
        session.reset();
        ended = true;
    };
    // The maker's thread owns the session's first state.
    auto scenario = std::async(std::launch::async, [&] {
        make();
        importHere ? import() : onWorker(import);
        endHere ? end() : onWorker(end);
    });
    if (scenario.wait_for(60s) != std::future_status::ready) {
        ADD_FAILURE() << "ending the session waits for ever";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(_PyThreadState_UncheckedGet(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(PySessionThreads, SessionEnd,
                         ::testing::Values(std::make_pair(true, true), std::make_pair(true, false),
                                           std::make_pair(false, true), std::make_pair(false, false)),
                         [](const auto& info) {
                             return std::string(info.param.first ? "ImportedByMaker" : "ImportedElsewhere")
                                 + (info.param.second ? "EndedByMaker" : "EndedElsewhere");
                         });

// A command runs on a worker thread; abort() from this thread stops it.
class AbortRunning : public ::testing::TestWithParam<bool /* through exec_file */>
{
protected:
    void TearDown() override
    {
        if (!m_file.empty())
            std::filesystem::remove(m_file);
    }
    std::string m_file;
};

TEST_P(AbortRunning, StopsTheCommandAndLeavesNoStrayInterrupt)
{
    auto session = newSessionForPySessionThreads();
    const char* loop = "started = True\nwhile True:\n    pass\n";
    ASSERT_EQ(session->eval("started = False"), 0);

    std::future<int> result;
    int expectedType = PySession::RunningStatement;
    if (GetParam()) {
        m_file = (std::filesystem::temp_directory_path()
                  / ("abort_" + std::to_string(::getpid()) + ".py")).string();
        std::ofstream(m_file) << loop;
        result = std::async(std::launch::async, [&] { return session->exec_file(m_file) ? 0 : -1; });
        expectedType = PySession::RunningFile;
    } else {
        result = std::async(std::launch::async, [&] { return session->eval(loop); });
    }
    ASSERT_TRUE(waitUntil([&] { return globalLong(*session, "started") == 1; }));
    EXPECT_EQ(PySession::getExecType(session->getPyThreadState()), expectedType);

    session->abort();
    // The loop stops at its next check for pending work; on a loaded machine
    // that can take a while: the bound only ends a test that failed.
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready) << "abort did not stop the loop";
    EXPECT_EQ(result.get(), -1);
    EXPECT_NE(session->getLastError().find("KeyboardInterrupt"), std::string::npos)
        << session->getLastError();
    EXPECT_EQ(PySession::getExecType(session->getPyThreadState()), PySession::NotRunning);

    // The next commands, on this thread and on a new one, run to their end.
    EXPECT_EQ(session->eval("total = sum(range(100000))"), 0);
    EXPECT_EQ(std::async(std::launch::async, [&] {
                  return session->eval("for i in range(100000):\n    pass\n");
              }).get(),
              0);
}

INSTANTIATE_TEST_SUITE_P(PySessionThreads, AbortRunning, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ExecFile" : "Eval"; });

// A command asleep in time.sleep on a worker thread hears the interruption
// at once: KeyboardInterrupt, and its finally runs.
enum class Interruption { Abort, AbortThread, AbortThreadThroughItsLink };

class InterruptSleep : public ::testing::TestWithParam<Interruption>
{
};

TEST_P(InterruptSleep, EndsTheSleepAtOnceAndTheFinallyRuns)
{
    auto session = newSessionForPySessionThreads();
    ASSERT_EQ(session->eval("started = interrupted = finished = 0"), 0);
    std::atomic<unsigned long> worker{0};
    std::future<int> result = std::async(std::launch::async, [&] {
        worker = PySession::threadIdent();
        return session->eval("import time\n"
                             "try:\n"
                             "    started = 1\n"
                             "    time.sleep(30)\n"
                             "except KeyboardInterrupt:\n"
                             "    interrupted = 1\n"
                             "    raise\n"
                             "finally:\n"
                             "    finished = 1\n");
    });
    ASSERT_TRUE(waitUntil([&] { return globalLong(*session, "started") == 1; }));
    // Into the sleep itself, most likely; a little early is fine too.
    std::this_thread::sleep_for(50ms);
    const auto signalled = std::chrono::steady_clock::now();
    switch (GetParam()) {
    case Interruption::Abort:
        session->abort();
        break;
    case Interruption::AbortThread:
        EXPECT_TRUE(session->abortThread(worker));
        break;
    case Interruption::AbortThreadThroughItsLink: {
        int links = 0;
        for (const PySessionLink& link : PySessionLink::all())
            if (link.isTo(session.get()) && ++links == 1)
                EXPECT_TRUE(link.interruptThread(worker));
        EXPECT_EQ(links, 1);
        break;
    }
    }
    // (A sleep that does not hear it ends the test 30 s later.)
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready) << "the sleep did not hear the interruption";
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_EQ(result.get(), -1);
    EXPECT_EQ(globalLong(*session, "interrupted"), 1) << session->getLastError();
    EXPECT_EQ(globalLong(*session, "finished"), 1);
    // At once, not when the 30 s are over; generous for a loaded machine.
    EXPECT_LT(took, 10s);
    std::printf("[ figure   ] time.sleep interrupted %.3f s after the request\n",
                std::chrono::duration<double>(took).count());
}

INSTANTIATE_TEST_SUITE_P(PySessionThreads, InterruptSleep,
                         ::testing::Values(Interruption::Abort, Interruption::AbortThread,
                                           Interruption::AbortThreadThroughItsLink),
                         [](const auto& info) {
                             switch (info.param) {
                             case Interruption::Abort:
                                 return std::string("Abort");
                             case Interruption::AbortThread:
                                 return std::string("AbortThread");
                             default:
                                 return std::string("AbortThreadThroughItsLink");
                             }
                         });

// A sleep woken by the interruption of another session sleeps on: it lasts
// as long as asked. Its arguments are checked as Python's own sleep checks
// them.
TEST(PySessionThreads, ASleepThatNobodyInterruptsLastsAsAsked)
{
    auto sleeping = newSessionForPySessionThreads();
    auto other = newSessionForPySessionThreads();
    std::future<int> result = std::async(std::launch::async, [&] {
        return sleeping->eval("import time\n"
                              "began = time.monotonic()\n"
                              "time.sleep(1.0)\n"
                              "slept_ms = int((time.monotonic() - began) * 1000)\n");
    });
    while (result.wait_for(20ms) != std::future_status::ready)
        other->abort();
    ASSERT_EQ(result.get(), 0) << sleeping->getLastError();
    EXPECT_GE(globalLong(*sleeping, "slept_ms"), 1000);

    const std::pair<const char*, const char*> wrong[] = {{"time.sleep(-1)", "ValueError"},
                                                         {"time.sleep(float('nan'))", "ValueError"},
                                                         {"time.sleep('1')", "TypeError"},
                                                         {"time.sleep()", "TypeError"}};
    for (const auto& call : wrong) {
        EXPECT_EQ(sleeping->eval(call.first), -1) << call.first;
        EXPECT_NE(sleeping->getLastError().find(call.second), std::string::npos)
            << call.first << ": " << sleeping->getLastError();
    }
    EXPECT_EQ(sleeping->eval("time.sleep(0)\ntime.sleep(0.001)\ntime.sleep(False)\n"), 0) << sleeping->getLastError();
}

// The session's time.sleep takes what CPython's own takes and refuses the
// rest with CPython's exceptions: each call is run in a session and by the
// system's Python, and the outcomes (nothing, or the exception's type and
// text) must be the same. Only calls that end at once are asked. (Decimal is
// the pure-Python one: CPython 3.11's C decimal module leaks when a
// sub-interpreter that imported it ends.)
const char* const kSleepCalls = R"py(import time, fractions, _pydecimal as decimal
class Index:
    def __index__(self):
        return 0
class Huge:
    def __index__(self):
        return 2 ** 70
class Float:
    def __float__(self):
        return 0.0
class Seconds(float):
    pass
calls = ['', '0', '0.0', '-0.0', 'False', '5e-324', '1e-9', 'Index()', 'Seconds(0.001)',
         '-1', '-1e-300', '-0.5', '-9223372036', 'float("nan")', 'float("inf")', 'float("-inf")',
         '1e300', '-1e300', '9223372036854775807e-9', '9.3e9', '2 ** 63', '2 ** 63 - 1', '-2 ** 63',
         '9223372037', '-9223372037', 'Huge()', 'fractions.Fraction(1, 100)', 'decimal.Decimal("0.01")',
         '"1"', 'None', 'b"1"', '1j', 'Float()', '[]', '0, 0', 'secs=0']
outcomes = []
for call in calls:
    try:
        eval('time.sleep(%s)' % call)
        outcome = 'returns'
    except Exception as e:
        outcome = '%s: %s' % (type(e).__name__, e)
    outcomes.append('time.sleep(%s) -> %s' % (call, outcome))
report = '\n'.join(outcomes) + '\n'
)py";

TEST(PySessionThreads, TimeSleepTakesCPythonsArguments)
{
    const std::filesystem::path script =
        std::filesystem::temp_directory_path() / ("sleep_calls_" + std::to_string(::getpid()) + ".py");
    {
        std::ofstream out(script);
        out << kSleepCalls << "import sys\nsys.stdout.write(report)\n";
    }
    std::string expected;
    const std::string command = std::string(PYTHON3_EXECUTABLE) + " " + script.string();
    if (FILE* python = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, python)) > 0;)
            expected.append(buffer, n);
        EXPECT_EQ(::pclose(python), 0) << command;
    }
    std::filesystem::remove(script);
    ASSERT_NE(expected.find("time.sleep(secs=0) -> "), std::string::npos) << command << " gave:\n" << expected;

    auto session = newSessionForPySessionThreads();
    ASSERT_EQ(session->eval(kSleepCalls), 0) << session->getLastError();
    std::string ours;
    {
        PySession::Use use(session.get());
        PyObject* report = PyDict_GetItemString(session->getGlobalDict(), "report");
        ASSERT_NE(report, nullptr);
        ours = PyUnicode_AsUTF8(report);
    }
    EXPECT_EQ(ours, expected);
}

// A session whose code keeps the interpreter lock busy lets it go only when a
// thread of that same session asks for it: the link's interruption does, and
// reaches the code. Nothing is interrupted, and the lock is not taken, for a
// thread that runs no code in the session.
TEST(PySessionThreads, InterruptThreadReachesCodeThatKeepsTheLockBusy)
{
    auto busy = newSessionForPySessionThreads();
    auto other = newSessionForPySessionThreads();
    ASSERT_EQ(busy->eval("started = 0"), 0);
    std::atomic<unsigned long> worker{0};
    std::future<int> result = std::async(std::launch::async, [&] {
        worker = PySession::threadIdent();
        return busy->eval("started = 1\nn = 0\nwhile True:\n    n += 1\n");
    });
    ASSERT_TRUE(waitUntil([&] { return globalLong(*busy, "started") == 1; }));
    EXPECT_FALSE(other->abortThread(worker)) << "no code of that thread in this session";
    for (const PySessionLink& link : PySessionLink::all())
        if (link.isTo(busy.get()))
            std::thread([link, owner = worker.load()] { link.interruptThread(owner); }).detach();
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready) << "the busy loop was not interrupted";
    EXPECT_EQ(result.get(), -1);
    EXPECT_NE(busy->getLastError().find("KeyboardInterrupt"), std::string::npos) << busy->getLastError();
}

// Whether a thread runs Python code now is known from any thread, without
// the interpreter lock: what the end after a signal names as holding the
// GUI thread.
TEST(PySessionThreads, WhetherAThreadRunsPythonCodeIsKnownFromAnyThread)
{
    auto session = newSessionForPySessionThreads();
    ASSERT_EQ(session->eval("started = 0\nstop = 0"), 0);
    std::atomic<unsigned long> worker{0};
    std::future<int> result = std::async(std::launch::async, [&] {
        worker = PySession::threadIdent();
        return session->eval("import time\nstarted = 1\nwhile not stop:\n    time.sleep(0.01)\n");
    });
    ASSERT_TRUE(waitUntil([&] { return globalLong(*session, "started") == 1; }));
    EXPECT_TRUE(PySession::runsCodeOn(worker));
    EXPECT_FALSE(PySession::runsCodeOn(PySession::threadIdent()));
    ASSERT_EQ(session->eval("stop = 1"), 0);
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
    EXPECT_FALSE(PySession::runsCodeOn(worker));
}

TEST(PySessionThreads, AbortWhenNothingRunsOrAsACommandEndsHitsNothingLater)
{
    auto session = newSessionForPySessionThreads();
    ASSERT_EQ(session->eval("import io, sys; sys.stderr = io.StringIO()"), 0);
    session->abort();
    EXPECT_EQ(session->eval("x = 1"), 0);

    // Aborts racing with the end of short commands: whatever they hit, the
    // command after them runs clean.
    for (int round = 0; round < 50; ++round) {
        std::promise<void> go;
        auto ready = go.get_future();
        auto command = std::async(std::launch::async, [&] {
            ready.wait();
            return session->eval("for i in range(200):\n    pass\n");
        });
        go.set_value();
        session->abort();
        const int rc = command.get();
        EXPECT_TRUE(rc == 0 || rc == -1);
        EXPECT_EQ(std::async(std::launch::async, [&] {
                      return session->eval("for i in range(2000):\n    pass\n");
                  }).get(),
                  0)
            << "stray interrupt in round " << round;
    }
}

// C functions that a script calls, entering sessions from inside Python.
PySession* g_caller = nullptr; // the session the script runs in
PySession* g_otherSession = nullptr;

PyObject* enterOther(PyObject*, PyObject*)
{
    return PyLong_FromLong(g_otherSession->eval("hits += 1"));
}

PyObject* enterCallerWithoutLock(PyObject*, PyObject*)
{
    // As code that blocks does: the lock is let go, and the wait ends up
    // entering the same session again.
    int rc = 0;
    Py_BEGIN_ALLOW_THREADS
    rc = g_caller->eval("inner += 1");
    Py_END_ALLOW_THREADS
    return PyLong_FromLong(rc);
}

PyObject* enterCallerHoldingLock(PyObject*, PyObject*)
{
    PySession::Use use(g_caller);
    incrementCount(*g_caller);
    return PyLong_FromLong(0);
}

PyObject* raiseInCaller(PyObject*, PyObject*)
{
    PySession::Use use(g_caller);
    PyErr_SetString(PyExc_ValueError, "raised in C");
    return nullptr;
}

PyMethodDef g_functions[] = {
    {"raise_in_caller", raiseInCaller, METH_NOARGS, nullptr},
    {"enter_other", enterOther, METH_NOARGS, nullptr},
    {"enter_caller_unlocked", enterCallerWithoutLock, METH_NOARGS, nullptr},
    {"enter_caller_locked", enterCallerHoldingLock, METH_NOARGS, nullptr},
};

TEST(PySessionThreads, ScriptThreadsEnterSessionsThroughCCode)
{
    auto caller = newSessionForPySessionThreads();
    auto other = newSessionForPySessionThreads();
    g_caller = caller.get();
    g_otherSession = other.get();
    ASSERT_EQ(other->eval("hits = 0"), 0);
    ASSERT_EQ(caller->eval("count = 0\ninner = 0"), 0);
    {
        PySession::Use use(caller.get());
        for (PyMethodDef& def : g_functions) {
            PyObject* function = PyCFunction_New(&def, nullptr);
            PyDict_SetItemString(caller->getGlobalDict(), def.ml_name, function);
            Py_DECREF(function);
        }
    }
    const char* script =
        "import threading\n"
        "results = []\n"
        "def work():\n"
        "    results.extend([enter_other(), enter_caller_unlocked(), enter_caller_locked()])\n"
        "    try:\n"
        "        raise_in_caller()\n"
        "    except ValueError as e:\n"
        "        results.append(str(e))\n"
        "work()\n"
        "threads = [threading.Thread(target=work) for _ in range(3)]\n"
        "for t in threads: t.start()\n"
        "for t in threads: t.join()\n"
        "assert results == [0, 0, 0, 'raised in C'] * 4, results\n";
    auto run = std::async(std::launch::async, [&] { return caller->eval(script); });
    if (run.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "deadlock entering a session from a script thread";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    EXPECT_EQ(run.get(), 0) << caller->getLastError();
    EXPECT_EQ(globalLong(*other, "hits"), 4);
    EXPECT_EQ(globalLong(*caller, "inner"), 4);
    EXPECT_EQ(globalLong(*caller, "count"), 4);
    EXPECT_EQ(_PyThreadState_UncheckedGet(), nullptr);
}

TEST(PySessionThreads, AbortThatArrivesAfterTheLastPythonCodeIsDropped)
{
    auto session = newSessionForPySessionThreads();
    ASSERT_EQ(session->eval("import io, sys; sys.stderr = io.StringIO()"), 0);
    std::promise<void> lockReleased;
    std::promise<void> abortDone;
    auto worker = std::async(std::launch::async, [&] {
        {
            PySession::Use use(session.get()); // C++ code calling into the session
            Py_BEGIN_ALLOW_THREADS
            lockReleased.set_value();
            abortDone.get_future().wait();
            Py_END_ALLOW_THREADS
            // No more Python runs before the guard ends.
        }
        PySession::Use use(session.get());
        PyObject* globals = session->getGlobalDict();
        PyObject* result = PyRun_String("for i in range(1000):\n    pass\n", Py_file_input, globals, globals);
        const bool interrupted = result == nullptr;
        Py_XDECREF(result);
        PyErr_Clear();
        return interrupted;
    });
    lockReleased.get_future().wait();
    session->abort();
    abortDone.set_value();
    EXPECT_FALSE(worker.get()) << "the next Python code was interrupted";
}

TEST(PySessionThreads, ExecTypeTellsWhatAStateRuns)
{
    auto session = newSessionForPySessionThreads();
    EXPECT_EQ(PySession::getExecType(nullptr), PySession::NotRunning);
    EXPECT_EQ(PySession::getExecType(session->getPyThreadState()), PySession::NotRunning);
    {
        PySession::Use use(session.get());
        PyThreadState* state = PySession::currentThreadState();
        EXPECT_EQ(PySession::getExecType(state), PySession::RunningCallback);
        EXPECT_EQ(session->getPyThreadState(), state);
        EXPECT_EQ(PySession::getExecType(PyMainInterp::PyMainInterpInstance()->getPyThreadState()),
                  PySession::NotRunning);
    }
}

// A job's thread that went into another session (its commit calling a
// plug-in's transcoder that sleeps) hears the job's interruption wherever it
// runs, however the interruption of the plug-in's own session (the signal's
// other half) falls around it: the transcoder tells its failure and swallows
// it, the job gets KeyboardInterrupt at once.
PySession* g_jobSession = nullptr;
PySession* g_pluginSession = nullptr;

// transcode(n): n slow conversions in one C call, without the job's lock, as
// a commit makes them; a failure is swallowed (told, counted).
PyObject* transcode(PyObject*, PyObject* args)
{
    int times = 1;
    if (!PyArg_ParseTuple(args, "i", &times))
        return nullptr;
    int failed = 0;
    Py_BEGIN_ALLOW_THREADS
    for (int i = 0; i < times; ++i)
        if (g_pluginSession->eval("entered += 1\ntime.sleep(30)") != 0)
            ++failed;
    Py_END_ALLOW_THREADS
    return PyLong_FromLong(failed);
}

PyMethodDef g_transcode = {"transcode", transcode, METH_VARARGS, nullptr};

enum class SignalOrder {
    PluginFirstJobAfterItsNextEntry, // the job went into the transcoder again
    JobFirst,                        // both halves while the first conversion runs
    JobFirstThenAnotherConversion,   // the interruption carried into the next one
    BothAtOnce,                      // as the signal does: the plug-in's half on a thread of its own
};

struct SignalRace
{
    const char* name;
    SignalOrder order;
    int rounds;
};

class JobInAnotherSession : public ::testing::TestWithParam<SignalRace>
{
};

TEST_P(JobInAnotherSession, TheInterruptionReachesTheJobWhereverItRuns)
{
    const SignalRace& c = GetParam();
    auto job = newSessionForPySessionThreads();
    auto plugin = newSessionForPySessionThreads();
    g_jobSession = job.get();
    g_pluginSession = plugin.get();
    ASSERT_EQ(plugin->eval("import time\nentered = 0"), 0);
    // What telling an error imports is there before an interruption can
    // land in its import (CPython leaks a module whose import was cut).
    for (PySession* session : {job.get(), plugin.get()}) {
        EXPECT_EQ(session->eval("import codeop, traceback\nraise KeyboardInterrupt"), -1);
    }
    {
        PySession::Use use(job.get());
        PyObject* function = PyCFunction_New(&g_transcode, nullptr);
        PyDict_SetItemString(job->getGlobalDict(), "transcode", function);
        Py_DECREF(function);
    }
    const int perCall = c.order == SignalOrder::JobFirstThenAnotherConversion ? 2 : 1;
    const std::string script = "transcode(" + std::to_string(perCall) + ")\n"
                               "for _ in range(3):\n"
                               "    transcode(1)\n"
                               "finished = True\n";
    for (int round = 0; round < c.rounds; ++round) {
        ASSERT_EQ(plugin->eval("entered = 0"), 0);
        ASSERT_EQ(job->eval("finished = False"), 0);
        auto run = std::async(std::launch::async, [&] { return job->eval(script); });
        ASSERT_TRUE(waitUntil([&] { return globalLong(*plugin, "entered") == 1; }));
        const auto signal = std::chrono::steady_clock::now();
        switch (c.order) {
        case SignalOrder::PluginFirstJobAfterItsNextEntry:
            plugin->abort();
            ASSERT_TRUE(waitUntil([&] { return globalLong(*plugin, "entered") == 2; }));
            job->abort();
            break;
        case SignalOrder::JobFirst:
        case SignalOrder::JobFirstThenAnotherConversion:
            job->abort();
            plugin->abort();
            break;
        case SignalOrder::BothAtOnce: {
            std::thread other([&plugin] { plugin->abort(); });
            std::this_thread::sleep_for(std::chrono::microseconds(round * 397 % 5000));
            job->abort();
            other.join();
            break;
        }
        }
        if (run.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << "round " << round << ": the job still runs the plug-in's conversions";
            std::fflush(nullptr);
            std::_Exit(1);
        }
        const auto took = std::chrono::steady_clock::now() - signal;
        EXPECT_EQ(run.get(), -1) << "round " << round;
        EXPECT_NE(job->getLastError().find("KeyboardInterrupt"), std::string::npos)
            << "round " << round << ": " << job->getLastError();
        EXPECT_LT(took, 5s) << "round " << round;
        EXPECT_EQ(globalLong(*job, "finished"), 0) << "round " << round;
        EXPECT_LE(globalLong(*plugin, "entered"), c.order == SignalOrder::JobFirst ? 1 : 2) << "round " << round;
        if (HasFailure())
            break;
    }
    // Nothing is left waiting to hit the next commands of either session.
    EXPECT_EQ(plugin->eval("time.sleep(0.01)"), 0);
    EXPECT_EQ(job->eval("done = 1"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    PySessionThreads, JobInAnotherSession,
    ::testing::Values(SignalRace{"PluginFirstJobAfterItsNextEntry", SignalOrder::PluginFirstJobAfterItsNextEntry, 1},
                      SignalRace{"JobFirst", SignalOrder::JobFirst, 1},
                      SignalRace{"JobFirstThenAnotherConversion", SignalOrder::JobFirstThenAnotherConversion, 1},
                      SignalRace{"BothAtOnceLooped", SignalOrder::BothAtOnce, 25}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
