#include "ICDUiEventDispatcher.h"

#include <algorithm>
#include <cstdio>

#include "ICDEvents.h"
#include "ICDNoGuiWait.h"

static_assert(sizeof(unsigned long) >= sizeof(std::uint64_t),
              "sequence numbers are handed to consumers as unsigned long");

namespace {
// Queue limits: an event of a droppable kind is dropped once this many wait.
constexpr std::size_t kBusErrorDropAt = 26;    // more than 25 waiting
constexpr std::size_t kFrequentDropAt = 256;   // more than 255 waiting

bool isBusError(unsigned int event) {
    return event >= ICD_EVENT_ONBUSERRORNONE && event <= ICD_EVENT_ONBUSERRORHIGH;
}
}  // namespace

ICDUiEventDispatcher::ICDUiEventDispatcher() {
    // Started last, once the queue, lock and condition exist.
    _thread = std::thread(&ICDUiEventDispatcher::run, this);
}

ICDUiEventDispatcher::~ICDUiEventDispatcher() { stopDispatcher(); }

void ICDUiEventDispatcher::pushICDEvent(unsigned int event) {
    std::string told;
    if (queueUnderPolicy(event, nullptr, &told)) _wake.notify_one();
    if (!told.empty()) {
        std::fputs(told.c_str(), stderr);
        std::fflush(stderr);
    }
}

std::uint64_t ICDUiEventDispatcher::clockTicksDropped() const { return _clock_ticks_dropped.load(); }

std::uint64_t ICDUiEventDispatcher::queueFence() {
    std::uint64_t number = 0;
    if (queueUnderPolicy(ICD_EVENT_COMMITSYNC, &number)) _wake.notify_one();
    return number;
}

std::uint64_t ICDUiEventDispatcher::fenceInDelivery() const { return _fence_in_delivery.load(); }

std::uint64_t ICDUiEventDispatcher::queueBusError(unsigned int event) {
    if (!isBusError(event)) return 0;
    std::uint64_t number = 0;
    if (queueUnderPolicy(event, &number)) _wake.notify_one();
    return number;
}

std::uint64_t ICDUiEventDispatcher::busErrorNumberInDelivery() const { return _bus_error_in_delivery.load(); }

void ICDUiEventDispatcher::passOverBusErrors() {
    _bus_errors_taken += static_cast<std::uint64_t>(std::count_if(_queue.begin(), _queue.end(), isBusError));
}

bool ICDUiEventDispatcher::fenceLeftQueue(std::uint64_t number) {
    std::lock_guard<std::mutex> lock(_queue_lock);
    return _fences_taken >= number;
}

std::uint64_t ICDUiEventDispatcher::busInterruptions() const { return _bus_interruptions.load(); }

void ICDUiEventDispatcher::countBusInterruption() { _bus_interruptions.fetch_add(1); }

// Queues `event` under the policy; true when the thread must be woken for
// it: false when it was dropped, and when other events waited already (the
// thread waits only on an empty queue, so it was woken for them and takes
// this one after them; a wake per event would cost a burst of field changes
// a system call each). The thread is woken after the lock is let go, so that
// it does not wake only to wait for the lock. A fence is numbered here, under the lock, so that the numbers
// follow the queue's order; `fenceNumber` receives it.
bool ICDUiEventDispatcher::queueUnderPolicy(unsigned int event, std::uint64_t* number, std::string* told) {
    std::lock_guard<std::mutex> lock(_queue_lock);
    const std::size_t waiting = _queue.size();
    switch (event) {
        case ICD_EVENT_ONBUSCLOCK:
            if (waiting < kFrequentDropAt) {
                _queue.push_back(event);
                break;
            }
            // The consumers take longer than the clock's period: what they
            // hear of the clock is no longer its pace.
            if (_clock_ticks_dropped.fetch_add(1) == 0 && told != nullptr)
                *told = "WARNING:: bus clock ticks are dropped: more than " + std::to_string(kFrequentDropAt - 1) +
                        " events wait for the interface's consumers; the ticks dropped are counted\n";
            return false;
        case ICD_EVENT_ONBUSERRORNONE:
        case ICD_EVENT_ONBUSERRORLOW:
        case ICD_EVENT_ONBUSERRORMEDIUM:
            if (waiting >= kBusErrorDropAt) return false;
            [[fallthrough]];
        case ICD_EVENT_ONBUSERRORHIGH:
            _queue.push_back(event);
            ++_bus_errors_queued;
            if (number != nullptr) *number = _bus_errors_queued;
            break;
        case ICD_EVENT_UPDATEUI:
            if (waiting < kFrequentDropAt) {
                _queue.push_back(event);
                ++_refreshes_waiting;
                break;
            }
            // Receptions come faster than the consumers take them: behind
            // them a refresh would wait ever longer, or never be queued. It
            // reads the fields as they are when it is delivered, whatever
            // waits, so one refresh request goes ahead of them; the next is
            // dropped until it has left the queue.
            if (_refreshes_waiting != 0) return false;
            _queue.push_front(event);
            ++_refreshes_waiting;
            break;
        case ICD_EVENT_ONBUSSTARTED:
        case ICD_EVENT_ONBUSSTOPPED: {
            const std::uint64_t dropped = _clock_ticks_dropped.load() - _clock_ticks_dropped_at_start;
            if (event == ICD_EVENT_ONBUSSTOPPED && dropped != 0 && told != nullptr)
                *told = "WARNING:: " + std::to_string(dropped) + " bus clock ticks were dropped while the bus ran\n";
            _clock_ticks_dropped_at_start = _clock_ticks_dropped.load();
            // Everything queued is stale now, except the commit fences (a
            // committing thread waits for its fence and must get it), the
            // reverts (a revert somebody asked for is done whatever the bus
            // does meanwhile, or the value it takes back would stay pending
            // and go out with the next commit) and, at a start, the
            // receptions: the bus is running by the time its start is
            // queued, so a reception waiting then came in this run. The
            // start goes ahead of those receptions.
            const bool starting = event == ICD_EVENT_ONBUSSTARTED;
            passOverBusErrors();
            _queue.erase(std::remove_if(_queue.begin(), _queue.end(),
                                        [starting](unsigned int queued) {
                                            return queued != ICD_EVENT_COMMITSYNC &&
                                                   queued != ICD_EVENT_REVERTCHANGES &&
                                                   !(starting && queued == ICD_EVENT_ONRECEIVEDMESSAGE);
                                        }),
                         _queue.end());
            _refreshes_waiting = 0;
            _bus_interruptions.fetch_add(1);
            _queue.insert(std::find(_queue.begin(), _queue.end(), ICD_EVENT_ONRECEIVEDMESSAGE), event);
            break;
        }
        case ICD_EVENT_COMMITSYNC:
            _queue.push_back(event);
            ++_fences_queued;
            if (number != nullptr) *number = _fences_queued;
            break;
        case ICD_EVENT_ONSUSPENDREQUEST:
            _queue.push_front(event);
            break;
        default:
            _queue.push_back(event);
            break;
    }
    return _queue.size() == 1;
}

unsigned int ICDUiEventDispatcher::popICDEvent() {
    std::lock_guard<std::mutex> lock(_queue_lock);
    if (_queue.empty()) return 0;
    return takeFront();
}

unsigned int ICDUiEventDispatcher::takeFront() {
    const unsigned int event = _queue.front();
    _queue.pop_front();
    if (event == ICD_EVENT_COMMITSYNC) _fence_in_delivery.store(++_fences_taken);
    if (isBusError(event)) _bus_error_in_delivery.store(++_bus_errors_taken);
    if (event == ICD_EVENT_UPDATEUI) --_refreshes_waiting;
    return event;
}

unsigned long ICDUiEventDispatcher::dispatchICDEvent(unsigned int) { return ++_sequence; }

std::size_t ICDUiEventDispatcher::waitingCount() {
    std::lock_guard<std::mutex> lock(_queue_lock);
    return _queue.size();
}

bool ICDUiEventDispatcher::isEmpty() {
    std::lock_guard<std::mutex> lock(_queue_lock);
    return _queue.empty();
}

void ICDUiEventDispatcher::discardQueuedEvents() {
    std::lock_guard<std::mutex> lock(_queue_lock);
    // The fences discarded keep their numbers: the next one queued follows them.
    _fences_taken += static_cast<std::uint64_t>(std::count(_queue.begin(), _queue.end(), ICD_EVENT_COMMITSYNC));
    passOverBusErrors();
    _queue.clear();
    _refreshes_waiting = 0;
}

void ICDUiEventDispatcher::stopDispatcher() {
    {
        std::lock_guard<std::mutex> lock(_queue_lock);
        _stop_request = true;
        _wake.notify_one();
    }
    if (_thread.joinable()) _thread.join();
}

bool ICDUiEventDispatcher::stopDispatcher(std::chrono::milliseconds bound) {
    {
        std::unique_lock<std::mutex> lock(_queue_lock);
        _stop_request = true;
        _wake.notify_one();
        if (!_ended.wait_for(lock, bound, [this] { return _run_over; })) {
            if (_thread.joinable()) _thread.detach();
            return false;
        }
    }
    if (_thread.joinable()) _thread.join();
    return true;
}

bool ICDUiEventDispatcher::isDispatcherThread() const {
    return _thread_id.load() == std::this_thread::get_id();
}

void ICDUiEventDispatcher::run() {
    _thread_id.store(std::this_thread::get_id());
    const ICDNoGuiWait deliversEvents;  // the GUI thread may be waiting for us
    // Told under the lock however run() is left, after the lock below is let go.
    struct Over {
        ICDUiEventDispatcher& dispatcher;
        ~Over() {
            std::lock_guard<std::mutex> lock(dispatcher._queue_lock);
            dispatcher._run_over = true;
            dispatcher._ended.notify_all();
        }
    } over{*this};
    std::unique_lock<std::mutex> lock(_queue_lock);
    for (;;) {
        _wake.wait(lock, [this] { return !_queue.empty() || _stop_request; });
        // Looked at before every event: nothing more is delivered once a
        // stop has begun, and what is still queued is left behind.
        if (_stop_request) return;
        const unsigned int event = takeFront();  // what popICDEvent takes
        if (event == 0) continue;  // no event: taken, never delivered
        lock.unlock();
        processICDEvent(event);
        lock.lock();
    }
}
