#ifndef XMLPARSER_H
#define XMLPARSER_H

// A holder for one XML document read from a file or a text, checked for
// namespace bindings, edited in memory by its user and written back.
//
// Parsing is done in place: the names and values of `_doc` point into
// `_text`, which must therefore stay untouched while the document is used.

#include <rapidxml/rapidxml.hpp>

#include <string>

namespace ICDUtils {

class XMLParser {
public:
    XMLParser();
    ~XMLParser();
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;

    // Reads and parses the file. False when it cannot be read (the document
    // stays as it was) or when its text does not parse or validate; `_error`
    // then names the file and tells why.
    bool parse(const std::string& filename);
    // Parses the given text; `_filename` is left as it is.
    bool fromstring(const std::string& text);

    // Writes the declaration line and the document as it stands in memory.
    // False when the file cannot be opened for writing, or when there is no
    // document yet (the file is then left alone).
    bool saveToFile(const std::string& filename);
    bool save();  // to `_filename`
    bool saveAs(const std::string& filename);  // `_filename` is left as it is

    // Public because users walk and edit the document directly.
    rapidxml::xml_document<char>* _doc;  // null until the first parse; owned
    std::string _text;      // the text `_doc` was parsed from, in place
    std::string _error;     // last parse or validation error
    std::string _filename;  // name given to the last parse

private:
    // Parses `_text` into a fresh or cleared document. `origin` goes into
    // the error texts right after their first word: the file name and a line
    // break for a file, nothing for a text.
    bool parseText(const std::string& origin);
};

}  // namespace ICDUtils

#endif  // XMLPARSER_H
