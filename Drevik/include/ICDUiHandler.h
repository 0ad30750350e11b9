#ifndef ICDUIHANDLER_H
#define ICDUIHANDLER_H

#include "ICDUiAbstractItem.h"
#include "ICDUiEventDispatcher.h"

// The root of an interface's event tree, joined with its dispatcher: events
// raised anywhere below climb to here and are queued; the dispatcher thread
// numbers each one and delivers it down the tree through consumeICDEvent.
//
// A derived handler extends consumeICDEvent (this item's delivery first, then
// its own reaction and its messages), and calls stopDispatcher() first thing
// in its destructor.
class ICDUiHandler : public ICDUiAbstractItem, public ICDUiEventDispatcher {
public:
    ICDUiHandler();
    ~ICDUiHandler() override;

    // Queues the event (pushICDEvent).
    void raiseICDEvent(unsigned int event) override;
    // Takes the next sequence number and calls the virtual consumeICDEvent.
    void processICDEvent(unsigned int event) override;
};

#endif  // ICDUIHANDLER_H
