#include "FieldNumberText.h"

#include <cfloat>
#include <charconv>
#include <cmath>

#include "ICDFieldCodes.h"
#include "ICDGenericMessageField.h"

namespace {

// Doubles hold every whole number up to 2^53 exactly.
constexpr double kExactWholeNumbers = 9007199254740992.0;

template <class... Format>
std::string shortest(double value, Format... format)
{
    char text[64];  // the longest shortest form, "-2.2250738585072014e-308", fits
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value, format...);
    return std::string(text, end.ptr);
}

}  // namespace

std::string fieldNumberText(const ICDGenericMessageField* field, double value)
{
    if (value == 0)
        value = 0;  // no sign on a zero: the field shows none
    const _ICD__data_type_ type = field != nullptr ? field->getDataType() : ICD_DATATYPE__DOUBLE;
    if (type == ICD_DATATYPE__DOUBLE)
        return shortest(value);
    if (type == ICD_DATATYPE__FLOAT) {
        // Checked first: converting a double beyond a float's range is undefined.
        if (std::isfinite(value) && std::fabs(value) <= FLT_MAX &&
            static_cast<double>(static_cast<float>(value)) == value) {
            char text[64];
            const std::to_chars_result end = std::to_chars(text, text + sizeof text, static_cast<float>(value));
            return std::string(text, end.ptr);
        }
        return shortest(value);
    }
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) <= kExactWholeNumbers)
        return shortest(value, std::chars_format::fixed);
    return shortest(value);
}
