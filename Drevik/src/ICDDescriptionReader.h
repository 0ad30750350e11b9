#ifndef ICDDESCRIPTIONREADER_H
#define ICDDESCRIPTIONREADER_H

// The reader of an interface description file (library-internal). The
// handler's parseXMLConfig builds one per call; it walks the document and
// creates every message and field through the factory it is given.

#include <rapidxml/rapidxml.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "XmlArena.h"

class Drevik;
class ICDAbstractFactory;
class ICDMessage;

// What one read needs of its handler beyond the handler's public operations:
// the handler grants these when it creates the reader.
struct ICDReaderAccess {
    // Appends one line (a line end is added) to the parse error text.
    std::function<void(const std::string&)> appendLine;
    // Stores the root version attribute.
    std::function<void(const std::string&)> setVersion;
};

// The attributes of one element, by name without regard to case; of two
// names that differ only in case the later one counts. Reads the parsed
// element directly: an element carries a handful of attributes, so a walk
// over them costs less than building any index.
class ICDXmlAttributes {
public:
    explicit ICDXmlAttributes(const rapidxml::xml_node<char>* element) : _element(element) {}
    // The value as written, empty when absent. `lowerName` is in lower case.
    std::string text(std::string_view lowerName) const;

private:
    const rapidxml::xml_node<char>* _element;
};

// Conversions of attribute texts that the reader shares with its field step.
namespace icdreader {
// The node's name as written ("" for text nodes).
std::string nameOf(const rapidxml::xml_node<char>* node);
// The element's own text (its value).
std::string valueOf(const rapidxml::xml_node<char>* node);
// A whole number, the whole text (blanks around it allowed) in decimal, with
// an optional exponent, or in 0x hexadecimal or leading-zero octal. False for
// any other text and for a number outside the range.
bool readSigned32(const std::string& text, std::int32_t* out);
// As readSigned32, from 0 to 2^32 - 1: a negative number is refused.
bool readUnsigned32(const std::string& text, std::uint32_t* out);
// Optional blanks and sign, then decimal digits up to the first other
// character (no digit reads 0); a number outside the signed 32-bit range
// gives the nearest limit.
std::int32_t readSigned32Clamped(const std::string& text);
// A decimal floating-point number, the whole text, locale-free. False for
// any other text and on overflow or underflow.
bool readDouble(const std::string& text, double* out);
// A text of the file as a record line shows it: a control character (a
// tab, a line end) as its character reference (&#9;), so the text stays on
// its line and shows what the file holds.
std::string shownInRecord(const std::string& text);
}  // namespace icdreader

class ICDDescriptionReader {
public:
    ICDDescriptionReader(Drevik& handler, ICDAbstractFactory& factory, ICDReaderAccess access);
    ~ICDDescriptionReader();

    ICDDescriptionReader(const ICDDescriptionReader&) = delete;
    ICDDescriptionReader& operator=(const ICDDescriptionReader&) = delete;

    // The whole walk over the file; the handler's file name is already set.
    bool read(const std::string& fileName);

private:
    // Messages built so far, largest ordering key first; messages whose keys
    // collide stay in document order.
    using Collected = std::multimap<std::int32_t, ICDMessage*, std::greater<std::int32_t>>;

    bool loadText(const std::string& fileName);
    bool parseText(rapidxml::xml_document<char>& doc, const std::string& fileName);
    std::size_t lineOf(const std::string& fileName, const char* where) const;
    bool checkRoot(const rapidxml::xml_node<char>* root, const std::string& fileName);
    bool applyRootAttributes(const rapidxml::xml_node<char>* root);
    const rapidxml::xml_node<char>* findHilevel(const rapidxml::xml_node<char>* root);
    bool readMessage(const rapidxml::xml_node<char>* node, const std::string& fileName);
    bool readFields(const rapidxml::xml_node<char>* element, ICDMessage* message,
                    const std::string& nameText, bool isRequest);
    bool addCollected();
    void treeError(const std::string& slot, const std::string& expected,
                   const rapidxml::xml_node<char>* found);
    void discard(ICDMessage* message);

    Drevik& _handler;
    ICDAbstractFactory& _factory;
    ICDReaderAccess _access;
    // The text and the tree of a large description are the largest things
    // a read makes besides the interface: they live in an arena of their
    // own, given back to the system as the read ends.
    ICDUtils::XmlArena _arena;
    char* _text = nullptr;  // the whole file, zero-terminated, in _arena
    Collected _collected;
};

#endif  // ICDDESCRIPTIONREADER_H
