#ifndef ICDFAILURETALLY_H
#define ICDFAILURETALLY_H

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// A failure that repeats is told once, whole, and then counted: a consumer
// that fails on every event, a reception that fails on every frame or a
// call refused on every send would otherwise flood the error stream. The
// owner tells the counts at a point the user can place (a bus stop, its own
// end); each count is one line, and the failure is told whole again when it
// comes back after that.
//
// A failure is known by its key (what failed and why, in the owner's
// words): the same key is the same failure. The count line is the owner's
// too: `before`, the number, `after`. At most kKeys failures are kept;
// beyond them a new kind of failure is counted under one line of its own.
//
// Every line is written to the error stream with one write. Any thread.
// Header-only: the driver libraries, which link nothing of the core, use it
// too.
class ICDFailureTally {
public:
    struct Counted {
        std::string before;  // the count line up to the number
        std::string after;   // after the number, without the line end
    };
    static constexpr std::size_t kKeys = 256;

    ICDFailureTally() = default;
    ICDFailureTally(const ICDFailureTally&) = delete;
    ICDFailureTally& operator=(const ICDFailureTally&) = delete;
    // Tells the counts not told yet.
    ~ICDFailureTally();

    // The failure `key`: `line` (one line, its line end added) is written
    // when it is new, or counted when it was told since the last tellCounts.
    // True when it was written.
    bool tell(const std::string& key, const std::string& line, Counted counted);
    // The same, for an owner that writes the line itself (a traceback, say):
    // true when `key` is new, which now counts as told; false when it was
    // counted.
    bool firstTime(const std::string& key, Counted counted);

    // Writes one line per failure counted since it was told, in the order
    // they were first told, and forgets them all: the next of each is told
    // whole again.
    void tellCounts();
    // The lines tellCounts would write, and forgets them (for an owner that
    // writes them itself).
    std::string takeCounts();
    // Writes the lines tellCounts would write, but the failures stay told:
    // their next ones are counted afresh, never told whole again (a callback
    // that fails every time is told once for the whole run).
    void tellCountsKeepingTold();

    // How many times `key` was counted since it was told.
    std::uint64_t untold(const std::string& key) const;

private:
    std::string countLines(bool forget);
    static void writeLines(const std::string& lines)
    {
        if (!lines.empty()) std::cerr << lines << std::flush;
    }
    struct Entry {
        Counted counted;
        std::uint64_t untold = 0;
        std::uint64_t order = 0;
    };
    mutable std::mutex _mutex;
    std::map<std::string, Entry> _told;
    std::uint64_t _next_order = 0;
    // New failures met while kKeys are kept: not told, counted here.
    std::uint64_t _beyond = 0;
};

inline ICDFailureTally::~ICDFailureTally() { tellCounts(); }

inline bool ICDFailureTally::tell(const std::string& key, const std::string& line, Counted counted)
{
    if (!firstTime(key, std::move(counted))) return false;
    writeLines(line + "\n");
    return true;
}

inline bool ICDFailureTally::firstTime(const std::string& key, Counted counted)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _told.find(key);
    if (found != _told.end()) {
        ++found->second.untold;
        return false;
    }
    if (_told.size() >= kKeys) {
        // So many kinds at once: the new ones are only counted.
        ++_beyond;
        return false;
    }
    Entry& entry = _told[key];
    entry.counted = std::move(counted);
    entry.order = _next_order++;
    return true;
}

inline std::string ICDFailureTally::countLines(bool forget)
{
    std::vector<Entry*> counted;
    std::string lines;
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto& told : _told)
        if (told.second.untold != 0) counted.push_back(&told.second);
    std::sort(counted.begin(), counted.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
    for (Entry* entry : counted) {
        lines += entry->counted.before + std::to_string(entry->untold) + entry->counted.after + "\n";
        entry->untold = 0;
    }
    if (_beyond != 0)
        lines += std::to_string(_beyond) + " more failures of other kinds were counted and not told\n";
    if (forget) _told.clear();
    _beyond = 0;
    return lines;
}

inline std::string ICDFailureTally::takeCounts() { return countLines(true); }

inline void ICDFailureTally::tellCountsKeepingTold() { writeLines(countLines(false)); }

inline void ICDFailureTally::tellCounts() { writeLines(takeCounts()); }

inline std::uint64_t ICDFailureTally::untold(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _told.find(key);
    return found == _told.end() ? 0 : found->second.untold;
}

#endif  // ICDFAILURETALLY_H
