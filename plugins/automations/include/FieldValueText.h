#pragma once

#include <string>

#include "ICDGenericMessageField.h"

// What a field's value text means: the text up to its first NUL byte. A
// string field keeps the zero padding of a shorter text it received (and
// whatever a peer left behind it); that is no part of the value.
inline std::string fieldValueText(ICDGenericMessageField* field)
{
    std::string text = field->get();
    const std::size_t end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    return text;
}
