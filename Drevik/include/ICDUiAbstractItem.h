#ifndef ICDUIABSTRACTITEM_H
#define ICDUIABSTRACTITEM_H

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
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

    // The registered UI objects. Read it directly only while no other thread
    // can change it; otherwise use getUiObject and getUiObjectCount.
    ICDGenericContainer<ICDUiObject> _ui_objects;

protected:
    // The walk of the registered objects, for derived items that run the
    // once-per-sequence check themselves.
    void deliverToUiObjects(unsigned int event, unsigned long sequence);

private:
    struct Walk;
    class WalkRegistration;

    bool isCalledElsewhere(const ICDUiObject* object) const;

    std::mutex _ui_lock;                    // guards the four members below
    std::condition_variable _ui_call_done;  // a walk finished calling an object
    std::vector<Walk*> _ui_walks;           // walks in progress over _ui_objects
    unsigned int _ui_unregister_waiters = 0;
};

#endif  // ICDUIABSTRACTITEM_H
