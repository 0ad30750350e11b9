/*
 * Leaves bit access to the base class, which gets the range at construction.
 */
#include "VirtualICDRawMessageField.h"

VirtualICDRawMessageField::VirtualICDRawMessageField(unsigned long long start, unsigned long long bits)
    : ICDRawMessageField(start, bits)
{
}

VirtualICDRawMessageField::~VirtualICDRawMessageField() = default;

bool VirtualICDRawMessageField::pack(ICDRawData*) { return false; }

// False says nothing about the bytes, which are never read.
bool VirtualICDRawMessageField::unpack(ICDRawData) { return false; }
