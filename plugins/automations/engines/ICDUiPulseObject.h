#ifndef ICDUIPULSEOBJECT_H
#define ICDUIPULSEOBJECT_H

#include <cstdint>
#include <string>

#include "ICDUiObject.h"

class ICDMessage;
class ICDGenericMessageField;

// Turns a change of a field into a pulse: when a commit gives the field a
// value other than its steady value, `cycles` bus clock ticks later the
// engine puts the steady value back, encodes that field into the message and
// asks for a transmit cycle.
//
// A steady value the field does not take is told once when the engine is
// made (when it lies beyond the field's bounds) and once at the first pulse
// that cannot put it back, with the reason and the value the field keeps;
// later pulses leave the field as it is without a line.
//
// Threads. Made and destroyed on the GUI thread; consumeICDEvent runs on the
// dispatcher thread of the field's handler. The field's reservation is held
// only inside one delivery, while the steady value is put back.
class ICDUiPulseObject : public ICDUiObject {
public:
    ICDUiPulseObject(ICDMessage* message, std::string field, std::string steady, int cycles);
    ~ICDUiPulseObject() override;

    bool consumeICDEvent(unsigned int event, unsigned long sequence) override;

    // The message exists, is not request-type, and has a field of that name
    // that is a boolean or a 16- or 32-bit integer (enumerations included).
    static bool isValid(ICDMessage* message, std::string field);

    // The field the engine watches; null when it is inert.
    ICDGenericMessageField* watchedField() const { return _field; }
    // The text the field is set to when a pulse ends.
    const std::string& steady() const { return _steady; }

private:
    // At the end of a pulse: the steady value back into the field and out.
    bool restore(bool taken);
    bool refuseWhileReserved();
    // The first time a pulse ends without its steady value: why, and what
    // the field keeps.
    void tellNotPutBack(const std::string& why);

    ICDMessage* const _message;
    ICDGenericMessageField* _field = nullptr;
    std::string _steady;
    const std::int32_t _cycles;
    // Ticks since the pulse began; -1 while no pulse runs.
    std::int32_t _countdown = -1;
    // The steady value is a number beyond the field's bounds: no pulse
    // tries it (the field would refuse it with a line of its own each time).
    bool _steady_beyond = false;
    bool _told_not_put_back = false;
};

#endif  // ICDUIPULSEOBJECT_H
