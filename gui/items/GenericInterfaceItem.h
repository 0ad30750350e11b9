#ifndef GENERICINTERFACEITEM_H
#define GENERICINTERFACEITEM_H

#include <atomic>
#include <string>
#include <utility>

class Drevik;
class GenericBusObject;
class ICDPluginObject;
class ICDUiObject;

// The model side of one interface as the control panel, the main window and
// scripts (through the `interpreter` module) see it: its handler, bus object
// and plug-in, bus start and stop, the commit handshake, bus logging and the
// plug-in's menu actions.
//
// The class crosses into the `interpreter` module and into plug-ins, which
// call it only through its virtual functions: keep their order. Session
// assembly fills the public members before anything else reads them.
class __attribute__((visibility("default"))) GenericInterfaceItem {
public:
    explicit GenericInterfaceItem(std::string group) : groupName(std::move(group)) {}
    virtual ~GenericInterfaceItem() {}

    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual bool isStarted() = 0;
    virtual bool hasPendingChanges() = 0;
    virtual int buslogStart(int level, std::string folder) = 0;
    virtual void buslogStop() = 0;
    virtual void onPluginAction(unsigned int id) = 0;
    virtual void update() = 0;
    virtual void initialise() = 0;
    // 0 when committed, 2 when the interface is not started, 10 for each
    // transmit message that failed to commit.
    virtual int onCommitChanges() = 0;
    virtual bool addItem(ICDUiObject* item) = 0;
    virtual bool removeItem(unsigned int index) = 0;
    virtual bool removeItem(ICDUiObject* item) = 0;
    virtual unsigned int indexOf(ICDUiObject* item) = 0;  // 0xFFFFFFFF when absent
    virtual ICDUiObject* getItem(unsigned int index) = 0;  // null when out of range
    virtual unsigned int size() = 0;
    virtual std::string buglogGetCurrentFileName() { return std::string(); }
    virtual void setCommitOnTheFly(bool value) { commitOnTheFly = value; }

    Drevik* handler = nullptr;
    ICDPluginObject* plugin = nullptr;
    GenericBusObject* bus = nullptr;
    std::string groupName;      // the session group, "Interface_<i>"
    std::string interfaceName;  // the handler's name; a tool plug-in's item: the plug-in's name
    // Set on the GUI thread, read by the dispatcher on every field change.
    std::atomic<bool> commitOnTheFly{false};
};

#endif  // GENERICINTERFACEITEM_H
