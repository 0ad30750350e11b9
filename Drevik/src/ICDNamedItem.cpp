#include "ICDNamedItem.h"

namespace {
// The C locale's punctuation and white-space classes, as a fixed ASCII test
// so that the process locale can never change an identifier.
bool isAsciiPunctOrSpace(unsigned char c) {
    const bool space = c == ' ' || (c >= 9 && c <= 13);
    const bool punct = (c >= 33 && c <= 47) || (c >= 58 && c <= 64) ||
                       (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
    return space || punct;
}
}  // namespace

ICDNamedItem::ICDNamedItem(const std::string& name)
    : _name(name), _ui_identifier_name(s_toUiString(name)) {}

std::string ICDNamedItem::getName() const { return _name; }

std::string ICDNamedItem::getUiIdentifierName() const { return _ui_identifier_name; }

void ICDNamedItem::setName(const std::string& name) { _name = name; }

std::string ICDNamedItem::s_toUiString(std::string text) {
    for (char& c : text) {
        if (isAsciiPunctOrSpace(static_cast<unsigned char>(c))) c = '_';
    }
    return text;
}
