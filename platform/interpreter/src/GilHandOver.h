#pragma once
// A thread that keeps one busy session from starving the others. Internal to
// the `_interpreter` library.
//
// It passes a waiting thread's request to let go of the interpreter lock on
// to the interpreter of the thread that holds it (SharedGilHandOver.c):
// several times a switch interval while threads of different sessions wait
// for each other, a few times a second while none does. Where CPython cannot be reached that way (a version
// other than 3.11) nothing is started, and a session running pure Python
// keeps the other sessions' threads waiting until it blocks or ends.

class GilHandOver
{
public:
    // Starts the thread once per process; later calls do nothing. True when
    // the thread runs.
    static bool start();
};
