#ifndef ICDUIMESSAGE_H
#define ICDUIMESSAGE_H

#include "ICDUiAbstractItem.h"

// A message's place in the event tree. A request-type message (any message
// whose direction is not transmit) keeps the field-changed and transmit-cycle
// events from its UI objects; its fields still get them through the message.
class ICDUiMessage : public ICDUiAbstractItem {
public:
    explicit ICDUiMessage(bool isRequest);

    // For a request-type message, ICD_EVENT_ONFIELDCHANGED and
    // ICD_EVENT_SENDMESSAGES are refused at once: no check, nothing recorded,
    // no UI object called. Everything else is the item delivery.
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override;

    bool isRequestType() const { return _is_request; }

    // Fixed at construction; read directly by other subsystems.
    const bool _is_request;

protected:
    // What consumeICDEvent does without calling the UI objects: for a
    // deliverer that knows none of them acts on the event.
    bool takeWithoutUiObjects(unsigned int event, unsigned long sequence);

private:
    bool refusedByRequestType(unsigned int event) const;
};

#endif  // ICDUIMESSAGE_H
