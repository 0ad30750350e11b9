#ifndef ICDRAWMESSAGEFIELD_H
#define ICDRAWMESSAGEFIELD_H

#include <mutex>

#include "icdabstractraw.h"

// The bit view of one field inside its message's bytes.
//
// The geometry (covered bytes, shift, mask, sign bit) is computed once per
// setBitStream; packing and unpacking only walk those numbers. Numeric
// packing holds the covered bytes in one 64-bit number, so it works for
// fields whose bit position inside their first unit plus width is at most 64;
// the numeric operations refuse any wider geometry. Character packing has no
// such limit.
class ICDRawMessageField : public ICDAbstractRaw {
public:
    ICDRawMessageField(unsigned long long start, unsigned long long bits);

    // Stores both settings and recomputes the covered bytes and the shift;
    // always true.
    bool setBitStream(_icd_endianness e, _icd_stream_format f) override;
    ~ICDRawMessageField() override;

    virtual bool pack(ICDRawData* target) = 0;
    virtual bool unpack(ICDRawData source) = 0;

    // Numeric view: the field's bits as an unsigned number, sign-extended
    // from the field's top bit, or written from the low bits of `value`
    // keeping every other bit of the covered bytes.
    bool unpackUnsigned(ICDRawData src, unsigned long long* out);
    bool unpackSigned(ICDRawData src, long long* out);
    bool packUnsigned(unsigned long long value, ICDRawData* dst);

    // The covered bytes at p (p points at _byte_offset inside a buffer) read
    // or written as one number in the view's byte order.
    unsigned long long raw2number(unsigned char* p);
    bool number2raw(unsigned long long value, unsigned char* p);

    // Character view: n characters into or out of the field.
    bool packAsCharArray(unsigned char* src, ICDRawData* dst, unsigned long long n);
    bool unpackAsCharArray(ICDRawData src, unsigned char* out, unsigned long long n);

    ICDRawMessageField(const ICDRawMessageField&) = delete;
    ICDRawMessageField& operator=(const ICDRawMessageField&) = delete;

protected:
    unsigned long long _shift = 0;        // LSB of the field inside the covered number
    unsigned long long _byte_count = 0;   // bytes read and written from _byte_offset
    unsigned long long _byte_offset = 0;  // first covered byte of the message
    unsigned long long _start;            // first bit of the field in the message
    unsigned long long _length;           // width in bits
    unsigned long long _mask = 0;         // _length low bits set
    unsigned long long _sign_bit = 0;     // top bit of the field (bit 63 for width 0)
    std::mutex _field_lock;               // guards the value of the field kinds

private:
    // How the covered bytes form the number.
    enum class Layout { Little, Big, Zero };

    void computeGeometry(_icd_endianness e, _icd_stream_format f);
    bool covers(const ICDRawData& raw) const;
    bool bitAt(const unsigned char* bytes, unsigned long long pos) const;
    void setBitAt(unsigned char* bytes, unsigned long long pos, bool on) const;
    unsigned long long charBitPosition(unsigned long long index) const;

    Layout _layout = Layout::Little;
    bool _numeric_ok = false;  // the covered bytes fit one 64-bit number
    bool _bits_ok = false;     // every field bit lies inside the covered bytes
};

#endif  // ICDRAWMESSAGEFIELD_H
