/*
 * Ties the automations to the host: onCreate() hands out a single plugin object, which adds its
 * actions, collects handlers and builds the manager. Handlers have to come through onSetDrevik()
 * before start(), because the manager is built from the handlers known at that moment. The first
 * bus start after that queues one run of the manager on the thread of _context.
 */
#include "SarnothObject.h"

#include <QObject>

#include <iostream>

#include "Drevik.h"
#include "ICDEvents.h"
#include "PyAutomationPluginAction.h"
#include "QJunctionMessageFieldObject.h"
#include "QAutomationsManager.h"
#include "QICDMessageBox.h"

SarnothObject* plugin = nullptr;

namespace {

const unsigned int kManageAutomations = 1000;

}  // namespace

SarnothObject::SarnothObject() : ICDPluginObject("Sarnoth"), _context(new QObject)
{
    _manage_action.reset(new ICDPluginAction(kManageAutomations, "Manage Automations", ACTION_TYPE_NORMAL,
                                             ACTION_KIND_COMMAND, nullptr));
    addPluginAction(_manage_action.get());
    const char* const callables[] = {"query", "status", "enable", "save", "import", "remove"};
    // The ids run from 2010 for "query" to 2015 for "remove". onPluginAction() ignores them, as it
    // acts on kManageAutomations alone.
    unsigned int id = 2010;
    for (const char* name : callables) {
        _script_actions.emplace_back(new PyAutomationPluginAction(id++, name, nullptr));
        addPluginAction(_script_actions.back().get());
    }
}

SarnothObject::~SarnothObject()
{
    for (Drevik* handler : _registered)
        handler->unregisterUiObject(this);
    _registered.clear();
    // Runs posted but not delivered yet are dropped with their context.
    _context.reset();
    if (_manager != nullptr) {
        // The script actions share this static pointer, so it is cleared before the manager it
        // points to is deleted.
        PyAutomationPluginAction::_mgr = nullptr;
        _manager->close();
        delete _manager;
        _manager = nullptr;
    }
}

void SarnothObject::onSetDrevik(Drevik* handler)
{
    if (handler == nullptr)
        return;
    std::cerr << "added " << static_cast<const void*>(handler) << std::endl;
    // A second handler of the same name replaces the first one here, but both stay in _registered,
    // so the destructor unregisters both.
    _handlers.insert(QString::fromUtf8(handler->getName().c_str()), handler);
    if (!_registered.contains(handler)) {
        _registered.append(handler);
        handler->registerUiObject(this);
    }
}

void SarnothObject::start()
{
    if (_manager != nullptr)
        return;
    _manager = new QAutomationsManager(_handlers.values(), nullptr);
    _manager->setModal(true);
    _manager->read();
    _manager->apply();
    // Arms one run: the next bus start clears the flag again. A repeated start() returns above and
    // does not arm another.
    _run_on_bus_start = true;
    PyAutomationPluginAction::_mgr = _manager;
}

void SarnothObject::stop() { std::cout << "SarnothObject::stop()" << std::endl; }

void SarnothObject::onPluginAction(unsigned int id)
{
    if (id != kManageAutomations)
        return;
    if (_manager == nullptr)
        start();
    QICDMessageBox::exec(_manager);
}

bool SarnothObject::consumeICDEvent(unsigned int event, unsigned long)
{
    if (event != ICD_EVENT_ONBUSSTARTED)
        return true;
    // Reading and clearing are one step, so two bus start events cannot both queue a run.
    if (_run_on_bus_start.exchange(false)) {
        // Before the first frame: the run below comes later.
        QJunctionMessageFieldObject::commitDefaultsBeforeFirstFrame();
        // The run makes and swaps widgets: the GUI thread does it. The
        // manager is read there, where it is made and deleted.
        QMetaObject::invokeMethod(
            _context.get(),
            [this] {
                if (_manager != nullptr)
                    _manager->run();
            },
            Qt::QueuedConnection);
    }
    return true;
}

std::string SarnothObject::getVersion()
{
    // Gives "[ 1.2.0 ]".
    return QString("[ %1.%2.%3 ]").arg(1).arg(2).arg(0).toStdString();
}

ICDPluginObject* onCreate()
{
    if (plugin == nullptr)
        plugin = new SarnothObject();
    std::cout << "plugin " << static_cast<const void*>(plugin) << std::endl;
    return plugin;
}

void onDestroy()
{
    if (plugin == nullptr)
        return;
    std::cout << "destroying plugin " << static_cast<const void*>(plugin) << std::endl;
    delete plugin;
    plugin = nullptr;
}
