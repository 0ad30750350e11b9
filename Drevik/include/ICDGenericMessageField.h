#ifndef ICDGENERICMESSAGEFIELD_H
#define ICDGENERICMESSAGEFIELD_H

#include <atomic>
#include <string>
#include <vector>

#include "ICDCodingMessageField.h"
#include "ICDFieldCodes.h"
#include "ICDNamedItem.h"
#include "ICDUiGenericMessageField.h"
#include "icdrawmessagefield.h"

// One named bit range of a message, carrying one value.
//
// Setting a value never touches the message's bytes: it stores the value in
// the field and raises ICD_EVENT_ONFIELDCHANGED, which marks the field pending;
// the message encodes it later through pack (a commit). Received bytes reach
// the value through unpack.
//
// Every field kind answers the same uniform interface; the base refuses every
// typed set and read (false, nothing changes), so a caller that does not know
// the field's type uses the text forms or asks getDataType().
class ICDGenericMessageField : public ICDNamedItem,
                               public ICDUiGenericMessageField,
                               public ICDRawMessageField,
                               public ICDCodingMessageField {
public:
    ICDGenericMessageField(unsigned int start, unsigned int width, std::string name, bool readOnly);
    ~ICDGenericMessageField() override;

    // Preferred widget from a field display word; unknown words give 8000.
    // Always true.
    bool setPreferredUiRapresentation(std::string word) override;

    virtual bool set(std::string) { return false; }
    virtual bool set(unsigned int) { return false; }
    virtual bool set(int) { return false; }
    virtual bool set(unsigned short) { return false; }
    virtual bool set(short) { return false; }
    virtual bool set(unsigned long) { return false; }
    virtual bool set(long) { return false; }
    virtual bool set(unsigned long long) { return false; }
    virtual bool set(long long) { return false; }
    virtual bool set(float) { return false; }
    virtual bool set(double) { return false; }
    virtual bool set(bool) { return false; }
    // A string literal would otherwise pick set(bool) over set(std::string).
    bool set(const char* text) { return set(std::string(text ? text : "")); }

    virtual bool getAsStdString(std::string*) { return false; }
    virtual bool getAsUInt(unsigned int*) { return false; }
    virtual bool getAsInt(int*) { return false; }
    virtual bool getAsUShort(unsigned short*) { return false; }
    virtual bool getAsShort(short*) { return false; }
    virtual bool getAsULong(unsigned long*) { return false; }
    virtual bool getAsLong(long*) { return false; }
    virtual bool getAsULongLong(unsigned long long*) { return false; }
    virtual bool getAsLongLong(long long*) { return false; }
    virtual bool getAsFloat(float*) { return false; }
    virtual bool getAsDouble(double*) { return false; }
    virtual bool getAsBoolean(bool*) { return false; }

    virtual std::vector<std::string> getAll() { return {}; }
    virtual void setDataResolution(double) {}
    virtual double getBitWeigth() { return 1.0; }
    // The base range and bounds are empty: minimum above maximum.
    virtual double getRangeMin();
    virtual double getRangeMax();
    virtual double getBoundMin();
    virtual double getBoundMax();
    virtual double getOffsetVal() { return 0.0; }
    virtual std::string getEncoderName() { return std::string(); }
    virtual std::string get() = 0;
    virtual bool isInRange() = 0;
    virtual bool isSigned() = 0;
    // Whether the bit ranges [start, end) of the two fields intersect.
    virtual bool overlaps(ICDGenericMessageField* other);

    unsigned long long getStart() const { return _start; }
    unsigned long long getLength() const { return _length; }
    unsigned int getEnd() const { return _end_bit; }

    void setUnit(std::string unit) { _unit = std::move(unit); }
    std::string getUnit() const { return _unit; }

    // Keeps the word and sets the data type from it; the field kind and its
    // transcoder stay as they are.
    void setType(std::string word);
    std::string getFieldType() const { return _type_word; }
    _ICD__data_type_ getDataType() const { return _data_type; }

    void setDisplayDigitBase(std::string word) { _display_base = icdDisplayBaseOfWord(word); }
    void setDisplayDigitBase(_ICD__digit_display_base_ base) { _display_base = base; }
    _ICD__digit_display_base_ getDisplayDigitBase() const { return _display_base; }

    double getDataResolution() const { return _resolution; }

    // Marks the field pending again without raising anything: a commit whose
    // bytes never reached the message's buffer gives the edit back.
    void restorePendingChanges() { setPending(true); }

    // What a decoding did: whether it succeeded, and whether it changed what
    // the field shows (its value, or its first reception).
    // (One word: two bools would come back in two byte registers, which
    // costs the receive path more than the work it reports.)
    struct Decoded {
        static Decoded of(bool ok, bool changed) { return {(ok ? 1u : 0u) | (changed ? 2u : 0u)}; }
        bool ok() const { return (bits & 1u) != 0; }
        bool changed() const { return (bits & 2u) != 0; }
        unsigned bits;
    };
    // Decodes from `source` as unpack does, but marks nothing: the caller
    // marks (a message decoding all its fields marks itself once, instead of
    // one read-modify-write per field on the receive path). The field classes
    // of the core say whether the decoding changed anything; here, unpack is
    // called and the field taken as changed. A message calls it only for a
    // field whose very class marks its shown changes (marksShownChanges):
    // a class derived from a core class may decode in its own unpack.
    virtual Decoded decode(ICDRawData source);

    // True only for a read-only field that has never decoded a reception.
    bool isNeverBeenUnpacked() const { return isReadOnly() && _never_unpacked.load(); }

protected:
    // Whether the field's bits carry a transcoder's raw number whole
    // (carriesRaw); when they do not, a line naming the field says so: the
    // number is refused, never cut to the field's bits.
    bool rawCarriedOrTold(unsigned long long raw) { return carriesRaw(raw) || tellUncarriedRaw(raw); }
    // The line; always false.
    bool tellUncarriedRaw(unsigned long long raw);

    const unsigned int _end_bit;
    std::string _unit;
    std::string _type_word;
    double _resolution = 1e-06;
    std::atomic<bool> _never_unpacked{true};  // cleared by a successful unpack (receive thread)
    _ICD__data_type_ _data_type = ICD_DATATYPE__UNKNOWN;
    _ICD__digit_display_base_ _display_base = ICD_DIGITBASE__DEFAULT;
};

#endif  // ICDGENERICMESSAGEFIELD_H
