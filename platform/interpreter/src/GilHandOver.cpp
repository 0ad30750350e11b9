#include "GilHandOver.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "SharedGilHandOver.h"

namespace {

// How often requests are passed on: CPython's switch interval, within sane
// limits (a thread waits that long before it asks).
std::chrono::microseconds period()
{
    const unsigned long interval = sharedGilSwitchIntervalUs();
    return std::chrono::microseconds(std::clamp<unsigned long>(interval, 1000, 50000));
}

bool launch()
{
    if (!sharedGilHandOverSupported())
        return false;
    // It takes no Python lock and holds nothing between rounds, so it is
    // left to run until the process ends.
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(period());
            sharedGilPassDropRequests();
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
