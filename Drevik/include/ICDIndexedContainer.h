#ifndef ICDINDEXEDCONTAINER_H
#define ICDINDEXEDCONTAINER_H

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "ICDGenericContainer.h"

// An ordered list with an index from each item's key (its name) to its
// position. The owner gives the key function; a null item has the empty key
// without the key function being asked, and an item whose key is empty is
// refused.
//
// Only the first item added under a key is indexed: a second item with the
// same key sits in the list but cannot be found by name. Removal goes through
// the index, so it removes the indexed item of a key.
template <class X>
class ICDIndexedContainer : public ICDGenericContainer<X> {
public:
    using KeyFunction = std::function<std::string(X*)>;

    explicit ICDIndexedContainer(KeyFunction keyFunction = KeyFunction()) : _key_of(std::move(keyFunction)) {}

    bool addItem(X* item, bool atFront) override {
        // An empty key function throws std::bad_function_call: an owner that
        // forgot to give one is a programming error.
        const std::string key = keyOf(item);
        if (key.empty()) return false;
        unsigned int position;
        if (atFront) {
            this->_items.insert(this->_items.begin(), item);
            for (auto& entry : _name_index) ++entry.second;
            position = 0;
        } else {
            position = static_cast<unsigned int>(this->_items.size());
            this->_items.push_back(item);
        }
        _name_index.emplace(key, position);  // an existing key keeps its entry
        return true;
    }

    bool removeItem(const std::string& name) override {
        auto it = _name_index.find(name);
        if (it == _name_index.end()) return false;
        const unsigned int position = it->second;
        _name_index.erase(it);
        if (position < this->_items.size()) this->_items.erase(this->_items.begin() + position);
        for (auto& entry : _name_index) {
            if (entry.second > position) --entry.second;
        }
        return true;
    }

    bool removeItem(X* item) override {
        if (item == nullptr) return false;
        return removeItem(keyOf(item));
    }

    bool removeItem(unsigned int index) override {
        if (index >= this->_items.size() || this->_items[index] == nullptr) return false;
        return removeItem(keyOf(this->_items[index]));
    }

    // By key: another item under the same key answers the same position.
    int indexOf(X* item) override {
        auto it = _name_index.find(keyOf(item));
        return it == _name_index.end() ? -1 : static_cast<int>(it->second);
    }

    X* findItem(const std::string& name) override {
        auto it = _name_index.find(name);
        if (it == _name_index.end() || it->second >= this->_items.size()) return nullptr;
        return this->_items[it->second];
    }

protected:
    // The key of an item. A container without a key function throws, even
    // for null; the key function itself is never handed null.
    std::string keyOf(X* item) const {
        if (!_key_of) throw std::bad_function_call();
        return item == nullptr ? std::string() : _key_of(item);
    }

    std::map<std::string, unsigned int> _name_index;
    KeyFunction _key_of;
};

#endif  // ICDINDEXEDCONTAINER_H
