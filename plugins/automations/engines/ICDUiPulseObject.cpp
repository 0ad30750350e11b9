#include "ICDUiPulseObject.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "ICDEvents.h"
#include "ICDFieldCodes.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"

ICDUiPulseObject::ICDUiPulseObject(ICDMessage* message, std::string field, std::string steady, int cycles)
    : _message(message), _steady(std::move(steady)), _cycles(cycles)
{
    ICDGenericMessageField* candidate = message != nullptr ? message->findMessageField(field) : nullptr;
    if (candidate == nullptr)
        return;
    // A boolean field reads and writes "true" and "false".
    if (candidate->getDataType() == ICD_DATATYPE__BOOL) {
        _steady = _steady == "0" ? "false" : "true";
    } else {
        // A steady value the field cannot hold is told now: no pulse could
        // put it back.
        char* end = nullptr;
        const double value = std::strtod(_steady.c_str(), &end);
        const bool number = end != _steady.c_str() && *end == '\0';
        _steady_beyond = number && (value < candidate->getBoundMin() || value > candidate->getBoundMax());
        if (_steady_beyond)
            std::cerr << ("WARNING:: pulse on field '" + field + "': its steady value '" + _steady +
                          "' is not one the field holds; a pulse cannot put it back\n")
                      << std::flush;
    }
    // Registered last: from here on the dispatcher may call us.
    _field = candidate;
    _field->registerUiObject(this);
}

ICDUiPulseObject::~ICDUiPulseObject()
{
    if (_field != nullptr)
        _field->unregisterUiObject(this);
}

bool ICDUiPulseObject::isValid(ICDMessage* message, std::string field)
{
    if (message == nullptr || message->isRequestType())
        return false;
    ICDGenericMessageField* f = message->findMessageField(field);
    if (f == nullptr)
        return false;
    switch (f->getDataType()) {
    case ICD_DATATYPE__BOOL:
    case ICD_DATATYPE__SHORT:
    case ICD_DATATYPE__USHORT:
    case ICD_DATATYPE__INT:
    case ICD_DATATYPE__UINT:
        return true;
    default:
        return false;
    }
}

bool ICDUiPulseObject::refuseWhileReserved()
{
    std::cerr << "cannot operate on reserved field\n" << std::flush;
    return false;
}

bool ICDUiPulseObject::consumeICDEvent(unsigned int event, unsigned long sequence)
{
    if (_field == nullptr)
        return false;
    const bool taken = ICDUiObject::consumeICDEvent(event, sequence);
    if (!taken)
        return false;
    if (_field->isReserved())
        return refuseWhileReserved();

    switch (event) {
    case ICD_EVENT_ONBUSCLOCK:
        // Held at its largest value with 0 cycles, which it never equals.
        if (_countdown >= 0 && _countdown < std::numeric_limits<std::int32_t>::max())
            ++_countdown;
        if (_countdown != _cycles)
            return taken;
        return restore(taken);
    case ICD_EVENT_COMMITCHANGES:
        // The fields take a commit before the message encodes them, so this
        // is the value just committed.
        if (_countdown < 0 && _field->get() != _steady)
            _countdown = 0;
        return taken;
    default:
        return taken;
    }
}

bool ICDUiPulseObject::restore(bool taken)
{
    if (_steady_beyond) {
        _countdown = -1;
        tellNotPutBack("it lies beyond what the field holds");
        return taken;
    }
    // Reserved while the steady value goes back, so that the field's change
    // is not passed on as a user's edit.
    if (!_field->setReservationTo(this))
        return refuseWhileReserved();
    if (_field->set(_steady)) {
        _message->commitSingleField(_field);
        _field->releaseReservationTo(this);
        _message->sendICDEvent(ICD_EVENT_SENDMESSAGES);
    } else {
        _field->releaseReservationTo(this);
        tellNotPutBack("the field refused it");
    }
    _countdown = -1;
    return taken;
}

void ICDUiPulseObject::tellNotPutBack(const std::string& why)
{
    if (_told_not_put_back)
        return;
    _told_not_put_back = true;
    std::cerr << ("WARNING:: pulse on field '" + _field->getName() + "': its steady value '" + _steady +
                  "' was not put back (" + why + "); the field keeps '" + _field->get() +
                  "', and later pulses are not told\n")
              << std::flush;
}
