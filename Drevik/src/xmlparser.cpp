#include "xmlparser.h"

#include "XmlDepth.h"
#include "XmlNamespaces.h"
#include "pathutils.h"

#include <rapidxml/rapidxml_print.hpp>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <iterator>
#include <system_error>

#include <unistd.h>

namespace ICDUtils {

namespace {

const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Keeps the document type declaration as a node and stores numeric character
// references as single bytes; everything else at rapidxml's defaults.
constexpr int kParseFlags = rapidxml::parse_doctype_node | rapidxml::parse_no_utf8;

// Reads a whole file. False when it cannot be opened or read, with the
// system's reason in `reason`; a directory counts as unreadable.
bool readFile(const std::string& filename, std::string& text, std::string& reason) {
    std::error_code ec;
    if (std::filesystem::is_directory(filename, ec)) {
        reason = std::make_error_code(std::errc::is_a_directory).message();
        return false;
    }
    // A FIFO, a socket or a device is refused, never waited on.
    const int fd = ICDUtils::openRegularForReading(filename, &reason);
    if (fd < 0) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(::fdopen(fd, "rb"), &std::fclose);
    if (!in) {
        reason = std::generic_category().message(errno);
        ::close(fd);
        return false;
    }
    const auto size = std::filesystem::file_size(filename, ec);
    if (!ec) text.reserve(static_cast<std::size_t>(size));
    char chunk[64 * 1024];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in.get())) > 0)
        text.append(chunk, got);
    if (std::ferror(in.get())) {
        reason = std::generic_category().message(errno);
        return false;
    }
    return true;
}

}  // namespace

XMLParser::XMLParser() : _doc(nullptr) {}

XMLParser::~XMLParser() { delete _doc; }

bool XMLParser::parse(const std::string& filename) {
    _filename = filename;
    std::string text;
    std::string reason;
    if (!readFile(filename, text, reason)) {
        // The document stays as it was; the error is this read's own.
        _error = "Parse error:" + filename + "\nUnable to read the file: " + reason;
        return false;
    }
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
