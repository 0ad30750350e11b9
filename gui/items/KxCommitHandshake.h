#ifndef KXCOMMITHANDSHAKE_H
#define KXCOMMITHANDSHAKE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class Drevik;
class ICDMessage;

// The commit of a started interface: the committing thread raises commit,
// transmit cycle and a fence on the handler's queue, then waits until the
// dispatcher has delivered that fence to this object; the queue delivers in
// order, so by then the messages are packed and sent. The failed transmit
// messages (a field that did not pack, or a send that a running bus refused
// while the commit waited) are then reported to the handler as one
// high-severity bus error.
//
// Each commit waits for its own fence: the handler numbers fences as they
// are queued and tells, while one is delivered, which one it is, so neither
// another commit's fence nor a fence raised by somebody else (a script may
// raise 7000) ends the wait. A fence delivered before the wait begins still
// ends it.
//
// A commit returns 0 only when its values went to the driver. A bus stop or
// start empties the handler's queue (the commit and the transmit cycle may be
// gone, the fence stays), and a transmit cycle that finds the bus stopped
// sends nothing: the handler counts both as bus interruptions. When the count
// changed between the moment the commit queued its work and the delivery of
// its fence, the commit answers by what was sent: as usual when every
// message it was about reached the bus before the interruption, otherwise
// NOT_STARTED, as on a stopped interface; what it did not send stays pending
// or due, for a commit after the next start. A frame the running bus refused
// stays owed to the next commit.
//
// A commit made where it would wait for itself, on the handler's own
// dispatcher thread (a consumer, a driver's send callback, a transcoder of a
// queued commit) or inside a conversion of one of the handler's messages (a
// transcoder of a commit made on this thread), is refused at once with one
// line naming the call and the thread, and the result of an interface that
// is not started: it sent nothing. The same refusal again is counted, and
// the count told when the bus stops.
//
// The wait is bounded. After fenceTimeout() a commit whose fence is still
// queued (the dispatcher is busy with earlier work, a slow transcoder of this
// commit, say) says so on one line and waits on, up to kSlowHandlerFactor
// times as long in all, and then answers by what was sent, as usual. A fence
// that left the queue without reaching this object (one not registered on
// the handler), or one still queued at the end, ends the commit with one
// line and the result of an interface that is not started; when that fence
// comes later after all, one more line tells whether the commit's values
// reached the bus.
//
// One handshake serves one handler.
class KxCommitHandshake {
public:
    static constexpr int NOT_STARTED = 2;
    static constexpr int PER_FAILED_MESSAGE = 10;
    // How many fence time-outs a commit waits in all while the dispatcher
    // has not reached its fence.
    static constexpr int kSlowHandlerFactor = 6;

    // The handshake on `handler`: 0 when every transmit message committed and
    // was sent, 10 per failed one (not packed, or its send refused), NOT_STARTED for a null handler, when the
    // bus stopped or started before the values were sent, or on time-out.
    int commit(Drevik* handler);

    // A fence was delivered to the owner (dispatcher thread): when it is one
    // of this handshake's, wakes its waiter.
    void onFence();

    // How long a commit waits for its fence (10 s unless a test sets less).
    static void setFenceTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds fenceTimeout();

    // The two halves of the wait: raises a fence on `handler` and answers its
    // number; then waits until that fence has been delivered (true), or the
    // time-out (false). Every fence raised is waited for once.
    std::uint64_t raiseFence(Drevik* handler);
    bool waitForFence(std::uint64_t number);
    // How many of this handshake's fences were delivered so far.
    std::uint64_t fencesDelivered();

private:
    struct Fence {
        std::uint64_t interruptions;  // the handler's count before the work was queued
        bool delivered = false;
        bool interrupted = false;  // the count had changed by the delivery
    };
    enum class Outcome { Delivered, Interrupted, TimedOut };
    // A commit that gave up before its fence came: what to tell when it does.
    struct Abandoned {
        std::string name;
        std::chrono::steady_clock::time_point since;
        std::vector<std::pair<ICDMessage*, int>> concerns;  // message, its sent count before
    };

    std::uint64_t queueFence(Drevik* handler, std::uint64_t interruptions);
    Outcome waitForOwnFence(std::uint64_t number, const Abandoned* late, std::chrono::milliseconds* bound);
    static void tellLateOutcome(const Abandoned& late);

    std::mutex _mutex;
    std::condition_variable _fenced;
    // Under _mutex: the handler the fences go to, and the fences raised here
    // and not yet waited for, by number.
    Drevik* _handler = nullptr;
    std::map<std::uint64_t, Fence> _fences;
    std::map<std::uint64_t, Abandoned> _abandoned;
    std::uint64_t _fences_delivered = 0;
};

#endif  // KXCOMMITHANDSHAKE_H
