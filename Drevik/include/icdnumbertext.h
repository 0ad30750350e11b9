#ifndef ICDNUMBERTEXT_H
#define ICDNUMBERTEXT_H

// Numbers a user writes: a script's field value, a description's attribute.
//
// The whole text is the number, or it is no number at all: blanks may stand
// around it, nothing else. The notations are decimal with an optional
// fraction and exponent (12, -3.5, 1e2, .5), hexadecimal whole numbers with
// 0x or 0X (0x1F), and, where octal is asked for (descriptions), a whole
// number with a leading 0 written in octal digits (010 is 8, -010 is -8,
// 09 is no number). A comma is never a decimal mark. Reading never depends
// on the user's locale.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "icdvaluetraits.h"

struct IcdNumberText {
    bool negative = false;
    // A whole number written without fraction or exponent: its magnitude is
    // exact in `magnitude`, unless it needs more than 64 bits (`tooLarge`).
    bool whole = false;
    unsigned long long magnitude = 0;
    bool tooLarge = false;
    // Written in hexadecimal or octal.
    bool based = false;
    // Every number, as the nearest long double (infinite past its range).
    long double value = 0;
    // A decimal text exactly: `digits` (no leading zeros, "" for zero) times
    // 10^exp10. A text of very many digits keeps its leading ones and a last
    // 1 standing for the rest when they are not all 0; one of a magnitude
    // far below any step keeps a 1 of such a magnitude. Either way it
    // compares with every number a field works with as the text would.
    // Empty for hexadecimal and octal texts.
    std::string digits;
    long long exp10 = 0;
    // The text without its blanks, for the floating conversions.
    std::string trimmed;
};

// Reads `text` in the notations above; false when it is not one number.
bool icd_read_number_text(std::string_view text, bool octal, IcdNumberText* out);

// Whether the number read is a whole number, decided on its exact text
// (100.0 and 1e3 are, 16.00000000000000000001 and 1e-5000 are not).
inline bool icd_number_is_whole(const IcdNumberText& number)
{
    return number.based || number.digits.empty() || number.exp10 >= 0;
}

// The decimal text of a number in hexadecimal or octal notation (sign kept,
// blanks dropped); false for every other text, decimal numbers included.
bool icd_rewrite_in_decimal(std::string_view text, std::string* decimal);

// A number read as T in the system's width of T. An integer T takes a number
// between two whole numbers onto the one toward zero, read from every digit
// of the text (12.5 holds 12, -0.5 holds 0, 4.99999999999999999999 holds
// 4); a number outside T's range is refused, and so is a negative number
// that an unsigned T cannot hold. A float or double rounds once to the
// nearest value it holds, whatever the notation; a number beyond its range
// is refused.
template <class T>
bool icd_number_as(const IcdNumberText& number, T* out);

// Offers `take` the decimal texts next to `value` (finite, not 0), shortest
// first: at each count of significant digits the nearer of the two texts on
// either side of it, then the other, up to the exact text of the value. A
// text is written as to_chars writes a number, in fixed or scientific
// notation, whichever is shorter. Answers the first text `take` accepts in
// `found`; false when it accepts none.
bool icd_find_text_near(double value, const std::function<bool(const std::string&)>& take, std::string* found);
// The same next to a decimal number read (none for hexadecimal or octal).
bool icd_find_text_near(const IcdNumberText& number, const std::function<bool(const std::string&)>& take,
                        std::string* found);

// Both steps: a script's text (no octal) or a description's (octal).
template <class T>
bool icd_parse_number(std::string_view text, bool octal, T* out)
{
    IcdNumberText number;
    return icd_read_number_text(text, octal, &number) && icd_number_as(number, out);
}

#define ICD_NUMBER_AS_EXTERN(T) extern template bool icd_number_as<T>(const IcdNumberText&, T*);
ICD_FOR_EACH_VALUE_TYPE(ICD_NUMBER_AS_EXTERN)
#undef ICD_NUMBER_AS_EXTERN

#endif  // ICDNUMBERTEXT_H
