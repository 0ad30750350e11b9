#pragma once
// A standard stream nobody reads never holds a run that a signal ends.
//
// A job printing to a pipe whose reader stopped reading (`| reader` that
// ignores Ctrl-C and reads no more) is blocked in its write, under the
// stream's lock: the program's own lines to it would wait there too, and the
// run would never end. Once a termination signal was taken, a standard
// stream whose reader takes nothing for kStallSeconds is let go
// (WholeLines::letGo): what the run still writes to it is dropped, which the
// error stream tells if it can, and the run ends within its usual bound. A
// reader that keeps taking bytes, however slowly, keeps its stream: the run
// waits for it and it gets every line.

#include <pthread.h>

class StalledOutput
{
public:
    // How long a standard stream's reader may take nothing after the signal.
    static constexpr int kStallSeconds = 2;

    // Starts the watch, idle until signalTaken(); `runThread` (the thread the
    // run ends on) is woken too when a stream is let go. Once.
    static void start(pthread_t runThread);

    // The first termination signal was taken. Async-signal-safe.
    static void signalTaken();
};
