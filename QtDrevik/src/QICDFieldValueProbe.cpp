/*
 * Lets callers read, format and check a numeric field without knowing its value type T. The
 * constructor matches the field's run-time class to a table of function pointers made for that T,
 * and falls back on classes registered through alsoFor. Values cross this untyped border as a
 * 64-bit word, as text or as a double, and each function turns them back into T. The registered
 * classes are the one shared changing state, kept under a mutex; a class must be registered before
 * a probe is built for it.
 */
#include "QICDFieldValueProbe.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>
#include <system_error>
#include <typeinfo>

#include "ICDNumericMessageField.h"
#include "QICDNumericMessageField.h"

namespace {

template <class T>
std::uint64_t bitsOf(T value)
{
    static_assert(sizeof(T) <= sizeof(std::uint64_t), "a value type wider than 64 bits");
    // Starts at zero because the copy fills only sizeof(T) bytes; the rest would otherwise be
    // random and equal values could give different words. A float 1.0 gives 0x3F800000 on a
    // little-endian machine.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    return bits;
}

// Undoes bitsOf, and only for the same T: the word carries no mark of its type.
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

// The probe chose T by the field's exact class, both of which are
// ICDNumericMessageField<T>.
template <class T>
ICDNumericMessageField<T>* numeric(ICDGenericMessageField* field)
{
    return static_cast<ICDNumericMessageField<T>*>(field);
}

// ICDNumericMessageField<T>::get() is the text of its one value.
template <class T>
std::string textOfValue(ICDGenericMessageField* field, std::uint64_t bits)
{
    return numeric<T>(field)->textOfValue(valueOf<T>(bits));
}

// Both steps must succeed: the text is read as a T, then carriedValueOf turns that into the value
// the field would hold.
template <class T>
bool heldValue(ICDGenericMessageField* field, const std::string& text, T* held)
{
    T value{};
    return numeric<T>(field)->valueOfText(text, &value) && numeric<T>(field)->carriedValueOf(value, held);
}

template <class T>
bool heldBits(ICDGenericMessageField* field, const std::string& text, std::uint64_t* bits)
{
    T held{};
    if (!heldValue(field, text, &held))
        return false;
    *bits = bitsOf(held);
    return true;
}

// The cast to double can round a 64-bit value, 9007199254740993 to 9007199254740992; heldBits
// keeps every bit.
template <class T>
bool heldNumber(ICDGenericMessageField* field, const std::string& text, double* value)
{
    T held{};
    if (!heldValue(field, text, &held))
        return false;
    *value = static_cast<double>(held);
    return true;
}

template <class T>
bool nearestHeld(ICDGenericMessageField* field, double value, double* out)
{
    T held{};
    // NaN is refused first, since it has no nearest value and must not reach the conversion to T.
    if (std::isnan(value) || !numeric<T>(field)->carriedValueOf(icd_numeric_detail::boundFrom<T>(value), &held))
        return false;
    *out = static_cast<double>(held);
    return true;
}

// Formats the value converted to T without asking carriedValueOf, so the text may be of a value
// the field would not hold.
template <class T>
std::string numberText(ICDGenericMessageField* field, double value)
{
    return numeric<T>(field)->textOfValue(icd_numeric_detail::boundFrom<T>(value));
}

template <class T>
const QICDFieldValueProbe::Ops* opsFor()
{
    // One table per T, alive until the program ends, so probes can keep a bare pointer to it. The
    // initialisers must follow the member order of Ops.
    static const QICDFieldValueProbe::Ops ops{&readValue<T>,    &textOfValue<T>, &heldBits<T>,
                                              &heldNumber<T>,   &nearestHeld<T>, &numberText<T>};
    return &ops;
}

// The classes declared with alsoFor, with their bases' operations.
struct Declared {
    std::mutex lock;
    std::vector<std::pair<const std::type_info*, const QICDFieldValueProbe::Ops*>> classes;
};

Declared& declared()
{
    // Built on first use, so alsoFor also works when called from another file's static
    // initialiser.
    static Declared classes;
    return classes;
}

const QICDFieldValueProbe::Ops* declaredOps(const std::type_info& type)
{
    Declared& d = declared();
    std::lock_guard<std::mutex> lock(d.lock);
    // Compares the type_info objects, not their addresses: one class may have several of them
    // across shared libraries.
    for (const auto& [known, ops] : d.classes)
        if (*known == type)
            return ops;
    return nullptr;
}

}  // namespace

// The base must be exactly an ICDNumericMessageField<T>, else false. derived must really inherit
// from it, as numeric() casts without a check. Declaring a class again returns true and keeps its
// first table.
bool QICDFieldValueProbe::alsoFor(const std::type_info& derived, const std::type_info& base)
{
    const Ops* ops = nullptr;
#define QICD_BASE_OPS(T)                         \
    if (base == typeid(ICDNumericMessageField<T>)) \
        ops = opsFor<T>();
    ICD_FOR_EACH_VALUE_TYPE(QICD_BASE_OPS)
#undef QICD_BASE_OPS
    if (ops == nullptr)
        return false;
    // declaredOps takes the lock itself and a std::mutex cannot be locked twice by one thread, so
    // the lock is taken here only after the lookup.
    if (declaredOps(derived) == nullptr) {
        Declared& d = declared();
        std::lock_guard<std::mutex> lock(d.lock);
        d.classes.emplace_back(&derived, ops);
    }
    return true;
}

QICDFieldValueProbe::QICDFieldValueProbe(ICDGenericMessageField* field) : _field(field)
{
    // Null has to leave here: typeid on a dereferenced null pointer throws std::bad_typeid.
    if (!field)
        return;
    const std::type_info& type = typeid(*field);
// A match returns from the constructor, so the lookup of declared classes runs only when no T
// fits; it gives null for an undeclared class.
#define QICD_PROBE_FOR(T)                                                                          \
    if (type == typeid(ICDNumericMessageField<T>) || type == typeid(QICDNumericMessageField<T>)) { \
        _ops = opsFor<T>();                                                                        \
        return;                                                                                    \
    }
    ICD_FOR_EACH_VALUE_TYPE(QICD_PROBE_FOR)
#undef QICD_PROBE_FOR
    _ops = declaredOps(type);
}
