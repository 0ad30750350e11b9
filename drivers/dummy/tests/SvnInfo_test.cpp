/*
 * Checks how values are cut out of Subversion keyword texts and how substrings are replaced, with
 * the keyword cases going from complete texts down to ones shorter than their prefix.
 */
#include "SvnInfo.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(SvnInfo, CutsTheValueOutOfKeywordTexts) {
    EXPECT_EQ(SvnInfo::getSVNRevision("$Revision: 122971 $"), "122971");
    EXPECT_EQ(SvnInfo::getSVNDate("$Date: 2016-03-14 09:26:53 +0100 (Mon, 14 Mar 2016) $"),
              "2016-03-14 09:26:53 +0100 (Mon, 14 Mar 2016)");
    EXPECT_EQ(SvnInfo::getSVNUrl("$HeadURL: https://host/repo/trunk/x.cpp $"),
              "https://host/repo/trunk/x.cpp");
    // The number is the prefix length: 3 drops abc, and the last two characters, gh, go too
    // although they are no blank and dollar.
    EXPECT_EQ(SvnInfo::getSvnParam("abcdefgh", 3), "def");
}

TEST(SvnInfo, ShortTextsKeepWhatFollowsThePrefix) {
    // No closing blank and dollar: the value character stays.
    EXPECT_EQ(SvnInfo::getSVNRevision("$Revision: 1"), "1");
    EXPECT_EQ(SvnInfo::getSVNRevision("$Revision: 12"), "12");
    // A text ending right after the prefix gives an empty value, not an exception.
    EXPECT_EQ(SvnInfo::getSVNRevision("$Revision: "), "");
}

TEST(SvnInfo, TextShorterThanThePrefixIsARangeError) {
    EXPECT_THROW(SvnInfo::getSVNRevision("$Rev"), std::out_of_range);
    EXPECT_THROW(SvnInfo::getSVNUrl(""), std::out_of_range);
}

struct ReplaceCase {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
};

TEST(ReplaceAll, ReplacesEveryOccurrenceOnce) {
    // Matches do not overlap, so aaaa holds two aa, not three; an empty search text changes
    // nothing.
    const ReplaceCase cases[] = {
        {R"(C:\bench\data\in.txt)", "\\", "/", "C:/bench/data/in.txt"},
        {"banana", "a", "aa", "baanaanaa"},  // inserted text is not searched again
        {"banana", "", "x", "banana"},
        {"aaaa", "aa", "b", "bb"},
        {"abc", "abc", "", ""},
        {"", "a", "b", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.expected) << c.text << " " << c.from;
    }
}

}  // namespace
