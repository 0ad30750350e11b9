#pragma once
// The end of a run after a termination signal (Ctrl-C, SIGTERM).
//
// The bound after a signal counts from the signal: the job, and the start
// and stop callbacks of plug-ins and Python bus drivers that the shutdown
// asks for, share it (kEndOfRunBound). A wait that would go past it ends
// there, except that a callback asked once it has passed still gets a short
// grace, so that callbacks that end at once still run. Without a signal
// every wait keeps its own bound.
//
// Any thread; lock-free.

#include <chrono>

#include "InterpreterLockRelease.h"

class EndOfRun
{
public:
    // How long a callback asked after the signal's bound has passed may take.
    static constexpr std::chrono::milliseconds kGrace{2000};

    // A termination signal has come now: the run's bound counts from here.
    // Only the first call counts. Returns the run's deadline.
    static std::chrono::steady_clock::time_point begin();

    // Whether a signal has begun the end of the run.
    static bool begun();

    // Whether the signal's bound has passed.
    static bool boundPassed();

    // `bound`, cut to the time left until the signal's bound when a signal
    // came, but never below kGrace.
    static std::chrono::milliseconds cut(std::chrono::milliseconds bound);
};
