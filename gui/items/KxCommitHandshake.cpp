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
        if (_fences_delivered < _fences_raised)
            ++_fences_delivered;
    }
    _fenced.notify_all();
}

std::uint64_t KxCommitHandshake::fencesDelivered()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _fences_delivered;
}

// Queued under the lock, so that the fences wait in the queue in the order of
// their numbers. Queuing never waits for the dispatcher, which takes the lock
// in onFence().
std::uint64_t KxCommitHandshake::raiseFence(Drevik* handler)
{
    std::lock_guard<std::mutex> lock(_mutex);
    handler->sendICDEvent(ICD_EVENT_COMMITSYNC);
    return ++_fences_raised;
}

bool KxCommitHandshake::waitForFence(std::uint64_t number)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _fenced.wait_for(lock, fenceTimeout(), [&] { return _fences_delivered >= number; });
}

int KxCommitHandshake::commit(Drevik* handler)
{
    if (handler == nullptr)
        return NOT_STARTED;
    handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
    handler->sendICDEvent(ICD_EVENT_SENDMESSAGES);
    if (!waitForFence(raiseFence(handler))) {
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
