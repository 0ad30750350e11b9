#include "XmlDepth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using ICDUtils::xmldepth::kMaxDepth;
using ICDUtils::xmldepth::tooDeepAt;

// `levels` elements, each inside the one before.
std::string nested(std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "<e>";
    for (std::size_t i = 0; i < levels; ++i) text += "</e>";
    return text;
}

// With a bound of 2 levels: where the walk finds the third level, as an
// offset into the text (-1: within the bound). Everything that is no element
// start must not count, and every end must.
TEST(XmlDepth, CountsOnlyWhatTheParserNests) {
    struct Case {
        const char* label;
        std::string text;
        int tooDeepAt;
    } cases[] = {
        {"two levels", "<a><b/></a>", -1},
        {"third level", "<a><b><c>", 6},
        {"empty element on the third level", "<a><b><c/></b></a>", 6},
        {"siblings after an end", "<a><b></b><b></b></a>", -1},
        {"empty elements", "<a><b/><b /><b x='1'/></a>", -1},
        {"end tag names not compared", "<a><b></x><b></y></a>", -1},
        {"tags inside quotes", "<a x=\"<b><c>\" y='\"<d>'><b/></a>", -1},
        {"'>' and '/' inside quotes", "<a x=\"/>\"><b x='>'><c>", 19},
        {"comment", "<a><!-- <b><c><d> --><b/></a>", -1},
        {"CDATA", "<a><![CDATA[<b><c><d>]]><b/></a>", -1},
        {"processing instruction", "<?xml version='1.0'?><?pi <b><c>?><a><b/></a>", -1},
        {"document type", "<!DOCTYPE a [<!ELEMENT a (b)> [<c>]]><a><b/></a>", -1},
        {"other markup ends at its first '>'", "<a><!x <b><b/></a>", -1},
        {"text with entities", "<a>&lt;b&gt;<b>t&amp;</b></a>", -1},
        {"byte-order mark", "\xEF\xBB\xBF<a><b><c>", 9},
        {"syntax error ends the walk", "<a><b =><c><d>", -1},
        {"unclosed quote ends the walk", "<a x='<b><c><d>", -1},
        {"text before the root ends the walk", "x<a><b><c>", -1},
    };
    for (const auto& c : cases) {
        const char* at = tooDeepAt(c.text.c_str(), false, 2);
        const int offset = at ? static_cast<int>(at - c.text.c_str()) : -1;
        EXPECT_EQ(offset, c.tooDeepAt) << c.label;
    }
}

// The declaration's attributes are read only when the parse keeps the
// declaration, and then a "?>" inside a value does not end it.
TEST(XmlDepth, DeclarationEndsWhereTheParseEndsIt) {
    const std::string text = "<?xml v='?>' ?><a><b><c>";
    EXPECT_EQ(tooDeepAt(text.c_str(), true, 2), text.c_str() + 21);
    EXPECT_EQ(tooDeepAt(text.c_str(), false, 2), nullptr);  // the parse stops at "' ?>"
}

std::size_t treeDepth(const rapidxml::xml_node<char>* node) {
    std::size_t deepest = 0;
    for (auto* child = node->first_node(); child; child = child->next_sibling())
        if (child->type() == rapidxml::node_element) deepest = std::max(deepest, treeDepth(child));
    return node->type() == rapidxml::node_element ? deepest + 1 : deepest;
}

// Texts made of pieces of markup, quotes and text: whenever rapidxml reads
// one, the walk finds exactly the depth of the tree it built.
TEST(XmlDepth, AgreesWithTheParserOnRandomMarkup) {
    const std::vector<std::string> pieces = {"<a>", "</a>", "<b/>", "<c x='", "'>", "\"", "\">",
                                             "<!--", "-->", "<![CDATA[", "]]>", "<?p ", "?>",
                                             " ", "t", "&lt;", "<d y=\"1\">", "</d >"};
    std::mt19937 random(29);
    int parsed = 0;
    std::size_t deepest = 0;
    for (int round = 0; round < 100000; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 24);
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        std::string copy = text;
        rapidxml::xml_document<char> doc;
        try {
            doc.parse<0>(&copy[0]);
        } catch (const rapidxml::parse_error&) {
            continue;
        }
        ++parsed;
        const std::size_t depth = treeDepth(&doc);
        deepest = std::max(deepest, depth);
        EXPECT_EQ(tooDeepAt(text.c_str(), false, depth), nullptr) << text;
        if (depth > 0) {
            EXPECT_NE(tooDeepAt(text.c_str(), false, depth - 1), nullptr) << text;
        }
    }
    // The pieces make enough documents, nested enough, to mean something.
    EXPECT_GT(parsed, 1000);
    EXPECT_GE(deepest, 3u);
}

TEST(XmlDepth, ParseRefusesOneLevelBeyondTheBoundAsAParseError) {
    std::string fits = nested(kMaxDepth);
    rapidxml::xml_document<char> doc;
    EXPECT_NO_THROW(ICDUtils::xmldepth::parse<0>(doc, &fits[0]));
    EXPECT_NE(doc.first_node(), nullptr);

    std::string deep = nested(kMaxDepth + 1);
    try {
        ICDUtils::xmldepth::parse<0>(doc, &deep[0]);
        ADD_FAILURE() << "no parse error";
    } catch (const rapidxml::parse_error& e) {
        EXPECT_STREQ(e.what(), "elements nested too deeply");
        EXPECT_EQ(e.where<char>(), &deep[3 * kMaxDepth]);  // the start tag of the extra level
    }
    EXPECT_EQ(doc.first_node(), nullptr);  // nothing of the earlier document is left
}

}  // namespace
