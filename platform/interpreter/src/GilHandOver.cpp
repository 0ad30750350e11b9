#include "GilHandOver.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "SharedGilHandOver.h"

namespace {

using std::chrono::microseconds;

// CPython's switch interval, within sane limits: a waiting thread waits that
// long before it asks for the lock.
microseconds switchInterval()
{
    const unsigned long interval = sharedGilSwitchIntervalUs();
    return microseconds(std::clamp<unsigned long>(interval, 1000, 50000));
}

// While a thread waits for another session's holder, requests are passed on
// every tenth of an interval, so that the waiter's turn comes little more
// than one interval after it began to wait, as within one session. Once
// nothing has waited for a while (a waiter that sleeps and comes back keeps
// it quick), the rounds come less and less often, down to ten a second: an
// idle program is not woken for nothing. A waiter that comes then gets its
// first turn within one such pause.
constexpr microseconds kRestPause{100000};
constexpr int kQuickIntervals = 20; // how long it stays quick, in switch intervals

bool launch()
{
    if (!sharedGilHandOverSupported())
        return false;
    // It takes no Python lock and holds nothing between rounds, so it is
    // left to run until the process ends.
    std::thread([] {
        microseconds pause = kRestPause;
        auto lastWait = std::chrono::steady_clock::now();
        for (;;) {
            std::this_thread::sleep_for(pause);
            const microseconds interval = switchInterval();
            const auto now = std::chrono::steady_clock::now();
            if (sharedGilPassDropRequests() != 0)
                lastWait = now;
            if (now - lastWait < interval * kQuickIntervals)
                pause = interval / 10;
            else
                pause = std::min(pause * 2, kRestPause);
        }
    }).detach();
    return true;
}

}  // namespace

bool GilHandOver::start()
{
    static const bool running = launch();
    return running;
}
