/*
 * Checks that a message sets up two separate zeroed buffers sized from its bit length, that
 * setBitStream tells whether this length fills whole stream units, and that the static counters
 * round up. A derived class stubs out pack and unpack, which play no part here, and opens the
 * inherited members to the checks.
 */
#include "icdrawmessage.h"

#include <gtest/gtest.h>

namespace {

class Message : public ICDRawMessage {
public:
    using ICDRawMessage::ICDRawMessage;
    bool pack(ICDRawData) override { return false; }
    bool unpack(ICDRawData, bool) override { return false; }
    const ICDRawData& raw() const { return _raw; }
    const ICDRawData& shadow() const { return _shadow; }
    _icd_stream_format format() const { return _stream_format; }
    _icd_endianness order() const { return _endianness; }
};

TEST(ICDRawMessage, OwnsTwoZeroFilledBuffers) {
    Message m(27);
    EXPECT_EQ(m.getBitLength(), 27u);
    for (const ICDRawData* r : {&m.raw(), &m.shadow()}) {
        ASSERT_NE(r->data, nullptr);
        // 27 bits need 4 bytes, rounded up; the tag keeps the exact bit count.
        EXPECT_EQ(r->length, 4u);
        EXPECT_EQ(r->tag, 27u);
        EXPECT_EQ(r->error, ICD_RAWDATA__OK);
        for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(r->data[i], 0);
    }
    EXPECT_NE(m.raw().data, m.shadow().data);
    EXPECT_EQ(m.order(), ICD_ENDIANNESS__LITTLE);
    EXPECT_EQ(m.format(), ICD_STREAMFORMAT__BYTE);
}

TEST(ICDRawMessage, BitStreamChecksWholeUnitsAndKeepsTheSettings) {
    // The numeric value of the format is the unit in bits: 24 bits are one and a half words and
    // fail, while the value 12, which has no named constant here, divides 24 and passes.
    struct Case { unsigned long long bits; _icd_stream_format f; bool whole; };
    const Case cases[] = {
        {24, ICD_STREAMFORMAT__WORD, false}, {32, ICD_STREAMFORMAT__WORD, true},
        {48, ICD_STREAMFORMAT__DWORD, false}, {64, ICD_STREAMFORMAT__DWORD, true},
        {24, ICD_STREAMFORMAT__BYTE, true},  {24, static_cast<_icd_stream_format>(12), true},
    };
    for (const Case& c : cases) {
        Message m(c.bits);
        for (_icd_endianness e : {ICD_ENDIANNESS__LITTLE, ICD_ENDIANNESS__BIG}) {
            EXPECT_EQ(m.setBitStream(e, c.f), c.whole) << c.bits << " " << c.f;
            // The settings are stored even when the result is false, so a false return does not
            // mean that the old ones remain.
            EXPECT_EQ(m.format(), c.f);
            EXPECT_EQ(m.order(), e);
        }
    }
}

TEST(ICDAbstractRaw, CountsUnits) {
    EXPECT_EQ(ICDAbstractRaw::getNumOfByte(0), 0u);
    EXPECT_EQ(ICDAbstractRaw::getNumOfByte(1), 1u);
    EXPECT_EQ(ICDAbstractRaw::getNumOfByte(9), 2u);
    EXPECT_EQ(ICDAbstractRaw::getNumOfByte(~0ULL), 0u);  // -1 as a signed 32-bit count
    EXPECT_EQ(ICDAbstractRaw::getNumOfWord(17), 2u);
    EXPECT_EQ(ICDAbstractRaw::getNumOfDWord(33), 2u);
    EXPECT_EQ(ICDAbstractRaw::getNumOfDWord(32), 1u);
    // The unit comes first, then the bit count: 9 bits in units of 8 need 2.
    EXPECT_EQ(ICDAbstractRaw::getNumOf(8, 9), 2u);
    EXPECT_EQ(ICDAbstractRaw::getNumOf(12, 24), 2u);
    EXPECT_EQ(ICDAbstractRaw::getNumOf(12, 0), 0u);
    EXPECT_EQ(ICDAbstractRaw::getNumOf(0, 24), 0u);  // no division by a zero unit
}

}  // namespace
