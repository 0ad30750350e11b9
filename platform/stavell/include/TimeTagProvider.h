#pragma once

#include <functional>
#include <mutex>
#include <string>

// The function a logger asks for the time tag of each log entry.
//
// A driver installs or replaces it from its own thread while other threads
// may be logging, so the wrapper guards the stored function. The function is
// copied under the lock and called outside it: a provider may call into
// Python and wait for the interpreter lock, and nobody must then wait for us.
class TimeTagProvider {
public:
    using Function = std::function<std::string(bool)>;

    TimeTagProvider() = default;
    TimeTagProvider(const TimeTagProvider&) = delete;
    TimeTagProvider& operator=(const TimeTagProvider&) = delete;

    // Installs a provider, replacing any earlier one (an empty one removes it).
    TimeTagProvider& operator=(Function function);

    // True when a provider is installed.
    explicit operator bool() const;

    // Calls the installed provider; an empty text when there is none.
    std::string operator()(bool flag) const;

private:
    mutable std::mutex _mutex;
    Function _function;
};
