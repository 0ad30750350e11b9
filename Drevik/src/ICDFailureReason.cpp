#include "ICDFailureReason.h"

#include <iostream>

namespace {

// The innermost listener of this thread (a plain pointer: no constructor
// runs on first use, and reaching it costs one thread-local access).
thread_local ICDFailureReason::Listener* t_listener = nullptr;

}  // namespace

ICDFailureReason::Listener::Listener() : _outer(t_listener) { t_listener = this; }

ICDFailureReason::Listener::~Listener() { t_listener = _outer; }

std::string ICDFailureReason::Listener::take()
{
    std::string reason;
    reason.swap(_reason);
    return reason;
}

void ICDFailureReason::give(const std::string& reason)
{
    if (t_listener != nullptr) {
        t_listener->_reason = reason;
        return;
    }
    std::cerr << ("ERROR:: " + reason + "\n") << std::flush;
}

bool ICDFailureReason::listened() { return t_listener != nullptr; }
