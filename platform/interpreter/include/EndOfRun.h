#pragma once
// The end of a run after a termination signal (Ctrl-C, SIGTERM).
//
// The bound after a signal counts from the signal (kEndOfRunBound): the job
// is left when it has not ended by then. What the shutdown then waits for
// (the start and stop callbacks of plug-ins and Python bus drivers, a
// delivery of events still in progress) shares that bound and kGrace more,
// so that the program ends soon after it whatever those do; a wait asked
// once that is over still gets kAtOnce, for what ends at once. What the job
// itself may still be in (a call of a script into the program) has no grace:
// the job is left at the bound. Without a signal every wait keeps its own
// bound.
//
// Any thread; lock-free.

#include <chrono>

#include "InterpreterLockRelease.h"

class EndOfRun
{
public:
    static constexpr std::chrono::milliseconds kGrace{2000};
    static constexpr std::chrono::milliseconds kAtOnce{200};

    // A termination signal has come now: the run's bound counts from here.
    // Only the first call counts. Returns the run's deadline (without the
    // grace).
    static std::chrono::steady_clock::time_point begin();

    // Whether a signal has begun the end of the run.
    static bool begun();

    // Whether the run's bound after the signal has passed (the job is left
    // by then).
    static bool boundPassed();

    // Whether what began at `since`, before the run's bound passed, still
    // runs past it: it has outlived the bound (the job that asked it is left).
    static bool outlived(std::chrono::steady_clock::time_point since);

    // `bound`, cut to the time left until the run's bound and its grace when
    // a signal came, but never below kAtOnce.
    static std::chrono::milliseconds cut(std::chrono::milliseconds bound);

    // As cut, without the grace: for waits on what the job itself does,
    // which is left at the bound.
    static std::chrono::milliseconds cutToTheBound(std::chrono::milliseconds bound);
};
