#include "ICDUiGenericMessageField.h"

#include "ICDEvents.h"
#include "ICDMessage.h"

#include <thread>

#include <typeinfo>

ICDUiGenericMessageField::ICDUiGenericMessageField(bool readOnly) : _read_only(readOnly) {}

void ICDUiGenericMessageField::sendICDEvent(unsigned int event) {
    if (event == ICD_EVENT_ONFIELDCHANGED) {
        setPending(true);
        noteShownChange();
        if (isReserved()) return;
    }
    if (ICDUiAbstractObject* parent = getParentItem()) parent->raiseICDEvent(event);
}

namespace {
// Holds a field's pending guard for a few instructions.
class PendingGuard {
public:
    explicit PendingGuard(std::atomic_flag& flag) : _flag(flag)
    {
        while (_flag.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    ~PendingGuard() { _flag.clear(std::memory_order_release); }
    PendingGuard(const PendingGuard&) = delete;
    PendingGuard& operator=(const PendingGuard&) = delete;

private:
    std::atomic_flag& _flag;
};
}  // namespace

// A setter stores its value before it marks the field; a commit takes the
// mark before it reads the value. Marks and takes are ordered by the guard,
// so a commit that takes a mark reads the value stored before it, and a
// mark made after the take leaves the field pending for the next commit.
bool ICDUiGenericMessageField::setPending(bool pending) {
    PendingGuard guard(_pending_guard);
    if (_pending.load(std::memory_order_relaxed) == pending) return false;
    _pending.store(pending);
    if (_pending_counter != nullptr) _pending_counter->countPendingField(pending);
    return true;
}

void ICDUiGenericMessageField::countPendingIn(ICDMessage* message) {
    PendingGuard guard(_pending_guard);
    if (message == _pending_counter) return;
    const bool pending = _pending.load(std::memory_order_relaxed);
    if (pending && _pending_counter != nullptr) _pending_counter->countPendingField(false);
    _pending_counter = message;
    if (pending && message != nullptr) message->countPendingField(true);
}

bool ICDUiGenericMessageField::setReservationTo(ICDUiObject* holder) {
    // Test and set in one step: two threads reserving at once cannot both win.
    ICDUiObject* expected = nullptr;
    if (!_reservation_holder.compare_exchange_strong(expected, holder)) return false;
    if (holder != nullptr) noteShownChange();
    return true;
}

bool ICDUiGenericMessageField::releaseReservationTo(ICDUiObject* holder) {
    ICDUiObject* expected = holder;
    if (!_reservation_holder.compare_exchange_strong(expected, nullptr)) return false;
    if (holder != nullptr) noteShownChange();
    return true;
}

bool ICDUiGenericMessageField::marksShownChanges() const {
    return _marking_class != nullptr && typeid(*this) == *_marking_class;
}

bool ICDUiGenericMessageField::isReserved() const { return _reservation_holder.load() != nullptr; }

bool ICDUiGenericMessageField::isReadOnly() const { return _read_only; }

std::uint16_t ICDUiGenericMessageField::getSupportedUiMask() const { return _supported_ui_mask; }
