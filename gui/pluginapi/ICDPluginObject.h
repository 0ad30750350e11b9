#ifndef ICDPLUGINOBJECT_H
#define ICDPLUGINOBJECT_H

#include <mutex>
#include <string>
#include <vector>

#include "ICDPluginAction.h"
#include "ICDUiObject.h"

class Drevik;

// The object a plug-in library makes for the host: a name, the file it was
// loaded from, its top-level actions and the handler it serves. As a UI
// object it can be registered on a handler and so take the handler's ICD
// events on the handler's dispatcher thread.
//
// Host and plug-ins each compile this class: keep the layout and the order
// of the virtual functions. Only the consumed-event table is locked here; a
// plug-in whose start/stop/onPluginAction (GUI, dispatcher or script
// threads) and consumeICDEvent share state protects it itself.
class __attribute__((visibility("default"))) ICDPluginObject : public ICDUiObject {
public:
    explicit ICDPluginObject(std::string name);
    // Unregisters the object from every handler given to setDrevik.
    ~ICDPluginObject() override;

    virtual void onPluginAction(unsigned int id) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void onSetDrevik(Drevik* handler) = 0;
    virtual std::string getVersion();  // empty here

    std::string getName() const;
    std::string getFileName() const;
    void setFileName(std::string file);

    // Appends a top-level action (not owned); null is ignored.
    void addPluginAction(ICDPluginAction* action);
    unsigned int getPluginActionSize() const;
    // The i-th top-level action, null when i is not below the size.
    ICDPluginAction* getPluginAction(unsigned int i) const;

    // For a plug-in's own onSetDrevik: stores the handler and registers this
    // object on it, so that it takes the handler's events. A null handler is
    // stored and nothing is registered. The host never calls it. A tool
    // plug-in is given every interface's handler in turn: it stays
    // registered on each of them until it is destroyed.
    void setDrevik(Drevik* handler);
    // The handler given last.
    Drevik* getDrevik() const;

    // Registered on several handlers, the object takes events on each one's
    // dispatcher thread at once: its table of consumed events is kept under
    // a lock of its own.
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override;

protected:
    std::vector<ICDPluginAction*> _actions;
    std::string _name;  // a derived plug-in may set its own
    std::string _file_name;
    Drevik* _handler = nullptr;
    // Every handler this object was registered on, each once.
    std::vector<Drevik*> _registered;

private:
    std::mutex _consumedMutex;
};

#endif  // ICDPLUGINOBJECT_H
