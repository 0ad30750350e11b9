#ifndef ICDUIBUSOBJECT_H
#define ICDUIBUSOBJECT_H

#include <cstdint>
#include <string>

#include "ICDFailureTally.h"
#include "ICDUiObject.h"

class Drevik;
class GenericBusObject;
class ICDMessage;

// The UI object that ties a handler's transmit and request cycles to its bus
// object. Registered on the handler at construction, it takes every event
// before the handler and its messages do:
//  - ICD_EVENT_SENDMESSAGES: sends every requested, non-virtual transmit
//    message in table order, then raises ICD_EVENT_ONSENTMESSAGES once; a
//    cycle that finds the bus stopped, or a send that a stop or start of the
//    bus overtook, leaves the message due, tells no failure and counts a bus
//    interruption on the handler (a commit waiting for the cycle then knows
//    its values were not sent);
//  - ICD_EVENT_SENDREQUESTS: serves every requested request-type message,
//    a virtual one locally with a zero-filled reception, any other on the
//    bus with an empty send; one not served stays requested (a refusal is
//    told, an overtaken request is not);
//  - ICD_EVENT_BUSRECONFIGURE: stops the bus, has the driver read its
//    configuration again and raises ICD_EVENT_ONBUSCONFIGURED.
// A message one of whose fields holds a value its encoding cannot write is
// never sent (told once). A send the running bus refuses is told the first
// time for each message; the refusals that follow are counted, and the
// count is told when the bus stops (or the object goes).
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
    // Refusals of a running bus, told once by message and then counted.
    ICDFailureTally _refusals;
};

#endif  // ICDUIBUSOBJECT_H
