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

#if defined(__GNUC__)
#define ICD_UNLIKELY_CONV(condition) __builtin_expect(!!(condition), 0)
#else
#define ICD_UNLIKELY_CONV(condition) (condition)
#endif

namespace icd_conv {

template <class T>
using Fixed = typename icd_value_traits<T>::fixed_type;

// The raw value's low bits of T's width, read as T.
template <class T>
T lowBits(unsigned long long raw) {
    return static_cast<T>(static_cast<Fixed<T>>(raw));
}

// raw * lsb + offset for an integer T, in a width that holds every product
// and sum: false when the result lies outside T's range (in the system's
// width), which no value of the type can stand for. R is the raw as the
// field hands it over: long long sign-extended, unsigned long long not.
template <class T, class R>
bool linearValue(R raw, T lsb, T offset, T* out) {
    using F = Fixed<T>;
    if constexpr (sizeof(F) <= 4) {
        // Whatever overflows 64 bits lies far outside a 32-bit type.
        if constexpr (std::is_unsigned_v<R>) {
            if (raw > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
                if (F(lsb) != 0) return false;
                raw = 0;
            }
        }
        long long v = 0;
        if (__builtin_mul_overflow(static_cast<long long>(raw), static_cast<long long>(F(lsb)), &v) ||
            __builtin_add_overflow(v, static_cast<long long>(F(offset)), &v))
            return false;
        if (v < static_cast<long long>(std::numeric_limits<F>::min()) ||
            v > static_cast<long long>(std::numeric_limits<F>::max()))
            return false;
        *out = static_cast<T>(static_cast<F>(v));
    } else {
        __int128 v = 0;
        if (__builtin_mul_overflow(static_cast<__int128>(raw), static_cast<__int128>(F(lsb)), &v) ||
            __builtin_add_overflow(v, static_cast<__int128>(F(offset)), &v))
            return false;
        if (v < static_cast<__int128>(std::numeric_limits<F>::min()) ||
            v > static_cast<__int128>(std::numeric_limits<F>::max()))
            return false;
        *out = static_cast<T>(static_cast<F>(v));
    }
    return true;
}

// (value - offset) / lsb for an integer T, truncating toward zero, in a
// width that holds every difference and quotient of the type: the raw is
// the quotient in 64-bit two's complement when negative, unsigned when it
// is 2^63 or more. False for a zero lsb, and for a quotient no 64-bit raw
// holds (the most negative 64-bit difference over -1 included).
template <class T>
bool integerQuotient(T value, T offset, T lsb, unsigned long long* raw) {
    using F = Fixed<T>;
    if constexpr (sizeof(F) <= 4) {
        const long long diff = static_cast<long long>(F(value)) - static_cast<long long>(F(offset));
        const long long divisor = static_cast<long long>(F(lsb));
        if (divisor == 0) return false;
        *raw = static_cast<unsigned long long>(diff / divisor);
        return true;
    } else if constexpr (std::is_signed_v<F>) {
        const F divisor = F(lsb);
        if (divisor == 0) return false;
        F diff = 0;
        if (!__builtin_sub_overflow(F(value), F(offset), &diff) &&
            !(divisor == -1 && diff == std::numeric_limits<F>::min())) {
            *raw = static_cast<unsigned long long>(static_cast<long long>(diff / divisor));
            return true;
        }
        const __int128 q = (static_cast<__int128>(F(value)) - static_cast<__int128>(F(offset))) / divisor;
        if (q < -(static_cast<__int128>(1) << 63) || q >= (static_cast<__int128>(1) << 64)) return false;
        *raw = static_cast<unsigned long long>(q);
        return true;
    } else {
        const F v = F(value), o = F(offset), divisor = F(lsb);
        if (divisor == 0) return false;
        if (v >= o) {
            *raw = (v - o) / divisor;
            return true;
        }
        const F magnitude = (o - v) / divisor;  // below the offset: a negative quotient
        if (magnitude > (1ULL << 63)) return false;
        *raw = 0ULL - magnitude;
        return true;
    }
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
