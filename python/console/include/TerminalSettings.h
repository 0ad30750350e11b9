#pragma once
// The settings of the terminal the program was started on (echo, canonical
// mode, ...), put back however the program ends.
//
// Code run in a console may change them (a line editor, getpass, termios)
// and be cut short: by a crash, a signal, or an exit that skips its own
// clean-up. The settings taken at start-up are then put back at exit, from
// the crash report and from every path that leaves through _exit.
//
// The terminal is the program's only while its process group is the
// terminal's foreground group, as shells have it: settings are kept only
// when the program starts in the foreground, and put back only while it is
// there. A program started with "&", or suspended and resumed with "bg",
// leaves the terminal to the shell and ends without being stopped (SIGTTOU).
//
// Qt-free. restore() is async-signal-safe: it may be called from a signal
// handler.

#include "oskeli_export.h"

class OSKELI_EXPORT TerminalSettings
{
public:
    // Keeps the settings of the terminal on `fd`, when it is one and the
    // program is in its foreground, through a descriptor of its own: the
    // standard input may be replaced later (a signal empties it) while the
    // terminal stays. Registers restore() to
    // run at exit, and before the default action of SIGABRT, SIGHUP, SIGINT,
    // SIGQUIT and SIGTERM where that action is still in place (whoever takes
    // one of them later calls restore() on the way out). Call it once, on
    // the main thread, before other threads start; later calls do nothing.
    static void save(int fd = 0);

    // Puts the kept settings back when they changed and the program is in
    // the terminal's foreground; nothing when none were kept. Never stops
    // the program. Async-signal-safe (tcgetpgrp, getpgrp, tcgetattr,
    // pthread_sigmask and tcsetattr only).
    static void restore();
};
