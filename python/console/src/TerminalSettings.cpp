#include "TerminalSettings.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <pthread.h>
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

// Whether the terminal is the program's to set: its process group is the
// terminal's foreground group (the shell gave it the terminal), or the
// terminal is not the program's controlling terminal, where no job control
// applies. In the background (started with "&", resumed with "bg") the
// terminal belongs to the shell or its foreground job, with settings of
// their own. Leaves errno as it was.
bool inForeground(int fd)
{
    const int savedErrno = errno;
    const pid_t group = ::tcgetpgrp(fd);
    const bool ours = group == ::getpgrp() || (group == -1 && errno == ENOTTY);
    errno = savedErrno;
    return ours;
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
    // Settings read from the background are the shell's (its line editor's)
    // or another job's: put back later, they would be wrong for whoever has
    // the terminal then.
    if (!inForeground(fd))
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
    // The terminal is the program's only while it is in the foreground: a
    // program sent to the background (Ctrl-Z, "bg") leaves the settings to
    // the shell and its foreground job. Only a change is written back.
    if (!inForeground(g_fd))
        return;
    struct termios now;
    if (::tcgetattr(g_fd, &now) == 0 && same(now, g_saved))
        return;
    // Should the shell take the terminal back between the check and the
    // write, the write must not stop the program (SIGTTOU): blocked, the
    // signal is not sent and the write is made.
    sigset_t ttou;
    sigset_t before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    const bool blocked = ::pthread_sigmask(SIG_BLOCK, &ttou, &before) == 0;
    const int savedErrno = errno;
    ::tcsetattr(g_fd, TCSANOW, &g_saved);
    if (blocked)
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = savedErrno;
}
