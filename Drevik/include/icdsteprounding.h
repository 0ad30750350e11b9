#ifndef ICDSTEPROUNDING_H
#define ICDSTEPROUNDING_H

// The step count of a linear floating encoding, q = (value - offset) / lsb
// rounded half away from zero, worked out exactly.
//
// A number on a half step is a tie in the decimal form the user wrote it in,
// whatever the binary neighbour the field's type holds: 0.15 with a weight
// of 0.1 is one and a half steps and rounds to 0.2, though the double
// nearest 0.15 lies a little below. Weight and offset count as their
// shortest decimal texts (0.1, not its binary neighbour), a whole number
// as itself (a float's -2147483648, whose shortest text -2.1474836e9 lies
// 48 below it); a value handed over as a number without its text is
// looked at in its shortest text too. A text is the number it writes; a
// value without a text is its binary value, except on such a decimal tie
// (but the value of a step is that step's, where values lie so far apart
// that its shortest text is a tie).
//
// The usual case is decided in double arithmetic from the weight's and the
// offset's decimal texts; only a quotient within reach of a half step is
// worked out digit by digit, at every magnitude the raw number carries.

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "icdnumbertext.h"

namespace icd_step {

// What the usual case needs of a weight and an offset, worked out once for
// a transcoder: both as the nearest doubles (and long doubles) of the
// numbers they stand for (see above), the reach of the rounding errors of the double
// arithmetic below, and the raw numbers T's own arithmetic turns into
// values exactly.
struct Scale {
    // (What every encode and decode reads comes first, in one cache line.)
    double offset = 0;
    double inverse = 0;  // 1 / lsb, rounded: a product is cheaper than a quotient
    // The double quotient lies within reachFixed + reachPerStep * |q| +
    // reachPerValue * |value| steps of the exact one (and of a decimal tie
    // of a float's shortest text).
    double halfLessReach = 0;  // 0.5 - reachFixed
    double reachPerValue = 0;
    // Raw numbers of a magnitude below exactBelow (at most 2^62) decode
    // exactly in T's arithmetic (weight and offset are the binary numbers
    // their texts write, and raw * lsb + offset needs no more than T's
    // digits); 0 when none does. exactSpan is 2 exactBelow - 1, for a
    // signed raw number's test in one comparison.
    unsigned long long exactBelow = 0;
    unsigned long long exactSpan = 0;
    // Offset 0, weight 1: whole doubles are their own steps.
    bool wholeUnits = false;
    bool usable = false;  // weight and offset finite, weight not 0
    double lsb = 0;
    double reachFixed = 0;
    long double offsetWide = 0;
    long double lsbWide = 0;
};
constexpr double kReachPerStep = 1.0 / 281474976710656.0;  // 2^-48
// From 2^52 up a double has no bits below its units.
constexpr double kUnitsOnly = 4503599627370496.0;  // 2^52
constexpr double kRoundingShift = 6755399441055744.0;  // 1.5 * 2^52

template <class T>
Scale scaleOf(T offset, T lsb);

// The rounded step count of (value - offset) / lsb as a raw number: 64-bit
// two's complement when negative, unsigned when 2^63 or more. False when it
// is not a number or lies outside [-2^63, 2^64). `text`, when given, is the
// text `value` was read from.
template <class T>
bool roundExactly(T value, T offset, T lsb, const IcdNumberText* text, unsigned long long* raw);

// raw * lsb + offset exactly, the weight and offset as the numbers they
// stand for, rounded once to the nearest T (ties to even). `negative`
// reads the raw number as a 64-bit signed one. False when it lies beyond
// T's range.
template <class T>
bool stepValueExactly(const Scale& scale, unsigned long long raw, bool negative, T offset, T lsb, T* value);

// The exact decimal text of raw * lsb + offset, the weight and offset as
// the numbers they stand for (digits, "e" and a power of ten).
template <class T>
std::string exactStepText(unsigned long long raw, bool negative, T offset, T lsb);

// The value of a raw number: T's own arithmetic where it is exact, else
// the exact value rounded once.
template <class T, class Raw>
inline bool stepValue(const Scale& scale, Raw raw, T offset, T lsb, T* value)
{
    const unsigned long long bits = static_cast<unsigned long long>(raw);
    // -B < raw < B, as one unsigned comparison (B at most 2^62).
    const bool exact = std::is_signed_v<Raw> ? bits + (scale.exactBelow - 1) < scale.exactSpan
                                             : bits < scale.exactBelow;
    if (exact) {
        *value = static_cast<T>(raw) * lsb + offset;
        return true;
    }
    return stepValueExactly(scale, bits, std::is_signed_v<Raw> && static_cast<long long>(bits) < 0, offset, lsb,
                            value);
}

// The step count rounded half away from zero. Double arithmetic decides
// unless the quotient lies within the reach of a half step (its errors, or
// a decimal tie); those few are worked out exactly.
template <class T>
inline bool roundStep(const Scale& s, T value, T offset, T lsb, const IcdNumberText* text, unsigned long long* raw)
{
    // (Weight and offset that are no numbers give a quotient that is none:
    // the exact path refuses it.)
    // A text counts as its nearest long double: within T's double reach.
    const double v = text != nullptr ? static_cast<double>(text->value) : static_cast<double>(value);
    const double q = (v - s.offset) * s.inverse;
    const double a = std::fabs(q);
    // n, the whole number nearest q: with |q| below 2^51, q + 1.5 * 2^52
    // keeps no bits below the units, and taking that away again is exact.
    // q lies |q - n| from n (exactly), 0.5 - |q - n| from the nearer half
    // step; beyond the reach from it q rounds to n, whatever the rounding of
    // the sum. (The reach alone passes half a step from 2^47 steps up, so a
    // larger q, an infinite one or none is never decided here.)
    const double n = (q + kRoundingShift) - kRoundingShift;
    double beyond = std::fabs(q - n) + a * kReachPerStep;
    if constexpr (std::is_same_v<T, float>) {
        if (text == nullptr) beyond += std::fabs(v) * s.reachPerValue;
    }
    if (beyond < s.halfLessReach) {
        // (A negative n gives its two's complement.)
        *raw = static_cast<unsigned long long>(static_cast<long long>(n));
        return true;
    }
    if (s.wholeUnits && text == nullptr && a >= kUnitsOnly && a < 36893488147419103232.0) {
        // A double from 2^52 up is whole, and its shortest text the same
        // whole number: no rounding at all.
        if (q < 0) {
            if (a > 9223372036854775808.0) return false;
            *raw = 0ULL - static_cast<unsigned long long>(a);
        } else {
            if (a >= 18446744073709551616.0) return false;
            *raw = static_cast<unsigned long long>(a);
        }
        return true;
    }
    return roundExactly(value, offset, lsb, text, raw);
}

template <class T>
inline bool roundStep(T value, T offset, T lsb, const IcdNumberText* text, unsigned long long* raw)
{
    return roundStep(scaleOf(offset, lsb), value, offset, lsb, text, raw);
}

}  // namespace icd_step

#endif  // ICDSTEPROUNDING_H
