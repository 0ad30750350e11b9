#include "ICDUiBusObject.h"

#include <iostream>
#include <string>
#include <vector>

#include "Drevik.h"
#include "GenericBusObject.h"
#include "ICDEvents.h"
#include "ICDMessage.h"

ICDUiBusObject::ICDUiBusObject(GenericBusObject* bus, Drevik* handler)
    : _bus(bus), _handler(handler) {
    if (_handler != nullptr) _handler->registerUiObject(this);
}

ICDUiBusObject::~ICDUiBusObject() {
    if (_handler != nullptr) _handler->unregisterUiObject(this);
    _refusals.tellCounts();
}

bool ICDUiBusObject::consumeICDEvent(unsigned int event, unsigned long seq) {
    const bool taken = ICDUiObject::consumeICDEvent(event, seq);
    if (!taken) return false;
    switch (event) {
        case ICD_EVENT_SENDMESSAGES:
            return sendMessages(seq);
        case ICD_EVENT_SENDREQUESTS:
            return sendRequests(seq);
        case ICD_EVENT_BUSRECONFIGURE:
            reconfigure();
            return taken;
        case ICD_EVENT_ONBUSSTOPPED:
            _refusals.tellCounts();
            return taken;
        default:
            return taken;
    }
}

bool ICDUiBusObject::sendMessages(unsigned long seq) {
    if (_handler == nullptr) return false;
    if (_bus == nullptr || !_bus->isStarted()) {
        // What is due stays due for a cycle after the next start; a commit
        // waiting for this cycle learns that its values were not sent.
        _handler->countBusInterruption();
        _handler->sendICDEvent(ICD_EVENT_ONSENTMESSAGES);
        return false;
    }
    _handler->clearLastSentMessages();
    // Only the messages that became due since the last cycle: a cycle costs
    // what is sent, not the size of the table. The table order is the
    // sending order.
    for (ICDMessage* message : _handler->takeDueMessages()) {
        if (message == nullptr || message->isRequestType())
            continue;
        // Never put on the bus; it stays due, as a message the cycle passes by.
        if (message->isVirtual()) {
            if (message->isRequested())
                message->setRequested(true);
            continue;
        }
        // The request and a copy of the bytes are taken in one step, under
        // the message's buffer lock: a commit made on another thread is
        // either in these bytes or makes the message due again for the next
        // cycle; and a driver thread may be decoding a reception into this
        // very buffer while it is sent.
        std::vector<unsigned char> bytes;
        if (!message->takeRequest(&bytes))
            continue;
        // Its frame would carry bits that are not the field's value.
        if (message->holdsUnwrittenField()) {
            if (message->firstUnsentForUnwrittenField())
                std::cerr << ("ERROR:: message '" + message->getName() + "' is not sent: field '" +
                              message->unwrittenFieldName() + "' holds a value its encoding cannot write\n")
                          << std::flush;
            continue;
        }
        const GenericBusObject::SendOutcome outcome =
            _bus->sendMessageOutcome(static_cast<int>(message->getId()), bytes.data(), bytes.size());
        if (outcome == GenericBusObject::SendOutcome::Overtaken) {
            // Not sent because a stop or start overtook it: no failure, due
            // again for a cycle after the next start, and a commit waiting
            // for this cycle must not take it for sent.
            message->setRequested(true);
            _handler->countBusInterruption();
            continue;
        }
        if (outcome == GenericBusObject::SendOutcome::Refused) {
            // The running bus could not put it on the bus: a failed send,
            // which the waiting commit reports, told the first time and
            // counted after; what the frame carried is owed to the next
            // commit.
            const std::string name = message->getName();
            _refusals.tell(name, "failed to send " + name + " [event " + std::to_string(seq) + "]",
                           {"failed to send " + name + " ", " more times, told once"});
            message->updateMsgSendFailed();
            message->keepChangesAfterFailedSend();
            continue;
        }
        _handler->appendLastSentMessage(message);
        message->updateMsgSent();
        // Not retried unless requested again. A value set meanwhile on
        // another thread stays pending for its own commit.
        message->clearChangesAfterSend();
    }
    _handler->sendICDEvent(ICD_EVENT_ONSENTMESSAGES);
    return true;
}

bool ICDUiBusObject::sendRequests(unsigned long seq) {
    if (_handler == nullptr || _bus == nullptr || !_bus->isStarted()) return false;
    for (unsigned int i = 0; i < _handler->size(); ++i) {
        ICDMessage* message = _handler->getMessage(i);
        // Taken before it is served: a request made meanwhile stays for the
        // next cycle.
        if (message == nullptr || !message->isRequestType() || !message->takeRequest()) continue;
        bool served;
        bool overtaken = false;
        if (message->isVirtual()) {
            // The local decoding counts the reception itself.
            served = serveLocally(message);
        } else {
            const GenericBusObject::SendOutcome outcome =
                _bus->sendMessageOutcome(static_cast<int>(message->getId()), nullptr, 0);
            served = outcome == GenericBusObject::SendOutcome::Sent;
            overtaken = outcome == GenericBusObject::SendOutcome::Overtaken;
            if (served) message->updateMsgReceived();
        }
        if (!served) {  // requested again: tried again by the next cycle
            message->setRequested(true);
            // A stop or start that overtook the request is no failure.
            if (!overtaken)
                std::cerr << ("failed to send request " + std::to_string(seq) + "\n") << std::flush;
        }
    }
    return true;
}

bool ICDUiBusObject::serveLocally(ICDMessage* message) {
    const auto length =
        static_cast<unsigned short>(ICDAbstractRaw::getNumOfByte(message->getBitLength()));
    std::vector<unsigned char> zeros(length, 0);
    return _handler->OnMessageReceive(message->getId(), zeros.data(), length);
}

void ICDUiBusObject::reconfigure() {
    if (_bus != nullptr) {
        _bus->stop();
        _bus->configure();
    }
    if (_handler != nullptr) _handler->sendICDEvent(ICD_EVENT_ONBUSCONFIGURED);
}
