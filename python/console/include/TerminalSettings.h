#pragma once
// The settings of the terminal the program was started on (echo, canonical
// mode, ...), put back however the program ends.
//
// Code run in a console may change them (a line editor, getpass, termios)
// and be cut short: by a crash, a signal, or an exit that skips its own
// clean-up. The settings taken at start-up are then put back at exit, from
// the crash report and from every path that leaves through _exit.
//
// Qt-free. restore() is async-signal-safe: it may be called from a signal
// handler.

#include "oskeli_export.h"

class OSKELI_EXPORT TerminalSettings
{
public:
    // Keeps the settings of the terminal on `fd`, when it is one, through a
    // descriptor of its own: the standard input may be replaced later (a
    // signal empties it) while the terminal stays. Registers restore() to
    // run at exit, and before the default action of SIGABRT, SIGHUP, SIGINT,
    // SIGQUIT and SIGTERM where that action is still in place (whoever takes
    // one of them later calls restore() on the way out). Call it once, on
    // the main thread, before other threads start; later calls do nothing.
    static void save(int fd = 0);

    // Puts the kept settings back when they changed; nothing when none were
    // kept. Async-signal-safe (tcgetattr and tcsetattr only).
    static void restore();
};
