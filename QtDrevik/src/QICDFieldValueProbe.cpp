#include "QICDFieldValueProbe.h"

#include <cstring>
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
        return;                                                                                    \
    }
    ICD_FOR_EACH_VALUE_TYPE(QICD_PROBE_FOR)
#undef QICD_PROBE_FOR
}
