#include "KxInterfaceItem.h"

#include <cstdio>
#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMenu>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Drevik.h"
#include "GenericBusObject.h"
#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "ICDNoGuiWait.h"
#include "ICDPluginObject.h"
#include "NewLogFile.h"
#include "ReservedLogFiles.h"
#include "TevlinMainWindow.h"

namespace {

constexpr unsigned int ABSENT = 0xFFFFFFFFu;

// How long one thread goes on telling the plug-in the bus's state while other
// threads keep changing it.
constexpr std::chrono::seconds kFollowBusBound{10};

// The identifier a menu entry carries, when it converts to an unsigned number.
bool entryIdentifier(const QAction* entry, unsigned int* id)
{
    bool ok = false;
    *id = entry->property("Identifier").toUInt(&ok);
    return ok;
}

// The handler's name as a file name part: a "/" or "\" in it would put the
// log into another folder than the one chosen.
std::string fileNamePart(std::string name)
{
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\\', '_');
    return name;
}

// A log's name, taken by making its file new and empty: a log started in the
// same second, by this interface or another one of the same name, then gets
// a numbered name instead of this one. The file stays open and recorded as
// made for this log (ReservedLogFiles) while the driver starts it: the
// driver writes into that file and into no other file it finds at a log's
// name. Without a file made (a folder that does not exist, or that may not
// be written), the name stays as built, and the driver makes its log under
// it or the first free numbered one, or tells why it cannot.
class TakenLogName
{
public:
    explicit TakenLogName(const std::string& path) : _path(path)
    {
        if (!NewLogFile::open(&_file, QFile::decodeName(QByteArray::fromStdString(path))))
            return;
        _path = QFile::encodeName(_file.fileName()).toStdString();
        ReservedLogFiles::add(_file.handle());
    }
    ~TakenLogName()
    {
        if (_file.isOpen())
            ReservedLogFiles::drop(_file.handle());
    }
    TakenLogName(const TakenLogName&) = delete;
    TakenLogName& operator=(const TakenLogName&) = delete;

    const std::string& path() const { return _path; }

    // For a log that did not start: the file made for it goes, while it is
    // still empty and under its name, so no empty file is left behind.
    void removeUnused()
    {
        if (!_file.isOpen())
            return;
        struct stat made, named;
        if (::fstat(_file.handle(), &made) == 0 && made.st_size == 0 && ::lstat(_path.c_str(), &named) == 0
            && named.st_dev == made.st_dev && named.st_ino == made.st_ino)
            ::unlink(_path.c_str());
    }

private:
    QFile _file;
    std::string _path;
};

// Whether a field of the handler holds a value set but not committed.
bool holdsPendingValues(Drevik* handler)
{
    return handler != nullptr && handler->anySetValuePending();
}

// Whether a transmit message still owes the bus a frame its driver refused.
bool owesRefusedFrame(Drevik* handler)
{
    return handler != nullptr && handler->anyMessageOwesFrame();
}

}  // namespace

KxInterfaceItem::KxInterfaceItem(std::string groupName, std::string interfaceName, QMenu* menu)
    : GenericInterfaceItem(std::move(groupName)), _menu(menu)
{
    this->interfaceName = std::move(interfaceName);
}

KxInterfaceItem::~KxInterfaceItem()
{
    if (bus != nullptr)
        bus->stop();
    // Registered by initialise(): no delivery may reach the item once it is gone.
    if (handler != nullptr)
        handler->unregisterUiObject(this);
}

void KxInterfaceItem::sendEvent(unsigned int event)
{
    if (handler != nullptr)
        handler->sendICDEvent(event);
}

bool KxInterfaceItem::start()
{
    if (bus != nullptr && bus->isStarted())
        return true;
    bool started = false;
    if (bus != nullptr) {
        started = bus->start();
        if (started)
            tellPlugin();
    }
    std::cout << "starting on " << static_cast<const void*>(bus) << ":" << (started ? 1 : 0) << std::endl;
    if (!started) {
        sendEvent(ICD_EVENT_ONBUSSTOPPED);
        return false;
    }
    sendEvent(ICD_EVENT_ONBUSSTARTED);
    waitUntilStartHandled();
    // The start empties the handler's queue, field changes queued before it
    // included: whether values wait for a commit is read off the fields.
    _pending.store(holdsPendingValues(handler));
    if (_configured.exchange(false)) {
        sendPeriodicMessagesOnce();
        sendEvent(ICD_EVENT_ONCHANGESCOMMITTED);
    }
    return true;
}

// The handler commits the initial values of its messages when it first
// hears of a bus start, on its dispatcher thread. The start returns once the
// handler has had the event, so that nothing is sent before those values
// are in the bytes and a value the caller sets next is not taken for one of
// them. The dispatcher itself cannot wait for the event (it would wait for
// itself), nor can an item that no fence reaches: the values are committed
// here instead, which the handler's own turn then leaves alone.
void KxInterfaceItem::waitUntilStartHandled()
{
    if (handler == nullptr)
        return;
    if (!_registered.load() || handler->isDispatcherThread()) {
        handler->commitInitialValues();
        return;
    }
    if (_handshake.waitForFence(_handshake.raiseFence(handler)))
        return;
    std::cerr << "Start on " << handler->getName() << ": the handler did not take the start within "
              << KxCommitHandshake::fenceTimeout().count() << " ms" << std::endl;
    handler->commitInitialValues();
}

// After a (re)configuration the equipment hears every periodic transmit
// message at once instead of one period later. Each is sent from a copy of
// its committed bytes: a driver thread may be decoding into the live buffer.
void KxInterfaceItem::sendPeriodicMessagesOnce()
{
    if (handler == nullptr || bus == nullptr)
        return;
    for (std::size_t i = 0; i < handler->size(); ++i) {
        ICDMessage* message = handler->getMessage(static_cast<unsigned int>(i));
        // A virtual message is never on the bus, nor one whose frame would
        // carry a field its encoding cannot write.
        if (message == nullptr || message->isRequestType() || !message->isPeriodic() || message->isVirtual() ||
            message->holdsUnwrittenField())
            continue;
        std::vector<unsigned char> bytes = message->getCommittedBytes();
        bus->sendMessage(static_cast<int>(message->getId()), bytes.data(), bytes.size());
    }
}

bool KxInterfaceItem::stop()
{
    if (bus != nullptr)
        bus->stop();
    tellPlugin();
    sendEvent(ICD_EVENT_ONBUSSTOPPED);
    return true;
}

// A plug-in is started and stopped where the host always did so: on the GUI
// thread, where it may make widgets, or on the dispatcher thread for the
// requests the handler delivers (that thread must never wait for the GUI
// thread, which may be waiting for it). Any other thread, a script's, hands
// the call over and waits for it (for the plug-in to hear the bus's state
// from whichever of those threads tells it).
void KxInterfaceItem::tellPlugin()
{
    ICDPluginObject* target = plugin;
    if (target == nullptr)
        return;
    if (QCoreApplication::instance() == nullptr || QThread::currentThread() == _gui_context.thread() ||
        ICDNoGuiWait::isMarked()) {
        followBus(target);
        return;
    }
    QMetaObject::invokeMethod(&_gui_context, [this, target] { followBus(target); }, Qt::BlockingQueuedConnection);
}

// The plug-in hears the state the bus is in when it is told, not the one the
// caller left it in: a hand-over to a busy GUI thread may be served after
// other threads have started or stopped the bus. One thread at a time tells
// the plug-in; a bus change meanwhile (by any thread) only asks that thread to
// look again once its call has returned, so the plug-in hears the bus's state
// last, whatever threads asked and in what order, and a thread that must not
// wait never waits for another's call. The thread that tells goes on looking
// for at most the end-of-run bound; a later change then takes over.
void KxInterfaceItem::followBus(ICDPluginObject* target)
{
    std::unique_lock<std::mutex> lock(_follow_mutex);
    _follow_again = true;
    if (_following)
        return;
    _following = true;
    const auto deadline = std::chrono::steady_clock::now() + kFollowBusBound;
    while (_follow_again && std::chrono::steady_clock::now() <= deadline) {
        _follow_again = false;
        lock.unlock();
        if (isStarted())
            target->start();
        else
            target->stop();
        lock.lock();
    }
    _following = false;
}

bool KxInterfaceItem::isStarted()
{
    return bus != nullptr && bus->isStarted();
}

// The flag follows the field-change events the dispatcher delivers, which
// come later than the change: the fields and messages are read as well, so
// that a value set on any thread is pending once its setter returns, and a
// frame the driver refused stays pending until one is sent.
bool KxInterfaceItem::hasPendingChanges()
{
    return _pending.load() || holdsPendingValues(handler) || owesRefusedFrame(handler);
}

int KxInterfaceItem::onCommitChanges()
{
    if (!isStarted())
        return KxCommitHandshake::NOT_STARTED;
    const int result = _handshake.commit(handler);
    // A message that could not be packed keeps its pending values: they
    // still wait for a commit, though the commit event was taken.
    if (result != 0 && result != KxCommitHandshake::NOT_STARTED)
        _pending.store(holdsPendingValues(handler));
    return result;
}

int KxInterfaceItem::buslogStart(int level, std::string folder)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _buslog_file.clear();
    }
    if (bus == nullptr)
        return -1;
    const std::string name = handler != nullptr ? fileNamePart(handler->getName()) : std::string();
    if (folder.empty()) {
        // "/" and the name would put the log at the top of the file system.
        std::fprintf(stderr, "ERROR:: bus log of %s not started: no folder is given\n", name.c_str());
        std::fflush(stderr);
        return kNoLogFolder;
    }
    const std::string stamp = NewLogFile::stamp(QDateTime::currentDateTime()).toStdString();
    TakenLogName taken(folder + "/" + name + "__" + stamp + ".log");
    const std::string path = taken.path();
    const int result = bus->logStart(level, path);
    if (result != 0)
        taken.removeUnused();
    if (result == 0) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _buslog_file = path;
        }
        sendEvent(ICD_EVENT_ONBUSLOGSTARTED);
    }
    return result;
}

void KxInterfaceItem::buslogStop()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _buslog_file.clear();
    }
    if (bus != nullptr) {
        sendEvent(ICD_EVENT_ONBUSLOGSTOPPED);
        bus->logStop();
    }
}

std::string KxInterfaceItem::buglogGetCurrentFileName()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _buslog_file;
}

void KxInterfaceItem::setPluginMenu(QMenu* menu)
{
    _plugin_menu = menu;
}

QMenu* KxInterfaceItem::getPluginMenu() const
{
    return _plugin_menu.data();
}

void KxInterfaceItem::initialise()
{
    if (handler != nullptr) {
        handler->registerUiObject(this);
        _registered.store(true);
    }
    if (plugin == nullptr)
        return;
    if (_plugin_menu.isNull() && _menu != nullptr) {
        const QString title = QString::fromStdString(interfaceName);
        for (QMenu* candidate : _menu->findChildren<QMenu*>()) {
            if (candidate->title() == title) {
                _plugin_menu = candidate;
                break;
            }
        }
    }
    std::cout << "Plugin::initialise::" << " Target Menu named '" << interfaceName << "' "
              << (_plugin_menu.isNull() ? "NOT " : "") << "found" << std::endl;
    if (_plugin_menu.isNull())
        return;
    linkEntries();
    plugin->stop();
}

void KxInterfaceItem::linkEntries()
{
    for (QAction* entry : _plugin_menu->findChildren<QAction*>()) {
        unsigned int id;
        if (!entryIdentifier(entry, &id))
            continue;
        std::cout << " Action " << entry->text().toStdString() << " Id " << id << std::endl;
        for (unsigned int i = 0; i < plugin->getPluginActionSize(); ++i) {
            if (ICDPluginAction* action = findPluginActionId(plugin->getPluginAction(i), id)) {
                _links.insert(action, entry);
                break;
            }
        }
    }
    _linked_entries = _links.values();
}

ICDPluginAction* KxInterfaceItem::findPluginActionId(ICDPluginAction* action, unsigned int id)
{
    if (action == nullptr)
        return nullptr;
    if (action->getId() == id)
        return action;
    if (action->getActionType() != ACTION_TYPE_MENU)
        return nullptr;
    for (ICDPluginAction* child : action->children) {
        if (ICDPluginAction* found = findPluginActionId(child, id))
            return found;
    }
    return nullptr;
}

bool KxInterfaceItem::hasLinkedEntry(unsigned int id) const
{
    for (const QAction* entry : _linked_entries) {
        unsigned int entryId;
        if (entryIdentifier(entry, &entryId) && entryId == id)
            return true;
    }
    return false;
}

void KxInterfaceItem::onPluginAction(unsigned int id)
{
    // The entry's own handler tells the plug-in (after storing the checked
    // state of a checkable action); on the GUI thread at once, else queued.
    for (QAction* entry : _linked_entries) {
        unsigned int entryId;
        if (entryIdentifier(entry, &entryId) && entryId == id)
            QMetaObject::invokeMethod(entry, "trigger", Qt::AutoConnection);
    }
}

void KxInterfaceItem::update()
{
    if (QThread::currentThread() == _gui_context.thread()) {
        updateOnGuiThread();
        return;
    }
    QMetaObject::invokeMethod(&_gui_context, [this] { updateOnGuiThread(); }, Qt::QueuedConnection);
}

void KxInterfaceItem::updateOnGuiThread()
{
    if (plugin == nullptr || _plugin_menu.isNull())
        return;
    for (unsigned int i = 0; i < plugin->getPluginActionSize(); ++i)
        TevlinMainWindow::parsePluginAction(plugin, _plugin_menu, plugin->getPluginAction(i));
    for (auto link = _links.cbegin(); link != _links.cend(); ++link) {
        ICDPluginAction* action = link.key();
        if (action->getActionType() != ACTION_TYPE_CHECKABLE)
            continue;
        const bool checked = action->getChecked();
        link.value()->setChecked(checked);
        emit link.value()->triggered(checked);
    }
}

bool KxInterfaceItem::addItem(ICDUiObject* item)
{
    return _items.addItem(item, false);
}

bool KxInterfaceItem::removeItem(unsigned int index)
{
    return _items.removeItem(index);
}

bool KxInterfaceItem::removeItem(ICDUiObject* item)
{
    return _items.removeItem(item);
}

unsigned int KxInterfaceItem::indexOf(ICDUiObject* item)
{
    const int index = _items.indexOf(item);
    return index < 0 ? ABSENT : static_cast<unsigned int>(index);
}

ICDUiObject* KxInterfaceItem::getItem(unsigned int index)
{
    return _items.getItem(index);
}

unsigned int KxInterfaceItem::size()
{
    return static_cast<unsigned int>(_items.size());
}

bool KxInterfaceItem::consumeICDEvent(unsigned int event, unsigned long sequence)
{
    if (!ICDUiObject::consumeICDEvent(event, sequence))
        return false;
    switch (event) {
    case ICD_EVENT_ONERRORINJECTIONRESET:
        if (bus != nullptr)
            bus->setErrorInjection(-1);
        break;
    case ICD_EVENT_ONBUSCONFIGURED:
        _configured.store(true);
        break;
    case ICD_EVENT_ONFIELDCHANGED:
        _pending.store(true);
        _on_the_fly.onEvent(handler, event, commitOnTheFly, isStarted());
        break;
    case ICD_EVENT_COMMITCHANGES:
        _on_the_fly.onEvent(handler, event, commitOnTheFly, isStarted());
        _pending.store(false);
        break;
    case ICD_EVENT_REVERTCHANGES:
    case ICD_EVENT_ONCHANGESREVERTED:
        // A revert leaves nothing pending, whoever asked for it (a script's
        // event, the panel); a value set since is read off the fields.
        _pending.store(false);
        break;
    case ICD_EVENT_ONCHANGESCOMMITTED:
        // The end of a round: a message committed on its own meanwhile (a
        // plug-in's commit, the panel's Resend) raised no commit event, and a
        // value the round did not take is still pending; the fields tell.
        _pending.store(holdsPendingValues(handler));
        break;
    case ICD_EVENT_ONBUSSTARTED:
    case ICD_EVENT_ONBUSSTOPPED:
        // Their queueing emptied the queue, field changes and the ends of
        // rounds and reverts with it: the fields tell what is pending.
        _pending.store(holdsPendingValues(handler));
        _on_the_fly.onEvent(handler, event, commitOnTheFly, isStarted());
        break;
    case ICD_EVENT_ONSTOPREQUEST:
    case ICD_EVENT_STOPBUS:
        stop();
        break;
    case ICD_EVENT_STARTBUS:
        start();
        break;
    case ICD_EVENT_COMMITSYNC:
        _handshake.onFence();
        break;
    case ICD_EVENT_UPDATEINTERFACE:
        update();
        break;
    default:
        break;
    }
    return true;
}
