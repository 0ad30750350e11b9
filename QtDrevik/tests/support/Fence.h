#pragma once

// Takes the fence events a test sends to know that every event queued
// before has been delivered: register it on the handler, note `passed`,
// send kEvent and wait until `passed` has grown.

#include "ICDUiObject.h"

#include <atomic>

class Fence : public ICDUiObject {
public:
    static constexpr unsigned int kEvent = 9999;
    bool consumeICDEvent(unsigned int event, unsigned long seq) override
    {
        if (ICDUiObject::consumeICDEvent(event, seq) && event == kEvent)
            ++passed;
        return true;
    }
    std::atomic<int> passed{0};
};
