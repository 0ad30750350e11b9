#ifndef ICDRAWMESSAGE_H
#define ICDRAWMESSAGE_H

#include <memory>
#include <mutex>

#include "icdabstractraw.h"

// The byte buffer of one message: the committed bytes and a work copy of the
// same length that a commit encodes into before copying it back. Both buffers
// are owned, zero-filled at construction and released with the object.
class ICDRawMessage : public ICDAbstractRaw {
public:
    explicit ICDRawMessage(unsigned long long bits);

    // Stores both settings, then answers whether the byte length is a whole
    // number of stream units (2 bytes for 16, 4 for 32, 1 otherwise).
    bool setBitStream(_icd_endianness e, _icd_stream_format f) override;
    ~ICDRawMessage() override;

    virtual bool pack(ICDRawData target) = 0;
    virtual bool unpack(ICDRawData source, bool onlyPendingWritable) = 0;

    ICDRawMessage(const ICDRawMessage&) = delete;
    ICDRawMessage& operator=(const ICDRawMessage&) = delete;

protected:
    std::mutex _lock;    // serialises the message's commits; not taken here
    ICDRawData _raw;     // committed bytes
    ICDRawData _shadow;  // work copy

private:
    std::unique_ptr<unsigned char[]> _raw_bytes;
    std::unique_ptr<unsigned char[]> _shadow_bytes;
};

#endif  // ICDRAWMESSAGE_H
