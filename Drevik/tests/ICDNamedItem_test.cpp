/*
 * Checks how a name becomes a UI identifier: each punctuation or white-space byte turns into one
 * underscore, so the length stays the same. A table drives the conversion test, and a separate
 * test covers the identifier an item holds.
 */
#include "ICDNamedItem.h"

#include <gtest/gtest.h>

struct UiStringCase {
    // Becomes the test's name suffix, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::string in;
    std::string out;
};

class UiStringTest : public ::testing::TestWithParam<UiStringCase> {};

TEST_P(UiStringTest, ReplacesPunctuationAndBlanksOnly) {
    EXPECT_EQ(ICDNamedItem::s_toUiString(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UiStringTest,
    ::testing::Values(UiStringCase{"DotAndBlank", "a.b c", "a_b_c"}, UiStringCase{"Empty", "", ""},
                      UiStringCase{"Brackets", "Speed (km/h)", "Speed__km_h_"},
                      // letters, digits and bytes of 128 or more stay
                      UiStringCase{"LettersDigitsHighBytes", "Abc09\xc3\xa9\xff", "Abc09\xc3\xa9\xff"},
                      // every punctuation range and every white-space byte
                      UiStringCase{"PunctuationRanges", "!/:@[`{~", "________"},
                      UiStringCase{"WhiteSpace", "\t\n\v\f\r ", "______"},
                      // neighbours of the ranges stay
                      UiStringCase{"RangeNeighbours", "0 9A Za z\x7f\x08", "0_9A_Za_z\x7f\x08"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ICDNamedItem, SetNameKeepsTheIdentifierOfConstruction) {
    ICDNamedItem item("A B");
    EXPECT_EQ(item.getName(), "A B");
    EXPECT_EQ(item.getUiIdentifierName(), "A_B");
    // Deriving the identifier again would give "x" here; it still comes from "A B".
    item.setName("x");
    EXPECT_EQ(item.getName(), "x");
    EXPECT_EQ(item.getUiIdentifierName(), "A_B");
}
