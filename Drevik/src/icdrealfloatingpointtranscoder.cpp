#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "icdtranscoder.h"

namespace {

// A zero goes out as the positive one, whichever zero the arithmetic gave
// (a tiny negative value divided down, an offset of -0): the field holds
// and shows zeros as 0, and a peer reads the sign bit.
template <class F>
F positiveZero(F x) {
    return x == 0 ? F(0) : x;
}

}  // namespace

template <class T>
ICDRealFloatingPointTranscoder<T>::ICDRealFloatingPointTranscoder(T lsb, T offset, const std::string& name)
    : ICDGenericTranscoder<T>(name), _lsb(lsb), _offset(offset) {}

template <class T>
bool ICDRealFloatingPointTranscoder<T>::encode(T value, unsigned long long* raw) {
    if constexpr (std::is_same_v<T, double>) {
        if (raw == nullptr || _lsb == 0) return false;
        const double x = positiveZero((value - _offset) / _lsb);
        std::memcpy(raw, &x, sizeof x);
        return true;
    } else if constexpr (std::is_same_v<T, float>) {
        if (raw == nullptr || _lsb == 0) return false;
        const float x = positiveZero((value - _offset) / _lsb);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &x, sizeof x);
        *raw = bits;
        return true;
    } else {
        (void)value;
        (void)raw;
        return false;
    }
}

template <class T>
bool ICDRealFloatingPointTranscoder<T>::decode(unsigned long long raw, T* value) {
    if constexpr (std::is_same_v<T, double>) {
        if (value == nullptr) return false;
        double x = 0;
        std::memcpy(&x, &raw, sizeof x);
        const double v = x * _lsb + _offset;
        // An infinity or not-a-number is no value of the field.
        if (!std::isfinite(v)) return false;
        *value = v;
        return true;
    } else if constexpr (std::is_same_v<T, float>) {
        if (value == nullptr) return false;
        const std::uint32_t bits = static_cast<std::uint32_t>(raw);
        float x = 0;
        std::memcpy(&x, &bits, sizeof x);
        const float v = x * _lsb + _offset;
        if (!std::isfinite(v)) return false;
        *value = v;
        return true;
    } else {
        (void)raw;
        (void)value;
        return false;
    }
}

template <class T>
bool ICDRealFloatingPointTranscoder<T>::decode(long long raw, T* value) {
    return decode(static_cast<unsigned long long>(raw), value);
}

#define ICD_INSTANTIATE(T) template class ICDRealFloatingPointTranscoder<T>;
ICD_FOR_EACH_VALUE_TYPE(ICD_INSTANTIATE)
#undef ICD_INSTANTIATE
