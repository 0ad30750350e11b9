#pragma once

#include <QByteArray>
#include <QString>

#include <rapidxml/rapidxml.hpp>

#include <cstddef>
#include <string>
#include <vector>

class QTextCodec;

// The layout of the automations file, shared by whoever writes or reads it:
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <ICDObjects>
//       <ICDObject enabled=".." field=".." drevik=".." message=".." type="..">
//           <Attributes>
//               <Attribute Name="Start">0</Attribute>
//               ...
//
// One ICDObject element per automation record. Element names are matched
// exactly; attribute names, and the Name values of Attribute elements,
// ignoring the case of ASCII letters. A new file is UTF-8; a file read keeps
// the encoding its declaration names (AutomationsFileText). In a document,
// all text is UTF-8, and every string put into it is allocated in it.
class AutomationsDocument {
public:
    static const char* const DECLARATION;  // the first line, without its line end
    static const char* const ROOT;         // "ICDObjects"
    static const char* const RECORD;       // "ICDObject"
    static const char* const ATTRIBUTES;   // "Attributes"
    static const char* const ATTRIBUTE;    // "Attribute"
    static const char* const NAME;         // "Name"

    // Appends an empty root element to the document and returns it.
    static rapidxml::xml_node<>* appendRoot(rapidxml::xml_document<>* document);
    // The declaration line, a line end, then the element tree as rapidxml's
    // printer writes it with its default flags (tab indentation), with the
    // bytes of each kept element (keptElement) on its line.
    static std::string toText(const rapidxml::xml_document<>& document);
    // The node as rapidxml's printer writes it with its default flags, with
    // the bytes of each kept element on its line, and each line break the
    // printer writes as `lineEnd`.
    static std::string printed(const rapidxml::xml_node<>& node, const std::string& lineEnd);
    // A stand-in, made in `document`, for an element of a file as the file
    // wrote it (`bytes`): toText writes these bytes where it stands, on a
    // line of its own, so that what the program did not change of a record
    // goes back into the file byte for byte.
    static rapidxml::xml_node<>* keptElement(rapidxml::xml_document<>* document, const std::string& bytes);
    // Where the element `node` stands in the file it was parsed from: from
    // its "<" at `begin` to before `end`. `parsed` is the text the parser
    // parsed in place (its names still stand where they stood), `original`
    // the file's text; false when they do not match (the file changed since
    // the parse) or the element is not found there.
    static bool elementSpan(const rapidxml::xml_node<>* node, const std::string& parsed, const std::string& original,
                            std::size_t* begin, std::size_t* end);
    // The text of an automations file, ready for `parse`: its bytes decoded
    // by the encoding its declaration names (UTF-8 when it names none), in
    // UTF-8. False, with the reason, when Qt knows no such encoding or the
    // bytes are not valid in it: such a file is not read (nor written over).
    // `encoding`, when given, tells how the bytes encode the text.
    struct Encoding {
        QTextCodec* codec = nullptr;
        bool marked = false;  // the bytes begin with a byte order mark, which the text leaves out
    };
    static bool decode(const QByteArray& bytes, std::string* text, QString* why, Encoding* encoding = nullptr);
    // The reverse of decode: the UTF-8 `text` in the bytes of `encoding`.
    // Every character of the text must be one its codec has (see
    // withReferences).
    static std::string encode(const std::string& text, const Encoding& encoding);
    // The UTF-8 `text` of markup and values with a character reference
    // ("&#8364;") for each character `codec` lacks.
    static std::string withReferences(const std::string& text, QTextCodec* codec);
    // Parses `text` in place into `document`, whose names and values then
    // point into it: character and entity references give their characters,
    // in UTF-8. False, with the parser's reason, when the text is no
    // well-formed document or uses a namespace prefix it does not declare.
    static bool parse(rapidxml::xml_document<>* document, std::string* text, QString* why);
    // The document's first element, whatever its name; null when none.
    static rapidxml::xml_node<>* rootOf(rapidxml::xml_document<>* document);
    // The root's first child named exactly ICDObject: the first record. The
    // records are that element and every sibling after it, whatever its name.
    static rapidxml::xml_node<>* firstRecord(rapidxml::xml_node<>* root);
    // The element of a record's Attributes element that holds the value of
    // the setting `label`: of the first child named exactly Attribute and
    // every sibling after it, the first whose Name matches the label
    // (ignoring case). Null when none does.
    static rapidxml::xml_node<>* valueNodeFor(rapidxml::xml_node<>* attributes, const QString& label);

    // A copy of `text` in UTF-8, owned by the document.
    static const char* allocate(rapidxml::xml_document<>* document, const QString& text);
    static const char* allocate(rapidxml::xml_document<>* document, const std::string& text);
    // A new element, its name and text copied into the document.
    static rapidxml::xml_node<>* element(rapidxml::xml_document<>* document, const char* name,
                                         const QString& text = QString());
    // Appends an attribute, its value copied into the document.
    static void addAttribute(rapidxml::xml_document<>* document, rapidxml::xml_node<>* node, const char* name,
                             const QString& value);

    // A number as the file keeps it, so that reading it back gives the same
    // value: an integer with every digit, a double in the shortest text that
    // reads back as that double ("1000003", "0.1", "1e+300"); "." as the
    // decimal point and no grouping, whatever the locale.
    static QString number(int value);
    static QString number(double value);

    // Puts `text` in the file at `path` in one piece: it is written beside
    // the file and takes its place only once every byte has reached the disk,
    // so a failure (a full disk, a file-size limit) leaves the old file as it
    // was and no temporary file behind. False on failure, with the reason in
    // `why`.
    static bool writeFile(const QString& path, const std::string& text, QString* why);

    // What a run last read or wrote of its automations file: the file's
    // bytes, or that it was not there.
    struct Seen {
        QString path;  // cleaned; empty while nothing was seen
        bool existed = false;
        QByteArray bytes;
    };
    // Writes as writeFile does, but only while the file is still what this
    // run saw of it (`seen`, when it is about `path`): a file that another
    // run or an editor saved since is kept as it is, and the reason says so.
    // The check and the replacement are one step (WholeFileSave::saveIf):
    // under the lock on the file that other runs' saves take too, waited
    // for a short while, and checked on the file the name leads to as it is
    // replaced. A file that is gone is written anew. On success `seen` holds
    // the text written, and the new file is held for reading
    // (FileHold::holdForReading).
    static bool writeFileIfUnchanged(const QString& path, const std::string& text, Seen* seen, QString* why);

    // The node's first attribute whose name equals `name`, ignoring ASCII case.
    static rapidxml::xml_attribute<>* attributeIgnoringCase(rapidxml::xml_node<>* node, const char* name);
    // The value of an attribute or the text of an element, read as UTF-8.
    static QString text(const rapidxml::xml_base<>* item);
    // The text of an element, read as UTF-8: its text and CDATA sections, in
    // order, as one text.
    static QString elementText(const rapidxml::xml_node<>* node);
    // Whether the item's value and the UTF-8 bytes of `b` are equal, ignoring ASCII case.
    static bool sameIgnoringAsciiCase(const rapidxml::xml_base<>* item, const QString& b);
};
