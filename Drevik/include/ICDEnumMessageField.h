#ifndef ICDENUMMESSAGEFIELD_H
#define ICDENUMMESSAGEFIELD_H

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ICDGenericMessageField.h"
#include "ICDKeptTranscoder.h"

// A value chosen among named unsigned numbers.
//
// The working map starts as the declared one and may gain entries named by
// the decimal text of a number that was set or received without a name; those
// never show in getAll(). The current entry is the first one in name order
// that carries the number. The field lock guards the maps and the current
// entry; no transcoder is called and no event raised while it is held.
class ICDEnumMessageField : public ICDGenericMessageField {
public:
    using ICDGenericMessageField::set;
    using ICDGenericMessageField::setEncodingFrom;

    ICDEnumMessageField(unsigned int start, unsigned int width, std::string name,
                        std::map<std::string, unsigned int>& values, bool readOnly);
    ~ICDEnumMessageField() override;

    // A declared or appended name, else a number read as a numeric field
    // reads its text (decimal with blanks, a fraction or an exponent, or 0x
    // hexadecimal; no negative number, none beyond 32 bits) within the
    // bounds. Refused on a read-only field and for empty text; refuses a
    // reserved field only through set(number).
    bool set(std::string text) override;
    bool set(unsigned int number) override;
    bool getAsUInt(unsigned int* out) override;
    std::vector<std::string> getAll() override;
    double getRangeMin() override { return _range_min; }
    double getRangeMax() override { return _range_max; }
    double getBoundMin() override { return _bound_min; }
    double getBoundMax() override { return _bound_max; }
    std::string getEncoderName() override;
    std::string get() override;  // the current name, or "<unknown>"
    bool isInRange() override;
    bool isSigned() override { return false; }
    // Takes ownership of `transcoder`. The one held before stays alive until
    // the field is destroyed, as a pack or unpack on another thread may still
    // be using it.
    bool setEncodingFrom(ICDGenericTranscoder<unsigned int>* transcoder) override;

    // Without a current entry the field writes 0.
    bool pack(ICDRawData* target) override;
    bool unpack(ICDRawData source) override;
    Decoded decode(ICDRawData source) override;

    bool isInBound(unsigned int number) const { return number <= _bound_max; }
    // Both expect the field lock to be held by the caller.
    bool assignNumber(unsigned int number);
    bool append(unsigned int number);

protected:
    using Entry = std::map<std::string, unsigned int>::value_type;

    // The first entry in name order carrying `number`, or null.
    const Entry* entryOfNumber(unsigned int number) const;
    // Raises the field-changed event after a successful set, as the first
    // set and any set that changed the value do.
    void finishSet(bool accepted, const std::string& oldValue);

    ICDKeptTranscoder<ICDGenericTranscoder<unsigned int>> _transcoder;
    const Entry* _current_entry = nullptr;  // points into _entries, whose nodes never move
    std::map<std::string, unsigned int> _entries;
    std::map<std::string, unsigned int> _declared_entries;
    unsigned int _range_min = 0;
    unsigned int _range_max = 0;
    unsigned int _bound_min = 0;
    unsigned int _bound_max = 0;
    std::atomic<bool> _first_set{true};
};

#endif  // ICDENUMMESSAGEFIELD_H
