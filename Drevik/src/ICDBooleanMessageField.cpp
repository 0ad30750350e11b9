/*
 * A one-bit enumeration field with the entries false (0) and true (1), which takes those names in
 * any ASCII letter case and can be read back as a bool.
 */
#include "ICDBooleanMessageField.h"

#include <mutex>

namespace {
// The enumeration is built empty; the two names are put in afterwards.
std::map<std::string, unsigned int>& noValues()
{
    static std::map<std::string, unsigned int> none;  // only ever copied
    return none;
}
}  // namespace

ICDBooleanMessageField::ICDBooleanMessageField(unsigned int start, std::string name, bool readOnly)
    : ICDEnumMessageField(start, 1, std::move(name), noValues(), readOnly)
{
    _entries = {{"false", 0u}, {"true", 1u}};
    _range_min = 0;
    _range_max = 1;
    _declared_entries = _entries;
    _current_entry = nullptr;
    _supported_ui_mask |= MASK_CHECKBTNS;
    deliversLikeItsBases(typeid(ICDBooleanMessageField));
    shownChangesMarked(typeid(ICDBooleanMessageField));
}

ICDBooleanMessageField::~ICDBooleanMessageField() = default;

bool ICDBooleanMessageField::set(std::string text)
{
    // Only a whole match is lowered: "TRUE" reaches the base as "true", while other text such as
    // "Yes" goes on unchanged.
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "true" || lower == "false")
        text = lower;
    return ICDEnumMessageField::set(text);
}

bool ICDBooleanMessageField::getAsBoolean(bool* out)
{
    if (out == nullptr)
        return false;
    // With no current entry the output is false and the call still succeeds; only a null pointer
    // makes it fail.
    std::lock_guard<std::mutex> guard(_field_lock);
    *out = _current_entry != nullptr && _current_entry->second == _range_max;
    return true;
}
