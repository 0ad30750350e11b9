#include "AutomationsFileText.h"

#include <algorithm>
#include <cstring>

#include "AutomationsDocument.h"

namespace {

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// The records as the program writes them in a new file: each on lines of its
// own, a tab before it, each line ending in `lineEnd`. They are made in
// `document`.
std::string linesOf(rapidxml::xml_document<>* document, const std::vector<rapidxml::xml_node<>*>& records,
                    const std::string& lineEnd)
{
    rapidxml::xml_node<>* root = AutomationsDocument::element(document, AutomationsDocument::ROOT);
    for (rapidxml::xml_node<>* record : records)
        root->append_node(record);
    const std::string text = AutomationsDocument::printed(*root, lineEnd);
    root->remove_all_nodes();
    // Between the root's start tag's line and its end tag's line.
    const std::size_t rootName = std::strlen(AutomationsDocument::ROOT);
    const std::size_t head = rootName + 2 + lineEnd.size();
    const std::size_t tail = rootName + 3 + lineEnd.size();
    return text.substr(head, text.size() - head - tail);
}

}  // namespace

bool AutomationsFileText::of(rapidxml::xml_document<>* document, const std::string& parsed,
                             const std::string& original, const AutomationsDocument::Encoding& encoding,
                             AutomationsFileText* text)
{
    *text = AutomationsFileText();
    if (original.find_first_not_of(" \t\r\n") == std::string::npos)
        return true;
    AutomationsFileText file;
    file._text = original;
    file._encoding = encoding;
    const std::size_t firstBreak = original.find('\n');
    if (firstBreak != std::string::npos && firstBreak > 0 && original[firstBreak - 1] == '\r')
        file._lineEnd = "\r\n";
    file._insertAt = original.size();

    rapidxml::xml_node<>* root = AutomationsDocument::rootOf(document);
    Span rootSpan;
    if (root != nullptr) {
        if (!file.spanOf(root, parsed, &rootSpan))
            return false;
        file._rootName.assign(root->name(), root->name_size());
        // The last record: the last element from the first ICDObject on.
        const rapidxml::xml_node<>* last = nullptr;
        for (const rapidxml::xml_node<>* node = AutomationsDocument::firstRecord(root); node;
             node = node->next_sibling())
            if (node->type() == rapidxml::node_element)
                last = node;
        Span lastSpan;
        if (last != nullptr) {
            // After its line when nothing else stands on the rest of it.
            if (!file.spanOf(last, parsed, &lastSpan))
                return false;
            const std::size_t lineEnd = file.ownLineEnd(lastSpan.end);
            file._insertAt = lineEnd != std::string::npos && file.atLineStart(lineEnd) ? lineEnd : lastSpan.end;
        } else if (original.compare(rootSpan.end - 2, 2, "/>") == 0) {
            file._emptyRoot = true;
            file._insertAt = rootSpan.end - 2;
        } else {
            // Before its end tag, at the start of its line when it stands
            // there alone.
            const std::size_t endTag = original.rfind('<', rootSpan.end - 1);
            const std::size_t lineStart = file.ownLineStart(endTag);
            file._insertAt = lineStart != std::string::npos ? lineStart : endTag;
        }
    }
    *text = std::move(file);
    return true;
}

bool AutomationsFileText::spanOf(const rapidxml::xml_node<>* node, const std::string& parsed, Span* span) const
{
    return AutomationsDocument::elementSpan(node, parsed, _text, &span->begin, &span->end);
}

void AutomationsFileText::addBefore(const Span& span)
{
    // At the start of its line when it stands first there.
    const std::size_t lineStart = ownLineStart(span.begin);
    _insertAt = lineStart != std::string::npos ? lineStart : span.begin;
    _emptyRoot = false;
}

std::size_t AutomationsFileText::ownLineStart(std::size_t at) const
{
    while (at > 0 && isSpaceOrTab(_text[at - 1]))
        --at;
    return atLineStart(at) ? at : std::string::npos;
}

std::size_t AutomationsFileText::ownLineEnd(std::size_t at) const
{
    while (at < _text.size() && isSpaceOrTab(_text[at]))
        ++at;
    if (at == _text.size())
        return at;
    if (_text.compare(at, 2, "\r\n") == 0)
        return at + 2;
    return _text[at] == '\n' ? at + 1 : std::string::npos;
}

AutomationsFileText::Span AutomationsFileText::lineOf(const Span& span) const
{
    const std::size_t begin = ownLineStart(span.begin);
    const std::size_t end = ownLineEnd(span.end);
    if (begin == std::string::npos || end == std::string::npos)
        return span;
    return {begin, end};
}

AutomationsFileText::Edit AutomationsFileText::insertion(const std::string& records) const
{
    const std::string lineBefore = atLineStart(_insertAt) ? std::string() : _lineEnd;
    if (_rootName.empty()) {
        const std::string root = AutomationsDocument::ROOT;
        return {_insertAt, _insertAt,
                lineBefore + "<" + root + ">" + _lineEnd + records + "</" + root + ">" + _lineEnd};
    }
    if (_emptyRoot)
        return {_insertAt, _insertAt + 2, ">" + _lineEnd + records + "</" + _rootName + ">"};
    return {_insertAt, _insertAt, lineBefore + records};
}

std::string AutomationsFileText::saved(rapidxml::xml_document<>* document, const std::vector<Change>& changes,
                                       const std::vector<rapidxml::xml_node<>*>& added) const
{
    std::vector<Edit> edits;
    for (const Change& change : changes) {
        if (change.now == nullptr) {
            const Span line = lineOf(change.span);
            edits.push_back({line.begin, line.end, std::string()});
            continue;
        }
        // Where the element stood: without the tab and line end of its line.
        const std::string lines = linesOf(document, {change.now}, _lineEnd);
        edits.push_back({change.span.begin, change.span.end,
                         AutomationsDocument::withReferences(lines.substr(1, lines.size() - 1 - _lineEnd.size()),
                                                             _encoding.codec)});
    }
    if (!added.empty())
        edits.push_back(insertion(AutomationsDocument::withReferences(linesOf(document, added, _lineEnd), _encoding.codec)));
    // From the end back, so that the places ahead stay where they are.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    std::string text = _text;
    for (const Edit& edit : edits)
        text.replace(edit.begin, edit.end - edit.begin, edit.text);
    return AutomationsDocument::encode(text, _encoding);
}
