#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "icdnumericconversions.h"
#include "icdtranscoder.h"

namespace {

// value - offset divided by lsb, truncating, in the width each integer type
// asks for; false for a zero lsb and for the one overflowing division.
template <class T>
bool integerQuotient(T value, T offset, T lsb, unsigned long long* raw) {
    using F = icd_conv::Fixed<T>;
    using U = std::make_unsigned_t<F>;
    if constexpr (sizeof(F) < 4) {
        // Both 16-bit types widen to signed 32 bits: a value below the offset
        // gives a negative difference, unsigned short included.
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

}  // namespace

template <class T>
ICDDefaultTranscoder<T>::ICDDefaultTranscoder(T lsb, T offset, const std::string& name)
    : ICDGenericTranscoder<T>(name),
      _lsb(lsb),
      _offset(offset),
      _round_half(std::is_floating_point_v<T> ? static_cast<T>(0.5) : static_cast<T>(0)) {}

template <class T>
bool ICDDefaultTranscoder<T>::encode(T value, unsigned long long* raw) {
    if (raw == nullptr) return false;
    if constexpr (std::is_floating_point_v<T>) {
        if (_lsb == 0) return false;
        const T q = (value - _offset) / _lsb;
        // Half away from zero: add the half with q's sign, then truncate.
        const T rounded = q >= 0 ? q + _round_half : q - _round_half;
        return icd_conv::toRaw(rounded, raw);
    } else {
        return integerQuotient(value, _offset, _lsb, raw);
    }
}

template <class T>
bool ICDDefaultTranscoder<T>::decode(unsigned long long raw, T* value) {
    if (value == nullptr) return false;
    if constexpr (std::is_floating_point_v<T>) {
        *value = static_cast<T>(raw) * _lsb + _offset;
    } else {
        *value = icd_conv::wrappingMulAdd<T>(icd_conv::lowBits<T>(raw), _lsb, _offset);
    }
    return true;
}

template <class T>
bool ICDDefaultTranscoder<T>::decode(long long raw, T* value) {
    if (value == nullptr) return false;
    if constexpr (std::is_floating_point_v<T>) {
        *value = static_cast<T>(raw) * _lsb + _offset;
    } else {
        *value = icd_conv::wrappingMulAdd<T>(icd_conv::lowBits<T>(static_cast<unsigned long long>(raw)), _lsb,
                                             _offset);
    }
    return true;
}

#define ICD_INSTANTIATE(T) template class ICDDefaultTranscoder<T>;
ICD_FOR_EACH_VALUE_TYPE(ICD_INSTANTIATE)
#undef ICD_INSTANTIATE
