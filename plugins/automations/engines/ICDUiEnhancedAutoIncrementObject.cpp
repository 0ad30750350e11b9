#include "ICDUiEnhancedAutoIncrementObject.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <locale>

#include "FieldNumberText.h"
#include "ICDEvents.h"
#include "ICDFieldCodes.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"

ICDUiEnhancedAutoIncrementObject::ICDUiEnhancedAutoIncrementObject(ICDMessage* message, std::string field,
                                                                   double step, double start, double stop,
                                                                   int cycles)
    : _message(message),
      _step(step),
      _start(start),
      _stop(stop),
      _cycles(static_cast<std::uint32_t>(cycles)),
      _value(start)
{
    if (!isValid(message, field))
        return;
    ICDGenericMessageField* candidate = message->findMessageField(field);
    if (candidate != nullptr && candidate->setReservationTo(this)) {
        _bound_min = candidate->getBoundMin();
        _bound_max = candidate->getBoundMax();
        const std::string beyond = valuesBeyond(candidate);
        if (!beyond.empty())
            std::cerr << ("WARNING:: ramp on field '" + field + "': its values " + beyond +
                          " lie beyond what the field holds (" + fieldNumberText(candidate, _bound_min) + " to " +
                          fieldNumberText(candidate, _bound_max) + "); those values are left out\n")
                      << std::flush;
        // Registered last: from here on the dispatcher may call us.
        _field = candidate;
        candidate->registerUiObject(this);
        return;
    }
    std::cerr << "cannot operate on field '" + field + "' ( invalid type or already reserved )\n" << std::flush;
}

ICDUiEnhancedAutoIncrementObject::~ICDUiEnhancedAutoIncrementObject()
{
    if (_field == nullptr)
        return;
    // Unregistered before the reservation goes: a step still in progress
    // would otherwise set a free field and report it changed.
    _field->unregisterUiObject(this);
    _field->releaseReservationTo(this);
    _field->sendICDEvent(ICD_EVENT_UPDATEUI);
}

bool ICDUiEnhancedAutoIncrementObject::isValid(ICDMessage* message, std::string field)
{
    if (message == nullptr || message->isRequestType())
        return false;
    ICDGenericMessageField* f = message->findMessageField(field);
    if (f == nullptr)
        return false;
    switch (f->getDataType()) {
    case ICD_DATATYPE__SHORT:
    case ICD_DATATYPE__USHORT:
    case ICD_DATATYPE__INT:
    case ICD_DATATYPE__UINT:
    case ICD_DATATYPE__LONG:
    case ICD_DATATYPE__ULONG:
    case ICD_DATATYPE__FLOAT:
    case ICD_DATATYPE__DOUBLE:
        return true;
    default:
        return false;
    }
}

std::string ICDUiEnhancedAutoIncrementObject::formatFor(const ICDGenericMessageField* field, double value)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    const _ICD__data_type_ type = field->getDataType();
    if (type == ICD_DATATYPE__FLOAT || type == ICD_DATATYPE__DOUBLE) {
        // The shortest text that reads back the running value: every digit
        // goes to the field, which takes the step it holds nearest to it
        // (six significant digits would hold a ramp beyond 999999 still,
        // or skip its half steps).
        char digits[64];
        const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
        return std::string(digits, written.ptr);
    } else {
        // An integer field reads the text as its own type: an exponent
        // ("1.23457e+06") would cut the value, so every digit is written.
        text.setf(std::ios::fixed, std::ios::floatfield);
        text.precision(0);
        text << value;
    }
    return text.str();
}

// The ramp runs between its start and its stop; what of that lies beyond
// the field's bounds, at either end: "above 32767 up to 40000", "below 0
// down to -5", both joined by "and", or "from 300 to 400" when the whole
// ramp lies beyond one end. Empty when it all fits.
std::string ICDUiEnhancedAutoIncrementObject::valuesBeyond(const ICDGenericMessageField* field) const
{
    const double low = std::min(_start, _stop);
    const double high = std::max(_start, _stop);
    const auto text = [field](double value) { return fieldNumberText(field, value); };
    if (high < _bound_min || low > _bound_max)
        return "from " + text(low) + " to " + text(high);
    std::string found;
    if (low < _bound_min)
        found = "below " + text(_bound_min) + " down to " + text(low);
    if (high > _bound_max)
        found += (found.empty() ? "" : " and ") + std::string("above ") + text(_bound_max) + " up to " + text(high);
    return found;
}

double ICDUiEnhancedAutoIncrementObject::nextValue(double rangeMin, double rangeMax) const
{
    const double value = _value + _step;
    if (_step > 0) {
        if (_start > _stop)  // the ramp runs through the top of the range
            return value > rangeMax ? rangeMin + std::fmod(_start, _step) : value;
        return value > _stop ? _start : value;
    }
    if (_stop > _start)  // the ramp runs through the bottom of the range
        return value < rangeMin ? rangeMax - std::fmod(_stop, _step) : value;
    return value < _stop ? _start : value;
}

bool ICDUiEnhancedAutoIncrementObject::consumeICDEvent(unsigned int event, unsigned long sequence)
{
    if (_field == nullptr)
        return false;
    const bool taken = ICDUiObject::consumeICDEvent(event, sequence);
    if (!taken || event != ICD_EVENT_ONBUSCLOCK)
        return taken;

    if (++_tick_count != _cycles)
        return taken;
    _value = nextValue(_field->getRangeMin(), _field->getRangeMax());
    // A value beyond the field's bits was told when the engine was made;
    // the field keeps its value, which is encoded again. A text the field
    // refuses otherwise leaves its value as it was too.
    if (_value >= _bound_min && _value <= _bound_max)
        _field->set(formatFor(_field, _value));
    _message->commitSingleField(_field);
    if (!_message->isPeriodic())
        _message->sendICDEvent(ICD_EVENT_SENDMESSAGES);
    _tick_count = 0;
    return taken;
}
