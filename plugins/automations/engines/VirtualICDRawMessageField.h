#ifndef VIRTUALICDRAWMESSAGEFIELD_H
#define VIRTUALICDRAWMESSAGEFIELD_H

#include "icdrawmessagefield.h"

// A bare bit view over one start bit and width of a message's bytes, used
// through the numeric helpers of its base (packUnsigned, unpackUnsigned).
// It is not a field: its own pack and unpack do nothing and answer false.
class VirtualICDRawMessageField : public ICDRawMessageField {
public:
    VirtualICDRawMessageField(unsigned long long start, unsigned long long bits);
    ~VirtualICDRawMessageField() override;

    bool pack(ICDRawData* target) override;
    bool unpack(ICDRawData source) override;
};

#endif  // VIRTUALICDRAWMESSAGEFIELD_H
