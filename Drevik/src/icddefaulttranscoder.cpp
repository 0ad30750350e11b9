#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "icdnumericconversions.h"
#include "icdtranscoder.h"

template <class T>
ICDDefaultTranscoder<T>::ICDDefaultTranscoder(T lsb, T offset, const std::string& name)
    : ICDGenericTranscoder<T>(name),
      _lsb(lsb),
      _offset(offset),
      _round_half(std::is_floating_point_v<T> ? static_cast<T>(0.5) : static_cast<T>(0)) {}

// encode and decode are inline in the header.

#define ICD_INSTANTIATE(T) template class ICDDefaultTranscoder<T>;
ICD_FOR_EACH_VALUE_TYPE(ICD_INSTANTIATE)
#undef ICD_INSTANTIATE
