#ifndef ICDRAWMESSAGEFIELD_H
#define ICDRAWMESSAGEFIELD_H

#include <cstdint>
#include <cstring>
#include <mutex>

#include "icdabstractraw.h"

// The helpers of the numeric view are small once their width is known; the
// compiler would otherwise keep the switches out of line (and call them
// through the library's symbol table).
#if defined(__GNUC__)
#define ICD_RAW_INLINE inline __attribute__((always_inline))
#else
#define ICD_RAW_INLINE inline
#endif

// The bit view of one field inside its message's bytes.
//
// The geometry (covered bytes, shift, mask, sign bit) is computed once per
// setBitStream; packing and unpacking only walk those numbers. Numeric
// packing holds the covered bytes in one 64-bit number, so it works for
// fields whose bit position inside their first unit plus width is at most 64;
// the numeric operations refuse any wider geometry. Character packing has no
// such limit.
class ICDRawMessageField : public ICDAbstractRaw {
public:
    ICDRawMessageField(unsigned long long start, unsigned long long bits);

    // Stores both settings and recomputes the covered bytes and the shift;
    // always true.
    bool setBitStream(_icd_endianness e, _icd_stream_format f) override;
    ~ICDRawMessageField() override;

    virtual bool pack(ICDRawData* target) = 0;
    virtual bool unpack(ICDRawData source) = 0;

    // Numeric view: the field's bits as an unsigned number, sign-extended
    // from the field's top bit, or written from the low bits of `value`
    // keeping every other bit of the covered bytes.
    bool unpackUnsigned(ICDRawData src, unsigned long long* out);
    bool unpackSigned(ICDRawData src, long long* out);
    bool packUnsigned(unsigned long long value, ICDRawData* dst);

    // The covered bytes at p (p points at _byte_offset inside a buffer) read
    // or written as one number in the view's byte order.
    unsigned long long raw2number(unsigned char* p);
    bool number2raw(unsigned long long value, unsigned char* p);

    // Character view: n characters into or out of the field.
    bool packAsCharArray(unsigned char* src, ICDRawData* dst, unsigned long long n);
    bool unpackAsCharArray(ICDRawData src, unsigned char* out, unsigned long long n);

    // Whether the two views hold a common bit of the message's bytes, each
    // in its own byte order and unit. With big-endian order a field wider
    // than 8 bits counts from the top of its units and a narrower one from
    // the bottom, so fields whose bit ranges do not overlap can still meet
    // in the bytes.
    bool sharesBitsWith(const ICDRawMessageField& other) const;

    ICDRawMessageField(const ICDRawMessageField&) = delete;
    ICDRawMessageField& operator=(const ICDRawMessageField&) = delete;

protected:
    // The same three, inline for the field kinds' pack and unpack (the inner
    // loop of every decode and commit).
    ICD_RAW_INLINE bool readUnsigned(const ICDRawData& src, unsigned long long* out) const;
    ICD_RAW_INLINE bool readSigned(const ICDRawData& src, long long* out) const;
    ICD_RAW_INLINE bool writeUnsigned(unsigned long long value, ICDRawData* dst) const;

    // Whether the field's bits carry the raw number `raw` whole: nothing
    // above its width but, at most, copies of its top bit (the fill that a
    // negative number, or a block swap's sign fill, leaves there). A field
    // of no bits, or of 64 bits and more, takes any raw number.
    bool carriesRaw(unsigned long long raw) const
    {
        if (_length == 0 || _length >= 64) return true;
        const unsigned long long above = raw & ~_mask;
        return above == 0 || (above == ~_mask && (raw & _sign_bit) != 0);
    }
    // `raw` as the field's bits give it back once written: the unsigned
    // reading keeps its low bits, the signed one extends their top bit.
    unsigned long long keptUnsigned(unsigned long long raw) const { return raw & _mask; }
    long long keptSigned(unsigned long long raw) const
    {
        if (_length >= 64) return static_cast<long long>(raw);
        return static_cast<long long>((raw & _sign_bit) != 0 ? (raw | ~_mask) : (raw & _mask));
    }

    unsigned long long _shift = 0;        // LSB of the field inside the covered number
    unsigned long long _byte_count = 0;   // bytes read and written from _byte_offset
    unsigned long long _byte_offset = 0;  // first covered byte of the message
    unsigned long long _start;            // first bit of the field in the message
    unsigned long long _length;           // width in bits
    unsigned long long _mask = 0;         // _length low bits set
    unsigned long long _sign_bit = 0;     // top bit of the field (bit 63 for width 0)
    std::mutex _field_lock;               // guards the value of the field kinds

private:
    // How the covered bytes form the number.
    enum class Layout { Little, Big, Zero };

    void computeGeometry(_icd_endianness e, _icd_stream_format f);
    // _byte_offset + _byte_count without overflowing for absurd start bits.
    bool covers(const ICDRawData& raw) const
    {
        return raw.length >= _byte_count && raw.length - _byte_count >= _byte_offset;
    }
    // raw2number and number2raw once p is known to be valid and the view to
    // fit one number; exactly the covered bytes are read and written.
    ICD_RAW_INLINE unsigned long long readNumber(const unsigned char* p) const;
    ICD_RAW_INLINE void writeNumber(unsigned long long value, unsigned char* p) const;
    static void reportNullBytes();
    bool bitAt(const unsigned char* bytes, unsigned long long pos) const;
    void setBitAt(unsigned char* bytes, unsigned long long pos, bool on) const;
    unsigned long long charBitPosition(unsigned long long index) const;
    bool copiesBytes(unsigned long long n) const;
    // The bits of message byte `byte` that the field's bits occupy (0 for a
    // byte it does not cover).
    unsigned char bitsInByte(unsigned long long byte) const;

    Layout _layout = Layout::Little;
    bool _numeric_ok = false;  // the covered bytes fit one 64-bit number
    bool _bits_ok = false;     // every field bit lies inside the covered bytes
};

namespace icd_raw_detail {

// Little-endian loads and stores of 1 to 8 bytes at p. Each width goes
// through integers of its own size, so no wider access touches bytes outside
// the n given, and no narrow store is read back through a wider load (which
// stalls the processor).
template <class U>
ICD_RAW_INLINE U loadAs(const unsigned char* p)
{
    U v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class U>
ICD_RAW_INLINE void storeAs(unsigned char* p, unsigned long long v)
{
    const U u = static_cast<U>(v);
    std::memcpy(p, &u, sizeof u);
}

ICD_RAW_INLINE unsigned long long loadLittle(const unsigned char* p, unsigned long long n)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    using u64 = unsigned long long;
    switch (n) {
    case 1: return p[0];
    case 2: return loadAs<std::uint16_t>(p);
    case 3: return loadAs<std::uint16_t>(p) | u64(p[2]) << 16;
    case 4: return loadAs<std::uint32_t>(p);
    case 5: return loadAs<std::uint32_t>(p) | u64(p[4]) << 32;
    case 6: return loadAs<std::uint32_t>(p) | u64(loadAs<std::uint16_t>(p + 4)) << 32;
    case 7: return loadAs<std::uint32_t>(p) | u64(loadAs<std::uint16_t>(p + 4)) << 32 | u64(p[6]) << 48;
    default: return loadAs<std::uint64_t>(p);
    }
#else
    unsigned long long v = 0;
    for (unsigned long long i = 0; i < n; ++i) v |= static_cast<unsigned long long>(p[i]) << (8 * i);
    return v;
#endif
}

ICD_RAW_INLINE void storeLittle(unsigned long long v, unsigned char* p, unsigned long long n)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    switch (n) {
    case 1: p[0] = static_cast<unsigned char>(v); return;
    case 2: storeAs<std::uint16_t>(p, v); return;
    case 3: storeAs<std::uint16_t>(p, v); p[2] = static_cast<unsigned char>(v >> 16); return;
    case 4: storeAs<std::uint32_t>(p, v); return;
    case 5: storeAs<std::uint32_t>(p, v); p[4] = static_cast<unsigned char>(v >> 32); return;
    case 6: storeAs<std::uint32_t>(p, v); storeAs<std::uint16_t>(p + 4, v >> 32); return;
    case 7:
        storeAs<std::uint32_t>(p, v);
        storeAs<std::uint16_t>(p + 4, v >> 32);
        p[6] = static_cast<unsigned char>(v >> 48);
        return;
    default: storeAs<std::uint64_t>(p, v); return;
    }
#else
    for (unsigned long long i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
#endif
}

ICD_RAW_INLINE unsigned long long reverseBytes(unsigned long long v) { return __builtin_bswap64(v); }

}  // namespace icd_raw_detail

// Only for a view that fits one number (_numeric_ok): 1 to 8 covered bytes.
ICD_RAW_INLINE unsigned long long ICDRawMessageField::readNumber(const unsigned char* p) const
{
    const unsigned long long n = icd_raw_detail::loadLittle(p, _byte_count);
    switch (_layout) {
    case Layout::Little:
        return n;
    case Layout::Big:
        // The bytes read as little endian, reversed: p[0] comes out on top.
        return icd_raw_detail::reverseBytes(n) >> (64 - 8 * _byte_count);
    case Layout::Zero:
        break;
    }
    return 0;
}

ICD_RAW_INLINE void ICDRawMessageField::writeNumber(unsigned long long value, unsigned char* p) const
{
    switch (_layout) {
    case Layout::Little:
        icd_raw_detail::storeLittle(value, p, _byte_count);
        return;
    case Layout::Big:
        // The low _byte_count bytes moved to the top and reversed: the most
        // significant of them lands in p[0].
        icd_raw_detail::storeLittle(icd_raw_detail::reverseBytes(value << (64 - 8 * _byte_count)), p,
                                    _byte_count);
        return;
    case Layout::Zero:
        std::memset(p, 0, _byte_count);
        return;
    }
}

ICD_RAW_INLINE bool ICDRawMessageField::readUnsigned(const ICDRawData& src, unsigned long long* out) const
{
    if (out == nullptr) return false;
    if (src.data == nullptr) {
        reportNullBytes();
        return false;
    }
    if (!_numeric_ok || !covers(src)) return false;
    *out = (readNumber(src.data + _byte_offset) >> _shift) & _mask;
    return true;
}

ICD_RAW_INLINE bool ICDRawMessageField::readSigned(const ICDRawData& src, long long* out) const
{
    if (out == nullptr) return false;
    if (src.data == nullptr) {
        reportNullBytes();
        return false;
    }
    if (!_numeric_ok || !covers(src)) return false;
    const unsigned long long number = readNumber(src.data + _byte_offset);
    if (_length == 64) {
        *out = static_cast<long long>(number);
        return true;
    }
    const unsigned long long v = number >> _shift;
    *out = static_cast<long long>((v & _sign_bit) != 0 ? (v | ~_mask) : (v & _mask));
    return true;
}

ICD_RAW_INLINE bool ICDRawMessageField::writeUnsigned(unsigned long long value, ICDRawData* dst) const
{
    if (dst == nullptr) return false;
    if (dst->data == nullptr) {
        reportNullBytes();
        return false;
    }
    if (!_numeric_ok || !covers(*dst)) return false;
    unsigned char* p = dst->data + _byte_offset;
    unsigned long long w = readNumber(p);
    w = (w & ~(_mask << _shift)) | ((value & _mask) << _shift);
    writeNumber(w, p);
    return true;
}

#undef ICD_RAW_INLINE

#endif  // ICDRAWMESSAGEFIELD_H
