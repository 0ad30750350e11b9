#include "TerminationSignals.h"

#include "StalledOutput.h"
#include "TerminalSettings.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_first{0};
// When the first signal came (CLOCK_MONOTONIC, ns); 0 until its handler
// noted it.
std::atomic<long long> g_firstAt{0};

// The hang-up of a closing terminal comes as several signals within moments:
// the shell passes SIGHUP on to its jobs, the system sends it again to the
// terminal's foreground group once the shell has gone, and the shell ends a
// stopped job with SIGTERM after the SIGHUP (each with a SIGCONT).
constexpr long long kHangUpNs = 5LL * 1000 * 1000 * 1000;

// The signals taken, and whether each was ignored when the process started.
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
bool g_noted = false;
bool g_ignoredAtStart[kSignalCount] = {};

bool ignoredNow(int signal)
{
    struct sigaction current;
    return ::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0
        && current.sa_handler == SIG_IGN;
}

void writeText(const char* text)
{
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Async-signal-safe: open, dup2 and close.
void emptyStandardInput()
{
    const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (empty >= 0) {
        ::dup2(empty, STDIN_FILENO);
        ::close(empty);
    }
}

long long monotonicNs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL * 1000 * 1000 + now.tv_nsec;
}

// Whether `signal`, after the first one, is part of the same hang-up: a
// SIGHUP and a SIGTERM or another SIGHUP within moments of each other (two
// threads may take them in either order). A Ctrl-C is always the user's own.
bool sameHangUp(int first, int signal, long long at)
{
    const bool pair = (first == SIGHUP && (signal == SIGHUP || signal == SIGTERM))
        || (first == SIGTERM && signal == SIGHUP);
    if (!pair)
        return false;
    const long long firstAt = g_firstAt.load();
    // Its handler, on another thread, has not noted the time yet.
    return firstAt == 0 || at - firstAt < kHangUpNs;
}

// Async-signal-safe only: atomics, clock_gettime, write, sem_post, the
// standard input, the terminal's settings and _exit.
void onSignal(int signal)
{
    const long long at = monotonicNs();
    int first = 0;
    if (!g_first.compare_exchange_strong(first, signal)) {
        if (sameHangUp(first, signal, at)) {
            // The run ends as the hang-up ends it.
            g_first.store(SIGHUP);
            return;
        }
        writeText("ERROR:: a second signal while the run ends: the program ends at once\n");
        TerminalSettings::restore();
        _exit(128 + signal);
    }
    g_firstAt.store(at);
    StalledOutput::signalTaken();
    // The signal is told to the run before its input ends: a job that meets
    // the end of its input ends the run, which then must already know of
    // the signal to tell it ("the run is interrupted and ends").
    const char byte = static_cast<char>(signal);
    ssize_t ignored = ::write(g_pipe[1], &byte, 1);
    (void)ignored;
    // The input ends here already: a job stopped in the background for
    // reading the terminal, then sent this signal and SIGCONT, finds the end
    // of its input instead of stopping again (its reader waits for this on
    // whichever thread the signal is taken).
    emptyStandardInput();
}

// A thread's wake-up: a signal of its own, never taken for one of the
// user's, whose handler does nothing. The call it interrupts restarts.
int wakeSignal()
{
    return SIGRTMIN + 1;
}

void onWake(int)
{
}

} // namespace

void TerminationSignals::noteInherited()
{
    for (int i = 0; i < kSignalCount; ++i)
        g_ignoredAtStart[i] = ignoredNow(kSignals[i]);
    g_noted = true;
}

void TerminationSignals::ignoreWriteSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

const char* TerminationSignals::name(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

void TerminationSignals::install()
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC) != 0)
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Restarted: the program's other threads (drivers, Qt) never see a call
    // fail because of it. The woken thread's read restarts on an emptied
    // standard input and finds its end.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        const bool ignored = g_noted ? g_ignoredAtStart[i] : ignoredNow(kSignals[i]);
        if (!ignored)
            sigaction(kSignals[i], &action, nullptr);
    }
    action.sa_handler = onWake;
    sigaction(wakeSignal(), &action, nullptr);
}

int TerminationSignals::readEnd()
{
    return g_pipe[0];
}

int TerminationSignals::received()
{
    return g_first.load();
}

int TerminationSignals::exitCode(int code)
{
    const int signal = received();
    return signal != 0 ? 128 + signal : code;
}

void TerminationSignals::emptyInput()
{
    emptyStandardInput();
}

void TerminationSignals::wake(pthread_t thread)
{
    emptyInput();
    pthread_kill(thread, wakeSignal());
}
