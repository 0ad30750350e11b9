#include "icdabstractraw.h"

#include <cstdint>

namespace {
// Bit counts arrive as 64-bit values but are read as signed 32-bit ones, so a
// count that wrapped below zero needs no room at all.
std::int32_t asSigned32(unsigned long long v) { return static_cast<std::int32_t>(v); }

unsigned long long unitsFor(unsigned long long bits, unsigned shift) {
    const std::int32_t b = asSigned32(bits);
    if (b <= 0) return 0;
    return (static_cast<unsigned long long>(b - 1) >> shift) + 1;
}
}  // namespace

ICDAbstractRaw::ICDAbstractRaw(unsigned long long bits) : _bit_length(bits) {}

ICDAbstractRaw::~ICDAbstractRaw() = default;

bool ICDAbstractRaw::setBitStream(_icd_endianness e, _icd_stream_format f) {
    _endianness = e;
    _stream_format = f;
    return true;
}

unsigned long long ICDAbstractRaw::getNumOf(unsigned long long unit, unsigned long long bits) {
    const std::int32_t u = asSigned32(unit);
    const std::int32_t b = asSigned32(bits);
    if (u <= 0 || b <= 0) return 0;  // a unit that is not positive holds nothing
    return static_cast<unsigned long long>(b / u + (b % u != 0 ? 1 : 0));
}

unsigned long long ICDAbstractRaw::getNumOfByte(unsigned long long bits) { return unitsFor(bits, 3); }
unsigned long long ICDAbstractRaw::getNumOfWord(unsigned long long bits) { return unitsFor(bits, 4); }
unsigned long long ICDAbstractRaw::getNumOfDWord(unsigned long long bits) { return unitsFor(bits, 5); }
