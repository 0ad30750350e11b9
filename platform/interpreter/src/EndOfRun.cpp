/*
 * Holds one process-wide deadline, fixed by the first begin(), and shortens waits so that they end
 * around it. Until then the bounds pass through unchanged. The deadline is a single atomic, so
 * threads can ask without a lock.
 */
#include "EndOfRun.h"

#include <algorithm>
#include <atomic>

namespace {

using Clock = std::chrono::steady_clock;

// The deadline as the clock's count since its epoch; 0 until a signal.
std::atomic<Clock::rep> g_deadline{0};

Clock::time_point deadline()
{
    return Clock::time_point(Clock::duration(g_deadline.load()));
}

// `bound`, or what is left of it until `end`, but never below kAtOnce.
std::chrono::milliseconds cutTo(std::chrono::milliseconds bound, Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    // With 1200 ms left, a bound of 5000 becomes 1200 (if kAtOnce is smaller). Past the end `left`
    // is negative, so kAtOnce applies unless the bound is shorter still.
    return std::min(bound, std::max(left, EndOfRun::kAtOnce));
}

} // namespace

constexpr std::chrono::milliseconds EndOfRun::kGrace;
constexpr std::chrono::milliseconds EndOfRun::kAtOnce;

Clock::time_point EndOfRun::begin()
{
    const Clock::time_point wanted = Clock::now() + kEndOfRunBound;
    Clock::rep none = 0;
    // Succeeds only while the value is 0: a repeated call keeps the first deadline and returns it,
    // never extending it.
    g_deadline.compare_exchange_strong(none, wanted.time_since_epoch().count());
    return deadline();
}

bool EndOfRun::begun()
{
    return g_deadline.load() != 0;
}

bool EndOfRun::boundPassed()
{
    return begun() && Clock::now() >= deadline();
}

bool EndOfRun::outlived(Clock::time_point since)
{
    return boundPassed() && since < deadline();
}

std::chrono::milliseconds EndOfRun::cut(std::chrono::milliseconds bound)
{
    return begun() ? cutTo(bound, deadline() + kGrace) : bound;
}

std::chrono::milliseconds EndOfRun::cutToTheBound(std::chrono::milliseconds bound)
{
    return begun() ? cutTo(bound, deadline()) : bound;
}
