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
    // A zero is the positive one (-0.5 drops its fraction onto 0): a peer
    // reads the sign flag of a negative zero.
    *raw = negative && magnitude != 0 ? magnitude | sign : magnitude;
    return true;
}

// Bits at and above the bit count are never written: their pattern (the
// top bit of a field one bit wider than the count, say) is no number of the
// encoding and is refused, as is a negative number for an unsigned type.
template <class T>
bool ICDCodeSignedTranscoder<T>::decodeBits(unsigned long long bits, T* value) {
    if (value == nullptr || _bit_count == 0 || _bit_count > _type_bits) return false;
    if (_bit_count < 64 && (bits >> _bit_count) != 0) return false;
    const unsigned long long sign = 1ULL << (_bit_count - 1);
    const unsigned long long magnitude = bits & (sign - 1);
    if ((bits & sign) != 0) {
        if constexpr (!std::is_floating_point_v<T> && !icd_value_traits<T>::is_signed) {
            if (magnitude != 0) return false;
        }
        *value = negativeMagnitude<T>(magnitude);
    } else if constexpr (std::is_floating_point_v<T>) {
        *value = static_cast<T>(bits);
    } else {
        *value = icd_conv::lowBits<T>(bits);
    }
    return true;
}

template <class T>
bool ICDCodeSignedTranscoder<T>::decode(unsigned long long raw, T* value) {
    return decodeBits(raw, value);
}

// The field hands its bits over sign-extended from its top bit.
template <class T>
bool ICDCodeSignedTranscoder<T>::decode(long long raw, T* value) {
    return decodeBits(static_cast<unsigned long long>(raw), value);
}

#define ICD_INSTANTIATE(T) template class ICDCodeSignedTranscoder<T>;
ICD_FOR_EACH_VALUE_TYPE(ICD_INSTANTIATE)
#undef ICD_INSTANTIATE
