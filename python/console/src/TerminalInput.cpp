#include "TerminalInput.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long a reader continued in the background waits for a termination
// signal's handler on another thread to end the standard input. That
// handler runs at once; the bound only covers a thread the system has not
// scheduled yet, and delays the stop that follows a "bg".
constexpr long kSignalGraceNs = 500L * 1000 * 1000;
constexpr long kLookNs = 10L * 1000 * 1000;

std::atomic<bool> g_held{false};

long elapsedNs(const struct timespec& from)
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - from.tv_sec) * 1000L * 1000 * 1000 + (now.tv_nsec - from.tv_nsec);
}

// Whether the standard input is a terminal whose foreground belongs to
// another process group (the shell's, or another job's). Async-signal-safe.
bool readingFromTheBackground()
{
    struct termios settings;
    if (::tcgetattr(STDIN_FILENO, &settings) != 0)
        return false; // not a terminal, or no longer: the input was ended
    const pid_t group = ::tcgetpgrp(STDIN_FILENO);
    return group > 0 && group != ::getpgrp();
}

// On a reading thread, before a read that the stop interrupted restarts.
// Async-signal-safe only.
void onContinue(int)
{
    const int savedErrno = errno;
    struct timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    while (readingFromTheBackground() && elapsedNs(start) < kSignalGraceNs) {
        const struct timespec step = {0, kLookNs};
        ::nanosleep(&step, nullptr);
    }
    errno = savedErrno;
}

sigset_t continues()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCONT);
    return set;
}

// A program started from here (fork, then exec) starts as this one did,
// with continues not blocked: a handler of its own for SIGCONT hears them.
void unblockInChild()
{
    const sigset_t set = continues();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace

namespace TerminalInput {

void holdContinues()
{
    if (g_held.load())
        return;
    struct sigaction current;
    if (::sigaction(SIGCONT, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
        || current.sa_handler != SIG_DFL)
        return;
    const sigset_t set = continues();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onContinue;
    sigemptyset(&action.sa_mask);
    // The interrupted read restarts once the handler has run: on the
    // terminal, or on the emptied input, which finds its end.
    action.sa_flags = SA_RESTART;
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return;
    if (::sigaction(SIGCONT, &action, nullptr) != 0) {
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    ::pthread_atfork(nullptr, nullptr, &unblockInChild);
    g_held = true;
}

ReaderScope::ReaderScope()
{
    if (!g_held.load())
        return;
    const sigset_t set = continues();
    m_changed = ::pthread_sigmask(SIG_UNBLOCK, &set, &m_before) == 0;
}

ReaderScope::~ReaderScope()
{
    if (m_changed)
        ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
}

void keepStandardStreams()
{
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor: this one, as those below are open.
        const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != descriptor && opened >= 0) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

bool readLine(char* buffer, std::size_t size)
{
    if (size == 0)
        return false;
    ReaderScope reader;
    if (std::fgets(buffer, static_cast<int>(size), stdin) != nullptr)
        return true;
    buffer[0] = '\0';
    return false;
}

} // namespace TerminalInput
