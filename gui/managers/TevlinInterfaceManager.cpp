/*
 * Keeps the session's interface items in one list for the whole process and finds them by
 * position, pointer or name. Registration scans the list for the new item's group name and appends
 * only when none matches, while lookup by name compares interface names, so the two strings are
 * not interchangeable. Removing an item moves the later ones down, so a saved index holds only
 * until the next removal.
 */
#include "TevlinInterfaceManager.h"

#include <iostream>

namespace {

constexpr unsigned int ABSENT = 0xFFFFFFFFu;

}  // namespace

TevlinInterfaceManager* TevlinInterfaceManager::getInstance()
{
    static TevlinInterfaceManager* instance = new TevlinInterfaceManager;
    return instance;
}

int TevlinInterfaceManager::addInterface(GenericInterfaceItem* item)
{
    int result = 0;
    if (item != nullptr) {
        result = 1;
        for (std::size_t i = 0; i < _items.size(); ++i) {
            GenericInterfaceItem* registered = _items.getItem(static_cast<unsigned int>(i));
            if (registered != nullptr && registered->groupName == item->groupName) {
                std::cerr << "manager already contains an interface identified by '" << item->groupName << "'"
                          << std::endl;
                result = 0;
                break;
            }
        }
        if (result == 1)
            _items.addItem(item, false);
    }
    std::cout << "addInterface Id:" << (item != nullptr ? item->groupName : std::string()) << " return " << result
              << std::endl;
    return result;
}

bool TevlinInterfaceManager::removeInterface(unsigned int index)
{
    return _items.removeItem(index);
}

bool TevlinInterfaceManager::removeInterface(GenericInterfaceItem* item)
{
    return _items.removeItem(item);
}

GenericInterfaceItem* TevlinInterfaceManager::getInterface(unsigned int index)
{
    return _items.getItem(index);
}

unsigned int TevlinInterfaceManager::indexOf(GenericInterfaceItem* item)
{
    const int index = _items.indexOf(item);
    // A negative container result becomes ABSENT, which the lookup by name returns too, so callers
    // test one value for both.
    return index < 0 ? ABSENT : static_cast<unsigned int>(index);
}

unsigned int TevlinInterfaceManager::indexOf(std::string name)
{
    for (std::size_t i = 0; i < _items.size(); ++i) {
        GenericInterfaceItem* item = _items.getItem(static_cast<unsigned int>(i));
        // With Interface_0 named NAV and Interface_1 named COM, "COM" gives 1 but "Interface_1"
        // gives ABSENT.
        if (item != nullptr && item->interfaceName == name)
            return static_cast<unsigned int>(i);
    }
    return ABSENT;
}

unsigned int TevlinInterfaceManager::size()
{
    return static_cast<unsigned int>(_items.size());
}
