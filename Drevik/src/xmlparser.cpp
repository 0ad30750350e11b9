#include "xmlparser.h"

#include "XmlDepth.h"
#include "XmlNamespaces.h"

#include <rapidxml/rapidxml_print.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace ICDUtils {

namespace {

const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Keeps the document type declaration as a node and stores numeric character
// references as single bytes; everything else at rapidxml's defaults.
constexpr int kParseFlags = rapidxml::parse_doctype_node | rapidxml::parse_no_utf8;

// Reads a whole file. False when it cannot be opened or read; a directory
// counts as unreadable (opening one succeeds on Linux, reading it does not).
bool readFile(const std::string& filename, std::string& text) {
    std::error_code ec;
    if (std::filesystem::is_directory(filename, ec)) return false;
    std::ifstream in(filename);
    if (!in.is_open()) return false;

    const auto size = std::filesystem::file_size(filename, ec);
    if (!ec) text.reserve(static_cast<std::size_t>(size));
    char chunk[64 * 1024];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    return !in.bad();
}

}  // namespace

XMLParser::XMLParser() : _doc(nullptr) {}

XMLParser::~XMLParser() { delete _doc; }

bool XMLParser::parse(const std::string& filename) {
    _filename = filename;
    std::string text;
    if (!readFile(filename, text)) return false;
    _text = std::move(text);
    return parseText(filename + "\n");
}

bool XMLParser::fromstring(const std::string& text) {
    _text = text;
    return parseText(std::string());
}

bool XMLParser::parseText(const std::string& origin) {
    if (_doc)
        _doc->clear();
    else
        _doc = new rapidxml::xml_document<char>();
    _error.clear();

    try {
        xmldepth::parse<kParseFlags>(*_doc, _text.data());
    } catch (const rapidxml::parse_error& e) {
        const char* where = e.where<char>();
        _error = "Parse error:" + origin + e.what() + "\nAt:" + (where ? where : "");
        return false;
    }

    const std::string failure = xmlns::validate(*_doc);
    if (!failure.empty()) {
        _error = "Validation error:" + origin + failure;
        return false;
    }
    return true;
}

bool XMLParser::saveToFile(const std::string& filename) {
    if (!_doc) return false;  // nothing to write: leave any existing file alone
    std::ofstream out(filename, std::ios::out | std::ios::trunc);
    if (!out.is_open()) return false;
    out << kDeclaration << std::endl;
    rapidxml::print(std::ostream_iterator<char>(out), *_doc);
    out.close();
    return true;
}

bool XMLParser::save() { return saveToFile(_filename); }

bool XMLParser::saveAs(const std::string& filename) { return saveToFile(filename); }

}  // namespace ICDUtils
