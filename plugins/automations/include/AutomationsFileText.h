#pragma once

#include <rapidxml/rapidxml.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "AutomationsDocument.h"

// The automations file as a run read it: its text, its encoding and line
// end, and where records the run adds go. A save of that file writes its own
// text with only what the run changed put in:
// - a record the run read and still has: the bytes the record gives now
//   (its RecordText), in the place of its element;
// - a record the run read and no longer has: its element taken out, with
//   the line it stood on when nothing else stands there;
// - records the run added: after the last record of the file, or before
//   the first record the reading did not take when it stopped at one (so
//   that the next reading takes them too), on lines of their own, in the
//   layout of a new file (a tab before each record).
// Everything else stays as the user wrote it: the declaration, the root's
// start tag, comments, blank lines, line ends, the records the run could
// not read. The text is written in the file's encoding, with a character
// reference for each character of the run's values that the encoding lacks.
class AutomationsFileText {
public:
    // Where an element stands in the text: its "<", and one past its ">".
    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    // A record the run read, as a save finds it: `now` is its element as the
    // run makes it (AutomationsDocument::keptElement for its bytes), null
    // when the record is gone.
    struct Change {
        Span span;
        rapidxml::xml_node<>* now = nullptr;
    };

    // No file read: a save writes a new one.
    AutomationsFileText() = default;
    // The file `original` (its text, decoded into UTF-8) whose `document` was
    // parsed in place from the copy `parsed`; `encoding` says how the file's
    // bytes encode it (AutomationsDocument::decode). A file that holds
    // nothing but blanks is taken as none. False when where its root or
    // last record stands is not found (a save must not write it).
    static bool of(rapidxml::xml_document<>* document, const std::string& parsed, const std::string& original,
                   const AutomationsDocument::Encoding& encoding, AutomationsFileText* text);

    // Whether a file was read: its saves splice (saved), else they write a
    // new file.
    bool isRead() const { return _encoding.codec != nullptr; }
    // Where the element `node` of the document stands; false when that is
    // not known.
    bool spanOf(const rapidxml::xml_node<>* node, const std::string& parsed, Span* span) const;

    // Records added go before the element at `span`: the first record the
    // reading did not take.
    void addBefore(const Span& span);

    // The file's bytes with `changes` (the records the run read; their
    // spans apart) and the records `added`, in their order, put in. The
    // elements are made in `document`.
    std::string saved(rapidxml::xml_document<>* document, const std::vector<Change>& changes,
                      const std::vector<rapidxml::xml_node<>*>& added) const;

private:
    struct Edit {
        std::size_t begin;
        std::size_t end;
        std::string text;
    };

    // The span with its line when nothing else stands on that line: the
    // blanks before it, those after it and the line end.
    Span lineOf(const Span& span) const;
    // Where the line of `at` starts, when only blanks stand before `at` on
    // it; npos otherwise.
    std::size_t ownLineStart(std::size_t at) const;
    // Past the line end that follows `at`, when only blanks stand between
    // (the text's end counts as one); npos otherwise.
    std::size_t ownLineEnd(std::size_t at) const;
    Edit insertion(const std::string& records) const;
    bool atLineStart(std::size_t at) const { return at == 0 || _text[at - 1] == '\n'; }

    std::string _text;
    AutomationsDocument::Encoding _encoding;  // no codec while no file was read
    std::string _lineEnd = "\n";
    std::string _rootName;       // empty when the file has no root element
    std::size_t _insertAt = 0;   // where added records go
    bool _emptyRoot = false;     // the root is written "<ICDObjects/>": "/>" stands at _insertAt
};
