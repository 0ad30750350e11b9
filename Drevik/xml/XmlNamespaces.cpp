#include "XmlNamespaces.h"

#include <string_view>

namespace ICDUtils {
namespace xmlns {

const char* const kElementUnbound = "Element XMLNS unbound";
const char* const kAttributeUnbound = "Attribute XMLNS unbound";
const char* const kAttributeDoubled = "Attribute doubled";
const char* const kAttributeNsDoubled = "Attribute XMLNS doubled";

namespace {

const char* const kXmlUri = "http://www.w3.org/XML/1998/namespace";
const char* const kXmlnsUri = "http://www.w3.org/2000/xmlns/";
constexpr std::string_view kDeclarationPrefix = "xmlns";

// Validation runs over every element and attribute of a document: the
// helpers below look at the parsed names and values in place and build no
// text.

std::string_view nameOf(const rapidxml::xml_base<char>* item) {
    return std::string_view(item->name(), item->name_size());
}

std::string_view prefixView(std::string_view qualifiedName) {
    const auto colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? std::string_view() : qualifiedName.substr(0, colon);
}

std::string_view localView(std::string_view qualifiedName) {
    const auto colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

// True when `name` declares `prefix`: "xmlns" for the empty prefix (the
// default namespace), "xmlns:" + prefix otherwise.
bool declares(std::string_view name, std::string_view prefix) {
    if (prefix.empty()) return name == kDeclarationPrefix;
    return name.size() == kDeclarationPrefix.size() + 1 + prefix.size() &&
           name.substr(0, kDeclarationPrefix.size()) == kDeclarationPrefix &&
           name[kDeclarationPrefix.size()] == ':' &&
           name.substr(kDeclarationPrefix.size() + 1) == prefix;
}

// lookupNamespace without copies: the URI points into the document or to a
// constant. False when the prefix is not bound.
bool findNamespace(const rapidxml::xml_node<char>* element, std::string_view prefix,
                   std::string_view& uri) {
    if (prefix == "xml") {
        uri = kXmlUri;
        return true;
    }
    if (prefix == kDeclarationPrefix) {
        uri = kXmlnsUri;
        return true;
    }
    for (auto* e = element; e && e->type() == rapidxml::node_element; e = e->parent()) {
        for (auto* a = e->first_attribute(); a; a = a->next_attribute()) {
            if (declares(nameOf(a), prefix)) {
                uri = std::string_view(a->value(), a->value_size());
                return true;
            }
        }
    }
    uri = std::string_view();
    return prefix.empty();  // no default namespace declared: no namespace
}

// The namespace of an attribute, unbound ones aside: unprefixed attributes
// are in no namespace (the default namespace does not apply to them).
bool attributeNamespace(const rapidxml::xml_node<char>* element, std::string_view name,
                        std::string_view& uri) {
    const std::string_view prefix = prefixView(name);
    uri = std::string_view();
    return prefix.empty() || findNamespace(element, prefix, uri);
}

// Each attribute against those before it. Elements carry a handful of
// attributes, and namespaces are looked up only when two local names meet.
const char* validateAttributes(const rapidxml::xml_node<char>* element) {
    for (auto* a = element->first_attribute(); a; a = a->next_attribute()) {
        const std::string_view name = nameOf(a);
        std::string_view uri;
        if (!attributeNamespace(element, name, uri)) return kAttributeUnbound;
        const std::string_view local = localView(name);
        for (auto* earlier = element->first_attribute(); earlier != a;
             earlier = earlier->next_attribute()) {
            const std::string_view earlierName = nameOf(earlier);
            if (earlierName == name) return kAttributeDoubled;
            if (localView(earlierName) != local) continue;
            std::string_view earlierUri;
            attributeNamespace(element, earlierName, earlierUri);  // bound: checked in its turn
            if (earlierUri == uri) return kAttributeNsDoubled;
        }
    }
    return nullptr;
}

// The first failure below and at `element`, or null.
const char* validateElement(const rapidxml::xml_node<char>* element) {
    if (element->type() != rapidxml::node_element) return nullptr;
    const std::string_view prefix = prefixView(nameOf(element));
    std::string_view uri;
    if (!prefix.empty() && !findNamespace(element, prefix, uri)) return kElementUnbound;
    for (auto* child = element->first_node(); child; child = child->next_sibling())
        if (const char* failure = validateElement(child)) return failure;
    return validateAttributes(element);
}

}  // namespace

std::string prefixOf(const std::string& qualifiedName) {
    return std::string(prefixView(qualifiedName));
}

std::string localNameOf(const std::string& qualifiedName) {
    return std::string(localView(qualifiedName));
}

bool lookupNamespace(const rapidxml::xml_node<char>* element, const std::string& prefix,
                     std::string& uri) {
    std::string_view found;
    if (!findNamespace(element, prefix, found)) return false;
    uri.assign(found.data(), found.size());
    return true;
}

std::string namespaceOf(const rapidxml::xml_node<char>* element) {
    std::string_view uri;
    findNamespace(element, prefixView(nameOf(element)), uri);
    return std::string(uri);
}

std::string validate(const rapidxml::xml_node<char>* element) {
    const char* failure = validateElement(element);
    return failure ? std::string(failure) : std::string();
}

std::string validate(const rapidxml::xml_document<char>& doc) {
    for (auto* node = doc.first_node(); node; node = node->next_sibling())
        if (const char* failure = validateElement(node)) return failure;
    return std::string();
}

}  // namespace xmlns
}  // namespace ICDUtils
