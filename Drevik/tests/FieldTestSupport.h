#ifndef FIELDTESTSUPPORT_H
#define FIELDTESTSUPPORT_H

// Helpers shared by the field and message tests: a parent item that records
// every event raised into it, and a raw buffer with its ICDRawData record.

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ICDUiAbstractItem.h"
#include "icdrawdata.h"

namespace fieldtest {

// Stands where the handler would be: keeps what climbs the tree instead of
// queueing it.
class RecordingParent : public ICDUiAbstractItem {
public:
    void raiseICDEvent(unsigned int event) override
    {
        std::lock_guard<std::mutex> guard(_lock);
        _events.push_back(event);
    }
    std::vector<unsigned int> events()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _events;
    }
    long count(unsigned int event)
    {
        auto all = events();
        return std::count(all.begin(), all.end(), event);
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(_lock);
        _events.clear();
    }

private:
    std::mutex _lock;
    std::vector<unsigned int> _events;
};

struct Bytes {
    explicit Bytes(std::vector<std::uint8_t> init) : bytes(std::move(init)) {}
    explicit Bytes(std::size_t n) : bytes(n, 0) {}
    ICDRawData raw()
    {
        ICDRawData r;
        r.data = bytes.data();
        r.length = bytes.size();
        return r;
    }
    std::vector<std::uint8_t> bytes;
};

}  // namespace fieldtest

#endif  // FIELDTESTSUPPORT_H
