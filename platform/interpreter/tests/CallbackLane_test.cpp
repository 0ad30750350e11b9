// One owner's start and stop callbacks: one at a time, in the order asked,
// with a bound on every wait; the thread that must serve others while it
// waits (the GUI thread) has its call run aside and serves meanwhile.
#include "CallbackLane.h"
#include "EndOfRun.h"
#include "ICDGuiThreadHook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A gate that calls wait at, opened once by the test.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool waitOpen(std::chrono::milliseconds bound = 30s)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, bound, [&] { return open; });
    }
};

// What the calls did, in order, and how many ran at once at most.
struct Journal {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    int active = 0;
    int mostAtOnce = 0;

    void begin(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(name + ">");
        mostAtOnce = std::max(mostAtOnce, ++active);
        changed.notify_all();
    }
    void end(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("<" + name);
        --active;
        changed.notify_all();
    }
    bool waitFor(const std::string& event, std::chrono::milliseconds bound = 30s)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, bound,
                                [&] { return std::find(events.begin(), events.end(), event) != events.end(); });
    }
    std::vector<std::string> copy()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

// A stand-in GUI thread: the test's own thread, whose posted calls are
// served only when it serves them.
struct FakeGui {
    static std::thread::id gui;
    static std::mutex mutex;
    static std::deque<std::function<void()>> posted;

    static bool onGuiThread() { return std::this_thread::get_id() == gui; }
    static void serveOnce()
    {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            now.swap(posted);
        }
        for (auto& call : now)
            call();
    }
    // A blocking hand-over, as a script thread makes to the GUI thread; false
    // when it was not served within the bound.
    static bool handOver(std::function<void()> work, std::chrono::milliseconds bound = 30s)
    {
        auto done = std::make_shared<Gate>();
        {
            std::lock_guard<std::mutex> lock(mutex);
            posted.push_back([work, done] {
                work();
                done->release();
            });
        }
        return done->waitOpen(bound);
    }
};
std::thread::id FakeGui::gui;
std::mutex FakeGui::mutex;
std::deque<std::function<void()>> FakeGui::posted;

class CallbackLaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeGui::gui = std::this_thread::get_id();
        ICDGuiThreadHook::install(&FakeGui::onGuiThread, &FakeGui::serveOnce);
    }
    void TearDown() override { ICDGuiThreadHook::install(nullptr, nullptr); }
};

std::function<bool()> recorded(Journal& journal, std::string name, bool value = true)
{
    return [&journal, name, value] {
        journal.begin(name);
        std::this_thread::sleep_for(1ms);
        journal.end(name);
        return value;
    };
}

TEST_F(CallbackLaneTest, CallsRunOneAtATimeInTheOrderAsked)
{
    CallbackLane lane;
    Journal journal;
    Gate gate;
    // The first call holds the lane while the others are asked for.
    lane.post([&] {
        journal.begin("hold");
        gate.waitOpen();
        journal.end("hold");
        return true;
    });
    for (const char* name : {"a", "b", "c", "d"})
        lane.post(recorded(journal, name));
    // Meanwhile other threads run calls of their own and wait for them.
    std::vector<std::thread> callers;
    std::atomic<int> returned{0};
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const CallbackLane::Outcome outcome = lane.run(recorded(journal, "t" + std::to_string(t)));
                if (outcome.end == CallbackLane::End::Returned && outcome.value)
                    ++returned;
            }
        });
    ASSERT_TRUE(journal.waitFor("hold>"));
    gate.release();
    for (std::thread& caller : callers)
        caller.join();
    ASSERT_TRUE(journal.waitFor("<d"));
    EXPECT_EQ(returned.load(), 40);
    EXPECT_EQ(journal.mostAtOnce, 1);
    // The posted calls keep their order: each begins after the one before ended.
    const std::vector<std::string> events = journal.copy();
    std::vector<std::string> posted;
    for (const std::string& event : events)
        if (event.find('t') == std::string::npos)  // not one of the threads' "t0>" .. "<t3"
            posted.push_back(event);
    EXPECT_EQ(posted, (std::vector<std::string>{"hold>", "<hold", "a>", "<a", "b>", "<b", "c>", "<c", "d>", "<d"}));
}

std::size_t threadCount()
{
    std::size_t threads = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++threads;
    }
    return threads;
}

// Many threads post while the lane is held: the calls wait in the lane, not
// each on a thread of its own, and they all run, each poster's in its order.
TEST_F(CallbackLaneTest, PostedCallsWaitInTheLaneNotOnThreadsOfTheirOwn)
{
    CallbackLane lane;
    Journal journal;
    Gate gate;
    lane.post([&] {
        journal.begin("hold");
        gate.waitOpen();
        journal.end("hold");
        return true;
    });
    ASSERT_TRUE(journal.waitFor("hold>"));
    const std::size_t before = threadCount();
    constexpr int kPosters = 8;
    constexpr int kEach = 200;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i)
                lane.post(recorded(journal, "p" + std::to_string(p) + "." + std::to_string(i)));
        });
    for (std::thread& poster : posters)
        poster.join();
    const std::size_t after = threadCount();
    gate.release();
    ASSERT_TRUE(journal.waitFor("<p" + std::to_string(kPosters - 1) + "." + std::to_string(kEach - 1)));
    for (int p = 0; p < kPosters; ++p)
        ASSERT_TRUE(journal.waitFor("<p" + std::to_string(p) + "." + std::to_string(kEach - 1)));

    EXPECT_LE(after, before + 1) << "threads while " << kPosters * kEach << " calls wait";
    const std::vector<std::string> events = journal.copy();
    EXPECT_EQ(events.size(), 2u + 2u * kPosters * kEach);
    EXPECT_EQ(journal.mostAtOnce, 1);
    std::vector<int> next(kPosters, 0);
    for (const std::string& event : events) {
        if (event.rfind("p", 0) != 0)
            continue;
        const int poster = std::stoi(event.substr(1));
        EXPECT_EQ(event, "p" + std::to_string(poster) + "." + std::to_string(next[poster]) + ">");
        ++next[poster];
    }
}

// The GUI thread's call needs the GUI thread (its worker hands work over),
// and a call asked by work the GUI thread serves meanwhile (a stop asked while
// a start runs) runs after it, not inside it.
TEST_F(CallbackLaneTest, TheGuiThreadServesWhileItsCallRunsAsideAndNestedCallsWaitTheirTurn)
{
    CallbackLane lane;
    Journal journal;
    std::atomic<bool> servedInStart{false};
    CallbackLane::Outcome nested;
    std::thread asker;
    const CallbackLane::Outcome outcome = lane.run([&] {
        journal.begin("start");
        const std::thread::id self = std::this_thread::get_id();
        servedInStart = FakeGui::handOver([] {});
        // Another thread asks the GUI thread for a stop while this runs.
        asker = std::thread([&] {
            FakeGui::handOver([&] { nested = lane.run(recorded(journal, "stop")); });
        });
        std::this_thread::sleep_for(100ms);
        journal.end("start");
        return self != FakeGui::gui;
    });
    asker.join();
    EXPECT_EQ(outcome.end, CallbackLane::End::Returned);
    EXPECT_TRUE(outcome.value) << "ran on the GUI thread";
    EXPECT_TRUE(servedInStart.load());
    EXPECT_EQ(nested.end, CallbackLane::End::Returned);
    EXPECT_EQ(journal.copy(), (std::vector<std::string>{"start>", "<start", "stop>", "<stop"}));
}

// Asks for `name` until it runs (a call asked while a call left running
// still runs is left out at once); false when it never did within 30 s.
bool runOnceItsTurnComes(CallbackLane& lane, Journal& journal, const std::string& name, bool value = true)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        const CallbackLane::Outcome outcome = lane.run(recorded(journal, name, value), 30s);
        if (outcome.end == CallbackLane::End::Returned)
            return outcome.value == value;
        EXPECT_EQ(outcome.end, CallbackLane::End::NotRun);
        EXPECT_EQ(outcome.bound, 0ms) << "a call left out waited";
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// The GUI thread's call that does not end within the bound is left running;
// a call asked meanwhile is left out at once and never runs, whether the GUI
// thread or another asked for it; the calls asked once the stuck one has
// ended run again.
TEST_F(CallbackLaneTest, BoundsLeaveARunningCallRunningAndACallWaitingOut)
{
    for (const bool onGui : {false, true}) {
        SCOPED_TRACE(onGui ? "the GUI thread waits" : "another thread waits");
        CallbackLane lane;
        Journal journal;
        Gate gate;
        const CallbackLane::Outcome stuck = lane.run(
            [&] {
                journal.begin("stuck");
                gate.waitOpen();
                journal.end("stuck");
                return true;
            },
            200ms);
        EXPECT_EQ(stuck.end, CallbackLane::End::StillRuns);
        CallbackLane::Outcome waiting;
        if (onGui)
            waiting = lane.run(recorded(journal, "waiting"), 200ms);
        else
            std::thread([&] { waiting = lane.run(recorded(journal, "waiting"), 200ms); }).join();
        EXPECT_EQ(waiting.end, CallbackLane::End::NotRun);
        gate.release();
        EXPECT_TRUE(runOnceItsTurnComes(lane, journal, "after", false));
        EXPECT_EQ(journal.copy(), (std::vector<std::string>{"stuck>", "<stuck", "after>", "<after"}));
    }
}

// A callback that never returns costs one bound, once: whatever is asked
// while it runs (a start, a stop, the end of the program's stops), from the
// GUI thread or another, is left out at once, and told once. It is left
// running whether its own caller gave up on it or a caller gave up waiting
// for the turn it held (a dispatcher's posted call that never returns).
// Posted calls queue behind it; once it returns, every call runs again.
TEST_F(CallbackLaneTest, ACallLeftRunningIsNotWaitedForAgainUntilItReturns)
{
    for (const bool posted : {false, true}) {
        SCOPED_TRACE(posted ? "a posted call never returns" : "the GUI thread's call never returns");
        CallbackLane lane;
        Journal journal;
        Gate gate;
        auto stuck = [&] {
            journal.begin("stuck");
            gate.waitOpen();
            journal.end("stuck");
            return true;
        };
        // The one wait the stuck call costs.
        if (posted) {
            lane.post(stuck);
            ASSERT_TRUE(journal.waitFor("stuck>"));
            const CallbackLane::Outcome first = lane.run(recorded(journal, "first"), 200ms);
            EXPECT_EQ(first.end, CallbackLane::End::NotRun);
            EXPECT_EQ(CallbackLane::whatWasLeft(first, "start"),
                      "its start callback did not get its turn within 0.2 s (an earlier callback still runs); left out");
        } else {
            const CallbackLane::Outcome first = lane.run(stuck, 200ms);
            EXPECT_EQ(first.end, CallbackLane::End::StillRuns);
            EXPECT_EQ(CallbackLane::whatWasLeft(first, "stop"),
                      "its stop callback did not return within 0.2 s; going on without it");
        }
        // Every later call, however long its bound: at once, told once.
        std::vector<CallbackLane::Outcome> later;
        const auto began = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i)
            later.push_back(lane.run(recorded(journal, "gui"), 30s));
        std::thread([&] { later.push_back(lane.run(recorded(journal, "thread"), 30s)); }).join();
        EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
        lane.post(recorded(journal, "queued"));
        ASSERT_EQ(later.size(), 4u);
        EXPECT_EQ(CallbackLane::whatWasLeft(later[0], "start"),
                  "its start callback did not run: an earlier callback, left running, still runs; left out");
        for (std::size_t i = 0; i < later.size(); ++i) {
            EXPECT_EQ(later[i].end, CallbackLane::End::NotRun) << i;
            EXPECT_EQ(later[i].bound, 0ms) << i;
            if (i > 0) {
                EXPECT_EQ(CallbackLane::whatWasLeft(later[i], "stop"), "") << i;
            }
        }
        gate.release();
        ASSERT_TRUE(journal.waitFor("<queued"));
        EXPECT_TRUE(runOnceItsTurnComes(lane, journal, "after"));
        EXPECT_EQ(journal.copy(),
                  (std::vector<std::string>{"stuck>", "<stuck", "queued>", "<queued", "after>", "<after"}));
        // A call stuck again is told again.
        auto again = std::make_shared<Gate>();
        const CallbackLane::Outcome stuckAgain = lane.run(
            [again] {
                again->waitOpen();
                return true;
            },
            100ms);
        EXPECT_EQ(stuckAgain.end, CallbackLane::End::StillRuns);
        EXPECT_NE(CallbackLane::whatWasLeft(lane.run([] { return true; }), "start"), "");
        again->release();
    }
}

// After a termination signal every wait of the lane ends with the run's
// bound and its grace, counted from the signal; a shorter bound stays. The
// lines that tell what was left say how long was waited.
TEST(CallbackLane, AfterASignalWaitsEndWithTheRunsBound)
{
    EndOfRun::begin();
    CallbackLane lane;
    const CallbackLane::Outcome cut = lane.run([] { return true; }, 60s);
    EXPECT_EQ(cut.end, CallbackLane::End::Returned);
    EXPECT_TRUE(cut.value);
    EXPECT_LE(cut.bound, kEndOfRunBound + EndOfRun::kGrace);
    EXPECT_GT(cut.bound, kEndOfRunBound);
    EXPECT_EQ(lane.run([] { return true; }, 1s).bound, 1s);

    using End = CallbackLane::End;
    EXPECT_EQ(CallbackLane::whatWasLeft({End::Returned, true, 1s}, "stop"), "");
    EXPECT_EQ(CallbackLane::whatWasLeft({End::StillRuns, false, 9870ms}, "stop"),
              "its stop callback did not return within 9.87 s; going on without it");
    EXPECT_EQ(CallbackLane::whatWasLeft({End::NotRun, false, 2s}, "start"),
              "its start callback did not get its turn within 2 s (an earlier callback still runs); left out");
    EXPECT_EQ(CallbackLane::whatWasLeft({End::NotRun, false, 0ms}, "stop"),
              "its stop callback did not run: an earlier callback, left running, still runs; left out");
}

// After a signal, a call that began before the run's bound and still runs
// past it (one the job runs itself: the job is left at the bound) has had its
// bound: a call asked then is left out at once, told once, instead of
// waiting for its turn through the grace. Once it returns, calls run again.
// Waits for the run's bound itself (10 s).
TEST(CallbackLane, ACallRunningPastTheRunsBoundIsNotWaitedForAgain)
{
    CallbackLane lane;
    Journal journal;
    Gate gate;
    std::thread job([&] {
        lane.run([&] {
            journal.begin("job");
            gate.waitOpen(60s);
            journal.end("job");
            return true;
        });
    });
    ASSERT_TRUE(journal.waitFor("job>"));
    const auto deadline = EndOfRun::begin();
    while (!EndOfRun::boundPassed() && std::chrono::steady_clock::now() < deadline + 10s)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(EndOfRun::boundPassed());
    std::vector<CallbackLane::Outcome> asked;
    for (int i = 0; i < 2; ++i)
        asked.push_back(lane.run(recorded(journal, "stop"), 30s));
    for (const CallbackLane::Outcome& outcome : asked) {
        EXPECT_EQ(outcome.end, CallbackLane::End::NotRun);
        EXPECT_EQ(outcome.bound, 0ms);
    }
    EXPECT_EQ(CallbackLane::whatWasLeft(asked[0], "stop"),
              "its stop callback did not run: an earlier callback, left running, still runs; left out");
    EXPECT_EQ(CallbackLane::whatWasLeft(asked[1], "stop"), "");
    gate.release();
    job.join();
    const CallbackLane::Outcome after = lane.run(recorded(journal, "after"), 30s);
    EXPECT_EQ(after.end, CallbackLane::End::Returned);
    EXPECT_EQ(journal.copy(), (std::vector<std::string>{"job>", "<job", "after>", "<after"}));
}

// What the job may still be in is waited for until the run's bound, without
// the grace; a shorter bound stays, and without a signal every bound does.
TEST(EndOfRun, WaitsOnTheJobEndWithTheRunsBound)
{
    EXPECT_EQ(EndOfRun::cutToTheBound(60s), 60s);
    EndOfRun::begin();
    const auto cut = EndOfRun::cutToTheBound(60s);
    EXPECT_LE(cut, kEndOfRunBound);
    EXPECT_GT(cut, kEndOfRunBound - 5s);
    EXPECT_EQ(EndOfRun::cutToTheBound(1s), 1s);
}

}  // namespace
