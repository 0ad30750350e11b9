#include "icdnumericattribute.h"

#include "icdnumbertext.h"
#include "icdvaluetraits.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale>
#include <locale.h>
#include <sstream>
#include <type_traits>

namespace {

// ------------------------------------------------------- text conversions

// The C library's conversions read blanks, signs and digits through the
// current locale; the "C" locale keeps attribute texts meaning the same for
// every user.
locale_t cLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

bool consumedWholeText(const std::string& text, const char* end) {
    return end == text.c_str() + text.size();
}

// True when the text, after the blanks the C library skips, starts with '-'.
bool hasMinusSign(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\n\v\f\r");
    return first != std::string::npos && text[first] == '-';
}

// As strtoll: false on a range error or when anything follows the number.
bool parseSigned64(const std::string& text, int base, long long& out) {
    const char* begin = text.c_str();
    char* end = const_cast<char*>(begin);  // stays there when the base is refused
    errno = 0;
    const long long value = strtoll_l(begin, &end, base, cLocale());
    if (errno == ERANGE || !consumedWholeText(text, end)) return false;
    out = value;
    return true;
}

// As strtoul for an unsigned integer of `bits` (32 or 64) bits: the magnitude
// must fit, and a leading minus sign negates modulo 2^bits.
bool parseUnsigned(const std::string& text, int base, unsigned bits, unsigned long long& out) {
    const char* begin = text.c_str();
    char* end = const_cast<char*>(begin);
    errno = 0;
    unsigned long long value = strtoull_l(begin, &end, base, cLocale());
    if (errno == ERANGE || !consumedWholeText(text, end)) return false;
    if (bits < 64) {
        const unsigned long long mask = (1ULL << bits) - 1;
        const bool negative = hasMinusSign(text);
        const unsigned long long magnitude = negative ? 0 - value : value;
        if (magnitude > mask) return false;
        value = (negative ? 0 - magnitude : magnitude) & mask;
    }
    out = value;
    return true;
}

template <class T>
bool parseFloating(const std::string& text, T& out) {
    const char* begin = text.c_str();
    char* end = const_cast<char*>(begin);
    errno = 0;
    T value;
    if constexpr (std::is_same_v<T, float>)
        value = strtof_l(begin, &end, cLocale());
    else
        value = strtod_l(begin, &end, cLocale());
    if (errno == ERANGE || !consumedWholeText(text, end)) return false;
    out = value;
    return true;
}

// Converts a text with the conversion of T's kind. Integers narrower than 64
// bits are converted over 32 bits (the platform's `long`) and then keep the
// low bits of T.
template <class T>
bool convertText(const std::string& text, int base, T& out) {
    using Traits = icd_value_traits<T>;
    using Fixed = typename Traits::fixed_type;
    constexpr unsigned conversionBits = Traits::bits < 64 ? 32 : 64;
    if constexpr (!Traits::is_integer) {
        return parseFloating(text, out);
    } else if constexpr (Traits::is_signed) {
        long long value;
        if (!parseSigned64(text, base, value)) return false;
        if (conversionBits == 32 && (value < INT32_MIN || value > INT32_MAX)) return false;
        out = static_cast<T>(static_cast<Fixed>(value));
        return true;
    } else {
        unsigned long long value;
        if (!parseUnsigned(text, base, conversionBits, value)) return false;
        out = static_cast<T>(static_cast<Fixed>(value));
        return true;
    }
}

// ------------------------------------------------------------------ limits

// 2^exponent; exact for whole exponents (the usual case: a bit width). Every
// numeric field of a description comes here twice, so the whole case avoids
// the slow extended-precision floor and pow; beyond the range, pow gives the
// same infinity or zero.
long double powerOfTwo(long double exponent) {
    if (exponent >= -100000.0L && exponent <= 100000.0L) {
        const auto whole = static_cast<long long>(exponent);
        if (static_cast<long double>(whole) == exponent) return std::ldexp(1.0L, static_cast<int>(whole));
    }
    return std::pow(2.0L, exponent);
}

struct Limits {
    long double lo;
    long double hi;
};

// The range a field of `width` bits covers once scaled. Evaluated in x87
// extended precision, whose 64-bit mantissa holds 2^63 - 1 and 2^64 - 1
// exactly.
Limits limitsOf(long double width, long double weight, long double offset, bool isSigned) {
    if (isSigned) {
        const long double half = powerOfTwo(width - 1);
        return {offset - weight * half, offset + weight * (half - 1)};
    }
    const long double full = powerOfTwo(width);
    return {offset, offset + weight * (full - 1)};
}

// Converts a limit to T: toward zero for the integer kinds, to the nearest
// value for the floating kinds. Limits that T cannot hold (a width wider than
// T, a large weight) saturate at T's range instead of overflowing.
template <class T>
T limitTo(long double v) {
    using Traits = icd_value_traits<T>;
    if constexpr (!Traits::is_integer) {
        return static_cast<T>(v);
    } else {
        if (std::isnan(v)) return T(0);
        v = std::trunc(v);
        if constexpr (std::is_same_v<T, unsigned long long>) {
            // 2^63 and above convert as unsigned, the rest through the
            // signed type (so a negative limit wraps).
            if (v >= 0x1p64L) return ULLONG_MAX;
            if (v >= 0x1p63L) return static_cast<unsigned long long>(v);
            if (v < -0x1p63L) return static_cast<unsigned long long>(LLONG_MIN);
            return static_cast<unsigned long long>(static_cast<long long>(v));
        } else {
            using Fixed = typename Traits::fixed_type;
            if (v <= static_cast<long double>(std::numeric_limits<Fixed>::min())) return Traits::min();
            if (v >= static_cast<long double>(std::numeric_limits<Fixed>::max())) return Traits::max();
            return static_cast<T>(static_cast<Fixed>(v));
        }
    }
}

// A type that holds the difference of two values of T exactly.
template <class T>
using WideDifference =
    std::conditional_t<std::numeric_limits<T>::is_integer, __int128, long double>;

// Prints as a default-formatted output stream does; floats as double.
template <class T>
auto printable(T v) {
    if constexpr (std::is_same_v<T, float>)
        return static_cast<double>(v);
    else
        return v;
}

}  // namespace

std::string icd_to_base10(std::string text) {
    std::string decimal;
    return icd_rewrite_in_decimal(text, &decimal) ? decimal : text;
}

template <class T>
bool strtonumber(const std::string& text, T* value, T defaultValue, int base) {
    if (text.empty()) {
        *value = defaultValue;
        return true;
    }
    T converted;
    if (!convertText(text, base, converted)) return false;
    *value = converted;
    return true;
}

namespace {

// A range attribute, read as every number of a description is: the whole
// text in any notation, blanks around it allowed, and refused when T cannot
// hold it (16-bit kinds included, never wrapped). An integer kind holds no
// fraction (100.0 is 100, 0.5 is refused).
template <class T>
bool readAttribute(const std::string& text, T* value, T defaultValue) {
    if (text.empty()) {
        *value = defaultValue;
        return true;
    }
    IcdNumberText number;
    T converted{};
    if (!icd_read_number_text(text, true, &number)) return false;
    if constexpr (std::numeric_limits<T>::is_integer) {
        if (!icd_number_is_whole(number)) return false;
    }
    if (!icd_number_as(number, &converted)) return false;
    *value = converted;
    return true;
}

}  // namespace

template <class T>
bool set_numeric_field(const std::string& weightText, T* weight, const std::string& maxText, T* max,
                       const std::string& minText, T* min, const std::string& offsetText,
                       T* offset, unsigned long long width, std::string* error) {
    std::string failures = "Error converting attributes: ";
    bool ok = true;
    auto convert = [&](const std::string& text, T* value, T defaultValue, const char* label) {
        if (readAttribute<T>(text, value, defaultValue)) return;
        ok = false;
        failures += label;
        failures += text;
        failures += "' ";
    };

    convert(weightText, weight, T(1), "Weight '");
    convert(offsetText, offset, T(0), "OffsetValue '");

    // The defaults of min and max follow the weight and offset as they stand
    // now, converted or left as the caller stored them.
    T defaultMin = T(0);
    T defaultMax = T(0);
    if (width != 0) {
        const Limits limits = limitsOf(static_cast<long double>(width), *weight, *offset,
                                       !std::is_unsigned_v<T>);
        defaultMin = limitTo<T>(limits.lo);
        defaultMax = limitTo<T>(limits.hi);
    }
    convert(minText, min, defaultMin, "Min '");
    convert(maxText, max, defaultMax, "Max '");

    if (!ok) *error = failures;
    return ok;
}

template <class T>
bool bound_consistency(T min, T max, T width, T weight, T offset, bool isSigned,
                       std::string* error) {
    const Limits limits = limitsOf(width, weight, offset, isSigned);
    const T lo = limitTo<T>(limits.lo);
    const T hi = limitTo<T>(limits.hi);

    using D = WideDifference<T>;
    const D dLow = static_cast<D>(min) - static_cast<D>(lo);
    const D dHigh = static_cast<D>(hi) - static_cast<D>(max);
    const D w = static_cast<D>(weight);
    // Written so that any comparison with a NaN makes the check fail.
    const bool lowOk = dLow >= 0 || w > dLow;
    const bool highOk = dHigh >= 0 || w > dHigh;
    if (lowOk && highOk) return true;

    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "Bounding error.\nLimits [" << printable(lo) << "," << printable(hi)
         << "] differ from min and max [" << printable(min) << "," << printable(max)
         << "]\nCheck for signed/unsigned";
    *error = text.str();
    return false;
}

#define ICD_INSTANTIATE_CONVERSIONS(T)                                                      \
    template bool strtonumber<T>(const std::string&, T*, T, int);                           \
    template bool set_numeric_field<T>(const std::string&, T*, const std::string&, T*,     \
                                       const std::string&, T*, const std::string&, T*,     \
                                       unsigned long long, std::string*);
ICD_FOR_EACH_VALUE_TYPE(ICD_INSTANTIATE_CONVERSIONS)
#undef ICD_INSTANTIATE_CONVERSIONS

// The description reader checks the bounds of these kinds only.
#define ICD_INSTANTIATE_BOUND_CHECK(T) \
    template bool bound_consistency<T>(T, T, T, T, T, bool, std::string*);
ICD_INSTANTIATE_BOUND_CHECK(short)
ICD_INSTANTIATE_BOUND_CHECK(int)
ICD_INSTANTIATE_BOUND_CHECK(long)
ICD_INSTANTIATE_BOUND_CHECK(long long)
ICD_INSTANTIATE_BOUND_CHECK(unsigned long long)
ICD_INSTANTIATE_BOUND_CHECK(float)
ICD_INSTANTIATE_BOUND_CHECK(double)
#undef ICD_INSTANTIATE_BOUND_CHECK
