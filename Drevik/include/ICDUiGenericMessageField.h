#ifndef ICDUIGENERICMESSAGEFIELD_H
#define ICDUIGENERICMESSAGEFIELD_H

#include <atomic>
#include <cstdint>

#include "ICDUiAbstractItem.h"
#include "ICDUiMask.h"

// A field's place in the event tree: its read-only flag, its reservation (a
// UI object such as an automation that takes the field over), its pending
// flag and the widget kinds that can show it.
//
// The pending flag and the reservation holder are written by whichever thread
// sets a value or reserves the field and read by the dispatcher thread, so
// both are atomic.
class ICDUiGenericMessageField : public ICDUiAbstractItem {
public:
    explicit ICDUiGenericMessageField(bool readOnly);

    // ICD_EVENT_ONFIELDCHANGED first marks the field pending and goes no
    // further while the field is reserved (the holder drives the value and
    // nobody else is told). Every other event, and 2000 on a free field, is
    // raised to the parent message, when there is one.
    void sendICDEvent(unsigned int event) override;

    bool hasPendingChanges() const { return _pending.load(); }
    void flushPendingChanges() { _pending.store(false); }

    // True when the field was free and `holder` now holds it; false when it
    // was held already (the holder does not change). Null on a free field
    // leaves it free and answers true.
    bool setReservationTo(ICDUiObject* holder);
    // True when `holder` held the field and it is now free; false otherwise.
    bool releaseReservationTo(ICDUiObject* holder);
    bool isReserved() const;
    bool isReadOnly() const;

    // The ICDUiMask bits of the widget kinds that can show the field.
    std::uint16_t getSupportedUiMask() const;

protected:
    const bool _read_only;
    std::atomic<ICDUiObject*> _reservation_holder{nullptr};
    // MASK_LABEL at construction; each field kind ors in its own bits in its
    // constructor.
    std::uint16_t _supported_ui_mask = MASK_LABEL;
    std::atomic<bool> _pending{false};

    // For a message's commit, which takes the flags of all its pending
    // fields first and then orders them before every value read with one
    // fence (see ICDMessage::encodePending), instead of a full barrier per
    // field.
    friend class ICDMessage;
};

#endif  // ICDUIGENERICMESSAGEFIELD_H
