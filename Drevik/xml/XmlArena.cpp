#include "XmlArena.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>
#include <new>
#include <utility>

namespace ICDUtils {

namespace {

// The arena that serves rapidxml's requests on this thread, if any.
thread_local XmlArena* t_serving = nullptr;

// Every block starts with the arena it came from (null: the heap), so that
// releaseBlock knows what to do with it whatever serves the thread by then. The
// header keeps the block aligned as rapidxml aligns its own blocks.
struct alignas(alignof(std::max_align_t)) BlockHeader {
    XmlArena* arena;
};

constexpr std::size_t kHeader = sizeof(BlockHeader);
constexpr std::size_t kPageSize = 4096;  // the mapping unit; larger pages are multiples of it

std::size_t roundUp(std::size_t size, std::size_t unit) { return (size + unit - 1) / unit * unit; }

}  // namespace

XmlArena::~XmlArena() {
    for (const Mapping& m : _mappings) munmap(m.address, m.size);
}

XmlArena::Serving::Serving(XmlArena& arena, rapidxml::xml_document<char>& doc)
    : _previous(t_serving) {
    doc.set_allocator(&XmlArena::serveBlock, &XmlArena::releaseBlock);
    t_serving = &arena;
}

XmlArena::Serving::~Serving() { t_serving = _previous; }

void* XmlArena::serveBlock(std::size_t size) {
    XmlArena* arena = t_serving;
    char* block = arena ? static_cast<char*>(arena->take(kHeader + size))
                        : new char[kHeader + size];  // throws on failure, as rapidxml wants
    new (block) BlockHeader{arena};
    return block + kHeader;
}

void XmlArena::releaseBlock(void* block) {
    char* start = static_cast<char*>(block) - kHeader;
    if (reinterpret_cast<BlockHeader*>(start)->arena == nullptr) delete[] start;
    // Blocks of an arena go with its chunks.
}

char* XmlArena::allocate(std::size_t size) {
    if (size > kChunkSize / 4) return static_cast<char*>(take(size));
    std::unique_ptr<char[]> block(new char[size == 0 ? 1 : size]);  // not zero-filled
    _small.push_back(std::move(block));
    return _small.back().get();
}

void* XmlArena::take(std::size_t size) {
    if (size > std::numeric_limits<std::size_t>::max() / 4) throw std::bad_alloc();  // no rounding overflow
    size = roundUp(size, alignof(std::max_align_t));
    // A large block, or one of the first megabytes of a document: a mapping
    // of its own, as long as it needs to be.
    if (size > kChunkSize / 4) return map(roundUp(size, kPageSize), true);
    if (_mapped < kChunkSize) return map(roundUp(size, kPageSize), false);
    if (static_cast<std::size_t>(_end - _next) < size) {
        _next = map(kChunkSize, true);
        _end = _next + kChunkSize;
    }
    char* block = _next;
    _next += size;
    return block;
}

// A mapping of `size` bytes, filled in at once. For huge pages it starts on
// a chunk boundary, so that its whole chunks can be huge pages. Throws
// std::bad_alloc when the system refuses the mapping.
char* XmlArena::map(std::size_t size, bool forHugePages) {
    // One chunk more than needed, to cut a start on a chunk boundary out of it.
    const std::size_t span = forHugePages ? size + kChunkSize : size;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    char* start = static_cast<char*>(raw);
    char* aligned = forHugePages
        ? reinterpret_cast<char*>(roundUp(reinterpret_cast<std::uintptr_t>(start), kChunkSize))
        : start;
    if (aligned != start) munmap(start, static_cast<std::size_t>(aligned - start));
    char* tail = aligned + size;
    const std::size_t tailSize = static_cast<std::size_t>(start + span - tail);
    if (tailSize != 0) munmap(tail, tailSize);
    try {
        _mappings.push_back({aligned, size});
    } catch (...) {
        munmap(aligned, size);
        throw;
    }
    _mapped += size;
    // Both are hints: without them the pages come one fault at a time.
#ifdef MADV_HUGEPAGE
    if (forHugePages) madvise(aligned, size, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    madvise(aligned, size, MADV_POPULATE_WRITE);
#endif
    return aligned;
}

}  // namespace ICDUtils
