#pragma once

// Takes the fence events a test sends to know that every event queued
// before has been delivered: register it on the handler, note `passed`,
// send kEvent and wait until `passed` has grown. For benchmarks it also
// notes the delivering (dispatcher) thread's CPU time as the fence passed.

#include "ICDUiObject.h"

#include <time.h>

#include <atomic>

class Fence : public ICDUiObject {
public:
    static constexpr unsigned int kEvent = 9999;
    bool consumeICDEvent(unsigned int event, unsigned long seq) override
    {
        if (ICDUiObject::consumeICDEvent(event, seq) && event == kEvent) {
            cpuMs.store(threadCpuMs());
            ++passed;
        }
        return true;
    }
    // The calling thread's CPU time so far, in milliseconds.
    static double threadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    std::atomic<int> passed{0};
    std::atomic<double> cpuMs{0};  // of the thread that took the last fence
};
