#ifndef ICDRAWDATA_H
#define ICDRAWDATA_H

// The record that carries a message's bytes between the raw layer, messages,
// fields, the receive path and the bus binding, and the code sets that say how
// bits map onto those bytes.

#include <cstdint>

// Byte order and stream unit are shared with the bus drivers.
#include "icdbytelayout.h"

// Outcome of moving a message's bytes.
enum _icd_rawdata_error : std::int32_t {
    ICD_RAWDATA__OK = 0,
    ICD_RAWDATA__STREAM_OVERFLOW = 1,  // never produced by the core, only passed on
    ICD_RAWDATA__STREAM_ENCODING = 2,  // at least one field failed to decode
    ICD_RAWDATA__PACK_FAILED = 3,      // a field failed to encode during a commit
    ICD_RAWDATA__WRONG_SIZE = 4        // byte count differs from the message's length
};

// Plain record passed by value; it never owns the bytes it points at.
struct ICDRawData {
    unsigned char* data = nullptr;
    unsigned long long length = 0;  // number of bytes at data
    std::uint32_t tag = 0;          // not interpreted; a message's buffers carry its bit length
    _icd_rawdata_error error = ICD_RAWDATA__OK;
};

#endif  // ICDRAWDATA_H
