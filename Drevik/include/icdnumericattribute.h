#ifndef ICDNUMERICATTRIBUTE_H
#define ICDNUMERICATTRIBUTE_H

// Conversions from the attribute texts of an interface description into the
// numbers of a numeric field.
//
// Integer texts behave as the C library's strtol/strtoul/strtoll/strtoull on
// a platform whose `long` is 32 bits wide (see icdvaluetraits.h): signed
// kinds refuse values outside their 32- or 64-bit range, unsigned kinds
// refuse values above it and wrap a leading minus sign; the 16-bit kinds are
// converted over 32 bits and keep their low 16 bits. Parsing never depends on
// the user's locale.
//
// The three templates are instantiated in the library for the ten value
// types of ICD_FOR_EACH_VALUE_TYPE (bound_consistency only for the kinds the
// description reader checks: short, int, long, long long, unsigned long long,
// float and double).

#include <string>

// Re-prints a whole number written in hexadecimal (0x or 0X) or octal
// (leading zero, octal digits only) in decimal, sign kept and blanks around
// it dropped ("-010" gives "-8"); returns every other text unchanged, so a
// text that is no number in any notation ("0x1G", "09", "12abc") stays one
// that the conversions after it refuse. A number beyond 64 bits stays too.
// The handler's static `Drevik::s_toBase10` forwards here.
std::string icd_to_base10(std::string text);

// Converts `text` into *value. The empty text stores `defaultValue`. Fails
// (returns false, *value untouched) on a range error or when anything, blanks
// included, follows the number. `base` goes to the integer conversions.
template <class T>
bool strtonumber(const std::string& text, T* value, T defaultValue, int base);

// Converts the four range attributes of a numeric field of `width` bits, each
// read as every number of a description (icdnumbertext.h): blanks around it
// and every notation allowed, refused when T cannot hold it (no wrap on any
// kind, no fraction on an integer kind).
// Defaults: weight 1, offset 0, min and max the limits of the width scaled by
// weight and offset (unsigned formula for the unsigned kinds, signed for the
// others; 0 and 0 for a width of 0). Every text is tried; on any failure the
// error text is replaced by one naming every failing attribute and false is
// returned, a value whose text failed keeping what the caller stored.
template <class T>
bool set_numeric_field(const std::string& weightText, T* weight, const std::string& maxText, T* max,
                       const std::string& minText, T* min, const std::string& offsetText,
                       T* offset, unsigned long long width, std::string* error);

// Checks min and max against the limits of `width` bits scaled by weight and
// offset (signed or unsigned formula). A limit that is crossed by at least
// the weight fails the check, so only a negative weight or a NaN can fail
// it; the error text then holds a "Bounding error." report.
template <class T>
bool bound_consistency(T min, T max, T width, T weight, T offset, bool isSigned,
                       std::string* error);

#endif  // ICDNUMERICATTRIBUTE_H
