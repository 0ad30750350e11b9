#include "KxCommitHandshake.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <string>
#include <vector>

#include "Drevik.h"
#include "ICDEvents.h"
#include "ICDMessage.h"

namespace {

std::atomic<std::chrono::milliseconds::rep> g_fence_timeout_ms{10000};

// The failed-send counts of the handler's messages, in table order (-1 for
// an empty slot).
std::vector<int> sendFailures(Drevik* handler)
{
    std::vector<int> counts;
    for (std::size_t i = 0; i < handler->size(); ++i) {
        ICDMessage* message = handler->getMessage(static_cast<unsigned int>(i));
        counts.push_back(message != nullptr ? message->getMsgSendFailed() : -1);
    }
    return counts;
}

// The transmit messages whose last pack or unpack failed, or whose send
// failed since `failuresBefore` was taken, in table order.
std::vector<ICDMessage*> failedTransmitMessages(Drevik* handler, const std::vector<int>& failuresBefore)
{
    std::vector<ICDMessage*> failed;
    for (std::size_t i = 0; i < handler->size(); ++i) {
        ICDMessage* message = handler->getMessage(static_cast<unsigned int>(i));
        if (message == nullptr || message->isRequestType())
            continue;
        const bool sendFailed = i < failuresBefore.size() && message->getMsgSendFailed() != failuresBefore[i];
        if (message->getLastRawDataError() != 0 || sendFailed)
            failed.push_back(message);
    }
    return failed;
}

// The transmit messages a commit is about, as it starts, with their sent
// counts then: those with values to pack, and aperiodic ones owed by an
// earlier commit or due to be sent (a periodic message stays changed once
// changed; its ticks send it).
struct Concern {
    ICDMessage* message;
    int sentBefore;
};
std::vector<Concern> commitConcerns(Drevik* handler)
{
    std::vector<Concern> concerns;
    for (std::size_t i = 0; i < handler->size(); ++i) {
        ICDMessage* message = handler->getMessage(static_cast<unsigned int>(i));
        if (message == nullptr || message->isRequestType() || message->isVirtual())
            continue;
        if (message->anyFieldPending() ||
            (!message->isPeriodic() && (message->hasChanges() || message->isRequested())))
            concerns.push_back({message, message->getMsgSent()});
    }
    return concerns;
}

// After a bus stop or start raced the commit: whether its values reached
// the bus. A periodic message's values did once they are packed (its ticks
// send them); an aperiodic one's once a frame went out after the commit
// began with nothing of them left pending or due.
bool reachedTheBus(const Concern& concern)
{
    ICDMessage* message = concern.message;
    if (message->anyFieldPending())
        return false;
    return message->isPeriodic() || (!message->isRequested() && message->getMsgSent() != concern.sentBefore);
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
        if (_handler == nullptr)
            return;
        const auto found = _fences.find(_handler->fenceInDelivery());
        if (found == _fences.end() || found->second.delivered)
            return;  // somebody else's fence
        Fence& fence = found->second;
        fence.delivered = true;
        fence.interrupted = _handler->busInterruptions() != fence.interruptions;
        ++_fences_delivered;
    }
    _fenced.notify_all();
}

std::uint64_t KxCommitHandshake::fencesDelivered()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _fences_delivered;
}

std::uint64_t KxCommitHandshake::raiseFence(Drevik* handler)
{
    return queueFence(handler, handler->busInterruptions());
}

// Queued and noted under the lock: the dispatcher, which takes the lock in
// onFence(), cannot deliver the fence before it is known here. Queuing never
// waits for the dispatcher.
std::uint64_t KxCommitHandshake::queueFence(Drevik* handler, std::uint64_t interruptions)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _handler = handler;
    const std::uint64_t number = handler->queueFence();
    _fences[number] = Fence{interruptions};
    return number;
}

bool KxCommitHandshake::waitForFence(std::uint64_t number)
{
    return waitForOwnFence(number) != Outcome::TimedOut;
}

// Forgets the fence once waited for: one that comes after the time-out is
// taken for somebody else's.
KxCommitHandshake::Outcome KxCommitHandshake::waitForOwnFence(std::uint64_t number)
{
    std::unique_lock<std::mutex> lock(_mutex);
    const auto fence = _fences.find(number);
    if (fence == _fences.end())
        return Outcome::TimedOut;
    const bool delivered = _fenced.wait_for(lock, fenceTimeout(), [&] { return fence->second.delivered; });
    const bool interrupted = fence->second.interrupted;
    _fences.erase(fence);
    if (!delivered)
        return Outcome::TimedOut;
    return interrupted ? Outcome::Interrupted : Outcome::Delivered;
}

int KxCommitHandshake::commit(Drevik* handler)
{
    if (handler == nullptr)
        return NOT_STARTED;
    // Read before anything is queued: a stop that empties the queue after
    // this point changes the count.
    const std::uint64_t interruptions = handler->busInterruptions();
    const std::vector<int> failuresBefore = sendFailures(handler);
    const std::vector<Concern> concerns = commitConcerns(handler);
    handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
    handler->sendICDEvent(ICD_EVENT_SENDMESSAGES);
    const Outcome outcome = waitForOwnFence(queueFence(handler, interruptions));
    if (outcome == Outcome::TimedOut) {
        std::cerr << "Commit on " << handler->getName() << ": no fence within " << fenceTimeout().count()
                  << " ms, commit not confirmed" << std::endl;
        return NOT_STARTED;
    }
    // A bus stop or start raced the commit: answered by what was sent. When
    // all it was about reached the bus, as usual; otherwise "not started"
    // (what is left stays pending or due for a commit after the next start;
    // other threads' commits may be about the same messages, so a commit
    // that saw part of them go out cannot tell its own part).
    if (outcome == Outcome::Interrupted &&
        (concerns.empty() || !std::all_of(concerns.begin(), concerns.end(), reachedTheBus)))
        return NOT_STARTED;
    const std::vector<ICDMessage*> failed = failedTransmitMessages(handler, failuresBefore);
    std::string names;
    for (ICDMessage* message : failed)
        names += (names.empty() ? "" : ", ") + message->getName();
    const int result = PER_FAILED_MESSAGE * static_cast<int>(failed.size());
    if (result != 0)
        handler->OnBusError("Failed on commit messages (" + names + ")", BUS_ERROR_HIGH);
    return result;
}
