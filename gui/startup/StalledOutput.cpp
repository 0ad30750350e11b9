#include "StalledOutput.h"

#include "WholeLines.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include <poll.h>
#include <semaphore.h>

namespace {

// Posted by the signal's handler (sem_post is async-signal-safe).
sem_t g_signalled;
std::atomic<bool> g_started{false};
pthread_t g_runThread;

constexpr long kLookMs = 100;

struct Watched
{
    std::FILE* stream;
    int fd;
    const char* told; // on the error stream once it is let go, or none
    long stalledMs;
    bool done;
};

// Whether `fd` would take a write now (or fail at once: a reader gone).
bool takesWrites(int fd)
{
    pollfd ready = {fd, POLLOUT, 0};
    return ::poll(&ready, 1, 0) != 0;
}

void look(Watched& watched)
{
    if (takesWrites(watched.fd)) {
        watched.stalledMs = 0;
        return;
    }
    watched.stalledMs += kLookMs;
    if (watched.stalledMs < StalledOutput::kStallSeconds * 1000L)
        return;
    watched.done = true;
    if (WholeLines::letGo(watched.stream, g_runThread) && watched.told != nullptr)
        WholeLines::writeWithoutWaiting(stderr, watched.told);
}

void* watch(void*)
{
    // The process's signals are taken by its other threads.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    while (sem_wait(&g_signalled) != 0 && errno == EINTR) {
    }
    Watched streams[] = {
        {stdout, 1, "ERROR:: nobody reads the standard output: what the run still writes to it is dropped\n", 0,
         false},
        {stderr, 2, nullptr, 0, false},
    };
    for (;;) {
        bool left = false;
        for (Watched& watched : streams) {
            if (!watched.done)
                look(watched);
            left = left || !watched.done;
        }
        if (!left)
            return nullptr;
        const struct timespec step = {0, kLookMs * 1000L * 1000};
        ::nanosleep(&step, nullptr);
    }
}

} // namespace

void StalledOutput::start(pthread_t runThread)
{
    if (g_started.load() || sem_init(&g_signalled, 0, 0) != 0)
        return;
    g_runThread = runThread;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, watch, nullptr) != 0)
        return;
    pthread_detach(thread);
    g_started.store(true);
}

void StalledOutput::signalTaken()
{
    if (g_started.load())
        sem_post(&g_signalled);
}
