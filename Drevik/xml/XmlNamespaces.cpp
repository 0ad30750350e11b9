#include "XmlNamespaces.h"

#include <utility>
#include <vector>

namespace ICDUtils {
namespace xmlns {

const char* const kElementUnbound = "Element XMLNS unbound";
const char* const kAttributeUnbound = "Attribute XMLNS unbound";
const char* const kAttributeDoubled = "Attribute doubled";
const char* const kAttributeNsDoubled = "Attribute XMLNS doubled";

namespace {

const char* const kXmlUri = "http://www.w3.org/XML/1998/namespace";
const char* const kXmlnsUri = "http://www.w3.org/2000/xmlns/";

std::string nameOf(const rapidxml::xml_base<char>* item) {
    return std::string(item->name(), item->name_size());
}

// Resolves the prefix of an attribute: unprefixed attributes are in no
// namespace (the default namespace does not apply to them).
bool attributeNamespace(const rapidxml::xml_node<char>* owner, const std::string& name,
                        std::string& uri) {
    const std::string prefix = prefixOf(name);
    if (prefix.empty()) {
        uri.clear();
        return true;
    }
    return lookupNamespace(owner, prefix, uri);
}

std::string validateAttributes(const rapidxml::xml_node<char>* element) {
    // (name, namespace + local name) of the attributes already seen
    std::vector<std::pair<std::string, std::string>> seen;
    for (auto* a = element->first_attribute(); a; a = a->next_attribute()) {
        const std::string name = nameOf(a);
        std::string uri;
        if (!attributeNamespace(element, name, uri)) return kAttributeUnbound;
        const std::string expanded = uri + '\n' + localNameOf(name);
        for (const auto& earlier : seen) {
            if (earlier.first == name) return kAttributeDoubled;
            if (earlier.second == expanded) return kAttributeNsDoubled;
        }
        seen.emplace_back(name, expanded);
    }
    return std::string();
}

}  // namespace

std::string prefixOf(const std::string& qualifiedName) {
    const auto colon = qualifiedName.find(':');
    return colon == std::string::npos ? std::string() : qualifiedName.substr(0, colon);
}

std::string localNameOf(const std::string& qualifiedName) {
    const auto colon = qualifiedName.find(':');
    return colon == std::string::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

bool lookupNamespace(const rapidxml::xml_node<char>* element, const std::string& prefix,
                     std::string& uri) {
    if (prefix == "xml") {
        uri = kXmlUri;
        return true;
    }
    if (prefix == "xmlns") {
        uri = kXmlnsUri;
        return true;
    }
    const std::string declaration = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    for (auto* e = element; e && e->type() == rapidxml::node_element; e = e->parent()) {
        for (auto* a = e->first_attribute(); a; a = a->next_attribute()) {
            if (nameOf(a) == declaration) {
                uri.assign(a->value(), a->value_size());
                return true;
            }
        }
    }
    if (prefix.empty()) {  // no default namespace declared: no namespace
        uri.clear();
        return true;
    }
    return false;
}

std::string namespaceOf(const rapidxml::xml_node<char>* element) {
    std::string uri;
    lookupNamespace(element, prefixOf(nameOf(element)), uri);
    return uri;
}

std::string validate(const rapidxml::xml_node<char>* element) {
    if (element->type() != rapidxml::node_element) return std::string();
    const std::string prefix = prefixOf(nameOf(element));
    std::string uri;
    if (!prefix.empty() && !lookupNamespace(element, prefix, uri)) return kElementUnbound;
    for (auto* child = element->first_node(); child; child = child->next_sibling()) {
        std::string failure = validate(child);
        if (!failure.empty()) return failure;
    }
    return validateAttributes(element);
}

std::string validate(const rapidxml::xml_document<char>& doc) {
    for (auto* node = doc.first_node(); node; node = node->next_sibling()) {
        std::string failure = validate(node);
        if (!failure.empty()) return failure;
    }
    return std::string();
}

}  // namespace xmlns
}  // namespace ICDUtils
