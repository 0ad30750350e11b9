#include <cmath>
#include <type_traits>

#include "icdnumericconversions.h"
#include "icdtranscoder.h"

template <class T>
ICDCodeSignedTranscoder<T>::ICDCodeSignedTranscoder(unsigned bitCount, const std::string& name)
    : ICDGenericTranscoder<T>(name), _bit_count(bitCount), _type_bits(icd_value_traits<T>::bits) {}

namespace {

template <class T>
T negativeMagnitude(unsigned long long magnitude) {  // magnitude < 2^63
    const long long negative = -static_cast<long long>(magnitude);
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(negative);
    } else {
        return icd_conv::lowBits<T>(static_cast<unsigned long long>(negative));
    }
}

}  // namespace

// A magnitude that reaches the sign flag is refused: it would read back as
// another number (127 with 7 bits as -63).
template <class T>
bool ICDCodeSignedTranscoder<T>::encode(T value, unsigned long long* raw) {
    // A bit count of 0 leaves no room for the sign flag.
    if (raw == nullptr || _bit_count == 0 || _bit_count > _type_bits) return false;
    const unsigned long long sign = 1ULL << (_bit_count - 1);
    unsigned long long magnitude = 0;
    bool negative = false;
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(value)) return false;
        negative = value < 0;
        if (!icd_conv::toRaw(negative ? -static_cast<double>(value) : static_cast<double>(value), &magnitude))
            return false;
    } else {
        using F = icd_conv::Fixed<T>;
        const F v = static_cast<F>(value);
        if constexpr (std::is_signed_v<F>) {
            negative = v < 0;
            magnitude = negative ? 0ULL - static_cast<unsigned long long>(static_cast<long long>(v))
                                 : static_cast<unsigned long long>(static_cast<long long>(v));
        } else {
            magnitude = static_cast<unsigned long long>(v);
        }
    }
    if (magnitude >= sign) return false;
    *raw = negative ? magnitude | sign : magnitude;
    return true;
}

template <class T>
bool ICDCodeSignedTranscoder<T>::decode(unsigned long long raw, T* value) {
    if (value == nullptr || _bit_count == 0 || _bit_count > _type_bits) return false;
    const unsigned long long sign = 1ULL << (_bit_count - 1);
    if ((raw & sign) != 0) {
        *value = negativeMagnitude<T>(raw & (sign - 1));
    } else if constexpr (std::is_floating_point_v<T>) {
        *value = static_cast<T>(raw);
    } else {
        *value = icd_conv::lowBits<T>(raw);
    }
    return true;
}

template <class T>
bool ICDCodeSignedTranscoder<T>::decode(long long raw, T* value) {
    if (value == nullptr || _bit_count == 0 || _bit_count > _type_bits) return false;
    const unsigned long long bits = static_cast<unsigned long long>(raw);
    const unsigned long long sign = 1ULL << (_bit_count - 1);
    if ((bits & sign) != 0) {
        *value = negativeMagnitude<T>(bits & (sign - 1));
    } else if constexpr (std::is_floating_point_v<T>) {
        *value = static_cast<T>(raw);
    } else {
        *value = icd_conv::lowBits<T>(bits);
    }
    return true;
}

#define ICD_INSTANTIATE(T) template class ICDCodeSignedTranscoder<T>;
ICD_FOR_EACH_VALUE_TYPE(ICD_INSTANTIATE)
#undef ICD_INSTANTIATE
