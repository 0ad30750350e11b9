#ifndef GENERICPLUGINSMANAGER_H
#define GENERICPLUGINSMANAGER_H

#include <string>

class GenericInterfaceItem;

// The items of the tool plug-ins (plug-ins that belong to no interface), as
// scripts reach them through the `interpreter` module. Keep the order of the
// virtual functions.
class __attribute__((visibility("default"))) GenericPluginsManager {
public:
    virtual int addPluginInterface(GenericInterfaceItem* item) = 0;  // 1 appended, 0 refused
    virtual bool removePluginInterface(unsigned int index) = 0;
    virtual bool removePluginInterface(GenericInterfaceItem* item) = 0;
    virtual GenericInterfaceItem* getPluginInterface(unsigned int index) = 0;
    virtual unsigned int indexOf(GenericInterfaceItem* item) = 0;
    virtual unsigned int indexOf(std::string name) = 0;  // by plug-in name
    virtual unsigned int size() = 0;
    // Delivers plug-in action `id` of the item's plug-in.
    virtual void onPluginAction(GenericInterfaceItem* item, unsigned int id) = 0;

protected:
    ~GenericPluginsManager() = default;
};

#endif  // GENERICPLUGINSMANAGER_H
