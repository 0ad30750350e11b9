#ifndef ICDBYTELAYOUT_H
#define ICDBYTELAYOUT_H

// How an interface lays its fields onto bytes: the byte order and the stream
// unit. The raw layer of the core packs fields with them, and bus drivers ask
// the equipment for them (IGenericBusEqp::GetEndianness/GetStreamFormat), so
// they live here, where a driver library can include them without the core.

#include <cstdint>

// Any value other than ICD_ENDIANNESS__BIG is taken as little endian.
enum _icd_endianness : std::int32_t {
    ICD_ENDIANNESS__LITTLE = 0,
    ICD_ENDIANNESS__BIG = 1
};

// The value is the unit width in bits.
enum _icd_stream_format : std::int32_t {
    ICD_STREAMFORMAT__BYTE = 8,
    ICD_STREAMFORMAT__WORD = 16,
    ICD_STREAMFORMAT__DWORD = 32
};

#endif  // ICDBYTELAYOUT_H
