#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "icdnumericconversions.h"
#include "icdtranscoder.h"

namespace {

// Every raw number is below 2^64 in magnitude, so a decoded value stays
// within 2^64 |lsb| + |offset|, give or take the two roundings of T's
// arithmetic: half of T's largest value leaves room for them. Weights or
// offsets that are not numbers, or infinite, count as overflowing.
template <class T>
bool mayOverflow(T lsb, T offset) {
    if constexpr (std::is_floating_point_v<T>) {
        const long double bound = std::fabs(static_cast<long double>(lsb)) * 18446744073709551616.0L +
                                  std::fabs(static_cast<long double>(offset));
        return !(bound <= static_cast<long double>(std::numeric_limits<T>::max()) / 2);
    } else {
        (void)lsb;
        (void)offset;
        return false;
    }
}

}  // namespace

template <class T>
ICDDefaultTranscoder<T>::ICDDefaultTranscoder(T lsb, T offset, const std::string& name)
    : ICDGenericTranscoder<T>(name),
      _lsb(lsb),
      _offset(offset),
      _round_half(std::is_floating_point_v<T> ? static_cast<T>(0.5) : static_cast<T>(0)),
      _may_overflow(mayOverflow(lsb, offset)) {
    if constexpr (std::is_floating_point_v<T>) _scale = icd_step::scaleOf(offset, lsb);
}

// encode and decode are inline in the header.

#define ICD_INSTANTIATE(T) template class ICDDefaultTranscoder<T>;
ICD_FOR_EACH_VALUE_TYPE(ICD_INSTANTIATE)
#undef ICD_INSTANTIATE
