#ifndef ICDSTEPROUNDING_H
#define ICDSTEPROUNDING_H

// The step count of a linear floating encoding, q = (value - offset) / lsb
// rounded half away from zero, worked out exactly.
//
// A number on a half step is a tie in the decimal form the user wrote it in,
// whatever the binary neighbour the field's type holds: 0.15 with a weight
// of 0.1 is one and a half steps and rounds to 0.2, though the double
// nearest 0.15 lies a little below. Weight and offset count as their
// shortest decimal texts (0.1, not its binary neighbour), and so does a
// value handed over as a number without its text. A text is the number it
// writes; a value without a text is its binary value, except on such a
// decimal tie.
//
// The usual case is decided in extended precision; only a quotient within
// the precision of the type of a half step is worked out digit by digit.

#include <limits>

#include "icdnumbertext.h"

namespace icd_step {

// The rounded step count of (value - offset) / lsb as a raw number: 64-bit
// two's complement when negative, unsigned when 2^63 or more. False when it
// is not a number or lies outside [-2^63, 2^64). `text`, when given, is the
// text `value` was read from.
template <class T>
bool roundExactly(T value, T offset, T lsb, const IcdNumberText* text, unsigned long long* raw);

// The raw number of a rounded magnitude `r` with its sign; false outside
// [-2^63, 2^64).
inline bool rawOf(bool negative, long double r, unsigned long long* raw)
{
    if (negative) {
        if (!(r <= 9223372036854775808.0L)) return false;
        *raw = 0ULL - static_cast<unsigned long long>(r);
        return true;
    }
    if (!(r < 18446744073709551616.0L)) return false;
    *raw = static_cast<unsigned long long>(r);
    return true;
}

// The step count rounded half away from zero; the extended-precision
// quotient decides unless it lies within the reach of a decimal tie.
template <class T>
inline bool roundStep(T value, T offset, T lsb, const IcdNumberText* text, unsigned long long* raw)
{
    const long double q =
        (static_cast<long double>(value) - static_cast<long double>(offset)) / static_cast<long double>(lsb);
    const long double a = q < 0 ? -q : q;
    if (!(a < 36893488147419103232.0L)) return false;  // 2^65, not a number, infinite
    if (a >= 9223372036854775808.0L) return roundExactly(value, offset, lsb, text, raw);
    const long double k = static_cast<long double>(static_cast<long long>(a));  // a's whole part
    const long double f = a - k;
    // A decimal text differs from the binary value by half a unit of T's
    // last place at most; so do weight and offset from their texts.
    constexpr long double eps = static_cast<long double>(std::numeric_limits<T>::epsilon());
    const long double av = value < 0 ? -static_cast<long double>(value) : static_cast<long double>(value);
    const long double ao = offset < 0 ? -static_cast<long double>(offset) : static_cast<long double>(offset);
    const long double al = lsb < 0 ? -static_cast<long double>(lsb) : static_cast<long double>(lsb);
    const long double reach = ((av + ao) / al + a) * eps + a * 0x1p-60L;
    const long double fromHalf = f - 0.5L;
    if (!(fromHalf > reach || fromHalf < -reach)) return roundExactly(value, offset, lsb, text, raw);
    return rawOf(q < 0, fromHalf > 0 ? k + 1 : k, raw);
}

}  // namespace icd_step

#endif  // ICDSTEPROUNDING_H
