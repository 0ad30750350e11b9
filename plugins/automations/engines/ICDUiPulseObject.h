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

    ICDMessage* const _message;
    ICDGenericMessageField* _field = nullptr;
    std::string _steady;
    const std::int32_t _cycles;
    // Ticks since the pulse began; -1 while no pulse runs.
    std::int32_t _countdown = -1;
};

#endif  // ICDUIPULSEOBJECT_H
