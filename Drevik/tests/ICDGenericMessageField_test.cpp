/*
 * Checks what message fields do apart from converting values: turning words into numeric codes,
 * comparing bit ranges, the defaults of the base class and its text access. String fields stand in
 * wherever the kind does not matter, and int fields serve where a range or the read-only flag
 * does. Several tests go through a base class reference, so they see what code handling mixed
 * field kinds sees. The tests share no state.
 */
#include "ICDGenericMessageField.h"

#include <gtest/gtest.h>

#include <limits>

#include "ICDNumericMessageField.h"
#include "ICDStringMessageField.h"

namespace {

// Matching is case-sensitive, and an unknown word does not fail: "Float" and the empty word both
// give 501, the code of "spare". The word itself is still kept as given, so getFieldType can
// return a word that has no code of its own.
TEST(FieldCodes, TypeWordsGiveDataTypes)
{
    struct { const char* word; int code; } cases[] = {
        {"spare", 501}, {"boolean", 502}, {"short", 503}, {"ushort", 504}, {"int", 505},
        {"uint", 506},  {"enum", 506},    {"long", 507},  {"ulong", 508},  {"long64", 509},
        {"ulong64", 510}, {"float", 511}, {"double", 512}, {"string", 513}, {"Float", 501},
        {"", 501},
    };
    // One field takes all the words in turn, so each setType must fully replace the previous code.
    ICDStringMessageField field(0, 8, "f", false);
    for (const auto& c : cases) {
        field.setType(c.word);
        EXPECT_EQ(c.code, field.getDataType()) << c.word;
        EXPECT_EQ(c.word, field.getFieldType());
    }
    // The kind and its transcoder stay what they were.
    EXPECT_EQ("DeafultStringTranscoder", field.getEncoderName());
}

TEST(FieldCodes, DisplayBaseAndPreferredWidgetWords)
{
    ICDStringMessageField field(0, 8, "f", false);
    EXPECT_EQ(4000, field.getDisplayDigitBase());
    // "hex" comes after "binary" on purpose: the result must drop from 4003 back to the default
    // 4000, which shows that an unknown word resets the base instead of leaving the old one.
    struct { const char* word; int code; } bases[] = {
        {"decimal", 4001}, {"hexadecimal", 4002}, {"binary", 4003}, {"hex", 4000}};
    for (const auto& c : bases) {
        field.setDisplayDigitBase(std::string(c.word));
        EXPECT_EQ(c.code, field.getDisplayDigitBase()) << c.word;
    }
    field.setDisplayDigitBase(ICD_DIGITBASE__BINARY);
    EXPECT_EQ(4003, field.getDisplayDigitBase());

    EXPECT_EQ(8000, field.getPreferredUiRapresentation());
    // An unknown word also resets to 8000 here, yet the setter still answers true, so its result
    // cannot be used to detect a misspelt word.
    struct { const char* word; int code; } widgets[] = {
        {"spinbox", 8001}, {"entry", 8002}, {"listbox", 8003}, {"combobox", 8004},
        {"radiobox", 8005}, {"checkbox", 8006}, {"slider", 8007}, {"progressbar", 8008},
        {"knob", 8009}, {"textarea", 8010}, {"button", 8011}, {"hidden", 8016},
        {"Spinbox", 8000}, {"all_tab", 8000}};
    for (const auto& c : widgets) {
        EXPECT_TRUE(field.setPreferredUiRapresentation(c.word));
        EXPECT_EQ(c.code, field.getPreferredUiRapresentation()) << c.word;
    }
}

// Asymmetric for 0-bit fields: one that starts inside another does not
// overlap it, but the other overlaps the 0-bit one.
TEST(GenericField, OverlapOfBitRanges)
{
    // Ends are exclusive: 0+8 and 8+8 only touch, while 0+9 reaches bit 8 and so collides with
    // 8+8. Most pairs also appear swapped, because the answer may depend on which field is asked.
    struct { unsigned s1, w1, s2, w2; bool overlap; } cases[] = {
        {0, 8, 8, 8, false}, {0, 9, 8, 8, true}, {8, 8, 0, 9, true}, {4, 4, 0, 16, true},
        {0, 16, 4, 4, true}, {16, 0, 0, 32, false}, {0, 32, 16, 0, true}, {3, 5, 3, 5, true},
    };
    for (const auto& c : cases) {
        ICDStringMessageField a(c.s1, c.w1, "a", false), b(c.s2, c.w2, "b", false);
        EXPECT_EQ(c.overlap, a.overlaps(&b)) << c.s1 << "+" << c.w1 << " vs " << c.s2 << "+" << c.w2;
    }
}

TEST(GenericField, BaseDefaultsAreAnEmptyRange)
{
    ICDStringMessageField field(2, 6, "f", false);
    ICDGenericMessageField& base = field;
    EXPECT_EQ(std::numeric_limits<double>::max(), base.getRangeMin());
    // For double, min() is the smallest positive normal value, not the most negative one. The
    // lower limit therefore lies far above the upper one, and no value fits between them.
    EXPECT_EQ(std::numeric_limits<double>::min(), base.getRangeMax());
    EXPECT_EQ(std::numeric_limits<double>::max(), base.getBoundMin());
    EXPECT_EQ(std::numeric_limits<double>::min(), base.getBoundMax());
    EXPECT_EQ(1.0, base.getBitWeigth());
    EXPECT_EQ(0.0, base.getOffsetVal());
    EXPECT_TRUE(base.getAll().empty());
    EXPECT_EQ(2u, base.getStart());
    EXPECT_EQ(6u, base.getLength());
    // The end is one past the last bit: start 2 plus length 6 gives 8.
    EXPECT_EQ(8u, base.getEnd());
    base.setUnit("km/h");
    EXPECT_EQ("km/h", base.getUnit());
    EXPECT_EQ("", base.getDefaultUi());
}

TEST(GenericField, NeverUnpackedOnlyForReadOnlyFields)
{
    // The two fields differ only in name and in the last argument, the read-only flag, so that
    // flag alone explains the different answers.
    ICDNumericMessageField<int> writable(0, 8, "w", 0, 1, 1, 0, false);
    ICDNumericMessageField<int> readOnly(0, 8, "r", 0, 1, 1, 0, true);
    EXPECT_FALSE(writable.isNeverBeenUnpacked());
    EXPECT_TRUE(readOnly.isNeverBeenUnpacked());
}

TEST(GenericField, StringLiteralGoesToTheTextSetter)
{
    ICDNumericMessageField<int> field(0, 8, "n", 0, 100, 1, 0, false);
    ICDGenericMessageField& base = field;
    // C++ prefers turning a literal into bool over building a std::string, so a bool overload
    // could capture this call. Reading back "12" proves that the text was parsed.
    EXPECT_TRUE(base.set("12"));
    EXPECT_EQ("12", base.get());
}

}  // namespace
