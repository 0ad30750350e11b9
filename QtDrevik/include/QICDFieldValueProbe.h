#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>

class ICDGenericMessageField;

// Tells cheaply whether a field's text can have changed since it was last
// read. The refresh compares a field's text with the text its widgets show,
// at every tick, for every bound field; for a numeric field that text is a
// formatting of the value through a string stream, which costs far more than
// everything else a tick does for a field that did not change.
//
// For the field classes whose text is nothing but the formatting of one
// numeric value (the core numeric field and the Qt layer's, by exact dynamic
// type: a derived class may give its own text), the probe reads the value in
// one load and keeps its bit pattern: the same pattern gives the same text.
// The text is then made from that very reading, so pattern and text always
// belong together, however the value moves on other threads.
//
// Any other field (enumerations, strings, classes unknown here) has no probe:
// its text is read and compared as it is, unless its class was declared to
// read and show numbers exactly as its numeric base does (alsoFor).
class QICDFieldValueProbe {
public:
    explicit QICDFieldValueProbe(ICDGenericMessageField* field);

    // Declares that fields of the class `derived`, derived from the core's
    // numeric field class `base` (ICDNumericMessageField<T>), hold, show and
    // read their value as `base` does: they get a probe as `base` does, and
    // their spin boxes show the field's own text. A plug-in declares its
    // classes once, while it loads. False when `base` is no such class.
    static bool alsoFor(const std::type_info& derived, const std::type_info& base);

    bool isAvailable() const { return _ops != nullptr; }
    // The value's bit pattern, read once. Only when available.
    std::uint64_t read() const { return _ops->read(_field); }
    // The field's text for the value read as `bits`: what get() answers
    // while the field holds that value.
    std::string textOf(std::uint64_t bits) const { return _ops->text(_field, bits); }
    // The bit pattern of the value the field would hold were it set to the
    // text (read as the field's set(text) reads it), in the field's own steps
    // and rounding; false when the text is no number of the field's type or
    // the field would refuse it. Only when available.
    bool heldFor(const std::string& text, std::uint64_t* bits) const { return _ops->held(_field, text, bits); }
    // The same, for widgets that hold numbers as doubles: the held value as
    // a double (exact for every value a double holds exactly).
    bool heldNumberFor(const std::string& text, double* value) const
    {
        return _ops->heldNumber(_field, text, value);
    }
    // The value the field would hold for the number `value` (brought into
    // the field's type first: integers toward zero, within the type's ends),
    // as a double; false when the field would refuse it.
    bool nearestHeld(double value, double* held) const { return _ops->nearest(_field, value, held); }
    // The field's text for the number `value` brought into the field's type
    // as nearestHeld does, without the field's rounding: what get() would
    // answer were the field holding it.
    std::string textOfNumber(double value) const { return _ops->numberText(_field, value); }

    struct Ops {
        std::uint64_t (*read)(ICDGenericMessageField*);
        std::string (*text)(ICDGenericMessageField*, std::uint64_t);
        bool (*held)(ICDGenericMessageField*, const std::string&, std::uint64_t*);
        bool (*heldNumber)(ICDGenericMessageField*, const std::string&, double*);
        bool (*nearest)(ICDGenericMessageField*, double, double*);
        std::string (*numberText)(ICDGenericMessageField*, double);
    };

private:
    ICDGenericMessageField* _field;
    const Ops* _ops = nullptr;
};
