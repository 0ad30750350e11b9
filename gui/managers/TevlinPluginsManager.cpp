/*
 * Registers items under the name of the plug-in they carry and delivers actions to that plug-in.
 * Adding and name lookup share one search, which reads the name through the item's plug-in pointer
 * each time, so a plug-in must stay alive while its item is registered. An action goes to the item
 * first, then straight to the plug-in only when no linked menu entry carries it.
 */
#include "TevlinPluginsManager.h"

#include <iostream>

#include "ICDPluginObject.h"
#include "KxInterfaceItem.h"

namespace {

constexpr unsigned int ABSENT = 0xFFFFFFFFu;

}  // namespace

TevlinPluginsManager* TevlinPluginsManager::getInstance()
{
    static TevlinPluginsManager* instance = new TevlinPluginsManager;
    return instance;
}

int TevlinPluginsManager::addPluginInterface(GenericInterfaceItem* item)
{
    // Tested before the name is read through the plug-in pointer; these refusals print nothing,
    // unlike a duplicate name.
    if (item == nullptr || item->plugin == nullptr)
        return 0;
    const std::string name = item->plugin->getName();
    if (indexOf(name) != ABSENT) {
        std::cerr << "manager already contains a plugin identified by '" << name << "'" << std::endl;
        return 0;
    }
    _items.addItem(item, false);
    return 1;
}

bool TevlinPluginsManager::removePluginInterface(unsigned int index)
{
    return _items.removeItem(index);
}

bool TevlinPluginsManager::removePluginInterface(GenericInterfaceItem* item)
{
    return _items.removeItem(item);
}

GenericInterfaceItem* TevlinPluginsManager::getPluginInterface(unsigned int index)
{
    return _items.getItem(index);
}

unsigned int TevlinPluginsManager::indexOf(GenericInterfaceItem* item)
{
    const int index = _items.indexOf(item);
    return index < 0 ? ABSENT : static_cast<unsigned int>(index);
}

unsigned int TevlinPluginsManager::indexOf(std::string name)
{
    for (std::size_t i = 0; i < _items.size(); ++i) {
        GenericInterfaceItem* item = _items.getItem(static_cast<unsigned int>(i));
        if (item != nullptr && item->plugin != nullptr && item->plugin->getName() == name)
            return static_cast<unsigned int>(i);
    }
    return ABSENT;
}

unsigned int TevlinPluginsManager::size()
{
    return static_cast<unsigned int>(_items.size());
}

void TevlinPluginsManager::onPluginAction(GenericInterfaceItem* item, unsigned int id)
{
    if (item == nullptr)
        return;
    item->onPluginAction(id);
    // A linked entry already tells the plug-in; told twice, a checkable
    // action would be handled twice.
    auto* kx = dynamic_cast<KxInterfaceItem*>(item);
    // An item of another class gives a null cast and counts as unlinked. With only id 1 linked, id
    // 1 ends here, while id 9 goes on to the plug-in.
    const bool reachedThroughEntry = kx != nullptr && kx->hasLinkedEntry(id);
    if (item->plugin != nullptr && !reachedThroughEntry)
        item->plugin->onPluginAction(id);
}
