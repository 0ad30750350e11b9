#include "TerminalSettings.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Written once in save(), before any other thread or handler can read them.
int g_fd = -1;
struct termios g_saved;

bool same(const struct termios& a, const struct termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag
        && a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A signal that would end the program without a word (an abort, Ctrl-\, a
// hang-up, or Ctrl-C and SIGTERM where nothing else takes them): the
// settings go back, then the signal does what it would have done. The
// handler was installed for one delivery only, so the signal raised again
// finds the default action once this handler returns.
void putBackThenEnd(int signal)
{
    TerminalSettings::restore();
    ::raise(signal);
}

void putBackOnEndingSignals()
{
    for (int signal : {SIGABRT, SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        struct sigaction current;
        // A signal the user ignores (nohup), or one somebody took already,
        // is left as it is.
        if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
            || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = putBackThenEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

void TerminalSettings::save(int fd)
{
    if (g_fd >= 0 || !::isatty(fd))
        return;
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0)
        return;
    if (::tcgetattr(own, &g_saved) != 0) {
        ::close(own);
        return;
    }
    g_fd = own;
    std::atexit(&TerminalSettings::restore);
    putBackOnEndingSignals();
}

void TerminalSettings::restore()
{
    if (g_fd < 0)
        return;
    // Only a change is written back: a program in the background that
    // writes to its terminal's settings is stopped by SIGTTOU.
    struct termios now;
    if (::tcgetattr(g_fd, &now) == 0 && same(now, g_saved))
        return;
    ::tcsetattr(g_fd, TCSANOW, &g_saved);
}
