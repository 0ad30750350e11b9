#ifndef ICDUIABSTRACTITEM_H
#define ICDUIABSTRACTITEM_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "ICDGenericContainer.h"
#include "ICDUiEventProducer.h"
#include "ICDUiObject.h"

// A node of the event tree (handler, message or field). UI objects of any
// subsystem register on an item; every event the item takes is handed to
// them, in registration order, before the item itself reacts.
//
// Threads. Events are delivered on the handler's dispatcher thread, while the
// registered list may change from any thread, and consumers may register and
// unregister objects (themselves included) while they are being delivered to.
// So:
//  - the list is changed, and each position of a delivery walk is read, under
//    a short lock that is never held while a UI object is called;
//  - a walk reads its position afresh before every call and is moved back
//    when an entry before it goes away, so removing one object never makes
//    the walk skip another, and an object appended during the walk is
//    reached in the same walk;
//  - unregisterUiObject, called on any thread other than the one calling the
//    object, waits until that call returns: once it has returned, the object
//    is never called again and may be destroyed. Called on the delivering
//    thread itself it never waits.
// A consumer must therefore never block on a thread that may be
// unregistering it (use queued, non-blocking calls towards the GUI thread).
//
// Shown-state marks. Whatever changes what an item shows to its UI objects
// (a field's value or reservation; a message's decoding, which marks the
// message itself for all its fields) calls noteShownChange; the first mark
// since the refresh last took the item's marks climbs to the parent as a mark
// of a changed child, up to the handler. The refresh (ICD_EVENT_UPDATEUI)
// then reaches the objects that declared kRefreshWhenShownChanged only on
// marked items (ICDMessage, Drevik): a refresh with nothing changed costs
// next to nothing.
//
// Why no change is lost. A mark is a read-modify-write (fetch_or) made after
// the change it announces is stored; the refresh takes a mark with an
// exchange before it reads what the mark announces. Both are sequentially
// consistent read-modify-writes of one atomic, so they are ordered:
//  - the mark before the take: the take reads it (or a later mark) and
//    synchronises with it, so the refresh reads the change or a newer one;
//  - the take before the mark: the mark finds the item unmarked and climbs
//    again, so the next refresh reaches the item.
// A read-modify-write never reads a stale value, which a plain load may: a
// writer that skipped its mark after seeing one set by a plain load could
// miss a take made meanwhile, and a refresh would read the value before the
// change and never come back. (The take's quick look, a load that returns
// when nothing is marked, is safe: it writes nothing, so a later mark still
// finds the item unmarked.) A climb ends at a parent already marked: that
// parent is in its own parent's list, or being refreshed and taking its
// children's marks after its own.
//
// Cost. An item with nothing registered is passed without taking the lock
// (the count of registered objects is atomic). A parent item may pass by a
// child altogether when the child acts on nothing by itself: its class
// declared that it keeps the delivery of its bases (deliversLikeItsBases)
// and it has nothing registered. Parents keep such answers until the shape
// of an event tree changes (shapeEpoch).
//
// The usual walk (one thread delivering, the list unchanged since the last
// walk) takes no lock either: it claims the item's walk slot with one atomic
// operation, calls the objects of the slot's copy of the list and publishes
// its position before each call after the first. Any change to the list
// moves a version on, which the walk checks after publishing its position;
// a walk that sees a change carries on as the locked walk, from where it
// stopped. So an unregistering thread waits only when the object is the one
// at the published position (being called, or checked before the change).
class ICDUiAbstractItem : public ICDUiObject, public ICDUiEventProducer {
public:
    ICDUiAbstractItem();

    // The once-per-sequence check, then delivery to the registered UI
    // objects (their results are ignored). False, and nobody called, when the
    // check refuses the event.
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override;
    ~ICDUiAbstractItem() override;
    // To the parent item, when there is one; otherwise the event is dropped.
    void raiseICDEvent(unsigned int event) override;
    // How other code injects an event at this item: raiseICDEvent on itself.
    void sendICDEvent(unsigned int event) override;
    virtual std::string getDefaultUi();  // here: empty

    // A pointer is registered at most once; registering it again, or
    // unregistering one that is not registered, does nothing. Registration
    // does not touch the object's parent link, and the item never owns it.
    void registerUiObject(ICDUiObject* object);
    void unregisterUiObject(ICDUiObject* object);
    // The object at that position, or null at or past the end; and the count.
    // Both are safe while other threads change the list.
    ICDUiObject* getUiObject(std::size_t index);
    std::size_t getUiObjectCount();
    // The registered objects of class T, told apart under the list's lock:
    // an object that another thread unregisters and destroys meanwhile is
    // never looked at (a pointer from getUiObject may already be dangling
    // when its class is asked). Use what it returns only where nobody else
    // destroys a T: binders, for instance, live and die on the GUI thread.
    template <class T>
    std::vector<T*> uiObjectsOf() {
        std::lock_guard<std::mutex> lock(_ui_lock);
        std::vector<T*> found;
        for (unsigned int i = 0; i < _ui_objects.size(); ++i)
            if (T* object = dynamic_cast<T*>(_ui_objects.getItem(i))) found.push_back(object);
        return found;
    }
    // Whether any object is registered; lock-free, for the delivery paths.
    bool hasUiObjects() const { return _ui_count.load(std::memory_order_acquire) != 0; }
    // The events the registered objects act on, together (their
    // getEventInterest()); 0 with nothing registered.
    EventInterest getUiObjectsInterest();

    // What the item shows may have changed: see Shown-state marks. Any thread.
    void noteShownChange();
    // The marks, taken: kShownSelf when the item itself was marked,
    // kShownBelow when a child was. The delivering thread, for a refresh.
    static constexpr std::uint8_t kShownSelf = 1;
    static constexpr std::uint8_t kShownBelow = 2;
    std::uint8_t takeShownMarks();

    // True when the object's own class declared in its constructor that it
    // delivers events exactly as its bases do (no consumeICDEvent of its
    // own); a class derived from it that does not declare the same is
    // answered false, whatever it overrides.
    bool keepsDeliveryOfItsBases() const;

    // Moves on whenever UI objects are registered or unregistered on any
    // item, or items are added to or removed from a message or handler:
    // delivery paths keep what they learnt about a tree while it stays the
    // same.
    static std::uint64_t shapeEpoch() { return s_shape_epoch.load(std::memory_order_acquire); }
    static void shapeChanged() { s_shape_epoch.fetch_add(1, std::memory_order_acq_rel); }

    // The registered UI objects. Read it directly only while no other thread
    // can change it; otherwise use getUiObject and getUiObjectCount.
    ICDGenericContainer<ICDUiObject> _ui_objects;

protected:
    // The walk of the registered objects, for derived items that run the
    // once-per-sequence check themselves.
    void deliverToUiObjects(unsigned int event, unsigned long sequence);
    // Called by the constructor of a class that adds no delivery of its own
    // (see keepsDeliveryOfItsBases), with that class's type.
    void deliversLikeItsBases(const std::type_info& ownClass) { _delivery_class = &ownClass; }
    // A child's first mark since its marks were last taken. Here: marks this
    // item as holding a changed child and passes the mark on to the parent
    // (once). Any thread.
    virtual void childShownChange(ICDUiAbstractItem* child);

private:
    struct Walk;
    class WalkRegistration;
    class SlotClaim;

    bool isCalledElsewhere(const ICDUiObject* object) const;
    bool slotMayCall(const ICDUiObject* object) const;
    // The walk through the slot; false, and nobody called, when the slot is
    // taken (by another thread, or by a walk further up this thread's stack).
    bool walkThroughSlot(unsigned int event, unsigned long sequence);
    // The locked walk, over the objects registered after `afterStamp`.
    void walkLocked(unsigned int event, unsigned long sequence, std::uint64_t afterStamp);
    void wakeUnregisterWaiters();
    void markShown(std::uint8_t mark);

    std::mutex _ui_lock;                    // guards the members down to _ui_next_stamp
    std::condition_variable _ui_call_done;  // a walk finished calling an object
    std::vector<Walk*> _ui_walks;           // walks in progress over _ui_objects
    // Registration stamp of each entry of _ui_objects, rising with position:
    // a walk resumes after the stamp of the last object it reached.
    std::vector<std::uint64_t> _ui_stamps;
    std::uint64_t _ui_next_stamp = 1;
    std::atomic<std::uint64_t> _ui_version{0};  // moves on every change of _ui_objects
    std::atomic<unsigned int> _ui_unregister_waiters{0};
    std::atomic<std::uint32_t> _ui_count{0};  // size of _ui_objects, written under _ui_lock

    // The walk slot. _slot_state is 0 while free; while claimed, kSlotHeld
    // plus the position in the copy of the entry being called. The copy
    // (objects and stamps, as of _slot_version) is rebuilt only by the
    // slot's holder and only under _ui_lock, so an unregistering thread may
    // read it there.
    std::atomic<std::uint64_t> _slot_state{0};
    std::atomic<std::thread::id> _slot_thread{};
    std::vector<ICDUiObject*> _slot_objects;
    std::vector<std::uint64_t> _slot_stamps;
    std::uint64_t _slot_version = ~std::uint64_t{0};
    const std::type_info* _delivery_class = nullptr;
    std::atomic<std::uint8_t> _shown_marks{0};

    static std::atomic<std::uint64_t> s_shape_epoch;
};

#endif  // ICDUIABSTRACTITEM_H
