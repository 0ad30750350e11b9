/*
 * Couples a message field to its parent item: a change is marked pending, noted for display and
 * then raised on the parent. The reservation holder and the message counting pending fields are
 * swapped atomically, so each changes in one step.
 */
#include "ICDUiGenericMessageField.h"

#include "ICDEvents.h"
#include "ICDMessage.h"


#include <typeinfo>

ICDUiGenericMessageField::ICDUiGenericMessageField(bool readOnly) : _read_only(readOnly) {}

void ICDUiGenericMessageField::sendICDEvent(unsigned int event) {
    if (event == ICD_EVENT_ONFIELDCHANGED) {
        setPending(true);
        noteShownChange();
        // While reserved, the change stays pending but the parent is not told; other events still
        // go up.
        if (isReserved()) return;
    }
    if (ICDUiAbstractObject* parent = getParentItem()) parent->raiseICDEvent(event);
}

void ICDUiGenericMessageField::countPendingIn(ICDMessage* message) {
    ICDMessage* former = _pending_counter.exchange(message);
    // A field already pending reports itself to a newly set message; setting the same message
    // again reports nothing.
    if (former != message && message != nullptr && _pending.load()) message->fieldBecamePending(this);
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
    // Compares exact types: an object of a class derived from the marking class does not match.
    return _marking_class != nullptr && typeid(*this) == *_marking_class;
}

bool ICDUiGenericMessageField::isReserved() const { return _reservation_holder.load() != nullptr; }

bool ICDUiGenericMessageField::isReadOnly() const { return _read_only; }

std::uint16_t ICDUiGenericMessageField::getSupportedUiMask() const { return _supported_ui_mask; }
