#include "ICDUiTriggerObject.h"

#include <iostream>
#include <string>

#include "ICDEvents.h"
#include "ICDMessage.h"

ICDUiTriggerObject::ICDUiTriggerObject(ICDMessage* source, ICDMessage* target) : _source(source), _target(target)
{
    if (_source == nullptr || _target == nullptr)
        return;
    const bool received = _source->isRequestType();
    _watched_event = received ? ICD_EVENT_ONRECEIVEDMESSAGE : ICD_EVENT_ONSENTMESSAGES;
    // Sends and receptions before the automation ran do not fire it.
    _last_count = sourceCount();
    _source->registerUiObject(this);
    std::cout << "ICDUiTriggerObject::" << " from " << _source->getName() << " to " << _target->getName()
              << " event " << (received ? "ICD_EVENT_ONRECEIVEDMESSAGE" : "ICD_EVENT_ONSENTMESSAGES")
              << std::endl;
}

ICDUiTriggerObject::~ICDUiTriggerObject()
{
    if (_source == nullptr || _target == nullptr)
        return;
    _source->unregisterUiObject(this);
    _source->sendICDEvent(ICD_EVENT_UPDATEUI);
}

std::uint32_t ICDUiTriggerObject::sourceCount() const
{
    const int count = _watched_event == ICD_EVENT_ONRECEIVEDMESSAGE ? _source->getMsgReceived() : _source->getMsgSent();
    return static_cast<std::uint32_t>(count);
}

void ICDUiTriggerObject::serveTarget()
{
    if (_target->isRequestType()) {
        _target->setRequested(true);
        _target->sendICDEvent(ICD_EVENT_SENDREQUESTS);
    } else {
        // Dirty, and requested unless it goes out at its own period.
        _target->touch();
        _target->sendICDEvent(ICD_EVENT_SENDMESSAGES);
    }
}

bool ICDUiTriggerObject::consumeICDEvent(unsigned int event, unsigned long sequence)
{
    if (_source == nullptr || _target == nullptr)
        return false;
    const bool taken = ICDUiObject::consumeICDEvent(event, sequence);
    if (!taken || event != _watched_event)
        return taken;
    // The event comes after any send or reception of the interface: only a
    // count that moved says it was the source.
    const std::uint32_t count = sourceCount();
    if (firesOn(_last_count, count))
        serveTarget();
    _last_count = count;
    return taken;
}
