/*
 * Keeps values of four kinds (boolean, 32-bit whole number, double, string) under text keys, each
 * entry tagged with its kind. The set overloads hand insert_bytype the address of their value with
 * the matching tag, and the get and is… methods go through get_bytype, which finds an entry only
 * under its own kind. A key keeps the kind of its first set: after set("a", true), set("a", 2.5)
 * returns false and the boolean stays.
 */
#include "ICDDictionary.h"

#include "icdvaluetraits.h"

bool ICDDictionary::set(std::string key, bool value) {
    return insert_bytype(key, &value, ICD_VALUE__BOOL);
}

bool ICDDictionary::set(std::string key, long value) {
    using traits = icd_value_traits<long>;
    // Checked before the cast, so a number outside the limits is refused instead of wrapped. The
    // narrowed copy is needed because insert_bytype reads exactly a std::int32_t behind the
    // pointer.
    if (value < traits::min() || value > traits::max()) return false;
    const std::int32_t narrow = static_cast<std::int32_t>(value);
    return insert_bytype(key, &narrow, ICD_VALUE__LONG);
}

bool ICDDictionary::set(std::string key, double value) {
    return insert_bytype(key, &value, ICD_VALUE__DOUBLE);
}

bool ICDDictionary::set(std::string key, std::string value) {
    return insert_bytype(key, &value, ICD_VALUE__STRING);
}

// Without this overload a string literal would convert to bool and be stored as a boolean. Null is
// refused first, as std::string cannot be built from it.
bool ICDDictionary::set(std::string key, const char* value) {
    if (value == nullptr) return false;
    return set(std::move(key), std::string(value));
}

bool ICDDictionary::get(std::string key, bool* value) const {
    const icd_value* entry = get_bytype(key, ICD_VALUE__BOOL);
    // A missing key, an entry of another kind and a null target all give false, and the caller's
    // variable keeps its value.
    if (entry == nullptr || value == nullptr) return false;
    *value = entry->bool_value;
    return true;
}

bool ICDDictionary::get(std::string key, long* value) const {
    const icd_value* entry = get_bytype(key, ICD_VALUE__LONG);
    if (entry == nullptr || value == nullptr) return false;
    *value = entry->long_value;
    return true;
}

bool ICDDictionary::get(std::string key, double* value) const {
    const icd_value* entry = get_bytype(key, ICD_VALUE__DOUBLE);
    if (entry == nullptr || value == nullptr) return false;
    *value = entry->double_value;
    return true;
}

bool ICDDictionary::get(std::string key, std::string* value) const {
    const icd_value* entry = get_bytype(key, ICD_VALUE__STRING);
    if (entry == nullptr || value == nullptr) return false;
    *value = entry->string_value;
    return true;
}

bool ICDDictionary::isBoolean(std::string key) const { return get_bytype(key, ICD_VALUE__BOOL) != nullptr; }
bool ICDDictionary::isLong(std::string key) const { return get_bytype(key, ICD_VALUE__LONG) != nullptr; }
bool ICDDictionary::isDouble(std::string key) const { return get_bytype(key, ICD_VALUE__DOUBLE) != nullptr; }
bool ICDDictionary::isString(std::string key) const { return get_bytype(key, ICD_VALUE__STRING) != nullptr; }

std::vector<std::string> ICDDictionary::keys() const {
    std::vector<std::string> result;
    result.reserve(_entries.size());
    for (const auto& entry : _entries) result.push_back(entry.first);
    return result;
}

bool ICDDictionary::contains(std::string key) const { return _entries.count(key) != 0; }

const ICDDictionary::icd_value* ICDDictionary::get_bytype(const std::string& key, _icd_value_type_ type) const {
    auto it = _entries.find(key);
    if (it == _entries.end() || it->second.type != type) return nullptr;
    return &it->second;
}

// `value` must point to the C++ type that `type` stands for in the switch below, since the cast
// cannot check it. The kind is compared before anything is written, so a refused call leaves the
// dictionary as it was.
bool ICDDictionary::insert_bytype(const std::string& key, const void* value, _icd_value_type_ type) {
    if (type < ICD_VALUE__BOOL || type > ICD_VALUE__STRING) return false;
    auto it = _entries.find(key);
    if (it != _entries.end() && it->second.type != type) return false;
    if (it == _entries.end()) {
        icd_value fresh;
        fresh.type = type;
        it = _entries.emplace(key, std::move(fresh)).first;
    }
    icd_value& entry = it->second;
    switch (type) {
        case ICD_VALUE__BOOL: entry.bool_value = *static_cast<const bool*>(value); break;
        case ICD_VALUE__LONG: entry.long_value = *static_cast<const std::int32_t*>(value); break;
        case ICD_VALUE__DOUBLE: entry.double_value = *static_cast<const double*>(value); break;
        case ICD_VALUE__STRING: entry.string_value = *static_cast<const std::string*>(value); break;
    }
    return true;
}
