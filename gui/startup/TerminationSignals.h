#pragma once
// Ctrl-C (SIGINT), SIGTERM and a hang-up of the terminal (SIGHUP) in every
// run mode.
//
// The first of them ends the run in order: the run hears of it through a
// pipe (a signal handler may do little more than write to one), interrupts
// the job as Python would (KeyboardInterrupt), and the usual shutdown
// follows; the program's exit code is then 128 + the signal
// (130, 143, 129). A second one, while the run ends, ends the program at
// once, but for those a closing terminal brings with its SIGHUP (a SIGHUP or
// SIGTERM within 5 s of it, before or after): the hang-up is one event,
// which ends the run with 129. The standard input ends for good at the
// first one, in the signal's handler.
//
// SIGPIPE and SIGXFSZ are ignored, as CPython ignores them: a write to a
// pipe whose reader left, or past the file size limit, fails and is handled
// where it was made (a job's print raises BrokenPipeError, the program's
// own lines are dropped, a bus log tells the line it could not write).
//
// A signal the program was started with ignored (a background command of a
// script has SIGINT ignored, nohup SIGHUP) stays ignored, as CPython leaves
// it: the program's parent meant it so.

#include <pthread.h>

class TerminationSignals
{
public:
    // Notes which of SIGINT, SIGTERM and SIGHUP the process was started
    // with ignored. Call first in main, before anything installs a handler.
    static void noteInherited();

    // Ignores SIGPIPE and SIGXFSZ for the rest of the process.
    static void ignoreWriteSignals();

    // Takes SIGINT, SIGTERM and SIGHUP for the rest of the process, but for
    // those noted as ignored at the start (without noteInherited(): those
    // ignored now). Once.
    static void install();

    // The signal's name ("SIGINT", "SIGTERM", "SIGHUP").
    static const char* name(int signal);

    // The pipe's end to read on the GUI thread (one byte per signal taken
    // first), -1 before install().
    static int readEnd();

    // The first signal taken, 0 before any.
    static int received();

    // 128 + received(), or `code` when no signal was taken.
    static int exitCode(int code);

    // Empties the standard input for good: from now on a read finds its end.
    static void emptyInput();

    // Makes a system call that `thread` is blocked in return (a read of the
    // standard input, which then finds its end: the standard input is
    // emptied for good first). The thread's code goes on after it. Once a
    // signal was taken.
    static void wake(pthread_t thread);
};
