/*
 * Checks enumeration fields, and boolean fields that behave as one-bit enumerations, from both
 * sides. Text or a number given to set selects an entry, and pack writes that entry's number into
 * the raw bytes, through a transcoder if one is set; unpack goes the other way and looks the
 * decoded number up among the entries. A number without an entry is appended when it fits the
 * bound and otherwise leaves the current entry in place. RecordingParent stands above the field to
 * count the change events.
 */
#include "ICDBooleanMessageField.h"
#include "ICDEnumMessageField.h"

#include <gtest/gtest.h>

#include "FieldTestSupport.h"
#include "icdtranscoder.h"

using fieldtest::Bytes;
using fieldtest::RecordingParent;

namespace {

// Width 3, declared b -> 2 and a -> 5: starts at a, range 0..5, bounds 0..7.
struct EnumFixture : ::testing::Test {
    // std::map orders by name, so "a" comes first although "b" is written first. The range ends at
    // the largest declared number, 5, while the bound is what three bits hold: 2^3 - 1 = 7.
    std::map<std::string, unsigned int> values{{"b", 2}, {"a", 5}};
    ICDEnumMessageField field{0, 3, "mode", values, false};
    RecordingParent parent;
    void SetUp() override { field.setParentItem(&parent); }
};

TEST_F(EnumFixture, StartsAtTheFirstNameWithItsRangeAndBounds)
{
    EXPECT_EQ("a", field.get());
    EXPECT_EQ(506, field.getDataType());
    EXPECT_EQ(0x13f3, field.getSupportedUiMask());
    EXPECT_EQ(5.0, field.getRangeMax());
    EXPECT_EQ(7.0, field.getBoundMax());
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), field.getAll());
    EXPECT_TRUE(field.isInRange());
    EXPECT_FALSE(field.isSigned());
    EXPECT_EQ("", field.getEncoderName());
}

TEST_F(EnumFixture, TextSelectsNamesOrNumbers)
{
    // Numbers are read as a numeric field reads them: decimal whatever the
    // leading zeros, blanks around, a fraction toward zero, an exponent; no
    // negative number.
    struct { const char* text; bool ok; const char* after; } cases[] = {
        {"b", true, "b"},       {"0x2", true, "b"},   {"5", true, "a"},
        {"7", true, "7"},       {"07", true, "7"},    {"+2", true, "b"},
        {"8", false, "b"},      {"x", false, "b"},    {"", false, "b"},
        {"0x", false, "b"},     {" 5 ", true, "a"},   {"2.9", true, "b"},
        {"5e0", true, "a"},     {"010", false, "a"},  {"-1", false, "a"},
        {"-4294967295", false, "a"},                  {"1", true, "1"},
    };
    // The rows share one field and their order matters: a refused text must show the entry left by
    // the last accepted row. "8" exceeds 7 and leaves "b"; "7" has no name but fits, so it is
    // appended under its own digits. "-4294967295" would wrap to 1 in 32 unsigned bits, so it must
    // be refused by its sign.
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.ok, field.set(std::string(c.text))) << c.text;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.after, field.get()) << c.text;
        if (!c.ok && *c.text != '\0') {
            EXPECT_EQ(std::string(c.text) + " is not a valid number (out in bound or not digit)\n", err);
        }
    }
    // Appended numbers are values, never declared names.
    unsigned int n = 0;
    // The last row selected 1, a number without a name. It can be read back, yet getAll still
    // lists just the declared names, although 7 and 1 were appended.
    EXPECT_TRUE(field.getAsUInt(&n));
    EXPECT_EQ(1u, n);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), field.getAll());
}

// The field already stands at "a", but the first set raises its event anyway. The second "a"
// changes nothing and is silent; 2 moves to "b" and brings the count to two.
TEST_F(EnumFixture, FirstSetRaisesEvenWithoutChangeThenOnlyOnChange)
{
    EXPECT_TRUE(field.set(std::string("a")));
    EXPECT_TRUE(field.set(std::string("a")));
    EXPECT_EQ(1, parent.count(2000));
    EXPECT_TRUE(field.set(2u));
    EXPECT_EQ(2, parent.count(2000));
    EXPECT_TRUE(field.hasPendingChanges());
}

TEST_F(EnumFixture, ReservationRefusesOnlyTheNumberForm)
{
    RecordingParent holder;
    ASSERT_TRUE(field.setReservationTo(&holder));
    // 5 is a declared number, so only the reservation can be the cause of this refusal.
    EXPECT_FALSE(field.set(5u));
    EXPECT_TRUE(field.set(std::string("b")));
    EXPECT_EQ(0, parent.count(2000));  // a reserved field keeps its change to itself
    EXPECT_TRUE(field.hasPendingChanges());
}

TEST(EnumField, ReadOnlyRefusesBothForms)
{
    std::map<std::string, unsigned int> values{{"x", 1}};
    ICDEnumMessageField field(0, 2, "ro", values, true);
    EXPECT_FALSE(field.set(std::string("x")));
    EXPECT_FALSE(field.set(1u));
}

// raw points into the same vector throughout, so bytes written between the calls are seen by the
// next unpack, and pack's output can be read straight from the vector.
TEST_F(EnumFixture, PackAndUnpackThroughNumbersAndTranscoder)
{
    Bytes bytes(1);
    ICDRawData raw = bytes.raw();
    ASSERT_TRUE(field.set(std::string("b")));
    ASSERT_TRUE(field.pack(&raw));
    EXPECT_EQ(2, bytes.bytes[0]);

    bytes.bytes[0] = 6;  // no entry: appended as "6"
    ASSERT_TRUE(field.unpack(bytes.raw()));
    EXPECT_EQ("6", field.get());

    // A transcoder doubling on the way out and halving on the way in.
    ASSERT_TRUE(field.setEncodingFrom(new ICDDefaultTranscoder<unsigned int>(2, 0, "x2")));
    EXPECT_EQ("x2", field.getEncoderName());
    bytes.bytes[0] = 4;
    ASSERT_TRUE(field.unpack(bytes.raw()));
    EXPECT_EQ("6", field.get());  // 4 * 2 = 8 > 7: no entry, nothing appended
    ASSERT_TRUE(field.set(std::string("b")));
    ASSERT_TRUE(field.pack(&raw));
    EXPECT_EQ(1, bytes.bytes[0]);  // encode(2) = 2 / 2
}

// unpack reports success and marks the field as unpacked even though the decoded number was
// dropped, so its result does not prove that the entry follows the bytes. Being read-only does not
// stop it.
TEST(EnumField, UnpackBeyondTheBoundKeepsTheEntryAndClearsNeverUnpacked)
{
    std::map<std::string, unsigned int> values{{"on", 1}};
    ICDEnumMessageField field(0, 3, "e", values, true);
    ASSERT_TRUE(field.isNeverBeenUnpacked());
    ASSERT_TRUE(field.setEncodingFrom(new ICDDefaultTranscoder<unsigned int>(10, 0, "x10")));
    Bytes bytes(std::vector<std::uint8_t>{5});  // decodes to 50 > 7
    EXPECT_TRUE(field.unpack(bytes.raw()));
    EXPECT_EQ("on", field.get());
    EXPECT_FALSE(field.isNeverBeenUnpacked());
}

// With no entry there is no number to give, so getAsUInt fails, but pack still succeeds and writes
// zero. It clears just the field's four low bits: 0xFF becomes 0xF0, and the neighbouring bits
// stay.
TEST(EnumField, EmptyEnumerationPacksZero)
{
    std::map<std::string, unsigned int> none;
    ICDEnumMessageField field(0, 4, "e", none, false);
    EXPECT_EQ("<unknown>", field.get());
    unsigned int n = 9;
    EXPECT_FALSE(field.getAsUInt(&n));
    Bytes bytes(std::vector<std::uint8_t>{0xFF});
    ICDRawData raw = bytes.raw();
    EXPECT_TRUE(field.pack(&raw));
    EXPECT_EQ(0xF0, bytes.bytes[0]);
}

TEST(EnumField, OtherTypedAccessIsRefused)
{
    std::map<std::string, unsigned int> values{{"x", 1}};
    ICDEnumMessageField field(0, 2, "e", values, false);
    double d = 0;
    std::string s;
    EXPECT_FALSE(field.set(2.5));
    EXPECT_FALSE(field.getAsDouble(&d));
    EXPECT_FALSE(field.getAsStdString(&s));
}

// Before the first set, the two typed reads differ: getAsUInt fails, while getAsBoolean succeeds
// with false. b starts as true so that the overwrite is visible.
TEST(BooleanField, UnknownUntilSetThenTrueOrFalse)
{
    ICDBooleanMessageField field(3, "flag", false);
    bool b = true;
    unsigned int n = 7;
    EXPECT_EQ("<unknown>", field.get());
    EXPECT_FALSE(field.getAsUInt(&n));
    EXPECT_TRUE(field.getAsBoolean(&b));
    EXPECT_FALSE(b);
    EXPECT_EQ(1u, field.getLength());
    EXPECT_EQ((std::vector<std::string>{"false", "true"}), field.getAll());
    EXPECT_EQ(0x13f3, field.getSupportedUiMask());

    EXPECT_TRUE(field.set(true));
    EXPECT_EQ("true", field.get());
    EXPECT_TRUE(field.getAsUInt(&n));
    EXPECT_EQ(1u, n);
    EXPECT_TRUE(field.getAsBoolean(&b));
    EXPECT_TRUE(b);

    // The argument is a text, not a bool: as a pointer converted to bool it would be true, so
    // "false" shows that the digit was read.
    EXPECT_TRUE(field.set("0"));
    EXPECT_EQ("false", field.get());
    testing::internal::CaptureStderr();
    // One bit holds at most 1, so 2 is over the bound.
    EXPECT_FALSE(field.set("2"));
    EXPECT_EQ("2 is not a valid number (out in bound or not digit)\n", testing::internal::GetCapturedStderr());

    EXPECT_EQ(506, field.getDataType());
    // Until setType is called, the field reports the same data type as an enumeration, 506.
    field.setType("boolean");
    EXPECT_EQ(502, field.getDataType());
}

// The words are matched without regard to case and numbers follow the enumeration's rules, so " 1
// " passes with its blanks. "yes" is neither and leaves the earlier "false".
TEST(BooleanField, TakesTrueAndFalseInAnyCase)
{
    ICDBooleanMessageField field(0, "flag", false);
    const struct { const char* text; bool ok; const char* after; } cases[] = {
        {"True", true, "true"}, {"FALSE", true, "false"}, {"tRuE", true, "true"},
        {"False", true, "false"}, {"yes", false, "false"}, {" 1 ", true, "true"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.ok, field.set(std::string(c.text))) << c.text;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.after, field.get()) << c.text;
    }
}

// A received number beyond 32 bits is no entry's: refused, the entry kept,
// never cut onto the entry of its low bits.
TEST(EnumField, AReceivedNumberBeyond32BitsIsRefused)
{
    std::map<std::string, unsigned int> values{{"one", 1}, {"top", 4294967295u}};
    for (unsigned width : {33u, 40u, 64u}) {
        ICDEnumMessageField field(0, width, "wide", values, false);
        // Cut to 32 bits, 2^32 + 1 would become 1 and match "one", and the all-ones value would
        // match "top". The entry shown would be the same either way, so the refusal is visible
        // only in unpack's result. Width 64 takes ~0ULL because shifting a 64-bit value by 64 is
        // undefined.
        const struct { unsigned long long raw; bool ok; const char* shown; } rows[] = {
            {1, true, "one"},
            {(1ULL << 32) + 1, false, "one"},
            {4294967295ULL, true, "top"},
            {(width >= 64 ? ~0ULL : (1ULL << width) - 1), false, "top"},
        };
        for (const auto& r : rows) {
            Bytes bytes(8);
            ICDRawData raw = bytes.raw();
            // Lowest byte first: 2^32 + 1 becomes 1, 0, 0, 0, 1, 0, 0, 0.
            for (int i = 0; i < 8; ++i) bytes.bytes[i] = static_cast<std::uint8_t>(r.raw >> (8 * i));
            EXPECT_EQ(r.ok, field.unpack(raw)) << width << " " << r.raw;
            EXPECT_EQ(r.shown, field.get()) << width << " " << r.raw;
        }
        // Texts beyond 32 bits are refused too.
        testing::internal::CaptureStderr();
        // 2^32 would fit a field of 33 bits or more, so the limit comes from the 32-bit entry
        // numbers and not from the width.
        EXPECT_FALSE(field.set(std::string("4294967296")));
        EXPECT_FALSE(field.set(std::string("-0x10")));
        testing::internal::GetCapturedStderr();
    }
}

}  // namespace
