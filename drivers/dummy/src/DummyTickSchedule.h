#ifndef DUMMYTICKSCHEDULE_H
#define DUMMYTICKSCHEDULE_H

// When the replay clock ticks: on a grid of clock periods counted from the
// moment the bus started, so that the clock keeps its period on average
// whatever each tick costs and however the waits round.
//
// A tick that comes late (its work, or the machine, was slow) does not move
// the ones after it: the next tick comes sooner, on the grid. After a stall
// of a whole period or more, the ticks missed are dropped rather than fired
// in a burst: the next tick comes at once, and the grid goes on from there.

#include <chrono>
#include <cstdint>

class DummyTickSchedule {
public:
    using Clock = std::chrono::steady_clock;

    DummyTickSchedule(Clock::duration period, Clock::time_point start)
        : _period(period), _next(start) {}

    // When the next tick is due.
    Clock::time_point next() const { return _next; }

    // The tick due at next() has run and ended at `now`: moves on to the
    // next one. Answers how many ticks were dropped after a stall.
    std::int64_t advance(Clock::time_point now) {
        _next += _period;
        if (now - _next < _period) return 0;
        const std::int64_t missed = (now - _next) / _period;
        _next += missed * _period;
        return missed;
    }

private:
    Clock::duration _period;
    Clock::time_point _next;
};

#endif  // DUMMYTICKSCHEDULE_H
