/*
 * Exercises XMLParser by feeding it XML from strings and temporary files and checking the tree,
 * the error text and the written output. parse reads a file and records its name, while fromstring
 * takes text without one; both fill _doc, whose rapidxml nodes the helpers below read, or leave a
 * message in _error. save writes back to the parsed file and saveAs to a given path, so both need
 * a document first. One table of broken inputs drives two tests, through fromstring and through
 * parse, whose messages also carry the file name.
 */
#include "xmlparser.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <rapidxml/rapidxml.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using ICDUtils::XMLParser;

const std::string kDeclarationLine = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// The length is passed along because rapidxml hands out a pointer and a size, and a name need not
// end in a zero byte.
std::string nameOf(const rapidxml::xml_base<char>* item) {
    return std::string(item->name(), item->name_size());
}

std::string xmlValueOf(const rapidxml::xml_base<char>* item) {
    return std::string(item->value(), item->value_size());
}

// The first element of the document (a document type node may precede it).
const rapidxml::xml_node<char>* rootElement(const XMLParser& parser) {
    // Gives null when there is no element, so a test must have parsed one before it uses the
    // result directly.
    for (auto* n = parser._doc->first_node(); n; n = n->next_sibling())
        if (n->type() == rapidxml::node_element) return n;
    return nullptr;
}

TEST(XMLParser, StartsEmpty) {
    XMLParser parser;
    EXPECT_EQ(parser._doc, nullptr);
    EXPECT_TRUE(parser._text.empty());
    EXPECT_TRUE(parser._error.empty());
    EXPECT_TRUE(parser._filename.empty());
}

TEST(XMLParser, RoundTripKeepsDoctypeAndElementsAndDropsCommentAndOwnDeclaration) {
    TempFolder tmp;
    const std::string source = tmp.write("bus.xml",
                                         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                                         "<!-- settings of the bus -->\n"
                                         "<!DOCTYPE lowlevel SYSTEM \"bus.dtd\">\n"
                                         "<lowlevel rate=\"1 &amp; 2\" xmlns:b=\"urn:bus\">\n"
                                         "  <b:channel id=\"0x10\"><!-- inner -->\n"
                                         "    <line b:speed=\"high\"/>\n"
                                         "  </b:channel>\n"
                                         "  <name>A&lt;B</name>\n"
                                         "</lowlevel>\n");
    XMLParser parser;
    ASSERT_TRUE(parser.parse(source)) << parser._error;
    EXPECT_EQ(parser._error, "");
    EXPECT_EQ(parser._filename, source);
    ASSERT_NE(rootElement(parser), nullptr);
    EXPECT_EQ(nameOf(rootElement(parser)), "lowlevel");
    EXPECT_EQ(xmlValueOf(rootElement(parser)->first_attribute("rate")), "1 & 2");

    const std::string copy = tmp.file("copy.xml");
    ASSERT_TRUE(parser.saveAs(copy));
    EXPECT_EQ(parser._filename, source);  // saveAs does not rename the holder
    // The ISO-8859-1 declaration gives way to the fixed utf-8 line, both comments are gone,
    // two-space indents become tabs, entities are escaped again and a blank line ends the text.
    EXPECT_EQ(TempFolder::read(copy), kDeclarationLine +
                                          "<!DOCTYPE lowlevel SYSTEM \"bus.dtd\">\n"
                                          "<lowlevel rate=\"1 &amp; 2\" xmlns:b=\"urn:bus\">\n"
                                          "\t<b:channel id=\"0x10\">\n"
                                          "\t\t<line b:speed=\"high\"/>\n"
                                          "\t</b:channel>\n"
                                          "\t<name>A&lt;B</name>\n"
                                          "</lowlevel>\n\n");

    // What was written reads back into the same document.
    XMLParser again;
    ASSERT_TRUE(again.parse(copy)) << again._error;
    const std::string second = tmp.file("second.xml");
    ASSERT_TRUE(again.saveAs(second));
    EXPECT_EQ(TempFolder::read(second), TempFolder::read(copy));
}

TEST(XMLParser, SaveWritesInMemoryEditsToTheParsedFile) {
    TempFolder tmp;
    const std::string file = tmp.write("edit.xml", "<config><port number=\"1\"/></config>");
    XMLParser parser;
    ASSERT_TRUE(parser.parse(file));
    auto* port = rootElement(parser)->first_node("port");
    // rapidxml stores the pointer and copies nothing, so a value must live as long as the
    // document. allocate_string puts the 2 into the document's own pool; the literals in the next
    // call live as long as the program.
    port->first_attribute("number")->value(parser._doc->allocate_string("2"));
    port->append_attribute(parser._doc->allocate_attribute("mode", "fast"));

    ASSERT_TRUE(parser.save());
    EXPECT_EQ(TempFolder::read(file),
              kDeclarationLine + "<config>\n\t<port number=\"2\" mode=\"fast\"/>\n</config>\n\n");
}

TEST(XMLParser, AcceptsWhatTheParseOptionsAllow) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t topNodes;
    };
    const std::vector<Case> cases = {
        {"empty text", "", 0},
        {"blanks only", " \n\t ", 0},
        {"byte-order mark", "\xEF\xBB\xBF<a/>", 1},
        {"closing tag names are not compared", "<a></b>", 1},
        {"processing instructions are dropped", "<?pi data?><a/>", 1},
        {"prefixes xml and xmlns are predefined", "<a xml:lang=\"en\" xmlns:p=\"u\"/>", 1},
        {"declared prefixes", "<p:a xmlns:p=\"u\"><p:b p:x=\"1\" x=\"2\"/></p:a>", 1},
    };
    for (const auto& c : cases) {
        XMLParser parser;
        EXPECT_TRUE(parser.fromstring(c.text)) << c.what << ": " << parser._error;
        EXPECT_EQ(parser._error, "") << c.what;
        ASSERT_NE(parser._doc, nullptr);
        std::size_t count = 0;
        // Only top-level siblings count: the dropped processing instruction adds nothing, and
        // blank text yields a document without nodes rather than an error.
        for (auto* n = parser._doc->first_node(); n; n = n->next_sibling()) ++count;
        EXPECT_EQ(count, c.topNodes) << c.what;
    }
}

TEST(XMLParser, CharacterReferencesBecomeSingleBytes) {
    XMLParser parser;
    ASSERT_TRUE(parser.fromstring("<a v=\"&#233;&#x141;&amp;\"/>"));
    // Only the low 8 bits of each reference survive. 233 is 0xE9 and stays one byte instead of the
    // two of UTF-8; 0x141 is 321, and 321 - 256 = 65, the byte 0x41 or A.
    EXPECT_EQ(xmlValueOf(rootElement(parser)->first_attribute("v")), "\xE9\x41&");
}

struct ErrorCase {
    const char* what;
    std::string text;
    std::string error;  // as fromstring reports it
};

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// A parse error quotes the input still unread after At:, while a validation error gives only its
// message. In the broken empty tag, reading stops past the slash, which leaves a blank and the
// bracket. With 1001 nested elements the rest starts at the last opening tag, so 1000 had been
// taken in by then. In the two-prefix case p and q both map to u, which makes p:x and q:x the same
// attribute.
const std::vector<ErrorCase> kErrorCases = {
    {"not markup", "hello <a/>", "Parse error:expected <\nAt:hello <a/>"},
    {"text after blanks", "  \n x", "Parse error:expected <\nAt:x"},
    {"unclosed element", "<a>", "Parse error:unexpected end of data\nAt:"},
    {"broken empty tag", "<a/ >", "Parse error:expected >\nAt: >"},
    // Refused before the parser's recursion can overflow the stack.
    {"1001 nested elements", repeated("<e>", 1001) + repeated("</e>", 1001),
     "Parse error:elements nested too deeply\nAt:<e>" + repeated("</e>", 1001)},
    {"element prefix unbound", "<a><p:b/></a>", "Validation error:Element XMLNS unbound"},
    {"prefix declared on a sibling only", "<a><b xmlns:p=\"u\"/><p:c/></a>",
     "Validation error:Element XMLNS unbound"},
    {"attribute prefix unbound", "<a p:x=\"1\"/>", "Validation error:Attribute XMLNS unbound"},
    {"attribute doubled", "<a x=\"1\" x=\"2\"/>", "Validation error:Attribute doubled"},
    {"attribute doubled through two prefixes",
     "<a xmlns:p=\"u\" xmlns:q=\"u\" p:x=\"1\" q:x=\"2\"/>",
     "Validation error:Attribute XMLNS doubled"},
    {"second top-level element checked too", "<a/><q:b/>",
     "Validation error:Element XMLNS unbound"},
};

TEST(XMLParser, FromstringErrorTexts) {
    for (const auto& c : kErrorCases) {
        XMLParser parser;
        EXPECT_FALSE(parser.fromstring(c.text)) << c.what;
        EXPECT_EQ(parser._error, c.error) << c.what;
        EXPECT_EQ(parser._filename, "") << c.what;
    }
}

TEST(XMLParser, ParseErrorTextsCarryTheFileName) {
    TempFolder tmp;
    for (const auto& c : kErrorCases) {
        const std::string file = tmp.write("bad.xml", c.text);
        // The file name and a line break follow the first word.
        const auto colon = c.error.find(':') + 1;
        // In a text starting with Parse error: the first colon has index 11, so colon is 12 and
        // the name goes in right behind it; later colons, such as the one in At:, play no part.
        const std::string expected = c.error.substr(0, colon) + file + "\n" + c.error.substr(colon);
        XMLParser parser;
        EXPECT_FALSE(parser.parse(file)) << c.what;
        EXPECT_EQ(parser._error, expected) << c.what;
    }
}

TEST(XMLParser, ANewParseReplacesTheDocumentAndAFailedOpenKeepsItWithItsOwnError) {
    TempFolder tmp;
    const std::string one = tmp.write("one.xml", "<one/>");
    const std::string two = tmp.write("two.xml", "<two><child/></two>");
    const std::string bad = tmp.write("bad.xml", "<a x=\"1\" x=\"1\"/>");
    const std::string missing = tmp.file("missing.xml");

    XMLParser parser;
    EXPECT_FALSE(parser.parse(missing));
    EXPECT_EQ(parser._doc, nullptr);

    ASSERT_FALSE(parser.parse(bad));
    const std::string badError = parser._error;
    ASSERT_FALSE(badError.empty());

    // The error is this read's own: the missing file and why, never the
    // earlier file's parse error.
    EXPECT_FALSE(parser.parse(missing));
    EXPECT_EQ(parser._error, "Parse error:" + missing + "\nUnable to read the file: No such file or directory");
    // _filename follows the latest attempt, even one that could not be opened, so it need not name
    // the file that _doc came from.
    EXPECT_EQ(parser._filename, missing);

    ASSERT_TRUE(parser.parse(one));
    EXPECT_EQ(parser._error, "");
    auto* document = parser._doc;

    EXPECT_FALSE(parser.parse(missing));
    EXPECT_FALSE(parser.parse(tmp.path()));  // a folder cannot be read as a file
    EXPECT_EQ(parser._error, "Parse error:" + tmp.path() + "\nUnable to read the file: Is a directory");
    EXPECT_EQ(parser._doc, document);
    EXPECT_EQ(nameOf(rootElement(parser)), "one");
    // rapidxml parses in place and can write terminators into its buffer, so only the characters
    // up to the end of the name are compared.
    EXPECT_EQ(parser._text.substr(0, 4), "<one");

    ASSERT_TRUE(parser.parse(two));
    EXPECT_EQ(parser._doc, document);  // the document object is reused
    EXPECT_EQ(nameOf(rootElement(parser)), "two");
    // Reusing the document object must not leave the old top-level node beside the new one.
    EXPECT_EQ(rootElement(parser)->next_sibling(), nullptr);
    EXPECT_NE(rootElement(parser)->first_node("child"), nullptr);
}

TEST(XMLParser, SaveFailsWithoutWritingWhenItCannot) {
    TempFolder tmp;
    const std::string existing = tmp.write("keep.xml", "<keep/>");

    XMLParser empty;  // no document yet: the file is left as it is
    // The refusal has to come before the file is opened for writing, since that would empty it.
    EXPECT_FALSE(empty.saveAs(existing));
    EXPECT_EQ(TempFolder::read(existing), "<keep/>");

    XMLParser parser;
    ASSERT_TRUE(parser.fromstring("<a/>"));
    // Missing parent folders are not created, and a folder is no valid target itself; both are
    // reported by the return value.
    EXPECT_FALSE(parser.saveAs(tmp.file("no/such/folder/out.xml")));
    EXPECT_FALSE(parser.saveAs(tmp.path()));
    EXPECT_FALSE(parser.save());  // fromstring gives no file name
}

}  // namespace
