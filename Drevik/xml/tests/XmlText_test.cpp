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

// The element's end is found past markup that looks like tags: quoted ">",
// "/>" and end tags, comments, CDATA and processing instructions.
TEST(XmlText, ElementEndStepsOverMarkupInside) {
    struct Case {
        const char* text;  // the element, then what follows it
        std::size_t length;  // of the element; 0 when it does not end
    } cases[] = {
        {"<a/>tail", 4},
        {"<a x='>'/><b/>", 10},
        {"<a x=\"/\">t</a> <a/>", 14},
        {"<a><a><a/></a></a><a></a>", 18},
        {"<a><!-- </a> --></a>x", 20},
        {"<a><![CDATA[</a>]]></a>x", 23},
        {"<a><?pi </a> ?></a>x", 19},
        {"<a\r\n  y = '1'\r\n></a >x", 21},
        {"<a><b>", 0},
        {"<a><!-- </a>", 0},
        {"<a x='>", 0},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("<r>") + c.text;
        const std::size_t end = ICDUtils::xmltext::elementEnd(text, 3);
        if (c.length == 0)
            EXPECT_EQ(end, std::string::npos) << c.text;
        else
            EXPECT_EQ(end, 3 + c.length) << c.text;
    }
}

}  // namespace
