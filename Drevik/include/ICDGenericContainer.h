/*
 * Positions are those of a vector, so adding at the front or erasing shifts every later item and
 * an index held by a caller goes stale. Lookup and removal by name find nothing here;
 * ICDIndexedContainer overrides them and edits the same vector.
 */
#ifndef ICDGENERICCONTAINER_H
#define ICDGENERICCONTAINER_H

#include <algorithm>
#include <vector>

#include "ICDAbstractContainer.h"

// A plain ordered list of pointers, not owned. Null and repeated pointers are
// accepted; the list knows no names.
template <class X>
class ICDGenericContainer : public ICDAbstractContainer<X> {
public:
    bool addItem(X* item, bool atFront) override {
        if (atFront) {
            _items.insert(_items.begin(), item);
        } else {
            _items.push_back(item);
        }
        return true;
    }

    bool removeItem(unsigned int index) override {
        if (index >= _items.size()) return false;
        _items.erase(_items.begin() + index);
        return true;
    }

    // Takes out the first match only: from [a, b, a], removing a leaves [b, a].
    bool removeItem(X* item) override {
        auto it = std::find(_items.begin(), _items.end(), item);
        if (it == _items.end()) return false;
        _items.erase(it);
        return true;
    }

    // Null means either an index past the end or a stored null; size() tells them apart.
    X* getItem(unsigned int index) override {
        return index < _items.size() ? _items[index] : nullptr;
    }

    int indexOf(X* item) override {
        auto it = std::find(_items.begin(), _items.end(), item);
        return it == _items.end() ? -1 : static_cast<int>(it - _items.begin());
    }

    X* findItem(const std::string&) override { return nullptr; }

    std::size_t size() override { return _items.size(); }

    bool removeItem(const std::string&) override { return false; }

protected:
    std::vector<X*> _items;
};

#endif  // ICDGENERICCONTAINER_H
