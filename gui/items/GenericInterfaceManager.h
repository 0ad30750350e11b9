#ifndef GENERICINTERFACEMANAGER_H
#define GENERICINTERFACEMANAGER_H

#include <string>

class GenericInterfaceItem;

// The list of the session's interfaces, as scripts reach it through the
// `interpreter` module. Keep the order of the virtual functions.
class __attribute__((visibility("default"))) GenericInterfaceManager {
public:
    virtual int addInterface(GenericInterfaceItem* item) = 0;  // 1 appended, 0 refused
    virtual bool removeInterface(unsigned int index) = 0;
    virtual bool removeInterface(GenericInterfaceItem* item) = 0;
    virtual GenericInterfaceItem* getInterface(unsigned int index) = 0;  // null when out of range
    virtual unsigned int indexOf(GenericInterfaceItem* item) = 0;        // 0xFFFFFFFF when absent
    virtual unsigned int indexOf(std::string name) = 0;                  // by interface name
    virtual unsigned int size() = 0;

protected:
    ~GenericInterfaceManager() = default;  // singletons, never deleted through this class
};

#endif  // GENERICINTERFACEMANAGER_H
