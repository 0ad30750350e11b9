/*
 * Passes beeps to a replaceable function, by default one that only sleeps for the duration, so
 * callers keep their timing without sound.
 */
#include "BuzzerSound.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {

void silentBeep(unsigned int, unsigned int duration)
{
    if (duration != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(duration));
}

std::mutex& beepLock()
{
    static std::mutex lock;
    return lock;
}

BeepFunction& installed()
{
    static BeepFunction beep = silentBeep;
    return beep;
}

}  // namespace

void setBeepFunction(BeepFunction beep)
{
    std::lock_guard<std::mutex> lock(beepLock());
    // An empty function restores the silent one, so Beep always has something to call.
    installed() = beep ? std::move(beep) : BeepFunction(silentBeep);
}

void Beep(unsigned int frequency, unsigned int duration)
{
    BeepFunction beep;
    {
        std::lock_guard<std::mutex> lock(beepLock());
        beep = installed();
    }
    // Called without the lock: a beep blocks for its duration.
    beep(frequency, duration);
}
