#ifndef ICDUIGENERICMESSAGEFIELD_H
#define ICDUIGENERICMESSAGEFIELD_H

#include <atomic>
#include <cstdint>
#include <typeinfo>

#include "ICDUiAbstractItem.h"
#include "ICDUiMask.h"

class ICDMessage;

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

    // ICD_EVENT_ONFIELDCHANGED first marks the field pending and its shown
    // state changed (noteShownChange), and goes no further while the field is
    // reserved (the holder drives the value and nobody else is told). Every
    // other event, and 2000 on a free field, is raised to the parent message,
    // when there is one.
    void sendICDEvent(unsigned int event) override;

    bool hasPendingChanges() const { return _pending.load(); }
    void flushPendingChanges() { setPending(false); }

    // True when the field was free and `holder` now holds it; false when it
    // was held already (the holder does not change). Null on a free field
    // leaves it free and answers true. A change of holder marks the field's
    // shown state changed.
    bool setReservationTo(ICDUiObject* holder);
    // True when `holder` held the field and it is now free; false otherwise.
    bool releaseReservationTo(ICDUiObject* holder);
    bool isReserved() const;
    bool isReadOnly() const;

    // The ICDUiMask bits of the widget kinds that can show the field.
    std::uint16_t getSupportedUiMask() const;

    // Whether every change of what the field shows (its text, its range
    // state, its reservation, its first reception) is marked with
    // noteShownChange (a set, a decoding that changes the value, a change of
    // holder): true for a field whose very class declared it (a class derived from it may
    // show more, and answers false until it declares the same).
    bool marksShownChanges() const;

protected:
    // Called by the constructor of a class whose shown changes are all
    // marked, with that class's type.
    void shownChangesMarked(const std::type_info& ownClass) { _marking_class = &ownClass; }

    // Sets the pending flag; true when it changed. The message holding the
    // field hears the change (ICDMessage::fieldBecamePending, fieldCleared),
    // so that it knows whether it holds a pending field without looking
    // through them.
    bool setPending(bool pending);

    const bool _read_only;
    std::atomic<ICDUiObject*> _reservation_holder{nullptr};
    // MASK_LABEL at construction; each field kind ors in its own bits in its
    // constructor.
    std::uint16_t _supported_ui_mask = MASK_LABEL;
    std::atomic<bool> _pending{false};
    const std::type_info* _marking_class = nullptr;
    // marksShownChanges(), as found when the field joined its message: the
    // message then decodes it through decode() and marks for it.
    bool _decodes_by_its_class = false;

    // The message that hears of this field's pending flag: the one whose
    // table holds it.
    std::atomic<ICDMessage*> _pending_counter{nullptr};
    // Makes `message` (null: none) the one that hears of the flag; a pending
    // field marks it. The former message settles its own mark (see
    // ICDMessage::removeMessageField). Not under the table's lock.
    void countPendingIn(ICDMessage* message);

    // For a message's commit, which takes the flags of all its pending
    // fields first and then orders them before every value read with one
    // fence (see ICDMessage::encodePending), instead of a full barrier per
    // field.
    friend class ICDMessage;
};

// Inline: every field change and every restored flag comes this way, and a
// call per field shows in a small message's commit.
#include "ICDMessage.h"

// A setter stores its value before it marks the field (a sequentially
// consistent exchange, as the store it replaces); a commit takes the mark
// before it reads the value (see ICDMessage::encodePending). The exchange
// also orders the flag before the message's look at its pending mark.
inline bool ICDUiGenericMessageField::setPending(bool pending) {
    if (_pending.exchange(pending) == pending) return false;
    if (ICDMessage* message = _pending_counter.load()) {
        if (pending)
            message->fieldBecamePending(this);
        else
            message->fieldCleared();
    }
    return true;
}

#endif  // ICDUIGENERICMESSAGEFIELD_H
