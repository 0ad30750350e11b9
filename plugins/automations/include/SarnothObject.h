#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ICDPluginEntry.h"
#include "ICDPluginObject.h"

class Drevik;
class PyAutomationPluginAction;
class QAutomationsManager;
class QObject;

// The plug-in object of the automations library: attached to one or more
// interface handlers, it makes the automation manager when the host starts
// it (reading the automations file and applying it), runs the automations
// at the first bus start after that, and offers the "Manage Automations"
// command and the script functions.
//
// Everything but consumeICDEvent runs on the GUI thread; consumeICDEvent runs
// on the dispatcher threads of the handlers and only posts the run.
class __attribute__((visibility("default"))) SarnothObject : public ICDPluginObject {
public:
    SarnothObject();
    // Takes itself off every handler, then closes and deletes the manager at
    // once (asking about pending changes): its automations are gone when
    // this returns. Call it while the handlers still exist.
    ~SarnothObject() override;

    bool consumeICDEvent(unsigned int event, unsigned long sequence) override;
    void onPluginAction(unsigned int id) override;
    void start() override;
    void stop() override;
    void onSetDrevik(Drevik* handler) override;
    std::string getVersion() override;

    QAutomationsManager* manager() const { return _manager; }
    const QMap<QString, Drevik*>& handlers() const { return _handlers; }

private:
    std::atomic<bool> _run_on_bus_start{true};
    QAutomationsManager* _manager = nullptr;
    QMap<QString, Drevik*> _handlers;
    // Every handler this object was registered on, also those a handler of
    // the same name replaced in _handlers.
    QList<Drevik*> _registered;
    // Posted runs are delivered through it; it dies with the object, and the
    // runs not delivered yet with it.
    std::unique_ptr<QObject> _context;
    std::unique_ptr<ICDPluginAction> _manage_action;
    std::vector<std::unique_ptr<PyAutomationPluginAction>> _script_actions;
};

// The library's one plug-in object; null before onCreate and after onDestroy.
extern "C" __attribute__((visibility("default"))) SarnothObject* plugin;

extern "C" __attribute__((visibility("default"))) ICDPluginObject* onCreate();
extern "C" __attribute__((visibility("default"))) void onDestroy();
