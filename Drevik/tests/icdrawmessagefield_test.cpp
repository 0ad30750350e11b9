/*
 * Tests a field's view of a record: a run of bits given by start and length, read or written as a
 * number or as characters under a byte order and a stream unit. Tables fix where the bits lie,
 * while random round trips check that writing leaves the bits around a field alone. Numbers pass
 * through one 64-bit value, whereas characters take a separate path without that limit. On either
 * path, data that is missing or too short is refused and nothing is written.
 */
#include "icdrawmessagefield.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The field kinds supply pack and unpack; the view itself is all we test.
class View : public ICDRawMessageField {
public:
    View(unsigned long long start, unsigned long long bits, _icd_endianness e = ICD_ENDIANNESS__LITTLE,
         _icd_stream_format f = ICD_STREAMFORMAT__BYTE)
        : ICDRawMessageField(start, bits) {
        // Called right after the base is built, so that shift, mask and covered bytes belong to
        // the requested order and unit before a test looks at them.
        setBitStream(e, f);
    }
    bool pack(ICDRawData*) override { return false; }
    bool unpack(ICDRawData) override { return false; }
    unsigned long long shift() const { return _shift; }
    unsigned long long byteOffset() const { return _byte_offset; }
    unsigned long long byteCount() const { return _byte_count; }
    unsigned long long numOfBytes() const { return _num_of_bytes; }
    unsigned long long mask() const { return _mask; }
    unsigned long long signBit() const { return _sign_bit; }
};

// The result points into the vector without copying: writes through it appear in bytes, and the
// vector must outlive it and not be resized meanwhile.
ICDRawData record(std::vector<unsigned char>& bytes) {
    ICDRawData r;
    r.data = bytes.data();
    r.length = bytes.size();
    return r;
}

constexpr _icd_endianness LE = ICD_ENDIANNESS__LITTLE;
constexpr _icd_endianness BE = ICD_ENDIANNESS__BIG;
constexpr _icd_stream_format B8 = ICD_STREAMFORMAT__BYTE;
constexpr _icd_stream_format W16 = ICD_STREAMFORMAT__WORD;
constexpr _icd_stream_format D32 = ICD_STREAMFORMAT__DWORD;

// One geometry with the number it must read and the shift it needs, which is how many bits of the
// loaded number lie below the field.
struct ReadCase {
    _icd_endianness e;
    _icd_stream_format f;
    unsigned start, bits;
    unsigned long long expected;
    unsigned long long shift;
};

// Every case reads the bytes 12 34 56 78.
const ReadCase kReads[] = {
    {LE, B8, 4, 12, 0x341, 4},       {BE, B8, 4, 12, 0x234, 0},      {LE, B8, 0, 16, 0x3412, 0},
    {BE, B8, 0, 16, 0x1234, 0},      {BE, W16, 0, 16, 0x1234, 0},    {BE, D32, 0, 16, 0x1234, 16},
    {BE, W16, 0, 8, 0x34, 0},        {BE, W16, 8, 8, 0x12, 8},       {BE, W16, 0, 12, 0x123, 4},
    {BE, W16, 4, 12, 0x234, 0},      {BE, B8, 4, 4, 0x1, 4},         {BE, B8, 4, 16, 0x2345, 4},
    {LE, B8, 4, 16, 0x6341, 4},      {BE, W16, 12, 8, 0x45, 12},     {BE, D32, 0, 32, 0x12345678, 0},
    {BE, D32, 8, 16, 0x3456, 8},     {LE, D32, 8, 16, 0x5634, 0},
    // Both neighbours cover the high nibble of byte 2 (the 5).
    {BE, B8, 0, 20, 0x12345, 4},     {BE, B8, 20, 4, 0x5, 4},
    // Little endian ignores the stream unit.
    {LE, W16, 4, 12, 0x341, 4},
};

TEST(ICDRawMessageField, ReadsEveryGeometry) {
    // Worked on the bytes 12 34 56 78: little endian at bit 4, 12 bits long, loads 0x3412 and
    // shifts by 4 to 0x341. Big endian loads 0x1234, needs no shift and masks to 0x234. In a
    // 32-bit unit the first 16 bits are the upper half of 0x12345678, hence a shift of 16. A field
    // of 8 bits or fewer counts from the low end of its unit: in a 16-bit word, start 0 reads 0x34
    // and start 8 reads 0x12.
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(testing::Message() << "e=" << c.e << " f=" << c.f << " s=" << c.start << " L=" << c.bits);
        std::vector<unsigned char> bytes = {0x12, 0x34, 0x56, 0x78};
        View view(c.start, c.bits, c.e, c.f);
        unsigned long long out = 0;
        ASSERT_TRUE(view.unpackUnsigned(record(bytes), &out));
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(view.shift(), c.shift);
    }
}

struct WriteCase {
    _icd_endianness e;
    _icd_stream_format f;
    unsigned start, bits;
    unsigned long long value;
    std::array<unsigned char, 4> expected;
};

// Big endian keeps 0xABC in the low 12 bits of its two bytes, giving 0A BC. Little endian shifts
// it by 4 to 0xABC0 and stores the low byte first, giving C0 AB. In a big-endian word the 8-bit
// field at start 0 lands in the second byte.
const WriteCase kWrites[] = {
    {BE, B8, 4, 12, 0xABC, {0x0A, 0xBC, 0x00, 0x00}},
    {LE, B8, 4, 12, 0xABC, {0xC0, 0xAB, 0x00, 0x00}},
    {BE, W16, 0, 8, 0xAB, {0x00, 0xAB, 0x00, 0x00}},
    {BE, D32, 16, 16, 0xABCD, {0x00, 0x00, 0xAB, 0xCD}},
    // Bits above the width are dropped.
    {LE, B8, 8, 8, 0x1FF, {0x00, 0xFF, 0x00, 0x00}},
};

TEST(ICDRawMessageField, WritesEveryGeometry) {
    for (const WriteCase& c : kWrites) {
        SCOPED_TRACE(testing::Message() << "e=" << c.e << " f=" << c.f << " s=" << c.start << " L=" << c.bits);
        // Starts from zeros, so a bit set outside the field would show up in the comparison.
        std::vector<unsigned char> bytes(4, 0);
        View view(c.start, c.bits, c.e, c.f);
        ICDRawData raw = record(bytes);
        ASSERT_TRUE(view.packUnsigned(c.value, &raw));
        EXPECT_EQ(bytes, std::vector<unsigned char>(c.expected.begin(), c.expected.end()));
    }
}

TEST(ICDRawMessageField, SignExtendsFromTheTopBit) {
    struct Case { unsigned char byte; long long expected; };
    // In four bits 8 stands for 8 - 16 = -8 and 15 for -1. In 0xF7 the upper nibble is not part of
    // the field, so the result is 7.
    for (Case c : {Case{0x08, -8}, Case{0x07, 7}, Case{0x0F, -1}, Case{0xF7, 7}}) {
        std::vector<unsigned char> bytes = {c.byte};
        View view(0, 4);
        long long out = 0;
        ASSERT_TRUE(view.unpackSigned(record(bytes), &out));
        EXPECT_EQ(out, c.expected) << int(c.byte);
    }
}

TEST(ICDRawMessageField, SixtyFourBitFieldReadsAllEightBytes) {
    std::vector<unsigned char> bytes = {1, 2, 3, 4, 5, 6, 7, 0x88};
    for (_icd_endianness e : {LE, BE}) {
        View view(0, 64, e, B8);
        EXPECT_EQ(view.mask(), ~0ULL);
        unsigned long long u = 0;
        long long s = 0;
        ASSERT_TRUE(view.unpackUnsigned(record(bytes), &u));
        ASSERT_TRUE(view.unpackSigned(record(bytes), &s));
        EXPECT_EQ(u, e == LE ? 0x8807060504030201ULL : 0x0102030405060788ULL);
        // At full width there is nothing left to extend: the signed result has the same 64 bits,
        // negative for little endian, where 0x88 is the top byte.
        EXPECT_EQ(static_cast<unsigned long long>(s), u);
    }
}

TEST(ICDRawMessageField, ZeroBitFieldCoversOneUnit) {
    // No bits, yet the view still claims byte 2. Its mask of 0 makes reads give 0 and writes
    // change nothing, but the record must be long enough to hold that byte.
    View view(16, 0);
    EXPECT_EQ(view.numOfBytes(), 2u);
    EXPECT_EQ(view.byteOffset(), 2u);
    EXPECT_EQ(view.byteCount(), 1u);
    EXPECT_EQ(view.mask(), 0u);
    EXPECT_EQ(view.signBit(), 1ULL << 63);

    std::vector<unsigned char> bytes = {0x11, 0x22, 0x33};
    unsigned long long out = 99;
    ASSERT_TRUE(view.unpackUnsigned(record(bytes), &out));
    EXPECT_EQ(out, 0u);
    ICDRawData raw = record(bytes);
    ASSERT_TRUE(view.packUnsigned(0xFF, &raw));
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0x11, 0x22, 0x33}));

    // Two bytes end just before byte 2, so even an empty field is refused here, by the number
    // calls and the character calls alike.
    std::vector<unsigned char> two = {0, 0};
    ICDRawData shortRaw = record(two);
    long long s = 0;
    unsigned char c = 0;
    EXPECT_FALSE(view.unpackUnsigned(shortRaw, &out));
    EXPECT_FALSE(view.unpackSigned(shortRaw, &s));
    EXPECT_FALSE(view.packUnsigned(1, &shortRaw));
    EXPECT_FALSE(view.packAsCharArray(&c, &shortRaw, 1));
    EXPECT_FALSE(view.unpackAsCharArray(shortRaw, &c, 1));
}

TEST(ICDRawMessageField, RefusesShortOrMissingData) {
    View view(8, 16);  // covers bytes 1 and 2
    std::vector<unsigned char> two = {0xAA, 0xBB};
    ICDRawData raw = record(two);
    unsigned long long u = 7;
    long long s = 7;
    unsigned char chars[2] = {1, 2};
    EXPECT_FALSE(view.unpackUnsigned(raw, &u));
    EXPECT_FALSE(view.unpackSigned(raw, &s));
    EXPECT_FALSE(view.packUnsigned(1, &raw));
    EXPECT_FALSE(view.packAsCharArray(chars, &raw, 2));
    EXPECT_FALSE(view.unpackAsCharArray(raw, chars, 2));
    // After a refusal both the record and the caller's outputs hold what they held before.
    EXPECT_EQ(two, (std::vector<unsigned char>{0xAA, 0xBB}));
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(s, 7);

    // Long enough for the field, so the refusals can only come from the null output pointers.
    std::vector<unsigned char> three = {0, 0, 0};
    EXPECT_FALSE(view.unpackUnsigned(record(three), nullptr));
    EXPECT_FALSE(view.unpackSigned(record(three), nullptr));
    EXPECT_FALSE(view.packUnsigned(1, nullptr));

    ICDRawData null;
    // The stated length would cover the field, so it is the null data pointer that must be caught.
    null.length = 16;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(view.unpackUnsigned(null, &u));
    EXPECT_FALSE(view.unpackSigned(null, &s));
    EXPECT_FALSE(view.packUnsigned(1, &null));
    EXPECT_EQ(view.raw2number(nullptr), 0u);
    // One line from each of the four calls between capture and here: three on the record, one on
    // raw2number.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string() +
                                                          "raw number pointer is null\n"
                                                          "raw number pointer is null\n"
                                                          "raw number pointer is null\n"
                                                          "raw number pointer is null\n");
    EXPECT_FALSE(view.number2raw(1, nullptr));
}

// Numbers are held in one 64-bit value: a wider geometry must neither read
// nor write, whatever the buffer holds.
TEST(ICDRawMessageField, RefusesNumbersWiderThanSixtyFourBits) {
    struct Case { _icd_endianness e; _icd_stream_format f; unsigned start, bits; };
    // The limit applies to the bits before the field in its first unit plus its length: 64 bits
    // from bit 4 need 68, and 60 bits from bit 8 of a 32-bit unit need 68 too.
    for (Case c : {Case{LE, B8, 4, 64}, Case{LE, B8, 0, 65}, Case{BE, B8, 1, 64}, Case{BE, D32, 8, 60},
                   Case{BE, W16, 4, 62}, Case{LE, B8, 0, 200}}) {
        SCOPED_TRACE(testing::Message() << "s=" << c.start << " L=" << c.bits);
        // Forty bytes hold even the 200-bit field, so a refusal cannot be put down to a short
        // record.
        std::vector<unsigned char> bytes(40, 0x5A);
        const std::vector<unsigned char> before = bytes;
        View view(c.start, c.bits, c.e, c.f);
        ICDRawData raw = record(bytes);
        unsigned long long u = 3;
        long long s = 3;
        EXPECT_FALSE(view.packUnsigned(~0ULL, &raw));
        EXPECT_FALSE(view.unpackUnsigned(raw, &u));
        EXPECT_FALSE(view.unpackSigned(raw, &s));
        EXPECT_FALSE(view.number2raw(0, bytes.data()));
        EXPECT_EQ(view.raw2number(bytes.data()), 0u);
        EXPECT_EQ(bytes, before);
        EXPECT_EQ(u, 3u);
        EXPECT_EQ(s, 3);
    }
}

TEST(ICDRawMessageField, HugeStartBitsTouchNothing) {
    // s + L wraps the signed 32-bit end: no covered bytes, no access.
    View view(0x7FFFFFF8ULL, 16, BE, B8);
    std::vector<unsigned char> bytes(8, 0);
    ICDRawData raw = record(bytes);
    unsigned long long u = 0;
    EXPECT_FALSE(view.packUnsigned(1, &raw));
    EXPECT_FALSE(view.unpackUnsigned(raw, &u));
    // The start is 2^64 - 4; adding 8 wraps to 4, an end that would seem to lie inside the record.
    View far(~0ULL - 3, 8);
    EXPECT_FALSE(far.packUnsigned(1, &raw));
    unsigned char c = 1;
    EXPECT_FALSE(far.packAsCharArray(&c, &raw, 1));
}

// Reference bit numbering, independent of the view's arithmetic: little
// endian counts from bit 0 of byte 0 upward; big endian (fields wider than a
// byte) counts from the most significant bit of byte 0 downward.
unsigned long long referenceRead(const std::vector<unsigned char>& b, bool msbFirst, unsigned s, unsigned L) {
    unsigned long long v = 0;
    for (unsigned k = 0; k < L; ++k) {
        const unsigned pos = s + k;
        unsigned long long bit;
        if (msbFirst) {
            // Bits arrive from the top, so each one pushes the earlier ones up. For byte 0x12 with
            // s = 4 and L = 4 this branch gives the low nibble, 2; the other gives the high
            // nibble, 1.
            bit = (b[pos / 8] >> (7 - pos % 8)) & 1U;
            v = (v << 1) | bit;
        } else {
            bit = (b[pos / 8] >> (pos % 8)) & 1U;
            v |= bit << k;
        }
    }
    return v;
}

TEST(ICDRawMessageField, RandomRoundTripKeepsNeighbouringBits) {
    // A fixed seed, so a failing iteration comes back on the next run.
    std::mt19937_64 rng(20240611);
    const _icd_stream_format formats[] = {B8, W16, D32};
    for (int iteration = 0; iteration < 20000; ++iteration) {
        const _icd_endianness e = (rng() & 1) ? BE : LE;
        const _icd_stream_format f = formats[rng() % 3];
        // Little endian ignores the stream unit and counts in bytes. The conversion of f relies on
        // each format's value being its width in bits.
        const unsigned unitBits = (e == BE && f != B8) ? unsigned(f) : 8u;
        const unsigned start = unsigned(rng() % 96);
        const unsigned r = start % unitBits;
        // Keeps the number within the 64-bit limit, as a wider field would be refused and fail the
        // assertions below. In 16-bit units a start of 20 gives r = 4 and thus 1 to 60 bits.
        const unsigned bits = 1 + unsigned(rng() % (64 - r));  // r + bits <= 64
        SCOPED_TRACE(testing::Message() << "e=" << e << " f=" << f << " s=" << start << " L=" << bits);

        // Enough for each geometry drawn: the start is at most 95 and the field ends by bit 152,
        // which is 19 bytes.
        std::vector<unsigned char> original(24);
        for (auto& byte : original) byte = static_cast<unsigned char>(rng());
        View view(start, bits, e, f);
        // Shifting a 64-bit value by 64 is undefined, so the full width needs its own branch.
        const unsigned long long mask = bits == 64 ? ~0ULL : (1ULL << bits) - 1;

        unsigned long long old = 0;
        ASSERT_TRUE(view.unpackUnsigned(record(original), &old));
        // Big-endian fields of up to 8 bits in a wider unit are compared with neither numbering:
        // the 8 bits at start 0 of a word holding 12 34 read 0x34, where both references give
        // 0x12. For them the round trip below is the check.
        if (e == LE || (f == B8 && bits <= 8)) {
            ASSERT_EQ(old, referenceRead(original, false, start, bits));
        } else if (bits > 8) {
            ASSERT_EQ(old, referenceRead(original, true, start, bits));
        }

        std::vector<unsigned char> bytes = original;
        ICDRawData raw = record(bytes);
        // Usually has bits above the width; the write must drop them, hence the mask in the
        // comparison.
        const unsigned long long value = rng();
        ASSERT_TRUE(view.packUnsigned(value, &raw));

        unsigned long long u = 0;
        long long s = 0;
        ASSERT_TRUE(view.unpackUnsigned(raw, &u));
        ASSERT_TRUE(view.unpackSigned(raw, &s));
        ASSERT_EQ(u, value & mask);
        // A 64-bit field already fills the result, so only narrower ones are extended, by setting
        // the bits outside the mask.
        const bool negative = bits < 64 && ((value >> (bits - 1)) & 1U);
        ASSERT_EQ(static_cast<unsigned long long>(s), negative ? ((value & mask) | ~mask) : (value & mask));

        // At most the field's own bits changed, and writing the old value
        // back restores every byte: nothing else was touched.
        int changed = 0;
        for (size_t i = 0; i < bytes.size(); ++i) changed += __builtin_popcount(bytes[i] ^ original[i]);
        ASSERT_LE(changed, int(bits));
        ASSERT_TRUE(view.packUnsigned(old, &raw));
        ASSERT_EQ(bytes, original);
    }
}

TEST(ICDRawMessageField, CopiesByteAlignedCharacters) {
    View view(8, 24);  // bytes 1 to 3
    std::vector<unsigned char> bytes = {0xEE, 0, 0, 0, 0xEE};
    ICDRawData raw = record(bytes);
    unsigned char text[3] = {'a', 'b', 'c'};
    ASSERT_TRUE(view.packAsCharArray(text, &raw, 3));
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0xEE, 'a', 'b', 'c', 0xEE}));
    unsigned char out[3] = {};
    // Asking for fewer characters than the field covers is allowed; the third one stays 0.
    ASSERT_TRUE(view.unpackAsCharArray(raw, out, 2));
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], 'b');
    EXPECT_EQ(out[2], 0);
    unsigned char four[4] = {};
    EXPECT_FALSE(view.packAsCharArray(four, &raw, 4));  // more than the covered bytes
    EXPECT_FALSE(view.unpackAsCharArray(raw, four, 4));
    EXPECT_FALSE(view.packAsCharArray(nullptr, &raw, 1));
    EXPECT_FALSE(view.packAsCharArray(text, nullptr, 1));
    EXPECT_FALSE(view.unpackAsCharArray(raw, nullptr, 1));

    // Character packing has no 64-bit limit, and ignores the byte order.
    View wide(0, 96, BE, W16);
    std::vector<unsigned char> twelve(12, 0);
    ICDRawData wideRaw = record(twelve);
    const unsigned char hello[12] = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'};
    // The cast is needed because packAsCharArray takes a pointer to non-const characters.
    ASSERT_TRUE(wide.packAsCharArray(const_cast<unsigned char*>(hello), &wideRaw, 12));
    EXPECT_EQ(std::memcmp(twelve.data(), hello, 12), 0);
}

// A character run that does not start on a byte boundary of its number goes
// in bit by bit; it must read back and leave every other bit alone, the
// bits of a numeric neighbour on either side included (a field that is not
// a whole number of bytes, or narrower than its big-endian unit, too).
TEST(ICDRawMessageField, UnalignedCharactersRoundTripAndKeepNeighbours) {
    std::mt19937_64 rng(7);
    const _icd_stream_format formats[] = {B8, W16, D32};
    // These two counters guard the test itself: they show at the end that the random geometries
    // really included shifted runs and neighbours.
    int unaligned = 0;
    int neighbours = 0;
    for (int iteration = 0; iteration < 3000; ++iteration) {
        const _icd_endianness e = (rng() & 1) ? BE : LE;
        const _icd_stream_format f = formats[rng() % 3];
        const unsigned start = unsigned(rng() % 40);
        const unsigned chars = 1 + unsigned(rng() % 12);
        // About a third of the runs may get up to 7 more bits, so that the field is no whole
        // number of bytes.
        const unsigned extra = (rng() % 3 == 0) ? unsigned(rng() % 8) : 0;
        View view(start, chars * 8 + extra, e, f);
        if (view.shift() != 0) ++unaligned;
        SCOPED_TRACE(testing::Message() << "e=" << e << " f=" << f << " s=" << start << " n=" << chars
                                        << " extra=" << extra);
        // Neighbours that share no bit with the run (big-endian fields with
        // bit ranges apart can still meet in a byte; no message holds such).
        std::vector<View*> around;
        // With no room for four bits in front, the view gets length 0 and is left out of the list
        // below.
        View before(start >= 4 ? start - 4 : start, start >= 4 ? 4 : 0, e, f);
        View after(start + chars * 8 + extra, 1 + unsigned(rng() % 8), e, f);
        for (View* n : {&before, &after})
            if (n->getBitLength() != 0 && !view.sharesBitsWith(*n)) around.push_back(n);

        // The last neighbour ends by bit 39 + 96 + 7 + 8 = 150, so 32 bytes cover each case.
        std::vector<unsigned char> original(32);
        for (auto& byte : original) byte = static_cast<unsigned char>(rng());
        std::vector<unsigned char> bytes = original;
        ICDRawData raw = record(bytes);
        std::vector<unsigned char> text(chars), old(chars), back(chars);
        for (auto& c : text) c = static_cast<unsigned char>(rng());

        std::vector<unsigned long long> held(around.size());
        // The neighbours are read before the write, to be compared after it.
        for (std::size_t k = 0; k < around.size(); ++k) ASSERT_TRUE(around[k]->unpackUnsigned(raw, &held[k]));
        ASSERT_TRUE(view.unpackAsCharArray(raw, old.data(), chars));
        ASSERT_TRUE(view.packAsCharArray(text.data(), &raw, chars));
        ASSERT_TRUE(view.unpackAsCharArray(raw, back.data(), chars));
        ASSERT_EQ(back, text);
        for (std::size_t k = 0; k < around.size(); ++k) {
            unsigned long long now = 0;
            ASSERT_TRUE(around[k]->unpackUnsigned(raw, &now));
            ASSERT_EQ(now, held[k]) << "neighbour at " << around[k]->byteOffset();
            ++neighbours;
        }
        // Writing the old characters back must restore the record bit for bit; a stray change
        // outside the run would remain visible.
        ASSERT_TRUE(view.packAsCharArray(old.data(), &raw, chars));
        ASSERT_EQ(bytes, original);
    }
    // Out of 3000 iterations, with at most two neighbours in each.
    EXPECT_GT(unaligned, 1000);
    EXPECT_GT(neighbours, 3000);
}

// Big-endian strings beside numeric neighbours: a byte-wide string in a
// 16-bit word sits in the word's low byte, and a string that does not fill
// its bytes keeps the bits around it.
TEST(ICDRawMessageField, BigEndianCharactersKeepTheirNeighbours) {
    struct Case {
        _icd_stream_format f;
        unsigned start, bits;          // the string, one character
        unsigned nstart, nbits;        // its neighbour
        std::vector<unsigned char> expected;  // neighbour all ones, string 'A'
    };
    // In a 16-bit word the string takes the low byte, which is byte 1, and the neighbour byte 0;
    // in a 32-bit unit they take bytes 3 and 2. In the middle row the string has ten bits, the
    // last two of byte 4 and all of byte 5. 'A' is 01000001 and fills the leading eight: 01 goes
    // to byte 4 and 000001 to the top of byte 5, giving 0x04. The neighbour holds bits 2 to 5 of
    // byte 4, 0x3C.
    const Case cases[] = {
        {W16, 0, 8, 8, 8, {0xFF, 0x41}},
        {B8, 38, 10, 34, 4, {0, 0, 0, 0, 0x3C | 0x01, 0x04}},
        {D32, 0, 8, 8, 8, {0, 0, 0xFF, 0x41}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "f=" << c.f << " s=" << c.start);
        View text(c.start, c.bits, BE, c.f);
        View neighbour(c.nstart, c.nbits, BE, c.f);
        ASSERT_FALSE(text.sharesBitsWith(neighbour));
        std::vector<unsigned char> bytes(c.expected.size(), 0);
        ICDRawData raw = record(bytes);
        // Bits above the neighbour's width are dropped, so this sets exactly its own bits to one.
        ASSERT_TRUE(neighbour.packUnsigned(~0ULL, &raw));
        unsigned char a = 'A';
        ASSERT_TRUE(text.packAsCharArray(&a, &raw, 1));
        EXPECT_EQ(bytes, c.expected);
        unsigned long long n = 0;
        ASSERT_TRUE(neighbour.unpackUnsigned(raw, &n));
        // Still all ones after the string was written, for example 15 for the four-bit neighbour.
        EXPECT_EQ(n, (1ULL << c.nbits) - 1);
        unsigned char back = 0;
        ASSERT_TRUE(text.unpackAsCharArray(raw, &back, 1));
        EXPECT_EQ(back, 'A');
    }
}

TEST(ICDRawMessageField, UnalignedCharactersSitInTheFieldsBits) {
    // Little endian, 16 bits from bit 4: "AB" spans bytes 0 to 2, the low
    // nibble of byte 0 and the high nibble of byte 2 belong to neighbours.
    View view(4, 16);
    std::vector<unsigned char> bytes = {0xFF, 0xFF, 0xFF};
    ICDRawData raw = record(bytes);
    unsigned char text[2] = {'A', 'B'};
    ASSERT_TRUE(view.packAsCharArray(text, &raw, 2));
    // 'A' and 'B' form 0x4241 with the first character lowest. Shifted by 4 this is 0x42410,
    // stored as 10 24 04; the ones kept in the outer nibbles turn it into 1F 24 F4.
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0x1F, 0x24, 0xF4}));
    unsigned long long number = 0;
    ASSERT_TRUE(view.unpackUnsigned(raw, &number));
    EXPECT_EQ(number, 0x4241u);  // the same bits as the numeric view sees them
}

}  // namespace
