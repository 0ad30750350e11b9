#ifndef TEVLININTERFACEMANAGER_H
#define TEVLININTERFACEMANAGER_H

#include <string>

#include "GenericInterfaceItem.h"
#include "GenericInterfaceManager.h"
#include "ICDGenericContainer.h"

// The items of every interface of the session, in session order. Group names
// are unique; scripts find an item by its interface name. Filled on the main
// thread at start-up, read by scripts afterwards; no lock.
class __attribute__((visibility("default"))) TevlinInterfaceManager : public GenericInterfaceManager {
public:
    // Made at the first call (on the main thread), never deleted.
    static TevlinInterfaceManager* getInstance();

    // Refuses null and a second item of a registered group name (with a line
    // on the error stream); every call writes its outcome on standard output.
    int addInterface(GenericInterfaceItem* item) override;
    bool removeInterface(unsigned int index) override;
    bool removeInterface(GenericInterfaceItem* item) override;
    GenericInterfaceItem* getInterface(unsigned int index) override;
    unsigned int indexOf(GenericInterfaceItem* item) override;
    unsigned int indexOf(std::string name) override;  // first item of that interface name
    unsigned int size() override;

private:
    TevlinInterfaceManager() = default;
    ICDGenericContainer<GenericInterfaceItem> _items;
};

#endif  // TEVLININTERFACEMANAGER_H
