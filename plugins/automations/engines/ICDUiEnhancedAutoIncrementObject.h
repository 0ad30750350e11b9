#ifndef ICDUIENHANCEDAUTOINCREMENTOBJECT_H
#define ICDUIENHANCEDAUTOINCREMENTOBJECT_H

#include <cstdint>
#include <sstream>
#include <string>

#include "ICDUiObject.h"

class ICDMessage;
class ICDGenericMessageField;

// Ramps one numeric field of a transmit message on the bus clock: every
// `cycles` clock ticks it adds `step` to the value, restarts (or wraps
// through the field's range) when the value passes its limit, encodes that
// one field into the message and, for an aperiodic message, asks for a
// transmit cycle. A start or stop beyond what the field's bits hold is told
// once, when the engine is made; the values beyond are then left out
// without a line on each tick.
//
// Threads. Made and destroyed on the GUI thread; consumeICDEvent runs on the
// dispatcher thread of the handler that owns the message. Every member is
// set before the engine registers on the field, and after that only the
// dispatcher thread touches them. Destruction unregisters first, which
// waits for a delivery in progress, so the engine is never called once
// freed.
class ICDUiEnhancedAutoIncrementObject : public ICDUiObject {
public:
    // Takes the field's reservation and registers on it; when the field is
    // missing, of a refused type or held by someone else, the engine stays
    // inert (it holds nothing and takes no event).
    ICDUiEnhancedAutoIncrementObject(ICDMessage* message, std::string field, double step, double start,
                                     double stop, int cycles);
    ~ICDUiEnhancedAutoIncrementObject() override;

    bool consumeICDEvent(unsigned int event, unsigned long sequence) override;

    // The message exists, is not request-type, and has a field of that name
    // whose data type is a 16- or 32-bit integer, float or double.
    static bool isValid(ICDMessage* message, std::string field);

    // The text the engine gives the field for a value: integers with all
    // their digits and never an exponent; float and double fields the
    // shortest text that reads back the value. Always with "." as point.
    static std::string formatFor(const ICDGenericMessageField* field, double value);

    // The field the engine drives; null when it is inert.
    ICDGenericMessageField* drivenField() const { return _field; }

private:
    // What of the ramp's values lies beyond the field's bounds, in words;
    // empty when every value fits.
    std::string valuesBeyond(const ICDGenericMessageField* field) const;
    // The next value after a step, by the restart and wrap rules.
    double nextValue(double rangeMin, double rangeMax) const;

    ICDMessage* const _message;
    ICDGenericMessageField* _field = nullptr;
    const double _step;
    const double _start;
    const double _stop;
    const std::uint32_t _cycles;
    std::uint32_t _tick_count = 0;
    double _value;
    // What the field's bits hold.
    double _bound_min = 0;
    double _bound_max = 0;
};

#endif  // ICDUIENHANCEDAUTOINCREMENTOBJECT_H
