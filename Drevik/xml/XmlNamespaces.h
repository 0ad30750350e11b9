#ifndef XMLNAMESPACES_H
#define XMLNAMESPACES_H

// rapidxml parses names as plain text: "p:name" is one name to it. These
// functions add what the readers need of XML namespaces on top of a parsed
// tree: the check that every prefix is bound (and no attribute is doubled),
// and the resolution of an element's prefix to its namespace URI.

#include <rapidxml/rapidxml.hpp>

#include <string>

namespace ICDUtils {
namespace xmlns {

// The messages of a failed validation, as users see them.
extern const char* const kElementUnbound;    // "Element XMLNS unbound"
extern const char* const kAttributeUnbound;  // "Attribute XMLNS unbound"
extern const char* const kAttributeDoubled;  // "Attribute doubled"
extern const char* const kAttributeNsDoubled;  // "Attribute XMLNS doubled"

// Checks every top-level node of the document, depth first: an element's own
// name, then its children, then its attributes. Returns the empty text when
// every prefix in use is declared in scope ("xml" and "xmlns" are predefined)
// and no element carries one attribute twice, else the first failure's
// message.
std::string validate(const rapidxml::xml_document<char>& doc);

// Same check for one element and everything below it.
std::string validate(const rapidxml::xml_node<char>* element);

// The prefix of a qualified name ("" when it has none) and its local part.
std::string prefixOf(const std::string& qualifiedName);
std::string localNameOf(const std::string& qualifiedName);

// The namespace URI that `prefix` denotes in the scope of `element` (its own
// declarations first, then its ancestors'). The empty prefix gives the
// default namespace. Returns false when the prefix is not bound.
bool lookupNamespace(const rapidxml::xml_node<char>* element, const std::string& prefix,
                     std::string& uri);

// The namespace URI of the element's own name ("" when none applies).
std::string namespaceOf(const rapidxml::xml_node<char>* element);

}  // namespace xmlns
}  // namespace ICDUtils

#endif  // XMLNAMESPACES_H
