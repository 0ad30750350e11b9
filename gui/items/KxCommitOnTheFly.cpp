#include "KxCommitOnTheFly.h"

#include "Drevik.h"
#include "ICDEvents.h"

namespace {

// Whether a value set is not on the bus yet: pending in a field, or
// committed into a message that waits for a transmit cycle.
bool owesTheBus(Drevik* handler)
{
    return handler->anySetValuePending() || handler->anyTransmitDue();
}

}  // namespace

void KxCommitOnTheFly::onEvent(Drevik* handler, unsigned int event, bool enabled, bool busStarted)
{
    if (handler == nullptr)
        return;
    switch (event) {
    case ICD_EVENT_ONFIELDCHANGED:
        // One round serves every change delivered before its commit. A
        // script setting thousands of fields thus queues a few rounds, not
        // three events per value that would crowd out the bus clock.
        if (enabled && busStarted && !_round_queued)
            queueRound(handler);
        break;
    case ICD_EVENT_COMMITCHANGES:
        _round_queued = false;
        break;
    case ICD_EVENT_ONBUSSTARTED:
    case ICD_EVENT_ONBUSSTOPPED:
        // Their queueing emptied the queue, a queued round with it.
        _round_queued = false;
        if (enabled && busStarted && owesTheBus(handler))
            queueRound(handler);
        break;
    default:
        break;
    }
}

void KxCommitOnTheFly::queueRound(Drevik* handler)
{
    _round_queued = true;
    handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
    handler->sendICDEvent(ICD_EVENT_SENDMESSAGES);
    handler->sendICDEvent(ICD_EVENT_ONCHANGESCOMMITTED);
}
