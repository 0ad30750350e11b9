#ifndef XMLDEPTH_H
#define XMLDEPTH_H

// rapidxml parses nested elements by recursion, one set of stack frames per
// level: a small file of some ten thousand nested elements overflows the
// stack and ends the process. Every reader therefore parses through
// `parse` below, which measures the nesting first, without recursion, and
// refuses a document nested deeper than any real one could be with the
// parser's own error (so each reader reports it with its usual texts).

#include <rapidxml/rapidxml.hpp>

#include <cstddef>

namespace ICDUtils {
namespace xmldepth {

// Far above any interface description or settings file.
constexpr std::size_t kMaxDepth = 1000;

// The message of the refusal, as rapidxml::parse_error::what() gives it.
extern const char* const kTooDeep;  // "elements nested too deeply"

// Reads the text the way rapidxml does and returns the start ("<") of the
// first element on nesting level maxDepth + 1 (the root is on level 1), or
// null when the nesting stays within the bound. Where rapidxml would find a syntax error,
// the measure ends (null): the parse stops there too. `declarationNode`
// says whether the parse reads the XML declaration's attributes
// (rapidxml::parse_declaration_node), which changes where it ends.
const char* tooDeepAt(const char* text, bool declarationNode, std::size_t maxDepth = kMaxDepth);

// rapidxml's doc.parse<Flags>(text), refusing a document nested deeper than
// kMaxDepth with rapidxml::parse_error(kTooDeep, start of the element that
// is one level too deep); the document is then left empty.
template <int Flags>
void parse(rapidxml::xml_document<char>& doc, char* text) {
    if (const char* at = tooDeepAt(text, (Flags & rapidxml::parse_declaration_node) != 0)) {
        doc.remove_all_nodes();
        doc.remove_all_attributes();
        throw rapidxml::parse_error(kTooDeep, const_cast<char*>(at));
    }
    doc.parse<Flags>(text);
}

}  // namespace xmldepth
}  // namespace ICDUtils

#endif  // XMLDEPTH_H
