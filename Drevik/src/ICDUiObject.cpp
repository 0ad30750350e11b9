/*
 * Keeps a UI object's parent link and its event interest, both in atomics. Interest is a bit mask:
 * an event number is turned into one bit, and the mask is published before the item side is told
 * that the shape changed.
 */
#include "ICDUiObject.h"

#include "ICDEvents.h"
#include "ICDUiAbstractItem.h"

ICDUiObject::ICDUiObject() = default;

bool ICDUiObject::connectUi() { return false; }

void ICDUiObject::setParentItem(ICDUiAbstractObject* parent) { _parent_item.store(parent); }

ICDUiAbstractObject* ICDUiObject::getParentItem() const { return _parent_item.load(); }

// The bit is the event's position in kNamed: ICD_EVENT_ONBUSCLOCK gives bit 0 and
// ICD_EVENT_ONBUSSTARTED bit 1. Reordering the table therefore changes the masks.
ICDUiObject::EventInterest ICDUiObject::interestIn(unsigned int event) {
    // One bit per named event; below the bits of kReceptionOfItsMessage and
    // kRefreshWhenShownChanged.
    static constexpr unsigned int kNamed[] = {
        ICD_EVENT_ONBUSCLOCK,        ICD_EVENT_ONBUSSTARTED,       ICD_EVENT_ONBUSSTOPPED,
        ICD_EVENT_ONBUSERRORNONE,    ICD_EVENT_ONBUSERRORLOW,      ICD_EVENT_ONBUSERRORMEDIUM,
        ICD_EVENT_ONBUSERRORHIGH,    ICD_EVENT_ONERRORINJECTIONSET, ICD_EVENT_ONERRORINJECTIONRESET,
        ICD_EVENT_ONBUSLOGSTARTED,   ICD_EVENT_ONBUSLOGSTOPPED,    ICD_EVENT_BUSRECONFIGURE,
        ICD_EVENT_ONBUSCONFIGURED,   ICD_EVENT_ONFIELDCHANGED,     ICD_EVENT_SENDMESSAGES,
        ICD_EVENT_ONSENTMESSAGES,    ICD_EVENT_COMMITCHANGES,      ICD_EVENT_ONCHANGESCOMMITTED,
        ICD_EVENT_REVERTCHANGES,     ICD_EVENT_ONCHANGESREVERTED,  ICD_EVENT_ONRECEIVEDMESSAGE,
        ICD_EVENT_UPDATEUI,          ICD_EVENT_ONRESUMEREQUEST,    ICD_EVENT_ONSTOPREQUEST,
        ICD_EVENT_ONSUSPENDREQUEST,  ICD_EVENT_STARTBUS,           ICD_EVENT_STOPBUS,
        ICD_EVENT_COMMITSYNC,        ICD_EVENT_SENDREQUESTS,       ICD_EVENT_UPDATEINTERFACE};
    static constexpr unsigned int kCount = sizeof kNamed / sizeof kNamed[0];
    static_assert(kCount < 62, "one bit per named event, one for the others, two for the marks");
    for (unsigned int bit = 0; bit < kCount; ++bit)
        if (kNamed[bit] == event) return EventInterest{1} << bit;
    // Events outside the table share the bit after the last named one, so interest in one of them
    // covers them all.
    return EventInterest{1} << kCount;
}

void ICDUiObject::actOnlyOn(EventInterest interest) {
    // Stored before shapeChanged(), so that work started by that call can already find the new
    // mask.
    _event_interest.store(interest, std::memory_order_release);
    ICDUiAbstractItem::shapeChanged();
}
