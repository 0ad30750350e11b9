#ifndef ICDDICTIONARY_H
#define ICDDICTIONARY_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Named, typed values: each key holds one value of one of four types. The
// type of a key is fixed by its first value; a later value of another type is
// refused and the old one stays. Keys are never removed.
//
// A dictionary is a value: a copy holds entries of its own. It carries the
// arguments and results of plug-in actions. No lock: one thread at a time.
class ICDDictionary {
public:
    enum _icd_value_type_ : std::int32_t {
        ICD_VALUE__BOOL = 1,
        ICD_VALUE__LONG = 2,
        ICD_VALUE__DOUBLE = 3,
        ICD_VALUE__STRING = 4,
    };

    // One value; only the member of its type is meaningful.
    struct icd_value {
        _icd_value_type_ type;
        std::int32_t long_value = 0;
        double double_value = 0.0;
        bool bool_value = false;
        std::string string_value;
    };

    ICDDictionary() = default;

    bool set(std::string key, bool value);
    // The integer is signed 32-bit (`long` is 32-bit in this system): a value
    // outside that range is refused rather than silently cut.
    bool set(std::string key, long value);
    bool set(std::string key, double value);
    bool set(std::string key, std::string value);
    bool set(std::string key, const char* value);  // null is refused

    bool get(std::string key, bool* value) const;
    bool get(std::string key, long* value) const;
    bool get(std::string key, double* value) const;
    bool get(std::string key, std::string* value) const;

    bool isBoolean(std::string key) const;
    bool isLong(std::string key) const;
    bool isDouble(std::string key) const;
    bool isString(std::string key) const;

    std::vector<std::string> keys() const;  // ascending byte-wise order
    bool contains(std::string key) const;

private:
    // The entry when the key holds a value of that type, else null.
    const icd_value* get_bytype(const std::string& key, _icd_value_type_ type) const;
    // The common store step of every set: `value` points to a bool, an
    // std::int32_t, a double or an std::string, as `type` says.
    bool insert_bytype(const std::string& key, const void* value, _icd_value_type_ type);

    std::map<std::string, icd_value> _entries;
};

#endif  // ICDDICTIONARY_H
