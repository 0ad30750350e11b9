#ifndef ICDUIBUSOBJECT_H
#define ICDUIBUSOBJECT_H

#include "ICDUiObject.h"

class Drevik;
class GenericBusObject;
class ICDMessage;

// The UI object that ties a handler's transmit and request cycles to its bus
// object. Registered on the handler at construction, it takes every event
// before the handler and its messages do:
//  - ICD_EVENT_SENDMESSAGES: sends every requested, non-virtual transmit
//    message in table order, then raises ICD_EVENT_ONSENTMESSAGES once; a
//    cycle that finds the bus stopped, or a send the driver refuses because
//    the bus stopped meanwhile, leaves the message due and counts a bus
//    interruption on the handler (a commit waiting for the cycle then knows
//    its values were not sent);
//  - ICD_EVENT_SENDREQUESTS: serves every requested request-type message,
//    a virtual one locally with a zero-filled reception, any other on the
//    bus with an empty send;
//  - ICD_EVENT_BUSRECONFIGURE: stops the bus, has the driver read its
//    configuration again and raises ICD_EVENT_ONBUSCONFIGURED.
// Neither the bus object nor the handler is owned.
class ICDUiBusObject : public ICDUiObject {
public:
    ICDUiBusObject(GenericBusObject* bus, Drevik* handler);
    ~ICDUiBusObject() override;

    bool consumeICDEvent(unsigned int event, unsigned long seq) override;

private:
    bool sendMessages(unsigned long seq);
    bool sendRequests(unsigned long seq);
    void reconfigure();
    bool serveLocally(ICDMessage* message);

    GenericBusObject* _bus;
    Drevik* _handler;
};

#endif  // ICDUIBUSOBJECT_H
