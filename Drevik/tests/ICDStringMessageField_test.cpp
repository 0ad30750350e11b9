#include "ICDStringMessageField.h"

#include <gtest/gtest.h>

#include "FieldTestSupport.h"
#include "icdtranscoder.h"

using fieldtest::Bytes;
using fieldtest::RecordingParent;

namespace {

TEST(StringField, HoldsWidthOverEightBytes)
{
    ICDStringMessageField field(0, 20, "s", false);
    RecordingParent parent;
    field.setParentItem(&parent);
    EXPECT_EQ(513, field.getDataType());
    EXPECT_EQ(0x803, field.getSupportedUiMask());
    EXPECT_EQ("DeafultStringTranscoder", field.getEncoderName());
    EXPECT_FALSE(field.set("abc"));
    EXPECT_EQ(0, parent.count(2000));
    EXPECT_TRUE(field.set("ab"));
    EXPECT_TRUE(field.set("ab"));
    EXPECT_EQ(1, parent.count(2000));
    EXPECT_EQ("ab", field.get());
    EXPECT_TRUE(field.isInRange());
    int i = 0;
    EXPECT_FALSE(field.set(3));
    EXPECT_FALSE(field.getAsInt(&i));
}

TEST(StringField, PacksPaddedWithZerosAndUnpacksEveryByte)
{
    ICDStringMessageField field(8, 32, "s", false);
    Bytes bytes(std::vector<std::uint8_t>{0xEE, 1, 2, 3, 4, 0xEE});
    ICDRawData raw = bytes.raw();
    ASSERT_TRUE(field.set("A"));
    ASSERT_TRUE(field.pack(&raw));
    EXPECT_EQ((std::vector<std::uint8_t>{0xEE, 'A', 0, 0, 0, 0xEE}), bytes.bytes);

    ICDStringMessageField reader(8, 32, "r", true);
    ASSERT_TRUE(reader.isNeverBeenUnpacked());
    ASSERT_TRUE(reader.unpack(bytes.raw()));
    EXPECT_EQ("A", reader.get());  // the padding is not part of the text
    EXPECT_FALSE(reader.isNeverBeenUnpacked());

    // The text ends at its first NUL, whatever follows it on the bus, and
    // eight NULs are the empty text.
    Bytes after(std::vector<std::uint8_t>{0xEE, 'x', 0, 'y', 'z', 0xEE});
    ASSERT_TRUE(reader.unpack(after.raw()));
    EXPECT_EQ("x", reader.get());
    Bytes nuls(6);
    ASSERT_TRUE(reader.unpack(nuls.raw()));
    EXPECT_EQ("", reader.get());
    // A text given with a NUL in it is the text before it.
    ASSERT_TRUE(field.set(std::string("B\0CD", 4)));
    EXPECT_EQ("B", field.get());

    Bytes tooShort(3);
    ICDRawData shortRaw = tooShort.raw();
    EXPECT_FALSE(field.pack(&shortRaw));
    EXPECT_FALSE(reader.unpack(shortRaw));
}

TEST(StringField, WidthZeroTakesAnyTextButPacksOnlyTheEmptyOne)
{
    ICDStringMessageField field(0, 0, "z", false);
    Bytes bytes(1);
    ICDRawData raw = bytes.raw();
    EXPECT_TRUE(field.set(""));
    EXPECT_TRUE(field.pack(&raw));
    EXPECT_TRUE(field.set("long text"));
    EXPECT_FALSE(field.pack(&raw));
}

// Fails every conversion, to show what the field does then.
struct RefusingStringTranscoder : ICDStringTranscoder {
    RefusingStringTranscoder() : ICDStringTranscoder("refuse") {}
    bool encode(std::string, std::string*) override { return false; }
    bool decode(std::string, std::string*) override { return false; }
};

TEST(StringField, FailingTranscoderFailsPackAndEmptiesOnUnpack)
{
    ICDStringMessageField field(0, 16, "s", false);
    ASSERT_TRUE(field.set("hi"));
    ASSERT_TRUE(field.setEncodingFrom(new RefusingStringTranscoder));
    EXPECT_EQ("refuse", field.getEncoderName());
    Bytes bytes(std::vector<std::uint8_t>{'o', 'k'});
    ICDRawData raw = bytes.raw();
    EXPECT_FALSE(field.pack(&raw));
    EXPECT_FALSE(field.unpack(raw));
    EXPECT_EQ("", field.get());
}

// A transcoder that gives each text twice over, as a script's may give more
// bytes than the field holds.
class DoublingTranscoder : public ICDStringTranscoder {
public:
    DoublingTranscoder() : ICDStringTranscoder("doubling") {}
    bool encode(std::string in, std::string* out) override { *out = in + in; return true; }
    bool decode(std::string in, std::string* out) override { *out = in; return true; }
};

// An encoded text longer than the field's bytes is refused with a line that
// names the field and the two lengths, and the bytes stay as they were:
// a script's encoding that lengthens the text, or a text set in a field of
// no bytes.
TEST(StringField, AnEncodedTextLongerThanTheFieldIsRefusedWithALine)
{
    struct Row {
        unsigned width;
        bool doubling;
        const char* text;
        const char* line;
    } rows[] = {
        {32, true, "abc", "ERROR:: field 's': its encoded text of 6 bytes does not fit its 4 bytes\n"},
        {0, false, "abc", "ERROR:: field 's': its encoded text of 3 bytes does not fit its 0 bytes\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        ICDStringMessageField field(8, row.width, "s", false);
        if (row.doubling) field.setEncodingFrom(new DoublingTranscoder());
        ASSERT_TRUE(field.set(row.text));
        Bytes bytes(std::vector<std::uint8_t>{0xEE, 1, 2, 3, 4, 0xEE});
        ICDRawData raw = bytes.raw();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(field.pack(&raw));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.line);
        EXPECT_EQ((std::vector<std::uint8_t>{0xEE, 1, 2, 3, 4, 0xEE}), bytes.bytes);
    }
}

}  // namespace
