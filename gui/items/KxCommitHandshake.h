#ifndef KXCOMMITHANDSHAKE_H
#define KXCOMMITHANDSHAKE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class Drevik;

// The commit of a started interface: the committing thread raises commit,
// transmit cycle and a fence on the handler's queue, then waits until the
// dispatcher has delivered a fence to this object; the queue delivers in
// order, so by then the messages are packed and sent. The failed transmit
// messages are then reported to the handler as one high-severity bus error.
//
// Several threads may commit on one interface at once, so a commit waits for
// its own fence, not for any fence: fences are numbered as they are raised,
// under the lock, so the queue holds them in the order of their numbers and
// delivers them in that order; a commit is confirmed once the number of
// fences delivered reaches its own. A fence delivered before the wait begins
// still ends it. The wait is bounded: an object that is not registered on
// the handler (so no fence ever reaches it), or a commit made on the
// handler's own dispatcher thread (which would wait for itself), gives up
// after fenceTimeout() with one line on the error stream and the result of
// an interface that is not started.
class KxCommitHandshake {
public:
    static constexpr int NOT_STARTED = 2;
    static constexpr int PER_FAILED_MESSAGE = 10;

    // The handshake on `handler`: 0 when every transmit message committed,
    // 10 per failed one, NOT_STARTED for a null handler or on time-out.
    int commit(Drevik* handler);

    // A fence was delivered to the owner (dispatcher thread): wakes the waiters.
    void onFence();

    // How long a commit waits for its fence (10 s unless a test sets less).
    static void setFenceTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds fenceTimeout();

    // The two halves of the wait, as commit() uses them: raises a fence on
    // `handler` and answers its number; then waits until that fence has been
    // delivered (true), or the time-out (false).
    std::uint64_t raiseFence(Drevik* handler);
    bool waitForFence(std::uint64_t number);
    // The number of fences delivered so far.
    std::uint64_t fencesDelivered();

private:

    std::mutex _mutex;
    std::condition_variable _fenced;
    // Under _mutex. A fence that this object did not raise (a script may
    // raise one) is not counted beyond the fences raised here.
    std::uint64_t _fences_raised = 0;
    std::uint64_t _fences_delivered = 0;
};

#endif  // KXCOMMITHANDSHAKE_H
