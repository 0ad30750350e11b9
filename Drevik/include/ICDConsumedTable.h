#ifndef ICDCONSUMEDTABLE_H
#define ICDCONSUMEDTABLE_H

#include <cstddef>
#include <utility>
#include <vector>

// The last sequence number a consumer took, per event number.
//
// A consumer meets a handful of event numbers in its life, and the table is
// read on every delivery: a short array searched from the front is cheaper
// than a tree of nodes, and the entry of the event just taken is moved one
// place forward, so that the events of a busy interface end up first.
class ICDConsumedTable {
public:
    using Entry = std::pair<unsigned int, unsigned long>;

    // The entry of `event`, or null when the event was never taken.
    Entry* find(unsigned int event) {
        for (std::size_t i = 0; i < _entries.size(); ++i) {
            if (_entries[i].first != event) continue;
            if (i == 0) return &_entries[0];
            std::swap(_entries[i], _entries[i - 1]);
            return &_entries[i - 1];
        }
        return nullptr;
    }
    void add(unsigned int event, unsigned long sequence) { _entries.emplace_back(event, sequence); }

    std::size_t count(unsigned int event) const {
        for (const Entry& entry : _entries)
            if (entry.first == event) return 1;
        return 0;
    }
    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }

private:
    std::vector<Entry> _entries;
};

#endif  // ICDCONSUMEDTABLE_H
