#include "icdrawmessagefield.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>

void ICDRawMessageField::reportNullBytes() { std::cerr << "raw number pointer is null" << std::endl; }

ICDRawMessageField::ICDRawMessageField(unsigned long long start, unsigned long long bits)
    : ICDAbstractRaw(bits), _start(start), _length(bits) {
    // Not through the virtual slot: the view must be valid before any
    // derived part exists.
    computeGeometry(ICD_ENDIANNESS__LITTLE, ICD_STREAMFORMAT__BYTE);
    _mask = bits >= 64 ? ~0ULL : (1ULL << bits) - 1;
    _sign_bit = 1ULL << ((bits - 1) & 63);  // bit 63 for a 0-bit field
}

ICDRawMessageField::~ICDRawMessageField() = default;

bool ICDRawMessageField::setBitStream(_icd_endianness e, _icd_stream_format f) {
    computeGeometry(e, f);
    return true;
}

void ICDRawMessageField::computeGeometry(_icd_endianness e, _icd_stream_format f) {
    ICDAbstractRaw::setBitStream(e, f);
    const bool big = e == ICD_ENDIANNESS__BIG;
    unsigned long long unitBits = 8;
    if (big && f == ICD_STREAMFORMAT__WORD) unitBits = 16;
    if (big && f == ICD_STREAMFORMAT__DWORD) unitBits = 32;
    const unsigned long long unitBytes = unitBits / 8;

    const unsigned long long s = _start;
    const unsigned long long L = _length;
    const std::int32_t end = static_cast<std::int32_t>(s + L);
    _num_of_bytes = end <= 0 ? 0
                             : (static_cast<unsigned long long>(end) + unitBits - 1) / unitBits * unitBytes;
    _byte_offset = s / unitBits * unitBytes;
    const unsigned long long r = s % unitBits;  // bit position inside the first unit
    _byte_count = _num_of_bytes > _byte_offset ? _num_of_bytes - _byte_offset : unitBytes;

    if (!big) {
        _layout = Layout::Little;
    } else if (f == ICD_STREAMFORMAT__WORD || f == ICD_STREAMFORMAT__DWORD) {
        _layout = Layout::Big;
    } else if (f == ICD_STREAMFORMAT__BYTE) {
        _layout = L > 8 ? Layout::Big : Layout::Little;
    } else {
        _layout = Layout::Zero;
    }

    const unsigned long long coveredBits = _byte_count * 8;
    // A geometry whose end wrapped (huge start bits) can leave fewer covered
    // bits than the field needs; such a view touches nothing.
    _bits_ok = L <= coveredBits && r + L <= coveredBits;
    if (big && L > 8) {
        _shift = _bits_ok ? coveredBits - (r + L) : 0;
    } else {
        _shift = r;
    }
    _bits_ok = _bits_ok && _shift + L <= coveredBits;
    _numeric_ok = _bits_ok && L <= 64 && r + L <= 64 && _byte_count <= 8;
}

unsigned long long ICDRawMessageField::raw2number(unsigned char* p) {
    if (p == nullptr) {
        reportNullBytes();
        return 0;
    }
    return _numeric_ok ? readNumber(p) : 0;
}

bool ICDRawMessageField::number2raw(unsigned long long value, unsigned char* p) {
    if (p == nullptr || !_numeric_ok) return false;
    writeNumber(value, p);
    return true;
}

bool ICDRawMessageField::unpackUnsigned(ICDRawData src, unsigned long long* out) { return readUnsigned(src, out); }

bool ICDRawMessageField::unpackSigned(ICDRawData src, long long* out) { return readSigned(src, out); }

bool ICDRawMessageField::packUnsigned(unsigned long long value, ICDRawData* dst) {
    return writeUnsigned(value, dst);
}

// Field bit holding bit `index` of the character run (bit j of character i
// is index 8i + j), or _length when that bit falls outside the field. With
// the little-endian layout the run fills the field from its low end; with the
// big-endian layout character 0 sits at the field's top, as a plain byte copy
// would put it.
unsigned long long ICDRawMessageField::charBitPosition(unsigned long long index) const {
    if (_layout == Layout::Little) return index < _length ? index : _length;
    const unsigned long long top = (index / 8 + 1) * 8;
    const unsigned long long j = index % 8;
    return _length + j >= top ? _length + j - top : _length;
}

// Bit `pos` of the covered number, addressed in the covered bytes.
bool ICDRawMessageField::bitAt(const unsigned char* bytes, unsigned long long pos) const {
    const unsigned long long byte = _layout == Layout::Big ? _byte_count - 1 - pos / 8 : pos / 8;
    return ((bytes[byte] >> (pos % 8)) & 1U) != 0;
}

void ICDRawMessageField::setBitAt(unsigned char* bytes, unsigned long long pos, bool on) const {
    const unsigned long long byte = _layout == Layout::Big ? _byte_count - 1 - pos / 8 : pos / 8;
    const unsigned char bit = static_cast<unsigned char>(1U << (pos % 8));
    bytes[byte] = on ? static_cast<unsigned char>(bytes[byte] | bit) : static_cast<unsigned char>(bytes[byte] & ~bit);
}

// Whether n characters lie in the covered bytes as they stand, character i
// in covered byte i: the run starts at the bottom of the covered number and
// either fills it (big-endian order counts from its top) or, with
// little-endian order, stays inside the field. A narrow field in a wide
// big-endian unit, or one that does not fill its bytes, sits elsewhere.
bool ICDRawMessageField::copiesBytes(unsigned long long n) const {
    if (_shift != 0) return false;
    switch (_layout) {
    case Layout::Little:
        return n * 8 <= _length;
    case Layout::Big:
        return _length == _byte_count * 8;
    case Layout::Zero:
        return true;  // as the numeric view, nothing follows the field's bits
    }
    return false;
}

bool ICDRawMessageField::packAsCharArray(unsigned char* src, ICDRawData* dst, unsigned long long n) {
    if (src == nullptr || dst == nullptr || dst->data == nullptr) return false;
    if (!covers(*dst) || n > _byte_count) return false;
    unsigned char* bytes = dst->data + _byte_offset;
    if (copiesBytes(n)) {
        std::memcpy(bytes, src, n);
        return true;
    }
    // Any other run is written bit by bit, so the neighbours' bits in the
    // first and last covered bytes stay as they are.
    if (!_bits_ok || _layout == Layout::Zero) return false;
    for (unsigned long long index = 0; index < n * 8; ++index) {
        const unsigned long long pos = charBitPosition(index);
        if (pos >= _length) continue;
        setBitAt(bytes, _shift + pos, ((src[index / 8] >> (index % 8)) & 1U) != 0);
    }
    return true;
}

bool ICDRawMessageField::unpackAsCharArray(ICDRawData src, unsigned char* out, unsigned long long n) {
    if (out == nullptr || src.data == nullptr) return false;
    if (!covers(src) || n > _byte_count) return false;
    const unsigned char* bytes = src.data + _byte_offset;
    if (copiesBytes(n)) {
        std::memcpy(out, bytes, n);
        return true;
    }
    if (!_bits_ok || _layout == Layout::Zero) return false;
    std::memset(out, 0, n);
    for (unsigned long long index = 0; index < n * 8; ++index) {
        const unsigned long long pos = charBitPosition(index);
        if (pos >= _length || !bitAt(bytes, _shift + pos)) continue;
        out[index / 8] = static_cast<unsigned char>(out[index / 8] | (1U << (index % 8)));
    }
    return true;
}

unsigned char ICDRawMessageField::bitsInByte(unsigned long long byte) const {
    if (byte < _byte_offset || byte - _byte_offset >= _byte_count) return 0;
    // Writing zeros over every covered byte (an unknown stream unit), or a
    // geometry that wrapped: the whole byte counts as taken.
    if (_layout == Layout::Zero || !_bits_ok) return 0xFF;
    const unsigned long long index = byte - _byte_offset;
    // Byte q of the covered number holds its bits 8q to 8q + 7.
    const unsigned long long q = _layout == Layout::Big ? _byte_count - 1 - index : index;
    const unsigned long long low = q * 8;
    const unsigned long long from = std::max(low, _shift);
    const unsigned long long to = std::min(low + 8, _shift + _length);
    if (from >= to) return 0;
    const unsigned width = static_cast<unsigned>(to - from);
    return static_cast<unsigned char>(((1U << width) - 1U) << (from - low));
}

bool ICDRawMessageField::sharesBitsWith(const ICDRawMessageField& other) const {
    // Only the bytes both views cover can hold a common bit.
    const unsigned long long first = std::max(_byte_offset, other._byte_offset);
    const unsigned long long end =
        std::min(_byte_offset + _byte_count, other._byte_offset + other._byte_count);
    for (unsigned long long byte = first; byte < end; ++byte)
        if ((bitsInByte(byte) & other.bitsInByte(byte)) != 0) return true;
    return false;
}
