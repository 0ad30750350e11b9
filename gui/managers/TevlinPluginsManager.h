#ifndef TEVLINPLUGINSMANAGER_H
#define TEVLINPLUGINSMANAGER_H

#include <string>

#include "GenericInterfaceItem.h"
#include "GenericPluginsManager.h"
#include "ICDGenericContainer.h"

// The items of the tool plug-ins (plug-ins of no interface), in session
// order; plug-in names are unique. Filled on the main thread at start-up,
// read by scripts afterwards; no lock.
class __attribute__((visibility("default"))) TevlinPluginsManager : public GenericPluginsManager {
public:
    static TevlinPluginsManager* getInstance();

    // Refuses null, an item without a plug-in, and a plug-in name already
    // registered (with a line on the error stream).
    int addPluginInterface(GenericInterfaceItem* item) override;
    bool removePluginInterface(unsigned int index) override;
    bool removePluginInterface(GenericInterfaceItem* item) override;
    GenericInterfaceItem* getPluginInterface(unsigned int index) override;
    unsigned int indexOf(GenericInterfaceItem* item) override;
    unsigned int indexOf(std::string name) override;  // by plug-in name
    unsigned int size() override;

    // Plug-in action `id` of the item's plug-in, delivered once: through the
    // item's linked menu entry when one carries the identifier, else (actions
    // that scripts call, actions without an entry) to the plug-in directly.
    void onPluginAction(GenericInterfaceItem* item, unsigned int id) override;

private:
    TevlinPluginsManager() = default;
    ICDGenericContainer<GenericInterfaceItem> _items;
};

#endif  // TEVLINPLUGINSMANAGER_H
