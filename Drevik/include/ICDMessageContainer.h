#ifndef ICDMESSAGECONTAINER_H
#define ICDMESSAGECONTAINER_H

#include <cstdint>
#include <map>
#include <string>

#include "ICDIndexedContainer.h"

class ICDMessage;

// The handler's message table: messages in table order, an index by name and
// an index by message identifier (taken as a signed 32-bit key). As with
// names, only the first message added under an identifier is indexed by it.
//
// The table is written once over any message type M that offers getName()
// and getId(), and ICDMessageContainer is its instance for ICDMessage. The
// operations are instantiated where the table is used, so this header needs
// only a declaration of ICDMessage.
template <class M>
class ICDBasicMessageContainer : public ICDIndexedContainer<M> {
public:
    using Base = ICDIndexedContainer<M>;

    ICDBasicMessageContainer()
        : Base([](M* message) { return message ? message->getName() : std::string(); }) {}

    bool addItem(M* message, bool atFront) override {
        if (!Base::addItem(message, atFront)) return false;
        if (atFront) {
            for (auto& entry : _id_index) ++entry.second;
        }
        const unsigned int position = atFront ? 0u : static_cast<unsigned int>(this->_items.size() - 1);
        _id_index.emplace(idKey(message), position);  // an existing identifier keeps its entry
        return true;
    }

    bool removeItem(const std::string& name) override {
        auto it = this->_name_index.find(name);
        if (it == this->_name_index.end()) return false;
        const unsigned int position = it->second;
        Base::removeItem(name);
        // Forget the identifier that pointed at the removed entry and move the
        // later ones up, as the name index did.
        for (auto entry = _id_index.begin(); entry != _id_index.end();) {
            if (entry->second == position) {
                entry = _id_index.erase(entry);
                continue;
            }
            if (entry->second > position) --entry->second;
            ++entry;
        }
        return true;
    }

    // The two other removals end in removeItem(name) above through the
    // virtual call of the indexed container; redeclared so that they are not
    // hidden by it.
    bool removeItem(M* message) override { return Base::removeItem(message); }
    bool removeItem(unsigned int index) override { return Base::removeItem(index); }

    // The message indexed under the identifier, or null.
    M* findItemById(std::int32_t id) {
        auto it = _id_index.find(id);
        if (it == _id_index.end() || it->second >= this->_items.size()) return nullptr;
        return this->_items[it->second];
    }

protected:
    static std::int32_t idKey(M* message) { return static_cast<std::int32_t>(message->getId()); }

    std::map<std::int32_t, unsigned int> _id_index;
};

using ICDMessageContainer = ICDBasicMessageContainer<ICDMessage>;

#endif  // ICDMESSAGECONTAINER_H
