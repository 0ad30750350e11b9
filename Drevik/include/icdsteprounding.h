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
// The usual case is decided in double arithmetic; only a quotient within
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

// The step count rounded half away from zero. Double arithmetic decides
// unless the quotient lies within the reach of a decimal tie or of its own
// rounding; those few are worked out exactly.
template <class T>
inline bool roundStep(T value, T offset, T lsb, const IcdNumberText* text, unsigned long long* raw)
{
    const double v = static_cast<double>(value);
    const double o = static_cast<double>(offset);
    const double w = static_cast<double>(lsb);
    const double q = (v - o) / w;
    const double a = q < 0 ? -q : q;
    if (!(a < 36893488147419103232.0)) return false;  // 2^65, not a number, infinite
    if (o == 0 && w == 1 && text == nullptr && a >= 4503599627370496.0) {
        // 2^52 and above a double is whole, and its shortest text is the
        // same whole number: no rounding at all.
        if (q < 0) {
            if (a > 9223372036854775808.0) return false;
            *raw = 0ULL - static_cast<unsigned long long>(a);
        } else {
            if (a >= 18446744073709551616.0) return false;
            *raw = static_cast<unsigned long long>(a);
        }
        return true;
    }
    if (a >= 281474976710656.0) return roundExactly(value, offset, lsb, text, raw);  // 2^48
    const double k = static_cast<double>(static_cast<long long>(a));  // a's whole part
    const double f = a - k;
    // A decimal text lies within half a unit of T's last place of the
    // binary value (so do weight and offset of theirs), and the quotient
    // above is off by about as much: within eight times that reach of a
    // half step, the exact quotient decides.
    constexpr double eps = static_cast<double>(std::numeric_limits<T>::epsilon()) * 8;
    const double av = v < 0 ? -v : v;
    const double ao = o < 0 ? -o : o;
    const double aw = w < 0 ? -w : w;
    const double fromHalf = (f - 0.5) * aw;
    const double reach = (av + ao + a * aw) * eps;
    if (!(fromHalf > reach || fromHalf < -reach)) return roundExactly(value, offset, lsb, text, raw);
    const unsigned long long r = static_cast<unsigned long long>(static_cast<long long>(k)) + (fromHalf > 0 ? 1 : 0);
    *raw = q < 0 ? 0ULL - r : r;
    return true;
}

}  // namespace icd_step

#endif  // ICDSTEPROUNDING_H
