#ifndef ICDUITRIGGEROBJECT_H
#define ICDUITRIGGEROBJECT_H

#include <cstdint>

#include "ICDUiObject.h"

class ICDMessage;

// Chains two messages of one interface: each time the source was sent (a
// transmit source) or received (a request-type source) since the last
// check, the target is served: a transmit target is marked for sending and
// a transmit cycle asked for, a request-type target is marked requested and
// a request cycle asked for.
//
// Threads. Made and destroyed on the GUI thread; consumeICDEvent runs on the
// dispatcher thread of the handler. The source's counters are advanced by
// the sending and receiving threads and read here whole.
class ICDUiTriggerObject : public ICDUiObject {
public:
    ICDUiTriggerObject(ICDMessage* source, ICDMessage* target);
    ~ICDUiTriggerObject() override;

    bool consumeICDEvent(unsigned int event, unsigned long sequence) override;

    // Whether a counter read `now`, after `last` at the previous check, says
    // the source went by since: an unsigned comparison, so the wrap of the
    // counter from 0x7fffffff to 0 does not count.
    static bool firesOn(std::uint32_t last, std::uint32_t now) { return now > last; }

    unsigned int watchedEvent() const { return _watched_event; }

private:
    std::uint32_t sourceCount() const;
    void serveTarget();

    ICDMessage* const _source;
    ICDMessage* const _target;
    unsigned int _watched_event = 0;
    std::uint32_t _last_count = 0;
};

#endif  // ICDUITRIGGEROBJECT_H
