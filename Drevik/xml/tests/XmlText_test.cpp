#include "XmlText.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using ICDUtils::xmltext::sameWordIgnoringCase;

TEST(XmlText, WordsCompareIgnoringAsciiCaseOnly) {
    struct Case {
        const char* text;
        const char* word;
        bool same;
    } cases[] = {
        {"LowLevel", "lowlevel", true}, {"lowlevel", "lowlevel", true},
        {"lowleve", "lowlevel", false}, {"lowlevels", "lowlevel", false},
        {"", "", true},                 {"\xC9t\xE9", "\xE9t\xE9", false},  // no Latin-1 folding
    };
    for (const auto& c : cases)
        EXPECT_EQ(sameWordIgnoringCase(c.text, std::strlen(c.text), c.word), c.same) << c.text;
}

TEST(XmlText, MissingFileIsRefused) {
    std::vector<char> text{'x'};
    EXPECT_FALSE(ICDUtils::xmltext::loadForParsing("/nonexistent/description.xml", text));
}

}  // namespace
