#ifndef ICDSTRINGMESSAGEFIELD_H
#define ICDSTRINGMESSAGEFIELD_H

#include <memory>
#include <string>

#include "ICDGenericMessageField.h"
#include "ICDKeptTranscoder.h"

// A character string of width / 8 bytes (rounded down). Shorter texts are
// packed padded with zero bytes; a reception keeps all the bytes, zeros
// included.
class ICDStringMessageField : public ICDGenericMessageField {
public:
    using ICDGenericMessageField::set;
    using ICDGenericMessageField::setEncodingFrom;

    ICDStringMessageField(unsigned int start, unsigned int width, std::string name, bool readOnly);
    ~ICDStringMessageField() override;

    // Refuses, silently, a text longer than the field (unless the width is 0).
    bool set(std::string text) override;
    std::string get() override;
    std::string getEncoderName() override;
    bool isInRange() override { return true; }
    bool isSigned() override { return false; }
    // Takes ownership of `transcoder`. The one held before stays alive until
    // the field is destroyed, as a pack or unpack on another thread may still
    // be using it.
    bool setEncodingFrom(ICDStringTranscoder* transcoder) override;

    bool pack(ICDRawData* target) override;
    bool unpack(ICDRawData source) override;
    Decoded decode(ICDRawData source) override;

protected:
    ICDKeptTranscoder<ICDStringTranscoder> _transcoder;
    const unsigned long long _buffer_size;
    std::string _string_value;  // guarded by the field lock
};

#endif  // ICDSTRINGMESSAGEFIELD_H
