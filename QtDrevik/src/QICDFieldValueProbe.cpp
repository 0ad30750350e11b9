#include "QICDFieldValueProbe.h"

#include <charconv>
#include <cstring>
#include <system_error>
#include <typeinfo>

#include "ICDNumericMessageField.h"
#include "QICDNumericMessageField.h"

namespace {

template <class T>
std::uint64_t bitsOf(T value)
{
    static_assert(sizeof(T) <= sizeof(std::uint64_t), "a value type wider than 64 bits");
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    return bits;
}

template <class T>
T valueOf(std::uint64_t bits)
{
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The typed read answers for exactly T and gives the value get() formats.
template <class T>
std::uint64_t readValue(ICDGenericMessageField* field)
{
    T value{};
    if constexpr (std::is_same_v<T, double>)
        field->getAsDouble(&value);
    else if constexpr (std::is_same_v<T, float>)
        field->getAsFloat(&value);
    else if constexpr (std::is_same_v<T, int>)
        field->getAsInt(&value);
    else if constexpr (std::is_same_v<T, unsigned int>)
        field->getAsUInt(&value);
    else if constexpr (std::is_same_v<T, long>)
        field->getAsLong(&value);
    else if constexpr (std::is_same_v<T, unsigned long>)
        field->getAsULong(&value);
    else if constexpr (std::is_same_v<T, short>)
        field->getAsShort(&value);
    else if constexpr (std::is_same_v<T, unsigned short>)
        field->getAsUShort(&value);
    else if constexpr (std::is_same_v<T, long long>)
        field->getAsLongLong(&value);
    else
        field->getAsULongLong(&value);
    return bitsOf(value);
}

// ICDNumericMessageField<T>::get() is the formatting of its one value.
template <class T>
std::string textOfValue(std::uint64_t bits)
{
    return icd_numeric_detail::formatValue(valueOf<T>(bits));
}

// The number the whole text reads as, at the system's width of T.
template <class T>
bool readWhole(const std::string& text, T* out)
{
    typename icd_value_traits<T>::fixed_type value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    *out = static_cast<T>(value);
    return true;
}

// The probe chose T by the field's exact class, both of which are
// ICDNumericMessageField<T>.
template <class T>
bool heldValue(ICDGenericMessageField* field, const std::string& text, std::uint64_t* bits)
{
    T value{};
    T held{};
    if (!readWhole(text, &value) || !static_cast<ICDNumericMessageField<T>*>(field)->carriedValueOf(value, &held))
        return false;
    *bits = bitsOf(held);
    return true;
}

}  // namespace

QICDFieldValueProbe::QICDFieldValueProbe(ICDGenericMessageField* field) : _field(field)
{
    if (!field)
        return;
    const std::type_info& type = typeid(*field);
#define QICD_PROBE_FOR(T)                                                                          \
    if (type == typeid(ICDNumericMessageField<T>) || type == typeid(QICDNumericMessageField<T>)) { \
        _read = &readValue<T>;                                                                     \
        _text = &textOfValue<T>;                                                                   \
        _held = &heldValue<T>;                                                                     \
        return;                                                                                    \
    }
    ICD_FOR_EACH_VALUE_TYPE(QICD_PROBE_FOR)
#undef QICD_PROBE_FOR
}
