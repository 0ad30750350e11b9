#include "XmlDepth.h"

#include <cstring>

namespace ICDUtils {
namespace xmldepth {

const char* const kTooDeep = "elements nested too deeply";

namespace {

// rapidxml's own character classes, so that the measure reads every name,
// attribute and text exactly where the parse reads it.
using Tables = rapidxml::internal::lookup_tables<0>;

bool isBlank(char c) { return Tables::lookup_whitespace[static_cast<unsigned char>(c)] != 0; }
bool isNameChar(char c) { return Tables::lookup_node_name[static_cast<unsigned char>(c)] != 0; }
bool isAttributeNameChar(char c) {
    return Tables::lookup_attribute_name[static_cast<unsigned char>(c)] != 0;
}

// Walks the text as the parser does, keeping a count of open elements in
// place of its recursion. Every step that the parser would refuse ends the
// walk (`_stopped`); the parse then fails at that same point.
class DepthWalk {
public:
    DepthWalk(const char* text, bool declarationNode, std::size_t maxDepth)
        : _p(text), _declaration_node(declarationNode), _max_depth(maxDepth) {}

    const char* run() {
        skipByteOrderMark();
        while (!_stopped && _too_deep == nullptr) {
            if (_depth == 0) {
                skipBlanks();
                if (*_p == '\0') break;  // end of the document
                if (*_p != '<') break;   // the parse stops here
                ++_p;
                node();
            } else {
                content();
            }
        }
        return _too_deep;
    }

private:
    void skipByteOrderMark() {
        if (static_cast<unsigned char>(_p[0]) == 0xEF && static_cast<unsigned char>(_p[1]) == 0xBB &&
            static_cast<unsigned char>(_p[2]) == 0xBF)
            _p += 3;
    }

    void skipBlanks() {
        while (isBlank(*_p)) ++_p;
    }

    // Moves past the next occurrence of `end`; stops at the end of the text.
    void skipPast(const char* end) {
        const std::size_t size = std::strlen(end);
        while (std::strncmp(_p, end, size) != 0) {
            if (*_p == '\0') {
                _stopped = true;
                return;
            }
            ++_p;
        }
        _p += size;
    }

    // One step inside an open element: its text, a child, or its end tag.
    void content() {
        skipBlanks();
        if (*_p == '\0') {
            _stopped = true;
        } else if (*_p != '<') {
            while (*_p != '<' && *_p != '\0') ++_p;  // text
        } else if (_p[1] == '/') {
            _p += 2;
            while (isNameChar(*_p)) ++_p;  // end tag names are not compared
            skipBlanks();
            if (*_p != '>') {
                _stopped = true;
                return;
            }
            ++_p;
            --_depth;
        } else {
            ++_p;
            node();
        }
    }

    // After "<": a declaration, processing instruction, comment, CDATA,
    // document type, or an element.
    void node() {
        if (*_p == '?') {
            ++_p;
            if ((_p[0] == 'x' || _p[0] == 'X') && (_p[1] == 'm' || _p[1] == 'M') &&
                (_p[2] == 'l' || _p[2] == 'L') && isBlank(_p[3])) {
                _p += 4;
                declaration();
            } else {
                skipPast("?>");
            }
        } else if (*_p == '!') {
            markup();
        } else {
            element(_p - 1);
        }
    }

    void declaration() {
        if (!_declaration_node) {
            skipPast("?>");
            return;
        }
        skipBlanks();
        attributes();
        if (_stopped) return;
        if (_p[0] != '?' || _p[1] != '>') {
            _stopped = true;
            return;
        }
        _p += 2;
    }

    void markup() {
        if (_p[1] == '-' && _p[2] == '-') {
            _p += 3;
            skipPast("-->");
        } else if (std::strncmp(_p + 1, "[CDATA[", 7) == 0) {
            _p += 8;
            skipPast("]]>");
        } else if (std::strncmp(_p + 1, "DOCTYPE", 7) == 0 && isBlank(_p[8])) {
            _p += 9;
            documentType();
        } else {
            ++_p;
            skipPast(">");
        }
    }

    void documentType() {
        while (*_p != '>') {
            if (*_p == '\0') {
                _stopped = true;
                return;
            }
            if (*_p != '[') {
                ++_p;
                continue;
            }
            ++_p;
            for (int brackets = 1; brackets > 0; ++_p) {
                if (*_p == '[') ++brackets;
                if (*_p == ']') --brackets;
                if (*_p == '\0') {
                    _stopped = true;
                    return;
                }
            }
        }
        ++_p;
    }

    void element(const char* start) {
        const char* name = _p;
        while (isNameChar(*_p)) ++_p;
        if (_p == name) {
            _stopped = true;
            return;
        }
        if (_depth + 1 > _max_depth) {  // an empty element counts as a level too
            _too_deep = start;
            return;
        }
        skipBlanks();
        attributes();
        if (_stopped) return;
        if (*_p == '>') {
            ++_p;
            ++_depth;
        } else if (_p[0] == '/' && _p[1] == '>') {
            _p += 2;
        } else {
            _stopped = true;
        }
    }

    // name = "value" or name = 'value', any number of them; a value ends at
    // its own quote only.
    void attributes() {
        while (isAttributeNameChar(*_p)) {
            while (isAttributeNameChar(*_p)) ++_p;
            skipBlanks();
            if (*_p != '=') {
                _stopped = true;
                return;
            }
            ++_p;
            skipBlanks();
            const char quote = *_p;
            if (quote != '"' && quote != '\'') {
                _stopped = true;
                return;
            }
            ++_p;
            while (*_p != quote && *_p != '\0') ++_p;
            if (*_p != quote) {
                _stopped = true;
                return;
            }
            ++_p;
            skipBlanks();
        }
    }

    const char* _p;
    const bool _declaration_node;
    const std::size_t _max_depth;
    std::size_t _depth = 0;
    bool _stopped = false;
    const char* _too_deep = nullptr;
};

}  // namespace

const char* tooDeepAt(const char* text, bool declarationNode, std::size_t maxDepth) {
    if (text == nullptr) return nullptr;
    return DepthWalk(text, declarationNode, maxDepth).run();
}

}  // namespace xmldepth
}  // namespace ICDUtils
