#include "StalledOutput.h"

#include "WholeLines.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include <poll.h>
#include <semaphore.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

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
    // The request that tells how many bytes written to `fd` its reader has
    // not taken yet (0: none), and that count at the last look (-1: unknown).
    unsigned long queuedRequest;
    int queued;
};

// Whether `fd` would take a write now (or fail at once: a reader gone).
bool takesWrites(int fd)
{
    pollfd ready = {fd, POLLOUT, 0};
    return ::poll(&ready, 1, 0) != 0;
}

// How a pipe's, a terminal's or a socket's writer learns how much its reader
// has still to take: the unread bytes of a pipe (asked on its write end), the
// output queue of a terminal or socket. 0 for anything else.
unsigned long queuedRequestFor(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return 0;
    if (S_ISFIFO(status.st_mode))
        return FIONREAD;
    if (S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode))
        return TIOCOUTQ;
    return 0;
}

int queuedBytes(const Watched& watched)
{
    int bytes = 0;
    if (watched.queuedRequest == 0 || ::ioctl(watched.fd, watched.queuedRequest, &bytes) != 0)
        return -1;
    return bytes;
}

// Whether the reader took something since the last look. A pipe frees its
// room a page at a time: a reader taking a line now and then may leave it
// full for seconds, and its progress shows only in the bytes still queued.
// Those grow when a write gets in meanwhile, which the next look then sees
// shrink again.
bool readerTookBytes(Watched& watched)
{
    const int queued = queuedBytes(watched);
    const bool took = queued >= 0 && watched.queued >= 0 && queued < watched.queued;
    watched.queued = queued;
    return took;
}

void look(Watched& watched)
{
    const bool took = readerTookBytes(watched);
    if (took || takesWrites(watched.fd)) {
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
         false, queuedRequestFor(1), -1},
        {stderr, 2, nullptr, 0, false, queuedRequestFor(2), -1},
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
