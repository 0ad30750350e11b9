/*
 * Holds a replaceable callback behind a mutex, so one thread may set it while others call it.
 */
#include "TimeTagProvider.h"

#include <utility>

TimeTagProvider& TimeTagProvider::operator=(Function function) {
    std::lock_guard<std::mutex> lock(_mutex);
    _function = std::move(function);
    return *this;
}

TimeTagProvider::operator bool() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return static_cast<bool>(_function);
}

std::string TimeTagProvider::operator()(bool flag) const {
    // The copy runs unlocked, so a slow callback holds up neither a replacement nor other callers.
    Function function;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        function = _function;
    }
    return function ? function(flag) : std::string();
}
