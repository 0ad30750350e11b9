#ifndef KXINTERFACEITEM_H
#define KXINTERFACEITEM_H

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <mutex>
#include <string>

#include "GenericInterfaceItem.h"
#include "ICDGenericContainer.h"
#include "ICDUiObject.h"
#include "KxCommitHandshake.h"
#include "KxCommitOnTheFly.h"

class QAction;
class QMenu;
class ICDPluginAction;
class ICDPluginObject;

// The interface item of the shell: starts and stops the bus (and the
// plug-in with it), commits with the fence handshake, runs the bus log,
// links the plug-in's menu entries to its actions, and reacts to the
// handler's events (start, stop and update requests from scripts, stop
// requests from the equipment, commit on the fly).
//
// Threads: the control panel and the window call it on the GUI thread, the
// handler's dispatcher through consumeICDEvent, scripts from their own
// threads. Menu work runs on the GUI thread only: update() called elsewhere
// is queued to it. The plug-in is started and stopped on the GUI thread (or
// on the dispatcher thread, for the requests it delivers): a script's thread
// hands that over and waits for it, so it must not hold the interpreter lock
// (the script access module lets it go). The flags are atomics; the bus-log
// file name is guarded by the item's mutex.
class __attribute__((visibility("default"))) KxInterfaceItem : public GenericInterfaceItem, public ICDUiObject {
public:
    // Constructed on the GUI thread. `menu` is the window menu under which the
    // plug-in's sub-menu is searched by title when none was handed over.
    KxInterfaceItem(std::string groupName, std::string interfaceName, QMenu* menu);
    // Stops the bus object when there is one; deletes nothing.
    ~KxInterfaceItem() override;

    bool start() override;
    bool stop() override;
    bool isStarted() override;
    bool hasPendingChanges() override;
    // An empty folder starts no log: kNoLogFolder, and a line on the error
    // stream.
    int buslogStart(int level, std::string folder) override;
    static constexpr int kNoLogFolder = 2;
    void buslogStop() override;
    void onPluginAction(unsigned int id) override;
    void update() override;
    void initialise() override;
    int onCommitChanges() override;
    bool addItem(ICDUiObject* item) override;
    bool removeItem(unsigned int index) override;
    bool removeItem(ICDUiObject* item) override;
    unsigned int indexOf(ICDUiObject* item) override;
    ICDUiObject* getItem(unsigned int index) override;
    unsigned int size() override;
    std::string buglogGetCurrentFileName() override;
    virtual bool consumeICDEvent(unsigned int event, unsigned long sequence) override;

    // The sub-menu that the menu builder made for this interface's plug-in;
    // initialise() links that one rather than searching by title (two
    // interfaces may bear the same name). Set before initialise().
    void setPluginMenu(QMenu* menu);
    QMenu* getPluginMenu() const;

    // Whether a linked menu entry carries plug-in action `id`.
    bool hasLinkedEntry(unsigned int id) const;

    // Depth-first search of `action` (and, for a menu action, its children)
    // for identifier `id`; the children of an exclusive group are not searched.
    static ICDPluginAction* findPluginActionId(ICDPluginAction* action, unsigned int id);

private:
    void sendEvent(unsigned int event);
    void sendPeriodicMessagesOnce();
    void waitUntilStartHandled();
    void linkEntries();
    void updateOnGuiThread();
    void tellPlugin();
    void followBus(ICDPluginObject* target);

    ICDGenericContainer<ICDUiObject> _items;
    QMenu* _menu;
    QPointer<QMenu> _plugin_menu;
    QList<QAction*> _linked_entries;
    QMap<ICDPluginAction*, QAction*> _links;
    std::atomic<bool> _pending{false};
    KxCommitOnTheFly _on_the_fly;  // dispatcher thread only
    std::atomic<bool> _configured{true};
    std::atomic<bool> _registered{false};  // on the handler's event tree
    KxCommitHandshake _handshake;
    std::mutex _follow_mutex;    // guards the two flags below
    bool _following = false;     // a thread tells the plug-in the bus's state
    bool _follow_again = false;  // the bus changed since that thread looked
    mutable std::mutex _mutex;  // guards _buslog_file
    std::string _buslog_file;
    QObject _gui_context;  // lives on the GUI thread: target of the work handed to it
};

#endif  // KXINTERFACEITEM_H
