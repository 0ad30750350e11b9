#pragma once
// For tests of code that hangs for good when it is wrong (a deadlock): a
// watchdog ends the test program once a step still runs after its bound,
// with one clear line and the stacks of every thread, instead of leaving CI
// waiting. The stacks come from gdb when it is installed and may attach;
// without it the line alone says what hung.

#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testwatch {

// Writes the stacks of every thread of process `pid` (this one by default)
// on the error stream; gives gdb at most a minute.
inline void printStacksOf(pid_t pid = getpid())
{
#ifdef PR_SET_PTRACER
    // Where the kernel lets only ancestors attach, this process allows it.
    if (pid == getpid())
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
#endif
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0)
        return;
    if (child == 0) {
        char target[32];
        std::snprintf(target, sizeof target, "%d", static_cast<int>(pid));
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execlp("gdb", "gdb", "-p", target, "-batch", "-nx", "-ex", "thread apply all bt", static_cast<char*>(nullptr));
        std::fputs("(no stacks: gdb could not be started)\n", stderr);
        _exit(127);
    }
    for (int waited = 0; waited < 600; ++waited) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// Ends the program (exit code 3) when it is still alive `bound` after the
// watchdog was made, unless the watchdog was destroyed first.
class Watchdog
{
public:
    Watchdog(std::string what, std::chrono::seconds bound)
        : _what(std::move(what)), _bound(bound), _thread([this] { watch(); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _done = true;
        }
        _finished.notify_all();
        _thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        if (_finished.wait_for(lock, _bound, [this] { return _done; }))
            return;
        std::fprintf(stderr, "WATCHDOG: %s still running after %lld s (deadlock?); stacks follow\n", _what.c_str(),
                     static_cast<long long>(_bound.count()));
        printStacksOf();
        std::fprintf(stderr, "WATCHDOG: %s hung\n", _what.c_str());
        std::fflush(stderr);
        std::_Exit(3);
    }

    std::string _what;
    std::chrono::seconds _bound;
    std::mutex _mutex;
    std::condition_variable _finished;
    bool _done = false;
    std::thread _thread;
};

} // namespace testwatch
