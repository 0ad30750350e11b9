#ifndef ICDNUMERICCONVERSIONS_H
#define ICDNUMERICCONVERSIONS_H

// Conversions shared by the transcoders. Integer types behave with the
// system's widths (icd_value_traits), floating conversions never leave the
// range of their target: a value that does not fit is refused, not cast.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "icdvaluetraits.h"

namespace icd_conv {

template <class T>
using Fixed = typename icd_value_traits<T>::fixed_type;

// The raw value's low bits of T's width, read as T.
template <class T>
T lowBits(unsigned long long raw) {
    return static_cast<T>(static_cast<Fixed<T>>(raw));
}

// a * b + c in T's width, wrapping modulo 2^width (no signed overflow).
template <class T>
T wrappingMulAdd(T a, T b, T c) {
    using F = Fixed<T>;
    using U = std::make_unsigned_t<F>;
    using W = std::conditional_t<(sizeof(U) < sizeof(unsigned)), unsigned, U>;  // no promotion to int
    const W r = static_cast<W>(static_cast<U>(static_cast<F>(a))) * static_cast<W>(static_cast<U>(static_cast<F>(b))) +
                static_cast<W>(static_cast<U>(static_cast<F>(c)));
    return static_cast<T>(static_cast<F>(static_cast<U>(r)));
}

// (value - offset) / lsb for an integer T, truncating, in the width each
// type asks for: 16-bit types widen both operands to signed 32 bits (a value
// below the offset gives a negative difference, unsigned short included),
// the others wrap in their own width. False for a zero lsb and for the one
// overflowing signed division.
template <class T>
bool integerQuotient(T value, T offset, T lsb, unsigned long long* raw) {
    using F = Fixed<T>;
    using U = std::make_unsigned_t<F>;
    if constexpr (sizeof(F) < 4) {
        const std::int32_t diff = std::int32_t(F(value)) - std::int32_t(F(offset));
        const std::int32_t divisor = std::int32_t(F(lsb));
        if (divisor == 0) return false;
        *raw = static_cast<unsigned long long>(static_cast<long long>(diff / divisor));
    } else if constexpr (std::is_signed_v<F>) {
        const F diff = static_cast<F>(static_cast<U>(static_cast<U>(F(value)) - static_cast<U>(F(offset))));
        const F divisor = F(lsb);
        if (divisor == 0) return false;
        if (divisor == -1 && diff == std::numeric_limits<F>::min()) return false;
        *raw = static_cast<unsigned long long>(static_cast<long long>(diff / divisor));
    } else {
        const U diff = static_cast<U>(static_cast<U>(F(value)) - static_cast<U>(F(offset)));
        const U divisor = static_cast<U>(F(lsb));
        if (divisor == 0) return false;
        *raw = static_cast<unsigned long long>(diff / divisor);
    }
    return true;
}

// A floating number truncated toward zero as a raw value: 64-bit two's
// complement when negative, unsigned when 2^63 or more. Not a number, or
// outside [-2^63, 2^64), is refused. The casts truncate by themselves, and
// no double lies strictly between -2^63 - 1 and -2^63, so the bounds can be
// checked before truncating.
inline bool toRaw(double v, unsigned long long* raw) {
    if (!(v >= -9223372036854775808.0 && v < 18446744073709551616.0)) return false;
    if (v >= 9223372036854775808.0) {
        *raw = static_cast<unsigned long long>(v);
    } else {
        *raw = static_cast<unsigned long long>(static_cast<long long>(v));
    }
    return true;
}

// A double result as T: integers truncated toward zero and refused outside
// T's range (in the system's width), float rounded to single precision.
template <class T>
bool toValue(double d, T* out) {
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max())) {
            // Out of float's range: the IEEE result of the rounding, without
            // the undefined conversion.
            *out = std::copysign(std::numeric_limits<T>::infinity(), static_cast<T>(d > 0 ? 1 : -1));
        } else {
            *out = static_cast<T>(d);
        }
        return true;
    } else {
        using traits = icd_value_traits<T>;
        const double t = std::trunc(d);
        const double lowest = traits::is_signed ? -std::ldexp(1.0, traits::bits - 1) : 0.0;
        const double above = std::ldexp(1.0, traits::is_signed ? traits::bits - 1 : traits::bits);
        if (!(t >= lowest && t < above)) return false;
        *out = static_cast<T>(static_cast<Fixed<T>>(t));
        return true;
    }
}

// A double brought into an integer type toward zero; values beyond the type
// stop at its limits and NaN gives 0, where a plain cast would be undefined.
template <class I>
I saturate(double v) {
    if (std::isnan(v)) return I(0);
    // 2^bits (or 2^(bits-1)) is exact as a double; the limit itself may not be.
    const double above = std::ldexp(1.0, std::numeric_limits<I>::digits);
    if (v >= above) return std::numeric_limits<I>::max();
    if (v <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    return static_cast<I>(v);
}

// printf's "%f" (six decimals) in the C locale, whatever the process locale;
// writes into `out` and never allocates or throws.
struct FixedText {
    char text[400];  // enough for every finite double with six decimals
};
inline FixedText fixed6(double v) {
    FixedText out;
    const auto r = std::to_chars(out.text, out.text + sizeof(out.text) - 1, v, std::chars_format::fixed, 6);
    *r.ptr = '\0';
    return out;
}

}  // namespace icd_conv

#endif  // ICDNUMERICCONVERSIONS_H
