#ifndef XMLTEXT_H
#define XMLTEXT_H

// Small helpers the drivers share when they read an interface description
// with rapidxml themselves: loading the text for in-place parsing, and
// keyword comparison that ignores ASCII case (never the user's locale).

#include <rapidxml/rapidxml.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace ICDUtils {
namespace xmltext {

// Reads the whole file into `text`, followed by a NUL so rapidxml can parse
// it in place. False when the file cannot be opened.
bool loadForParsing(const std::string& fileName, std::vector<char>& text);

// True when the `size` bytes at `text` equal `word`, ignoring ASCII case.
bool sameWordIgnoringCase(const char* text, std::size_t size, const char* word);

// True when the name of the node or attribute equals `word`, ignoring ASCII case.
bool namedIgnoringCase(const rapidxml::xml_base<char>* item, const char* word);

// Where the element whose start tag opens at `start` (its "<") ends in the
// well-formed document `text`: the offset just past its end tag, or past
// the start tag itself when it is empty ("<a/>"). Quoted attribute values,
// comments, CDATA sections and processing instructions inside it are
// stepped over whole. std::string::npos when the text ends first.
std::size_t elementEnd(const std::string& text, std::size_t start);

}  // namespace xmltext
}  // namespace ICDUtils

#endif  // XMLTEXT_H
