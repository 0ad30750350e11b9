#ifndef ICDUIOBJECT_H
#define ICDUIOBJECT_H

#include <atomic>
#include <cstdint>

#include "ICDUiAbstractObject.h"

// Base class of every UI object of every subsystem, and of the items of the
// event tree. The parent item is the item this object raises its events to
// (for a field its message, for a message its handler); it is not owned.
//
// Event interest. An object may declare the events it acts on (actOnlyOn);
// a delivery may then pass it by for any other event, which it would only
// have recorded as taken. An object that never declares acts on every event.
// A declaration is made once the object is fully built (a class derived from
// the declaring one may act on more), and moves the tree's shape epoch
// (ICDUiAbstractItem::shapeEpoch), so that deliveries learn it.
class ICDUiObject : public ICDUiAbstractObject {
public:
    // Bits of interestIn(); an object acts on the events whose bits it holds.
    using EventInterest = std::uint64_t;
    // The refresh (ICD_EVENT_UPDATEUI) only after what the object's item shows
    // may have changed (ICDUiAbstractItem::noteShownChange), or the shape of
    // the tree changed, since the refresh was last delivered to that item.
    static constexpr EventInterest kRefreshWhenShownChanged = EventInterest{1} << 63;
    // The reception (ICD_EVENT_ONRECEIVEDMESSAGE) only when the object's
    // message counted a reception since the event last reached that message.
    // A reception event does not say which message came, so an object that
    // acts on it otherwise hears every reception of the interface; one that
    // looks only at its own message needs no more, and is not called for the
    // receptions of the others.
    static constexpr EventInterest kReceptionOfItsMessage = EventInterest{1} << 62;
    static constexpr EventInterest kEveryEvent = ~EventInterest{0};

    // The bit of one event number; the numbers without a name share one bit.
    static EventInterest interestIn(unsigned int event);

    ICDUiObject();
    virtual bool connectUi();  // here: false

    // The parent is set and cleared on one thread while other threads raise
    // events through it, hence the atomic pointer.
    void setParentItem(ICDUiAbstractObject* parent);
    ICDUiAbstractObject* getParentItem() const;

    EventInterest getEventInterest() const { return _event_interest.load(std::memory_order_acquire); }

protected:
    void actOnlyOn(EventInterest interest);

private:
    std::atomic<ICDUiAbstractObject*> _parent_item{nullptr};
    std::atomic<EventInterest> _event_interest{kEveryEvent};
};

#endif  // ICDUIOBJECT_H
