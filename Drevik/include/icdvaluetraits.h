#ifndef ICDVALUETRAITS_H
#define ICDVALUETRAITS_H

// One table of the ten numeric value types of the data model.
//
// `long` and `unsigned long` are 32-bit integers in this system, whatever the
// platform's native width. They stay distinct C++ types in every signature
// (so overloads and template instances keep their own identity), and every
// width-dependent rule reads its numbers from here: parsing, bounds,
// wrapping, swap sizes, sign-magnitude width, dictionary values.

#include <cstdint>
#include <limits>
#include <type_traits>

template <class T>
struct icd_value_traits;  // defined only for the ten value types

namespace icd_detail {
// Traits of a type that behaves as the fixed-width type F.
template <class T, class F>
struct fixed_value_traits {
    using value_type = T;
    using fixed_type = F;  // the fixed-width type with the system's behaviour
    static constexpr bool is_integer = std::numeric_limits<F>::is_integer;
    static constexpr bool is_signed = std::numeric_limits<F>::is_signed;
    static constexpr unsigned bits = sizeof(F) * 8;  // width in the system
    static constexpr unsigned bytes = sizeof(F);
    static constexpr T min() { return static_cast<T>(std::numeric_limits<F>::min()); }
    static constexpr T max() { return static_cast<T>(std::numeric_limits<F>::max()); }
    static constexpr T lowest() { return static_cast<T>(std::numeric_limits<F>::lowest()); }
    // Brings a value into the system's width, wrapping integers the way the
    // 32-bit platform would (no effect for types already of that width).
    static constexpr T wrap(T v) { return static_cast<T>(static_cast<F>(v)); }
};
}  // namespace icd_detail

#define ICD_VALUE_TRAITS(T, F, NAME)                                      \
    template <>                                                           \
    struct icd_value_traits<T> : icd_detail::fixed_value_traits<T, F> {   \
        static constexpr const char* name = NAME;                         \
    };

ICD_VALUE_TRAITS(double, double, "double")
ICD_VALUE_TRAITS(float, float, "float")
ICD_VALUE_TRAITS(int, std::int32_t, "int")
ICD_VALUE_TRAITS(unsigned int, std::uint32_t, "unsigned int")
ICD_VALUE_TRAITS(long, std::int32_t, "long")
ICD_VALUE_TRAITS(unsigned long, std::uint32_t, "unsigned long")
ICD_VALUE_TRAITS(short, std::int16_t, "short")
ICD_VALUE_TRAITS(unsigned short, std::uint16_t, "unsigned short")
ICD_VALUE_TRAITS(long long, std::int64_t, "long long")
ICD_VALUE_TRAITS(unsigned long long, std::uint64_t, "unsigned long long")

#undef ICD_VALUE_TRAITS

// Calls f.template operator()<T>() style visitors over the ten types, in the
// order the factory slots and the templates' explicit instantiations use.
#define ICD_FOR_EACH_VALUE_TYPE(X) \
    X(double)                      \
    X(float)                       \
    X(int)                         \
    X(unsigned int)                \
    X(long)                        \
    X(unsigned long)               \
    X(short)                       \
    X(unsigned short)              \
    X(long long)                   \
    X(unsigned long long)

#endif  // ICDVALUETRAITS_H
