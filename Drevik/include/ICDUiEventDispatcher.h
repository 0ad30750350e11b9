#ifndef ICDUIEVENTDISPATCHER_H
#define ICDUIEVENTDISPATCHER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// The event queue of one handler and the thread that drains it.
//
// pushICDEvent queues from any thread under the queue policy:
//  - bus errors of severity none, low and medium (1004-1006) are dropped
//    while more than 25 events wait;
//  - clock ticks (1001) are dropped while more than 255 events wait;
//  - a refresh request (3000) is appended while at most 255 events wait;
//    while more wait (receptions that come faster than the consumers take
//    them) it goes to the front, unless another refresh request waits, in
//    which case it is dropped: the form keeps its refresh pace however far
//    the receptions are behind, and at most one such request waits;
//  - bus started and bus stopped (1002, 1003) empty the queue first, except
//    for commit fences (7000), which a thread waiting on a fence must get
//    even when the bus stops in between, reverts (2202), which somebody
//    asked for and which must be done whatever the bus does, and, at a
//    start, receptions (2300), which came from the bus that runs already:
//    the start goes ahead of them; each such push counts as a bus
//    interruption (below);
//  - the suspend request (4002) goes to the front;
//  - everything else is appended and never dropped.
// A dropped event wakes nothing and takes no sequence number.
//
// The thread takes the events one by one and calls processICDEvent for each
// with no lock held, so consumers may queue follow-up events without
// blocking; those are taken in the same drain, after the ones ahead of them.
// Event 0 is taken and never delivered.
//
// Fences are numbered in the order they are queued (1, 2, 3, ...), whoever
// queues them: queueFence() answers the number of its own fence, and while a
// fence is delivered fenceInDelivery() tells which one it is. A committing
// thread thus tells its own fence from any other (a script may raise 7000).
//
// Bus error events (1004-1007) are numbered the same way, in the order they
// are queued: queueBusError() answers the number of its own event (0 when
// the policy dropped it) and busErrorNumberInDelivery() tells which one is being
// delivered, so that whoever raised it can hand its consumers what belongs
// to that very error. The numbers of events emptied from the queue are
// passed over.
//
// Bus interruptions count what may have left queued or due work undone: the
// bus started and stopped events (which empty the queue) and whatever a
// consumer reports through countBusInterruption() (a transmit cycle that
// found the bus stopped). A commit that saw the count change between the
// moment it queued its work and the delivery of its fence cannot tell
// whether its values were sent.
//
// Stopping: the destructor, or stopDispatcher() earlier, sets the stop
// request, wakes the thread and joins it. A delivery in progress completes;
// queued events are discarded. Because deliveries reach members of the
// derived handler, every handler class calls stopDispatcher() first thing in
// its own destructor, before any of its members are destroyed.
class ICDUiEventDispatcher {
public:
    ICDUiEventDispatcher();
    ~ICDUiEventDispatcher();

    ICDUiEventDispatcher(const ICDUiEventDispatcher&) = delete;
    ICDUiEventDispatcher& operator=(const ICDUiEventDispatcher&) = delete;

    virtual void processICDEvent(unsigned int event) = 0;

    void pushICDEvent(unsigned int event);
    // Queues a fence (7000) and answers its number.
    std::uint64_t queueFence();
    // The number of the fence being delivered (or last taken from the queue);
    // 0 before the first. Meant for the consumers of a fence, on the
    // dispatcher thread.
    std::uint64_t fenceInDelivery() const;
    // Queues a bus error event (1004-1007) and answers its number, or 0 when
    // it was dropped.
    std::uint64_t queueBusError(unsigned int event);
    // The number of the bus error event being delivered (or last taken from
    // the queue); 0 before the first. Dispatcher thread.
    std::uint64_t busErrorNumberInDelivery() const;
    // Whether fence `number` has left the queue (taken for delivery, or
    // discarded): a thread waiting for a fence still queued knows the
    // dispatcher has not reached it yet, as when an earlier delivery is slow.
    bool fenceLeftQueue(std::uint64_t number);

    // Bus clock ticks dropped from a full queue since the dispatcher began.
    // The first one is told on the error stream, and at each bus stop, how
    // many were dropped while the bus ran.
    std::uint64_t clockTicksDropped() const;

    std::uint64_t busInterruptions() const;
    void countBusInterruption();
    // The front event, or 0 when the queue is empty.
    unsigned int popICDEvent();
    // Numbers one delivery: the counter after its increment (first event 1).
    // Only the dispatcher thread calls it.
    unsigned long dispatchICDEvent(unsigned int event);

    std::size_t waitingCount();
    bool isEmpty();
    // Forgets every queued event without delivering it or waking the thread.
    void discardQueuedEvents();

    // Stops and joins the thread; runs again harmlessly.
    void stopDispatcher();
    // Stops the thread, waiting at most `bound` for a delivery in progress.
    // False when that delivery has not ended by then (a consumer that does
    // not return): the thread is left to end by itself once it does, so the
    // dispatcher must outlive it (and whatever the delivery reaches). True
    // when the thread has ended, as after stopDispatcher().
    bool stopDispatcher(std::chrono::milliseconds bound);

    // Whether the caller is this dispatcher's thread: a caller that would
    // wait for a delivery must not do so from there.
    bool isDispatcherThread() const;

private:
    void run();
    // `told` receives what to tell of a drop once the lock is let go.
    // `number` receives the number of a fence or bus error queued.
    bool queueUnderPolicy(unsigned int event, std::uint64_t* number = nullptr, std::string* told = nullptr);
    // Under _queue_lock: counts the bus error events about to leave the
    // queue undelivered, so that the next numbers delivered stay in step.
    void passOverBusErrors();
    // Under _queue_lock: takes the front event, numbering a fence.
    unsigned int takeFront();

    // 64 bits wide: it never wraps in practice, so the once-per-sequence
    // check never meets a counter that starts over.
    std::uint64_t _sequence = 0;
    std::deque<unsigned int> _queue;
    std::mutex _queue_lock;  // guards _queue and _stop_request
    std::thread _thread;
    std::atomic<std::thread::id> _thread_id{};  // set by the thread itself
    std::condition_variable _wake;
    bool _stop_request = false;
    // Under _queue_lock: the thread has left run(); _ended tells who waits.
    bool _run_over = false;
    std::condition_variable _ended;
    // Under _queue_lock: fences queued, and fences taken off the queue
    // (delivered, popped or discarded).
    std::uint64_t _fences_queued = 0;
    std::uint64_t _fences_taken = 0;
    std::atomic<std::uint64_t> _fence_in_delivery{0};
    // Under _queue_lock: bus error events queued, and taken off the queue.
    std::uint64_t _bus_errors_queued = 0;
    std::uint64_t _bus_errors_taken = 0;
    std::atomic<std::uint64_t> _bus_error_in_delivery{0};
    std::atomic<std::uint64_t> _bus_interruptions{0};
    std::atomic<std::uint64_t> _clock_ticks_dropped{0};
    std::uint64_t _clock_ticks_dropped_at_start = 0;  // under _queue_lock
    std::size_t _refreshes_waiting = 0;               // under _queue_lock
};

#endif  // ICDUIEVENTDISPATCHER_H
