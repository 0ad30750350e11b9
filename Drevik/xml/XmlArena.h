#ifndef XMLARENA_H
#define XMLARENA_H

// Memory for the tree (and text) of one large parsed document.
//
// rapidxml takes the nodes and attributes of a document from blocks of 64 KB
// that it gets from the heap one at a time. A large description makes tens
// of megabytes of them, which stay in the heap (and resident) after the
// document is gone, and each of their pages is faulted in on first use. An
// arena hands rapidxml those blocks from chunks of 2 MB mapped for the
// document alone: each chunk is filled in with one request to the system
// (in huge pages where the system offers them), and every chunk goes back to
// the system when the arena goes. The first blocks of a document get
// mappings of their own, to the page, so that a middling document does not
// take whole chunks.
//
// Use: declare the arena before the document, which must be new (nothing
// parsed into it yet), and parse through `Serving`:
//
//     XmlArena arena;
//     rapidxml::xml_document<char> doc;
//     {
//         XmlArena::Serving serving(arena, doc);
//         doc.parse<0>(text);
//     }
//
// The document may be read after the parse for as long as the arena lives.
// Nodes that a user adds to it later come from the arena too while a
// `Serving` of it is open on that thread, and from the heap otherwise.

#include <rapidxml/rapidxml.hpp>

#include <cstddef>
#include <memory>
#include <vector>

namespace ICDUtils {

class XmlArena {
public:
    XmlArena() = default;
    ~XmlArena();  // unmaps every chunk
    XmlArena(const XmlArena&) = delete;
    XmlArena& operator=(const XmlArena&) = delete;

    // While it lives, the document's blocks come from the arena; only one
    // arena serves a thread at a time.
    class Serving {
    public:
        Serving(XmlArena& arena, rapidxml::xml_document<char>& doc);
        ~Serving();
        Serving(const Serving&) = delete;
        Serving& operator=(const Serving&) = delete;

    private:
        XmlArena* _previous;
    };

    // `size` bytes of the arena's own, for as long as it lives (the text a
    // document is parsed from, for instance): from the heap when small, from
    // a mapping of their own when large. Throws std::bad_alloc when the
    // system refuses the memory.
    char* allocate(std::size_t size);

    // Bytes mapped so far (whole chunks).
    std::size_t mappedBytes() const { return _mapped; }

    static constexpr std::size_t kChunkSize = std::size_t(2) << 20;

private:
    struct Mapping {
        void* address;
        std::size_t size;
    };

    // rapidxml's allocation and release functions.
    static void* serveBlock(std::size_t size);
    static void releaseBlock(void* block);

    void* take(std::size_t size);
    char* map(std::size_t size, bool forHugePages);

    std::vector<Mapping> _mappings;
    std::vector<std::unique_ptr<char[]>> _small;  // small blocks of allocate
    char* _next = nullptr;  // free space of the current chunk
    char* _end = nullptr;
    std::size_t _mapped = 0;
};

}  // namespace ICDUtils

#endif  // XMLARENA_H
