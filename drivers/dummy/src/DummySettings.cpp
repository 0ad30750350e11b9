#include "DummySettings.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "SvnInfo.h"
#include "XmlDepth.h"
#include "XmlNamespaces.h"
#include "XmlText.h"

namespace {

using Node = rapidxml::xml_node<char>;

using ICDUtils::xmltext::namedIgnoringCase;
using ICDUtils::xmltext::sameWordIgnoringCase;

const Node* firstChildElement(const Node* node) {
    for (auto* child = node->first_node(); child; child = child->next_sibling()) {
        if (child->type() == rapidxml::node_element) return child;
    }
    return nullptr;
}

const Node* nextElement(const Node* node) {
    for (auto* next = node->next_sibling(); next; next = next->next_sibling()) {
        if (next->type() == rapidxml::node_element) return next;
    }
    return nullptr;
}

// The folder of the description file, with its trailing separator, as the
// name was given; empty when the name has no folder part.
std::string folderOf(const std::string& fileName) {
    const auto slash = ReplaceAll(fileName, "\\", "/").rfind('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

// A name that begins with a dot ("./x", ".\x") names a file beside the
// description: the dot and the separator give way to the folder.
bool besideDescription(const std::string& name) {
    return !name.empty() && name[0] == '.';
}

std::string resolveBeside(const std::string& name, const std::string& folder) {
    return folder + (name.size() > 2 ? name.substr(2) : std::string());
}

DummyByteOrder byteOrderOf(const char* value, std::size_t size) {
    if (sameWordIgnoringCase(value, size, "bigendian16")) return BIG_ENDIAN_16;
    if (sameWordIgnoringCase(value, size, "bigendian32")) return BIG_ENDIAN_32;
    return RAW_BYTE;
}

// The last `endianness` attribute of the root decides.
std::optional<DummyByteOrder> byteOrderAttribute(const Node* root) {
    std::optional<DummyByteOrder> order;
    for (auto* a = root->first_attribute(); a; a = a->next_attribute()) {
        if (namedIgnoringCase(a, "endianness")) order = byteOrderOf(a->value(), a->value_size());
    }
    return order;
}

// The `config` element of the first `lowlevel` child of the root that starts
// with one; a `lowlevel` that starts with anything else is passed over.
const Node* configElement(const Node* root) {
    for (auto* child = firstChildElement(root); child; child = nextElement(child)) {
        if (!namedIgnoringCase(child, "lowlevel")) continue;
        const Node* first = firstChildElement(child);
        if (first && namedIgnoringCase(first, "config")) return first;
    }
    return nullptr;
}

// Parses in place; on an error the messages go to the error stream and the
// document keeps what was complete before the error.
void parseDescription(rapidxml::xml_document<char>& doc, char* text) {
    try {
        ICDUtils::xmldepth::parse<rapidxml::parse_default>(doc, text);
    } catch (const rapidxml::parse_error& e) {
        std::fprintf(stderr, "Parse error: %s\nAt: %s\n", e.what(), e.where<char>());
        return;
    }
    const std::string invalid = ICDUtils::xmlns::validate(doc);
    if (!invalid.empty()) std::fprintf(stderr, "Validation error: %s\n", invalid.c_str());
}

}  // namespace

std::size_t blockLengthOf(DummyByteOrder order) {
    switch (order) {
    case LITTLE_ENDIAN_16:
    case BIG_ENDIAN_16: return 2;
    case LITTLE_ENDIAN_32:
    case BIG_ENDIAN_32: return 4;
    default: return 1;
    }
}

const char* byteOrderWord(DummyByteOrder order) {
    switch (order) {
    case LITTLE_ENDIAN_16: return "littleendian16";
    case LITTLE_ENDIAN_32: return "littleendian32";
    case BIG_ENDIAN_16: return "bigendian16";
    case BIG_ENDIAN_32: return "bigendian32";
    default: return "rawbyte";
    }
}

bool DummySettings::read(const std::string& fileName) {
    std::vector<char> text;
    if (!ICDUtils::xmltext::loadForParsing(fileName, text)) return false;
    rapidxml::xml_document<char> doc;
    parseDescription(doc, text.data());

    std::string inputName, outputName;
    byteOrder.reset();
    if (const Node* root = firstChildElement(&doc)) {
        if (namedIgnoringCase(root, "drevik")) byteOrder = byteOrderAttribute(root);
        if (const Node* config = configElement(root)) {
            for (auto* a = config->first_attribute(); a; a = a->next_attribute()) {
                if (namedIgnoringCase(a, "input")) inputName.assign(a->value(), a->value_size());
                if (namedIgnoringCase(a, "output")) outputName.assign(a->value(), a->value_size());
            }
        }
    }

    const std::string folder = folderOf(fileName);
    if (besideDescription(inputName)) inputName = resolveBeside(inputName, folder);
    outputName = besideDescription(outputName) ? resolveBeside(outputName, folder)
                                               : folder + "out.txt";
    input = ReplaceAll(inputName, "\\", "/");
    output = ReplaceAll(outputName, "\\", "/");
    return true;
}
