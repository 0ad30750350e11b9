/*
 * Checks namespace validation and name lookup against small literal documents. Table rows go
 * through validateText, which parses a private copy and returns the failure message, or an empty
 * string. The lookup test parses its own text and queries the nodes directly.
 */
#include "XmlNamespaces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ICDUtils;

struct Case {
    const char* xml;
    const char* expected;  // "" when valid
};

// Takes the text by value because rapidxml parses in place and writes into the buffer, which a
// string literal forbids. For empty text, &text[0] is the terminating null, so the parser sees an
// empty document.
std::string validateText(std::string text) {
    rapidxml::xml_document<char> doc;
    doc.parse<rapidxml::parse_doctype_node>(&text[0]);
    return xmlns::validate(doc);
}

TEST(XmlNamespaces, ValidationTable) {
    const std::vector<Case> cases = {
        {"<a x='1' y='2'><b/></a>", ""},
        {"<p:a xmlns:p='urn:p'><p:b p:x='1'/></p:a>", ""},
        {"<a xmlns:p='urn:p' p:x='1'/>", ""},  // declared on the same element
        {"<a xml:lang='en'/>", ""},            // xml is predefined
        {"<p:a/>", "Element XMLNS unbound"},
        {"<a><b><p:c/></b></a>", "Element XMLNS unbound"},
        {"<a p:x='1'/>", "Attribute XMLNS unbound"},
        {"<a x='1' x='2'/>", "Attribute doubled"},
        {"<a x='1' x='1'/>", "Attribute doubled"},
        {"<a xmlns:p='urn:n' xmlns:q='urn:n' p:x='1' q:x='2'/>", "Attribute XMLNS doubled"},
        {"<a xmlns:p='urn:n' x='1' p:x='2'/>", ""},  // unprefixed is in no namespace
        {"<a><p:b xmlns:p='urn:p'/><p:c/></a>", "Element XMLNS unbound"},  // scope ends
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(validateText(c.xml), c.expected) << c.xml;
}

// Children are checked before their parent's attributes, so the first
// failure in document order below an element wins.
TEST(XmlNamespaces, ChildrenBeforeOwnAttributes) {
    // Both faults are present, x doubled on a and p unbound on its child, so the message shows
    // which check ran first.
    EXPECT_EQ(validateText("<a x='1' x='2'><p:b/></a>"), "Element XMLNS unbound");
}

TEST(XmlNamespaces, ResolvesPrefixesAndDefaultNamespace) {
    // The parsed nodes point into this buffer, so it must outlive their use and stay unchanged.
    std::string text = "<r xmlns='urn:d' xmlns:p='urn:p'><h/><p:m/><o xmlns=''/></r>";
    rapidxml::xml_document<char> doc;
    doc.parse<0>(&text[0]);
    auto* root = doc.first_node();
    EXPECT_EQ(xmlns::namespaceOf(root), "urn:d");
    EXPECT_EQ(xmlns::namespaceOf(root->first_node("h")), "urn:d");
    EXPECT_EQ(xmlns::namespaceOf(root->first_node("p:m")), "urn:p");
    // The empty xmlns='' on o cancels the urn:d that h inherits from the root.
    EXPECT_EQ(xmlns::namespaceOf(root->first_node("o")), "");
    std::string uri;
    EXPECT_FALSE(xmlns::lookupNamespace(root, "q", uri));
    EXPECT_EQ(xmlns::localNameOf("p:m"), "m");
    EXPECT_EQ(xmlns::prefixOf("m"), "");
}

}  // namespace
