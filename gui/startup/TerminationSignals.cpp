#include "TerminationSignals.h"

#include "TerminalSettings.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_first{0};
// A wake-up signal meant for one thread, not a signal of the user.
std::atomic<bool> g_waking{false};
pthread_t g_wakeThread;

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

// Async-signal-safe only: atomics, write, the standard input, the
// terminal's settings and _exit.
void onSignal(int signal)
{
    if (g_waking.load() && pthread_equal(pthread_self(), g_wakeThread)) {
        g_waking.store(false);
        return;
    }
    int none = 0;
    if (!g_first.compare_exchange_strong(none, signal)) {
        writeText("ERROR:: a second signal while the run ends: the program ends at once\n");
        TerminalSettings::restore();
        _exit(128 + signal);
    }
    // The input ends here already: a job stopped in the background for
    // reading the terminal, then sent this signal and SIGCONT, finds the end
    // of its input instead of stopping again (its reader waits for this on
    // whichever thread the signal is taken).
    emptyStandardInput();
    const char byte = static_cast<char>(signal);
    ssize_t ignored = ::write(g_pipe[1], &byte, 1);
    (void)ignored;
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
    g_wakeThread = thread;
    g_waking.store(true);
    // The signal taken has our handler; the other one may be ignored.
    pthread_kill(thread, received() != 0 ? received() : SIGINT);
}
