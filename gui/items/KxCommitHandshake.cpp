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
        // A changed message whose frame would carry a field its encoding
        // cannot write is kept off the bus.
        const bool unsendable = message->holdsUnwrittenField() && message->hasChanges() && !message->isVirtual();
        if (message->getLastRawDataError() != 0 || sendFailed || unsendable)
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
    if (message->holdsPendingField())
        return false;
    return message->isPeriodic() || (!message->isRequested() && message->getMsgSent() != concern.sentBefore);
}

// One line on the error stream, written whole: commits on other threads
// may be telling theirs at the same moment.
void tell(const std::string& line)
{
    std::cerr << (line + "\n") << std::flush;
}

// Why a commit made on this thread would wait for itself, or empty when it
// would not: on the handler's dispatcher thread (a consumer, a driver's send
// callback, a transcoder inside a queued commit), or inside a conversion of
// one of its messages (a transcoder inside a commit made here), the work the
// commit waits for cannot run until the caller returns.
std::string waitsForItself(Drevik* handler)
{
    if (handler->isDispatcherThread())
        return "called on the handler's own dispatcher thread";
    for (std::size_t i = 0; i < handler->size(); ++i) {
        ICDMessage* message = handler->getMessage(static_cast<unsigned int>(i));
        if (message != nullptr && message->convertingHere())
            return "called inside a conversion of message " + message->getName();
    }
    return std::string();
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
    Abandoned late;
    bool wasAbandoned = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_handler == nullptr)
            return;
        const std::uint64_t number = _handler->fenceInDelivery();
        const auto abandoned = _abandoned.find(number);
        if (abandoned != _abandoned.end()) {
            late = std::move(abandoned->second);
            _abandoned.erase(abandoned);
            wasAbandoned = true;
        } else {
            const auto found = _fences.find(number);
            if (found == _fences.end() || found->second.delivered)
                return;  // somebody else's fence
            Fence& fence = found->second;
            fence.delivered = true;
            fence.interrupted = _handler->busInterruptions() != fence.interruptions;
            ++_fences_delivered;
        }
    }
    if (wasAbandoned) {
        tellLateOutcome(late);
        return;
    }
    _fenced.notify_all();
}

// The commit gave up before its fence came: now that it has, the user
// learns whether its values went out after all.
void KxCommitHandshake::tellLateOutcome(const Abandoned& late)
{
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                              late.since);
    const bool sent = late.concerns.empty() ||
                      std::all_of(late.concerns.begin(), late.concerns.end(),
                                  [](const std::pair<ICDMessage*, int>& c) { return reachedTheBus({c.first, c.second}); });
    tell("Commit on " + late.name + ": the commit not confirmed came through " + std::to_string(waited.count()) +
         " ms after it began; " + (sent ? "its values reached the bus" : "its values were not all sent and stay due"));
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
    return waitForOwnFence(number, nullptr, nullptr) != Outcome::TimedOut;
}

// Waits for the fence for fenceTimeout(); when it is still queued then (the
// dispatcher is busy with earlier work, a slow transcoder of this very
// commit, say), once more for up to kSlowHandlerFactor times as long, with a
// line saying so. A fence that left the queue without reaching this object
// never will. The fence is forgotten once waited for; with `late` given, one
// that comes after the commit gave up is told when it comes.
KxCommitHandshake::Outcome KxCommitHandshake::waitForOwnFence(std::uint64_t number, const Abandoned* late,
                                                              std::chrono::milliseconds* bound)
{
    if (bound != nullptr)
        *bound = fenceTimeout();
    const auto since = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(_mutex);
    const auto fence = _fences.find(number);
    if (fence == _fences.end())
        return Outcome::TimedOut;
    Drevik* handler = _handler;
    const auto delivered = [&] { return fence->second.delivered; };
    bool done = _fenced.wait_for(lock, fenceTimeout(), delivered);
    if (!done && late != nullptr && handler != nullptr && !handler->fenceLeftQueue(number)) {
        const auto more = fenceTimeout() * (kSlowHandlerFactor - 1);
        // Told without the lock: the dispatcher's fences never wait for the
        // error stream.
        lock.unlock();
        tell("Commit on " + handler->getName() + ": no fence within " + std::to_string(fenceTimeout().count()) +
             " ms, the handler is busy; waiting up to " + std::to_string((fenceTimeout() + more).count()) +
             " ms");
        lock.lock();
        done = _fenced.wait_until(lock, since + fenceTimeout() + more, delivered);
        if (bound != nullptr)
            *bound = fenceTimeout() + more;
    }
    const bool interrupted = fence->second.interrupted;
    _fences.erase(fence);
    if (!done) {
        if (late != nullptr)
            _abandoned[number] = *late;
        return Outcome::TimedOut;
    }
    return interrupted ? Outcome::Interrupted : Outcome::Delivered;
}

int KxCommitHandshake::commit(Drevik* handler)
{
    if (handler == nullptr)
        return NOT_STARTED;
    const std::string refusal = waitsForItself(handler);
    if (!refusal.empty()) {
        // A consumer or a send callback committing on every event would
        // repeat it without end: told once, then counted by the interface
        // until its bus stops.
        const std::string name = "Commit on " + handler->getName() + " refused";
        handler->failureTally().tell("commit refused\x1f" + refusal,
                                     name + ": " + refusal + ", which the commit would wait for",
                                     {name + " ", " more times, told once (" + refusal + ")"});
        return NOT_STARTED;
    }
    // Read before anything is queued: a stop that empties the queue after
    // this point changes the count.
    const std::uint64_t interruptions = handler->busInterruptions();
    const std::vector<int> failuresBefore = sendFailures(handler);
    const std::vector<Concern> concerns = commitConcerns(handler);
    Abandoned late;
    late.name = handler->getName();
    late.since = std::chrono::steady_clock::now();
    for (const Concern& concern : concerns)
        late.concerns.emplace_back(concern.message, concern.sentBefore);
    handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
    handler->sendICDEvent(ICD_EVENT_SENDMESSAGES);
    std::chrono::milliseconds waited{0};
    const Outcome outcome = waitForOwnFence(queueFence(handler, interruptions), &late, &waited);
    if (outcome == Outcome::TimedOut) {
        tell("Commit on " + handler->getName() + ": no fence within " + std::to_string(waited.count()) +
             " ms, commit not confirmed");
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
