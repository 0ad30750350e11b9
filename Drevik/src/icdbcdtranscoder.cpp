#include <cmath>
#include <iostream>
#include <type_traits>

#include "icdnumericconversions.h"
#include "icdtranscoder.h"

namespace {

constexpr unsigned kMaxDigits = 16;  // nibbles in a 64-bit raw value

double powerOfTen(unsigned i) {
    static const double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    return i < sizeof(exact) / sizeof(exact[0]) ? exact[i] : std::pow(10.0, static_cast<double>(i));
}

bool outOfRangeNibble(unsigned long long nibble) {
    std::cerr << "ICDBCDTranscoder::out of range " << nibble << std::endl;
    return false;
}

// Digits of w, units digit in the lowest nibble; false beyond 16 digits.
bool packDigits(unsigned long long w, unsigned long long* raw) {
    unsigned long long result = 0;
    unsigned digit = 0;
    do {
        if (digit == kMaxDigits) return false;
        result |= (w % 10) << (4 * digit);
        w /= 10;
        ++digit;
    } while (w != 0);
    *raw = result;
    return true;
}

template <class T>
bool encodeInteger(T value, unsigned decimals, unsigned long long* raw) {
    const auto v = static_cast<icd_conv::Fixed<T>>(value);
    if constexpr (std::is_signed_v<decltype(v)>) {
        if (v < 0) return false;  // no sign in BCD
    }
    unsigned long long w = static_cast<unsigned long long>(v);
    // Scaling 0 changes nothing, and any other number outgrows the 16 digits
    // of the raw value within 20 steps: the count of decimals (any unsigned
    // number) never sets the number of steps.
    for (unsigned i = 0; i < decimals && w != 0; ++i) {
        if (w > ~0ULL / 10) return false;
        w *= 10;
    }
    return packDigits(w, raw);
}

// The digits of value * 10^decimals, held in T between steps; whatever lies
// below the units digit is dropped.
template <class T>
bool truncatedDigits(T value, unsigned decimals, unsigned long long* raw) {
    if (!std::isfinite(value) || value < 0) return false;
    const double scaled = static_cast<double>(value) * powerOfTen(decimals);
    // More than 16 digits do not fit the raw value; checking before holding
    // the number in T also keeps a float out of a conversion beyond its range.
    if (!(scaled < powerOfTen(kMaxDigits))) return false;
    T w = static_cast<T>(scaled);
    unsigned digits = 1;
    while (std::trunc(static_cast<double>(w) / powerOfTen(digits)) != 0) {
        if (++digits > kMaxDigits) return false;
    }
    unsigned long long result = 0;
    for (unsigned i = digits; i-- > 0;) {
        const double digit = std::trunc(static_cast<double>(w) / powerOfTen(i));
        if (!(digit >= 0 && digit <= 9)) return false;  // rounding never gets here; refuse rather than spill
        result |= static_cast<unsigned long long>(digit) << (4 * i);
        w = static_cast<T>(static_cast<double>(w) - powerOfTen(i) * digit);
    }
    *raw = result;
    return true;
}

// The whole number the digits of `raw` spell; false at a nibble above 9
// (reported), with `partial` the sum of the digits below it.
bool digitsValue(unsigned long long raw, unsigned long long* number, unsigned long long* partial) {
    unsigned long long sum = 0;
    unsigned long long power = 1;
    for (unsigned i = 0;; ++i) {
        const unsigned long long nibble = raw & 0xF;
        if (nibble > 9) {
            *partial = sum;
            return outOfRangeNibble(nibble);
        }
        sum += nibble * power;
        raw >>= 4;
        if (raw == 0 || i + 1 == kMaxDigits) break;
        power *= 10;
    }
    *number = sum;
    return true;
}

// A number of steps of 10^-decimals as the nearest value of T: one
// division of exact figures in double precision where they are exact there
// (as a digit sum held in T always gave it), else in extended precision.
template <class T>
T stepsValue(unsigned long long number, unsigned decimals) {
    if (decimals == 0) return static_cast<T>(number);
    if (number <= (1ULL << 53) && decimals <= 22)
        return static_cast<T>(static_cast<double>(number) / powerOfTen(decimals));
    return static_cast<T>(static_cast<long double>(number) / std::pow(10.0L, static_cast<long double>(decimals)));
}

// The digits of a floating value. A value that is the nearest one of T to
// a step (0.000247 as a float, 1.999e-9 as a double with 12 decimals) is
// sent as that step, even where its binary form lies just below it and the
// dropped fraction would give the step before; every other value keeps the
// truncated digits.
template <class T>
bool encodeFloating(T value, unsigned decimals, unsigned long long* raw) {
    unsigned long long truncated = 0;
    if (!truncatedDigits(value, decimals, &truncated)) return false;
    unsigned long long number = 0, partial = 0;
    if (digitsValue(truncated, &number, &partial) && stepsValue<T>(number, decimals) != value) {
        const long double scaled =
            static_cast<long double>(value) * std::pow(10.0L, static_cast<long double>(decimals));
        const long double nearest = std::nearbyint(scaled);
        if (nearest >= 0 && nearest < static_cast<long double>(powerOfTen(kMaxDigits))) {
            const auto step = static_cast<unsigned long long>(nearest);
            if (stepsValue<T>(step, decimals) == value) return packDigits(step, raw);
        }
    }
    *raw = truncated;
    return true;
}

}  // namespace

template <class T>
ICDBCDTranscoder<T>::ICDBCDTranscoder(unsigned decimals, const std::string& name)
    : ICDGenericTranscoder<T>(name),
      // The 16- and 32-bit integer types carry no decimals.
      _decimals(std::is_floating_point_v<T> || icd_value_traits<T>::bits == 64 ? decimals : 0) {}

template <class T>
bool ICDBCDTranscoder<T>::encode(T value, unsigned long long* raw) {
    if (raw == nullptr) return false;
    if constexpr (std::is_floating_point_v<T>) {
        return encodeFloating(value, _decimals, raw);
    } else {
        return encodeInteger(value, _decimals, raw);
    }
}

template <class T>
bool ICDBCDTranscoder<T>::decode(unsigned long long raw, T* value) {
    if (value == nullptr) return false;
    *value = 0;
    if constexpr (std::is_floating_point_v<T>) {
        // The exact number of steps, then one rounding to T: a digit sum
        // held in T would round away the low digits of a long number.
        unsigned long long number = 0, partial = 0;
        if (!digitsValue(raw, &number, &partial)) {
            *value = static_cast<T>(partial);
            return false;
        }
        *value = stepsValue<T>(number, _decimals);
    } else {
        // Exact integer sums; a number too large for T fails instead of wrapping.
        const unsigned long long max = static_cast<unsigned long long>(icd_value_traits<T>::max());
        unsigned long long sum = 0;
        unsigned long long power = 1;
        for (;;) {
            const unsigned long long nibble = raw & 0xF;
            if (nibble > 9) return outOfRangeNibble(nibble);
            sum += nibble * power;
            if (sum > max) return false;
            *value = static_cast<T>(sum);
            raw >>= 4;
            if (raw == 0) break;
            power *= 10;
        }
        for (unsigned i = 0; i < _decimals && sum != 0; ++i) sum /= 10;
        *value = static_cast<T>(sum);
    }
    return true;
}

template <class T>
bool ICDBCDTranscoder<T>::decode(long long, T*) {
    std::cerr << "ICDBCDTranscoder::error : " << "signed number cannot be converted" << std::endl;
    return false;
}

#define ICD_INSTANTIATE(T) template class ICDBCDTranscoder<T>;
ICD_FOR_EACH_VALUE_TYPE(ICD_INSTANTIATE)
#undef ICD_INSTANTIATE
