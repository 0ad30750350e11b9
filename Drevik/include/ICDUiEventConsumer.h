#ifndef ICDUIEVENTCONSUMER_H
#define ICDUIEVENTCONSUMER_H

#include "ICDConsumedTable.h"

// Anything that takes numbered ICD events. The table remembers, per event
// number, the last sequence number taken, so that an event is taken at most
// once per sequence number (see ICDUiAbstractObject).
//
// Sequence numbers are `unsigned long`, 64 bits wide on this platform, so the
// dispatcher's counter never wraps in practice.
class ICDUiEventConsumer {
public:
    virtual bool consumeICDEvent(unsigned int event, unsigned long sequence) = 0;
    virtual ~ICDUiEventConsumer();

protected:
    // Touched only by the thread that delivers the events.
    ICDConsumedTable _consumed;
};

#endif  // ICDUIEVENTCONSUMER_H
