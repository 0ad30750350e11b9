#include "KxCommitHandshake.h"

#include <atomic>
#include <iostream>
#include <string>

#include "Drevik.h"
#include "ICDEvents.h"
#include "ICDMessage.h"

namespace {

std::atomic<std::chrono::milliseconds::rep> g_fence_timeout_ms{10000};

// Names of the transmit messages whose last pack or unpack failed, in table
// order, and their count.
int failedTransmitMessages(Drevik* handler, std::string* names)
{
    int failed = 0;
    for (std::size_t i = 0; i < handler->size(); ++i) {
        ICDMessage* message = handler->getMessage(static_cast<unsigned int>(i));
        if (message == nullptr || message->isRequestType() || message->getLastRawDataError() == 0)
            continue;
        if (failed++ > 0)
            *names += ", ";
        *names += message->getName();
    }
    return failed;
}

}  // namespace

void KxCommitHandshake::setFenceTimeout(std::chrono::milliseconds timeout)
{
    g_fence_timeout_ms.store(timeout.count());
}

std::chrono::milliseconds KxCommitHandshake::fenceTimeout()
{
    return std::chrono::milliseconds(g_fence_timeout_ms.load());
}

void KxCommitHandshake::onFence()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_fence_count;
    }
    _fenced.notify_all();
}

std::uint64_t KxCommitHandshake::fencesDelivered()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _fence_count;
}

bool KxCommitHandshake::waitForFenceAfter(std::uint64_t seen)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _fenced.wait_for(lock, fenceTimeout(), [&] { return _fence_count != seen; });
}

int KxCommitHandshake::commit(Drevik* handler)
{
    if (handler == nullptr)
        return NOT_STARTED;
    const std::uint64_t seen = fencesDelivered();
    // Never raised under the lock: the dispatcher takes it to deliver the fence.
    handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
    handler->sendICDEvent(ICD_EVENT_SENDMESSAGES);
    handler->sendICDEvent(ICD_EVENT_COMMITSYNC);
    if (!waitForFenceAfter(seen)) {
        std::cerr << "Commit on " << handler->getName() << ": no fence within " << fenceTimeout().count()
                  << " ms, commit not confirmed" << std::endl;
        return NOT_STARTED;
    }
    std::string names;
    const int result = PER_FAILED_MESSAGE * failedTransmitMessages(handler, &names);
    if (result != 0)
        handler->OnBusError("Failed on commit messages (" + names + ")", BUS_ERROR_HIGH);
    return result;
}
