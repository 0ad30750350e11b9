// Binding drivers and plug-ins to the session's interfaces, and destroying
// them in order when the run ends.

#include "TevlinMainWindow.h"

#include "DriverBinding.h"
#include "EndOfRun.h"
#include "GenericBusObject.h"
#include "GenericInterfaceItem.h"
#include "GuiThreadWait.h"
#include "InterpreterLockRelease.h"
#include "ICDPluginEntry.h"
#include "KxInterfaceItem.h"
#include "PluginLibrary.h"
#include "QDrevik.h"
#include "TevlinInterfaceManager.h"
#include "TevlinPluginsManager.h"
#include "interpreter.h"
#include "ui_TevlinMainWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

void pause(int ms)
{
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void printLine(const std::string& text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

} // namespace

bool TevlinMainWindow::handleBusDriver(QString driverPath, QString descriptionPath, GenericInterfaceItem* item)
{
    BoundDriver bound;
    if (!bindBusDriver(driverPath, descriptionPath, item->handler, &bound, &m_driverError))
        return false;
    item->bus = bound.bus;
    bus_handler record;
    record.path = driverPath;
    record.destroy = bound.destroy;
    record.driver = bound.driver;
    m_busHandlers << record;
    return true;
}

bool TevlinMainWindow::handlePlugin(QString pluginPath, GenericInterfaceItem* item)
{
    m_pluginError.clear();
    if (!QFileInfo::exists(pluginPath)) {
        m_pluginError = "Plugin file does not exists\n";
        return false;
    }
    if (item == nullptr) {
        m_pluginError = "Interface does not have any drevik\n";
        return false;
    }
    PluginEntries entries;
    if (!loadPluginEntries(pluginPath, getPluginAPIVersion(), &entries, &m_pluginError))
        return false;

    ICDPluginObject* plugin = entries.create();
    if (plugin != nullptr) {
        plugin->setFileName(QFile::encodeName(pluginPath).toStdString());
        QMenu* menu = nullptr;
        if (item->handler != nullptr) {
            plugin->onSetDrevik(item->handler);
            menu = ui->menuPlugins->addMenu(QString::fromStdString(item->handler->getName()));
        } else {
            TevlinInterfaceManager* interfaces = TevlinInterfaceManager::getInstance();
            for (unsigned int i = 0; i < interfaces->size(); ++i)
                plugin->onSetDrevik(interfaces->getInterface(i)->handler);
            menu = ui->menuTools->addMenu(QString::fromStdString(plugin->getName()));
        }
        for (unsigned int i = 0; i < plugin->getPluginActionSize(); ++i)
            parsePluginAction(plugin, menu, plugin->getPluginAction(i));
        // The item links the sub-menu made for it, not the first one bearing
        // its title.
        if (auto* kx = dynamic_cast<KxInterfaceItem*>(item))
            kx->setPluginMenu(menu);
    }
    plugin_handler record;
    record.path = pluginPath;
    record.destroy = entries.destroy;
    record.plugin = plugin;
    m_pluginHandlers << record;
    item->plugin = plugin;
    return true;
}

// Console and batch runs end without the window's close: plug-ins and
// started interfaces are stopped here first, as closing the window does.
void TevlinMainWindow::stopStartedInterfaces()
{
    for (const plugin_handler& record : m_pluginHandlers) {
        if (record.plugin == nullptr)
            continue;
        printLine("stopping plugin " + record.plugin->getName());
        record.plugin->stop();
    }
    TevlinInterfaceManager* interfaces = m_interfaceManager;
    for (unsigned int i = 0; interfaces && i < interfaces->size(); ++i)
        stopInterface(interfaces->getInterface(i));
}

void TevlinMainWindow::onExit()
{
    if (m_exited)
        return;
    m_exited = true;
    // A script list's run ends where waiting is harmless, on its own thread,
    // with the threads its scripts started; the plug-ins and drivers they
    // may still use go only after them.
    if (m_pythonTabs)
        m_pythonTabs->waitForScripts();
    if (m_unattended)
        stopStartedInterfaces();

    printLine("[[~]] BEGIN");
    pause(250);
    QList<std::string> names;
    for (const plugin_handler& record : m_pluginHandlers)
        names << (record.plugin ? record.plugin->getName() : std::string());

    // Scripts still running (daemon threads, a list's runner) may hold
    // interfaces, plug-ins and actions: from here on their calls raise an
    // error, and the calls in progress end before anything is destroyed.
    // Such a call may wait for this thread's events: they are served
    // meanwhile. After a signal the wait ends with the run's bound, as the
    // job does: a job left inside a call (in a driver's start callback that
    // never returns, say) is not waited for again.
    const std::chrono::milliseconds callsBound = EndOfRun::cutToTheBound(kEndOfRunBound);
    if (!PyInterpreterEnd__ScriptAccess(GuiThreadWait::serveOnce, callsBound))
        std::fprintf(stderr, "WARNING: script calls still in progress after %lld ms; the run ends anyway\n",
                     static_cast<long long>(callsBound.count()));

    // No event may reach an item whose plug-in is about to be destroyed, and
    // a script thread still running finds the items without plug-in.
    for (interface_handler* record : m_interfaces) {
        auto* item = dynamic_cast<KxInterfaceItem*>(record->item);
        if (item && item->handler)
            item->handler->unregisterUiObject(item);
        if (record->item)
            record->item->plugin = nullptr;
    }
    for (unsigned int i = 0; m_pluginsManager && i < m_pluginsManager->size(); ++i)
        m_pluginsManager->getPluginInterface(i)->plugin = nullptr;
    // Nothing is delivered once plug-ins begin to go: a plug-in may be
    // registered on several handlers, and whatever it registered there goes
    // with it. A delivery in progress ends before its dispatcher stops; one
    // that does not end within the bound (a callback that never returns) is
    // left, and then nothing it may reach is destroyed.
    bool deliveryLeft = false;
    for (Drevik* handler : m_handlers) {
        const std::chrono::milliseconds bound = EndOfRun::cut(kEndOfRunBound);
        if (handler->stopDispatcher(bound))
            continue;
        deliveryLeft = true;
        std::fprintf(stderr,
                     "WARNING:: interface %s: a delivery of its events still runs %lld s after it was asked to "
                     "stop (a callback that does not return); it is left, and no plug-in or bus driver is "
                     "destroyed\n",
                     handler->getName().c_str(), static_cast<long long>((bound.count() + 999) / 1000));
    }
    if (deliveryLeft) {
        printLine("[[~]] END");
        return;
    }

    QList<void (*)()> destroyed;
    for (int i = 0; i < m_pluginHandlers.size(); ++i) {
        const plugin_handler& record = m_pluginHandlers[i];
        printLine("destroying plugin " + names[i]);
        // One onDestroy per library: it destroys every object the library made.
        if (record.destroy == nullptr || destroyed.contains(record.destroy))
            continue;
        destroyed << record.destroy;
        try {
            record.destroy();
        } catch (...) {
            std::fprintf(stderr, "error on destroying plugin %s\n", names[i].c_str());
        }
    }
    pause(250);

    // Neither the bus UI object (its dispatcher is stopped) nor a panel may
    // reach a driver any more, and a script thread still running finds its
    // interface without bus (stopped).
    for (interface_handler* record : m_interfaces)
        if (record->item)
            record->item->bus = nullptr;

    for (const bus_handler& record : m_busHandlers) {
        printLine("destroying bus " + record.path.toLocal8Bit().toStdString());
        if (record.driver == nullptr || record.destroy == nullptr)
            continue;
        try {
            record.destroy(record.driver);
        } catch (...) {
            std::fprintf(stderr, "error on destroying bus %s\n", record.path.toLocal8Bit().constData());
        }
    }
    printLine("[[~]] END");
}
