#ifndef ICDABSTRACTRAW_H
#define ICDABSTRACTRAW_H

#include "icdrawdata.h"

// Base of every raw object: a bit length and the byte order and stream unit
// that map those bits onto bytes.
class ICDAbstractRaw {
public:
    explicit ICDAbstractRaw(unsigned long long bits);

    virtual bool setBitStream(_icd_endianness e, _icd_stream_format f);
    virtual ~ICDAbstractRaw();

    unsigned long long getBitLength() const { return _bit_length; }

    // Units of `unit` bits needed to hold `bits` bits. Both are read as signed
    // 32-bit values: 0 for bits <= 0, and 0 for a unit that is not positive.
    static unsigned long long getNumOf(unsigned long long unit, unsigned long long bits);
    // Bytes, 16-bit words and 32-bit words needed for `bits` bits (signed
    // 32-bit reading, 0 for bits <= 0).
    static unsigned long long getNumOfByte(unsigned long long bits);
    static unsigned long long getNumOfWord(unsigned long long bits);
    static unsigned long long getNumOfDWord(unsigned long long bits);

protected:
    unsigned long long _num_of_bytes = 0;  // covered byte count; kept by field views only
    unsigned long long _bit_length;
    _icd_endianness _endianness = ICD_ENDIANNESS__LITTLE;
    _icd_stream_format _stream_format = ICD_STREAMFORMAT__BYTE;
};

#endif  // ICDABSTRACTRAW_H
