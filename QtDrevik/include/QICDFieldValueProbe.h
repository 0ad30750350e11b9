#pragma once

#include <cstdint>
#include <string>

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
// its text is read and compared as it is.
class QICDFieldValueProbe {
public:
    explicit QICDFieldValueProbe(ICDGenericMessageField* field);

    bool isAvailable() const { return _read != nullptr; }
    // The value's bit pattern, read once. Only when available.
    std::uint64_t read() const { return _read(_field); }
    // The field's text for the value read as `bits`: what get() answers
    // while the field holds that value.
    std::string textOf(std::uint64_t bits) const { return _text(bits); }
    // The bit pattern of the value the field would hold were it set to the
    // number `text` reads as (the whole text, in decimal), in the field's own
    // steps and rounding; false when the text is no number of the field's
    // type or the field would refuse it. Only when available.
    bool heldFor(const std::string& text, std::uint64_t* bits) const { return _held(_field, text, bits); }

private:
    using ReadFn = std::uint64_t (*)(ICDGenericMessageField*);
    using TextFn = std::string (*)(std::uint64_t);
    using HeldFn = bool (*)(ICDGenericMessageField*, const std::string&, std::uint64_t*);

    ICDGenericMessageField* _field;
    ReadFn _read = nullptr;
    TextFn _text = nullptr;
    HeldFn _held = nullptr;
};
