#include "CallbackLane.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "EndOfRun.h"
#include "ICDGuiThreadHook.h"

// Tickets in the order asked; `serving` is the ticket whose turn it is.
struct CallbackLane::State {
    std::mutex mutex;
    std::condition_variable turned;
    std::uint64_t next = 0;
    std::uint64_t serving = 0;
    bool begun = false;                  // the call of `serving` runs
    bool leftRunning = false;            // the call of `serving` runs past its caller's bound
    bool toldLeftOut = false;            // a call was left out at once for it already
    std::chrono::steady_clock::time_point begunAt;  // when the call of `serving` began
    std::set<std::uint64_t> leftOut;     // tickets given up before their turn
    // Posted calls not yet taken by the lane's one poster thread, in ticket
    // order; `posting` while that thread serves them.
    std::deque<std::pair<std::uint64_t, std::function<bool()>>> posted;
    bool posting = false;
    std::condition_variable postedMore;

    std::uint64_t ask()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return next++;
    }

    // Moves the turn on, past the tickets left out.
    void advanceLocked()
    {
        leftRunning = false;
        toldLeftOut = false;
        ++serving;
        begun = false;
        while (leftOut.erase(serving) != 0)
            ++serving;
        turned.notify_all();
    }

    // Waits for the ticket's turn, asked at `since`, until `deadline` (none:
    // for ever); true when the call may run now. A ticket that timed out is
    // left out.
    bool takeTurn(std::uint64_t ticket, const std::chrono::steady_clock::time_point* since = nullptr,
                  const std::chrono::steady_clock::time_point* deadline = nullptr)
    {
        std::unique_lock<std::mutex> lock(mutex);
        const auto itsTurn = [&] { return serving >= ticket; };
        if (deadline == nullptr) {
            turned.wait(lock, itsTurn);
        } else if (!turned.wait_until(lock, *deadline, itsTurn)) {
            noteGivenUpLocked(*since);
            leaveOutLocked(ticket);
            return false;
        }
        if (serving != ticket)
            return false;  // left out meanwhile
        begun = true;
        begunAt = std::chrono::steady_clock::now();
        return true;
    }

    // A caller waiting since `since` gives up: the call running since then
    // has outlived the caller's bound, and is left running.
    void noteGivenUpLocked(std::chrono::steady_clock::time_point since)
    {
        if (begun && begunAt <= since)
            leftRunning = true;
    }

    void finished()
    {
        std::lock_guard<std::mutex> lock(mutex);
        advanceLocked();
    }

    // True when the ticket's call will not run; false when it runs already
    // (or has run).
    bool leaveOutLocked(std::uint64_t ticket)
    {
        if (ticket > serving) {
            leftOut.insert(ticket);
            return true;
        }
        if (ticket == serving && !begun) {
            advanceLocked();
            return true;
        }
        return false;
    }
};

namespace {

// What a call run aside reports to its caller, who may have left.
struct Report {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool ran = false;
    bool value = false;

    void set(bool hasRun, bool result)
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        ran = hasRun;
        value = result;
        changed.notify_all();
    }
};

}  // namespace

CallbackLane::CallbackLane() : m_state(std::make_shared<State>()) {}

CallbackLane::~CallbackLane() = default;

CallbackLane::Outcome CallbackLane::run(std::function<bool()> call, std::chrono::milliseconds bound)
{
    bound = EndOfRun::cut(bound);
    {
        // A call left running has had its bound: one asked now does not wait
        // for it again. So has one that began before the run's bound and
        // runs past it (a job's own call: the job is left at the bound).
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->begun && EndOfRun::outlived(m_state->begunAt))
            m_state->leftRunning = true;
        if (m_state->leftRunning) {
            const bool told = m_state->toldLeftOut;
            m_state->toldLeftOut = true;
            return Outcome{End::NotRun, false, std::chrono::milliseconds(0), told};
        }
    }
    const std::uint64_t ticket = m_state->ask();
    Outcome outcome = ICDGuiThreadHook::onGuiThread() ? runAside(ticket, std::move(call), bound)
                                                       : runHere(ticket, call, bound);
    outcome.bound = bound;
    return outcome;
}

std::string CallbackLane::whatWasLeft(const Outcome& outcome, const char* which)
{
    if (outcome.end == End::Returned || outcome.toldBefore)
        return std::string();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3g", outcome.bound.count() / 1000.0);
    const std::string its = std::string("its ") + which + " callback did not ";
    if (outcome.end == End::StillRuns)
        return its + "return within " + seconds + " s; going on without it";
    if (outcome.bound.count() == 0)
        return its + "run: an earlier callback, left running, still runs; left out";
    return its + "get its turn within " + seconds + " s (an earlier callback still runs); left out";
}

CallbackLane::Outcome CallbackLane::runHere(std::uint64_t ticket, const std::function<bool()>& call,
                                            std::chrono::milliseconds bound)
{
    // Held here: the lane's owner may be gone by the time a call that
    // outlived its bound returns.
    const std::shared_ptr<State> state = m_state;
    const auto since = std::chrono::steady_clock::now();
    const auto deadline = since + bound;
    const bool turn = withoutInterpreterLock([&] { return state->takeTurn(ticket, &since, &deadline); });
    if (!turn)
        return Outcome{End::NotRun, false};
    bool value = false;
    try {
        value = call();
    } catch (...) {
        state->finished();
        throw;
    }
    state->finished();
    return Outcome{End::Returned, value};
}

CallbackLane::Outcome CallbackLane::runAside(std::uint64_t ticket, std::function<bool()> call,
                                             std::chrono::milliseconds bound)
{
    const auto since = std::chrono::steady_clock::now();
    auto report = std::make_shared<Report>();
    std::shared_ptr<State> state = m_state;
    std::thread([state, ticket, call = std::move(call), report] {
        if (!state->takeTurn(ticket)) {
            report->set(false, false);
            return;
        }
        const bool value = call();
        state->finished();
        report->set(true, value);
    }).detach();

    const bool done = withoutInterpreterLock([&] {
        return ICDGuiThreadHook::waitServing(
            [&](std::chrono::milliseconds turn) {
                std::unique_lock<std::mutex> lock(report->mutex);
                return report->changed.wait_for(lock, turn, [&] { return report->done; });
            },
            bound);
    });
    if (!done) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->noteGivenUpLocked(since);
        if (state->leaveOutLocked(ticket))
            return Outcome{End::NotRun, false};
        // It runs: it still does when this is read, until it finishes.
        if (state->serving == ticket)
            state->leftRunning = true;
    }
    std::lock_guard<std::mutex> lock(report->mutex);
    if (!report->done)
        return Outcome{End::StillRuns, false};
    return Outcome{report->ran ? End::Returned : End::NotRun, report->value};
}

// Every posted call of the lane is run by one thread, started when a call is
// posted and none serves the lane, and ended once nothing has been posted for
// a moment: a flood of posts queues calls, never threads.
void CallbackLane::post(std::function<bool()> call)
{
    std::shared_ptr<State> state = m_state;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->posted.emplace_back(state->next++, std::move(call));
        if (state->posting) {
            state->postedMore.notify_one();
            return;
        }
        state->posting = true;
    }
    std::thread([state] { servePosted(*state); }).detach();
}

void CallbackLane::servePosted(State& state)
{
    for (;;) {
        std::pair<std::uint64_t, std::function<bool()>> next;
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            // Lingers a little, so that a steady stream of posts keeps one
            // thread instead of starting one after another.
            if (!state.postedMore.wait_for(lock, std::chrono::milliseconds(100),
                                           [&] { return !state.posted.empty(); })) {
                state.posting = false;
                return;
            }
            next = std::move(state.posted.front());
            state.posted.pop_front();
        }
        if (!state.takeTurn(next.first))
            continue;
        next.second();
        state.finished();
    }
}
