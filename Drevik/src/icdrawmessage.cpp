/*
 * Owns two zero-filled buffers of equal size, message and shadow, each reached through its own raw
 * descriptor.
 */
#include "icdrawmessage.h"

#include <cstring>

ICDRawMessage::ICDRawMessage(unsigned long long bits) : ICDAbstractRaw(bits) {
    const unsigned long long bytes = getNumOfByte(bits);
    // Value-initialised, so both buffers start zero-filled (and are never
    // null, even for a message without bytes).
    _raw_bytes.reset(new unsigned char[bytes]());
    _shadow_bytes.reset(new unsigned char[bytes]());
    _raw.data = _raw_bytes.get();
    _raw.length = bytes;
    _raw.tag = static_cast<std::uint32_t>(bits);
    _raw.error = ICD_RAWDATA__OK;
    // Copies length, tag and error; data must be redirected afterwards, or both descriptors would
    // share one buffer.
    _shadow = _raw;
    _shadow.data = _shadow_bytes.get();
}

ICDRawMessage::~ICDRawMessage() = default;

bool ICDRawMessage::setBitStream(_icd_endianness e, _icd_stream_format f) {
    ICDAbstractRaw::setBitStream(e, f);
    unsigned long long unitBytes = 1;
    if (f == ICD_STREAMFORMAT__WORD) unitBytes = 2;
    if (f == ICD_STREAMFORMAT__DWORD) unitBytes = 4;
    // Six bytes pass as WORD units but fail as DWORD (6 % 4 = 2).
    return _raw.length % unitBytes == 0;
}
