// The Python side of the hand-over: scripts find interfaces by index or
// name, read and write field values as text, start, stop and commit, raise
// ICD events, and call the tool plug-ins' actions.
//
// Every call into the host releases the interpreter lock first: a commit
// waits for the handler's dispatcher, whose consumers (Python drivers and
// plug-ins) need the lock. Only PyPluginAction::eval runs with the lock held.
#include "ScriptAccess.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

#include "Drevik.h"
#include "GenericInterfaceItem.h"
#include "GenericInterfaceManager.h"
#include "GenericPluginsManager.h"
#include "InterpreterLockRelease.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "ICDPluginObject.h"
#include "PyICDDictionary.h"
#include "PyPluginAction.h"
#include "interpreter.h"

namespace {

// Kept per module object, not in statics, so each module instance owns its own three types. The
// references are strong: addType fills them and scriptAccessClear drops them.
struct State {
    PyObject* interfaceType;
    PyObject* pluginType;
    PyObject* actionType;
};

// The item is borrowed: nothing here frees it. PluginObject has to keep the same layout, because
// newWrapper fills both kinds through this struct.
struct InterfaceObject {
    PyObject_HEAD
    GenericInterfaceItem* item;
};

struct PluginObject {
    PyObject_HEAD
    GenericInterfaceItem* item;
};

// Besides the action, what a script's error names once its plug-in is gone:
// the item of the plug-in it was found on and the action's own name (a str).
struct ActionObject {
    PyObject_HEAD
    ICDPluginAction* action;
    // Borrowed, and read by actionGone after a refusal, so the item has to outlive the Python
    // object.
    GenericInterfaceItem* owner;
    // An owned reference, taken when the action is looked up, so that the error of a refused call
    // need not touch the action.
    PyObject* name;
};

// ---- the end of the run

// Calls of scripts into the host while it runs, and whether the run has
// ended: from then on the plug-ins and interfaces are being destroyed.
std::mutex g_callsLock;
std::condition_variable g_callsDone;
int g_callsInProgress = 0;
// Guarded by g_callsLock together with the count. Set by endScriptAccess, reset by
// openScriptAccess.
bool g_runEnded = false;

// One call of a script into the host through the module, counted while it
// runs so that the end of the run waits for it; refused once the run has
// ended. Held across the parts run without the interpreter lock.
class HostCall {
public:
    HostCall()
    {
        // The flag is tested and the count raised under one lock: a call is either counted before
        // endScriptAccess reads the count, or refused. The interpreter lock is held here, so
        // whoever holds g_callsLock must not wait for the interpreter lock.
        std::lock_guard<std::mutex> lock(g_callsLock);
        if (!g_runEnded) {
            ++g_callsInProgress;
            _admitted = true;
        }
    }
    ~HostCall()
    {
        // A refused call was never counted, so counting it out would unbalance the count and could
        // end the wait while another call still runs.
        if (!_admitted)
            return;
        std::lock_guard<std::mutex> lock(g_callsLock);
        if (--g_callsInProgress == 0)
            g_callsDone.notify_all();
    }
    // A copy would count the same call out twice.
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

    explicit operator bool() const { return _admitted; }

private:
    // Decided once, at construction: a call admitted before the run ends stays admitted until it
    // returns.
    bool _admitted = false;
};

// The error of a call refused at the end of the run.
PyObject* gone(const std::string& what)
{
    // Returns null with the exception set, so that callers can pass the result straight back to
    // Python.
    PyErr_Format(PyExc_RuntimeError, "%s: the run has ended", what.c_str());
    return nullptr;
}

// A method, or module function, admitted as a host call; `Gone` raises the
// error of a call refused.
template <PyObject* (*Method)(PyObject*, PyObject*), PyObject* (*Gone)(PyObject*)>
PyObject* gated(PyObject* self, PyObject* args)
{
    // Lives until Method has returned, so the building of the Python result is covered by the
    // count too. METH_NOARGS, METH_O and METH_VARARGS functions share this signature (args is
    // null, the single argument or a tuple), which lets one template serve them all.
    HostCall call;
    if (!call)
        return Gone(self);
    return Method(self, args);
}

State* stateOf(PyObject* module)
{
    return static_cast<State*>(PyModule_GetState(module));
}

State* stateOfType(PyTypeObject* type)
{
    // Works only on the exact type made by PyType_FromModuleAndSpec, not on a subclass. TYPE_FLAGS
    // leaves out Py_TPFLAGS_BASETYPE, so scripts cannot derive one and Py_TYPE(self) is good
    // enough as the argument.
    return static_cast<State*>(PyType_GetModuleState(type));
}

// Runs `call` without the interpreter lock and returns its result (see
// InterpreterLockRelease.h).
template <class Call>
decltype(auto) unlocked(Call call)
{
    // The callable must not touch Python objects. Callers therefore copy out what they need first,
    // and build results or raise errors after this returns with the lock held again.
    return withoutInterpreterLock(call);
}

// An Interface or Plugin object over an item.
PyObject* newWrapper(PyObject* type, GenericInterfaceItem* item)
{
    // The allocation also takes a reference to the heap type, which wrapperDealloc gives back.
    PyObject* object = PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0);
    if (object != nullptr)
        reinterpret_cast<InterfaceObject*>(object)->item = item;
    return object;
}

PyObject* text(const std::string& value)
{
    // Bytes that are not valid UTF-8 become U+FFFD instead of raising: the bytes 61 FF read as 'a'
    // followed by the replacement character. Such a value does not survive being read and written
    // back.
    return PyUnicode_DecodeUTF8(value.data(), static_cast<Py_ssize_t>(value.size()), "replace");
}

bool readText(PyObject* object, std::string* value)
{
    // Any object with a str() is accepted: 5 becomes "5" and None becomes "None". On failure, for
    // instance a lone surrogate that UTF-8 cannot encode, the Python exception stays set for the
    // caller to return.
    PyObject* string = PyObject_Str(object);
    if (string == nullptr)
        return false;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(string, &size);
    // Copied before the release below, since the buffer belongs to the string object. The explicit
    // size keeps embedded null characters.
    if (data != nullptr)
        value->assign(data, static_cast<std::size_t>(size));
    Py_DECREF(string);
    return data != nullptr;
}

// ---- interfaces

GenericInterfaceItem* item(PyObject* self)
{
    return reinterpret_cast<InterfaceObject*>(self)->item;
}

PyObject* interfaceName(PyObject* self, PyObject*)
{
    return text(item(self)->interfaceName);
}

PyObject* interfaceGroup(PyObject* self, PyObject*)
{
    return text(item(self)->groupName);
}

PyObject* interfaceStart(PyObject* self, PyObject*)
{
    GenericInterfaceItem* i = item(self);
    // The item pointer was read from self beforehand, so the lambda touches no Python object;
    // PyBool_FromLong runs only after the lock is back. The other interface methods follow the
    // same order.
    return PyBool_FromLong(unlocked([i] { return i->start(); }));
}

PyObject* interfaceStop(PyObject* self, PyObject*)
{
    GenericInterfaceItem* i = item(self);
    return PyBool_FromLong(unlocked([i] { return i->stop(); }));
}

PyObject* interfaceIsStarted(PyObject* self, PyObject*)
{
    GenericInterfaceItem* i = item(self);
    return PyBool_FromLong(unlocked([i] { return i->isStarted(); }));
}

PyObject* interfaceCommit(PyObject* self, PyObject*)
{
    GenericInterfaceItem* i = item(self);
    return PyLong_FromLong(unlocked([i] { return i->onCommitChanges(); }));
}

PyObject* interfaceHasPendingChanges(PyObject* self, PyObject*)
{
    GenericInterfaceItem* i = item(self);
    return PyBool_FromLong(unlocked([i] { return i->hasPendingChanges(); }));
}

PyObject* interfaceBuslogStart(PyObject* self, PyObject* args)
{
    int level = 0;
    // Receives a new bytes reference from the converter, to be released here. It is the last
    // argument converted, so a failed parse leaves no reference behind.
    PyObject* folder = nullptr;
    // The folder's bytes, as Python names files (os.fsencode): a name that is
    // not UTF-8 names its own folder.
    if (!PyArg_ParseTuple(args, "iO&:buslogStart", &level, PyUnicode_FSConverter, &folder))
        return nullptr;
    // The path is copied while the bytes object is still alive, because the driver call below runs
    // without the lock and must not depend on a Python object.
    const std::string path(PyBytes_AS_STRING(folder), static_cast<std::size_t>(PyBytes_GET_SIZE(folder)));
    Py_DECREF(folder);
    GenericInterfaceItem* i = item(self);
    return PyLong_FromLong(unlocked([&] { return i->buslogStart(level, path); }));
}

PyObject* interfaceBuslogStop(PyObject* self, PyObject*)
{
    GenericInterfaceItem* i = item(self);
    unlocked([i] { i->buslogStop(); });
    Py_RETURN_NONE;
}

PyObject* interfaceOnPluginAction(PyObject* self, PyObject* args)
{
    // The "I" format does not check for overflow: 4294967297 arrives as 1 and -1 as 4294967295.
    // raiseEvent parses its number the same way.
    unsigned int id = 0;
    if (!PyArg_ParseTuple(args, "I:onPluginAction", &id))
        return nullptr;
    GenericInterfaceItem* i = item(self);
    unlocked([&] { i->onPluginAction(id); });
    Py_RETURN_NONE;
}

Drevik* handlerOf(GenericInterfaceItem* i)
{
    // Raises the error itself, so it has to be called with the interpreter lock held, before the
    // unlocked part; callers just return null.
    if (i->handler == nullptr)
        PyErr_Format(PyExc_RuntimeError, "interface '%s' has no handler", i->interfaceName.c_str());
    return i->handler;
}

PyObject* interfaceRaiseEvent(PyObject* self, PyObject* args)
{
    unsigned int event = 0;
    if (!PyArg_ParseTuple(args, "I:raiseEvent", &event))
        return nullptr;
    Drevik* handler = handlerOf(item(self));
    if (handler == nullptr)
        return nullptr;
    unlocked([&] { handler->sendICDEvent(event); });
    Py_RETURN_NONE;
}

// The field of that message and name, or null with a KeyError set. Looked
// up without the lock: a message's field table has its own.
ICDGenericMessageField* findField(GenericInterfaceItem* i, const std::string& message, const std::string& field)
{
    Drevik* handler = handlerOf(i);
    if (handler == nullptr)
        return nullptr;
    // Set inside the unlocked lookup and read after it, because errors can only be raised with the
    // lock held. It tells the two failures apart: null means the message is unknown, while
    // non-null with a null result means the message exists but lacks the field.
    ICDMessage* found = nullptr;
    ICDGenericMessageField* result = unlocked([&]() -> ICDGenericMessageField* {
        found = handler->findMessage(message);
        return found != nullptr ? found->findMessageField(field) : nullptr;
    });
    if (found == nullptr)
        PyErr_Format(PyExc_KeyError, "no message '%s' in interface '%s'", message.c_str(), i->interfaceName.c_str());
    else if (result == nullptr)
        PyErr_Format(PyExc_KeyError, "no field '%s' in message '%s'", field.c_str(), message.c_str());
    return result;
}

PyObject* interfaceGetField(PyObject* self, PyObject* args)
{
    // Points into the str held by the argument tuple. findField takes std::string copies before it
    // releases the lock.
    const char* message = nullptr;
    const char* field = nullptr;
    if (!PyArg_ParseTuple(args, "ss:getField", &message, &field))
        return nullptr;
    ICDGenericMessageField* f = findField(item(self), message, field);
    if (f == nullptr)
        return nullptr;
    return text(unlocked([f] { return f->get(); }));
}

PyObject* interfaceSetField(PyObject* self, PyObject* args)
{
    const char* message = nullptr;
    const char* field = nullptr;
    PyObject* value = nullptr;
    if (!PyArg_ParseTuple(args, "ssO:setField", &message, &field, &value))
        return nullptr;
    // Converted before the lookup, since str() may run script code and may fail; in that case the
    // field has not been touched.
    std::string valueText;
    if (!readText(value, &valueText))
        return nullptr;
    ICDGenericMessageField* f = findField(item(self), message, field);
    if (f == nullptr)
        return nullptr;
    return PyBool_FromLong(unlocked([&] { return f->set(valueText); }));
}

PyObject* interfaceGone(PyObject* self)
{
    // Runs for a call that was refused, yet still reads the item's name: items have to outlive the
    // Python objects made over them.
    return gone("interface '" + item(self)->interfaceName + "' is gone");
}

// Wraps a method in its own instantiation of gated. A method entered in the table without it would
// run uncounted, and would still reach the host after the run has ended.
#define INTERFACE_METHOD(f) gated<f, interfaceGone>

// Shared by the types of every module instance, which works because the table holds only function
// pointers and text, no Python objects.
PyMethodDef g_interfaceMethods[] = {
    {"name", INTERFACE_METHOD(interfaceName), METH_NOARGS, "The interface name."},
    {"group", INTERFACE_METHOD(interfaceGroup), METH_NOARGS, "The session group of the interface."},
    {"start", INTERFACE_METHOD(interfaceStart), METH_NOARGS, "Starts the bus; True when it runs."},
    {"stop", INTERFACE_METHOD(interfaceStop), METH_NOARGS, "Stops the bus."},
    {"isStarted", INTERFACE_METHOD(interfaceIsStarted), METH_NOARGS, "Whether the bus runs."},
    {"commit", INTERFACE_METHOD(interfaceCommit), METH_NOARGS,
     "Commits and sends the pending values. 0: every value went to the driver. 2: nothing was sent "
     "because the bus was not started, or a bus stop or start overtook the commit (or it waited 10 s "
     "in vain); the values stay due and go out with the next commit after the start. 10 for each "
     "transmit message whose values could not be packed, named in one bus error; they stay pending."},
    {"hasPendingChanges", INTERFACE_METHOD(interfaceHasPendingChanges), METH_NOARGS, "Whether uncommitted values exist."},
    {"buslogStart", INTERFACE_METHOD(interfaceBuslogStart), METH_VARARGS, "buslogStart(level, folder): the driver's result."},
    {"buslogStop", INTERFACE_METHOD(interfaceBuslogStop), METH_NOARGS, "Stops the bus log."},
    {"onPluginAction", INTERFACE_METHOD(interfaceOnPluginAction), METH_VARARGS, "Triggers the plug-in menu entry of an identifier."},
    {"raiseEvent", INTERFACE_METHOD(interfaceRaiseEvent), METH_VARARGS, "raiseEvent(number): raises an ICD event on the handler."},
    {"getField", INTERFACE_METHOD(interfaceGetField), METH_VARARGS, "getField(message, field): the value as text."},
    {"setField", INTERFACE_METHOD(interfaceSetField), METH_VARARGS, "setField(message, field, value): a pending value, as text."},
    {nullptr, nullptr, 0, nullptr},
};

// ---- actions

ICDPluginAction* actionOf(PyObject* self)
{
    // To be dereferenced only inside an admitted call: the action is borrowed from its plug-in,
    // and the count is what holds back the end of the run.
    return reinterpret_cast<ActionObject*>(self)->action;
}

PyObject* actionId(PyObject* self, PyObject*)
{
    return PyLong_FromUnsignedLong(actionOf(self)->getId());
}

PyObject* actionName(PyObject* self, PyObject*)
{
    return text(actionOf(self)->getName());
}

PyObject* actionHelp(PyObject* self, PyObject*)
{
    ICDPluginAction* action = actionOf(self);
    return text(unlocked([action] { return action->help(); }));
}

PyObject* actionExecute(PyObject* self, PyObject* args)
{
    // Stays null when the script passes nothing; executeFromPython treats that like None, as an
    // empty dictionary.
    PyObject* input = nullptr;
    if (!PyArg_ParseTuple(args, "|O:execute", &input))
        return nullptr;
    return executeFromPython(actionOf(self), input);
}

PyObject* actionGone(PyObject* self);

PyObject* actionCall(PyObject* self, PyObject* args, PyObject* kwargs)
{
    // The call slot takes a third parameter, the keyword arguments, so gated does not fit and the
    // admission is done by hand.
    HostCall call;
    if (!call)
        return actionGone(self);
    // findCallable selects by the action's kind, not by its C++ class, so a found action may still
    // be of another class and has to be tested here.
    auto* callable = dynamic_cast<PyPluginAction*>(actionOf(self));
    if (callable == nullptr) {
        PyErr_Format(PyExc_TypeError, "action '%s' cannot be called; use execute()",
                     actionOf(self)->getName().c_str());
        return nullptr;
    }
    // Stays counted while the Python code runs. Host calls made from inside it are counted
    // separately: if the run ends midway, those are refused with an exception while this one may
    // finish, and the count reaches 0 when it returns.
    PyObject* result = callable->eval(args, kwargs);
    // Returning null without an exception would make Python raise a SystemError that does not name
    // the action.
    if (result == nullptr && !PyErr_Occurred())
        PyErr_Format(PyExc_RuntimeError, "action '%s' gave no result", callable->getName().c_str());
    return result;
}

PyObject* actionGone(PyObject* self)
{
    // Uses only the stored name and the owner, never the action pointer, which may no longer be
    // valid once calls are refused.
    const auto* action = reinterpret_cast<ActionObject*>(self);
    const char* name = PyUnicode_AsUTF8(action->name);
    if (name == nullptr)
        return nullptr;
    return gone(std::string("action '") + name + "' of plug-in '" + action->owner->interfaceName + "' is gone");
}

#define ACTION_METHOD(f) gated<f, actionGone>

PyMethodDef g_actionMethods[] = {
    {"id", ACTION_METHOD(actionId), METH_NOARGS, "The action's identifier."},
    {"name", ACTION_METHOD(actionName), METH_NOARGS, "The action's name."},
    {"help", ACTION_METHOD(actionHelp), METH_NOARGS, "The action's help text."},
    {"execute", ACTION_METHOD(actionExecute), METH_VARARGS, "execute(dict): (result, output dictionary)."},
    {nullptr, nullptr, 0, nullptr},
};

// ---- plug-ins

// The first script-callable action of the tree with that identifier (an int
// key) or name (a str key), depth first.
ICDPluginAction* findCallable(ICDPluginAction* action, PyObject* key, unsigned int id, const std::string& name)
{
    if (action == nullptr)
        return nullptr;
    // A match of another kind is passed over, but its children are still searched. The key serves
    // only to choose the comparison; id and name were converted by the caller.
    if (action->getActionKind() == ACTION_KIND_CALLABLE &&
        (PyLong_Check(key) ? action->getId() == id : action->getName() == name))
        return action;
    // A parent is tested before its children, and a child's whole subtree before the next child.
    // With duplicate names, the first in that order is returned.
    for (ICDPluginAction* child : action->children) {
        if (ICDPluginAction* found = findCallable(child, key, id, name))
            return found;
    }
    return nullptr;
}

PyObject* pluginName(PyObject* self, PyObject*)
{
    GenericInterfaceItem* i = reinterpret_cast<PluginObject*>(self)->item;
    // An item without a plug-in object answers with its interface name.
    return text(i->plugin != nullptr ? i->plugin->getName() : i->interfaceName);
}

PyObject* pluginOnPluginAction(PyObject* self, PyObject* args)
{
    unsigned int id = 0;
    if (!PyArg_ParseTuple(args, "I:onPluginAction", &id))
        return nullptr;
    GenericPluginsManager* manager = getPluginsManager();
    if (manager == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "no plug-ins manager was handed over");
        return nullptr;
    }
    GenericInterfaceItem* i = reinterpret_cast<PluginObject*>(self)->item;
    unlocked([&] { manager->onPluginAction(i, id); });
    Py_RETURN_NONE;
}

PyObject* pluginAction(PyObject* self, PyObject* key)
{
    unsigned int id = 0;
    std::string name;
    // A bool is an int to Python, so True looks for identifier 1.
    if (PyLong_Check(key)) {
        // A negative key raises OverflowError. The value returned on error is also a possible
        // result, so only PyErr_Occurred can tell.
        id = static_cast<unsigned int>(PyLong_AsUnsignedLong(key));
        if (PyErr_Occurred())
            return nullptr;
    } else if (PyUnicode_Check(key)) {
        const char* utf8 = PyUnicode_AsUTF8(key);
        if (utf8 == nullptr)
            return nullptr;
        name = utf8;
    } else {
        PyErr_SetString(PyExc_TypeError, "an action is found by identifier (int) or name (str)");
        return nullptr;
    }
    ICDPluginObject* plugin = reinterpret_cast<PluginObject*>(self)->item->plugin;
    ICDPluginAction* found = nullptr;
    // An item without a plug-in makes no pass at all and ends in the same KeyError as a key that
    // matches nothing.
    for (unsigned int a = 0; plugin != nullptr && found == nullptr && a < plugin->getPluginActionSize(); ++a)
        found = findCallable(plugin->getPluginAction(a), key, id, name);
    if (found == nullptr) {
        PyErr_Format(PyExc_KeyError, "no script-callable action %R", key);
        return nullptr;
    }
    // Made before the wrapper, so that a failure here leaves no half-filled object for
    // actionDealloc to handle.
    PyObject* actionName = text(found->getName());
    if (actionName == nullptr)
        return nullptr;
    // A method receives the Plugin object, not the module, so the Action type is reached through
    // the module state of the plug-in's type.
    PyObject* object = PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(stateOfType(Py_TYPE(self))->actionType), 0);
    if (object == nullptr) {
        Py_DECREF(actionName);
        return nullptr;
    }
    auto* wrapper = reinterpret_cast<ActionObject*>(object);
    wrapper->action = found;
    wrapper->owner = reinterpret_cast<PluginObject*>(self)->item;
    // The reference passes to the wrapper; actionDealloc releases it.
    wrapper->name = actionName;
    return object;
}

PyObject* pluginGone(PyObject* self)
{
    return gone("plug-in '" + reinterpret_cast<PluginObject*>(self)->item->interfaceName + "' is gone");
}

#define PLUGIN_METHOD(f) gated<f, pluginGone>

PyMethodDef g_pluginMethods[] = {
    {"name", PLUGIN_METHOD(pluginName), METH_NOARGS, "The plug-in's name."},
    {"onPluginAction", PLUGIN_METHOD(pluginOnPluginAction), METH_VARARGS, "Delivers a plug-in action, once."},
    {"action", PLUGIN_METHOD(pluginAction), METH_O, "action(id or name): a script-callable action."},
    {nullptr, nullptr, 0, nullptr},
};

// ---- module functions

GenericInterfaceManager* interfaces()
{
    GenericInterfaceManager* manager = getInterfaceManager();
    if (manager == nullptr)
        PyErr_SetString(PyExc_RuntimeError, "no interface manager was handed over");
    return manager;
}

GenericPluginsManager* plugins()
{
    GenericPluginsManager* manager = getPluginsManager();
    if (manager == nullptr)
        PyErr_SetString(PyExc_RuntimeError, "no plug-ins manager was handed over");
    return manager;
}

// An entry by index (int) or name (str), or null with an error set.
template <class Manager, class ByIndex>
GenericInterfaceItem* lookUp(Manager* manager, PyObject* key, ByIndex byIndex)
{
    // Marks "no entry": with this value byIndex is not called and the lookup fails.
    unsigned int index = 0xFFFFFFFFu;
    if (PyLong_Check(key)) {
        // -1 is both a legal key and the error value. The key -1 passes this test and ends as "no
        // entry"; an int too large for a long returns with its OverflowError.
        const long value = PyLong_AsLong(key);
        if (value == -1 && PyErr_Occurred())
            return nullptr;
        // Negative indexes do not count from the end as in a Python list: -1 gives an IndexError.
        // 0xFFFFFFFF is left out because it is the marker itself.
        if (value >= 0 && value < 0xFFFFFFFFL)
            index = static_cast<unsigned int>(value);
    } else if (PyUnicode_Check(key)) {
        const char* utf8 = PyUnicode_AsUTF8(key);
        if (utf8 == nullptr)
            return nullptr;
        std::string name = utf8;
        index = unlocked([&] { return manager->indexOf(name); });
    } else {
        PyErr_SetString(PyExc_TypeError, "expected an index (int) or a name (str)");
        return nullptr;
    }
    GenericInterfaceItem* found = index == 0xFFFFFFFFu ? nullptr : unlocked([&] { return byIndex(index); });
    // A null from byIndex, such as for an index it does not know, ends in the same error as the
    // marker. The exception follows the key, IndexError for an int and KeyError for a str, as with
    // Python's own containers.
    if (found == nullptr)
        PyErr_Format(PyLong_Check(key) ? PyExc_IndexError : PyExc_KeyError, "no entry %R", key);
    return found;
}

PyObject* moduleInterfaceCount(PyObject*, PyObject*)
{
    GenericInterfaceManager* manager = interfaces();
    return manager != nullptr ? PyLong_FromUnsignedLong(unlocked([manager] { return manager->size(); })) : nullptr;
}

PyObject* moduleInterface(PyObject* module, PyObject* key)
{
    GenericInterfaceManager* manager = interfaces();
    if (manager == nullptr)
        return nullptr;
    GenericInterfaceItem* found = lookUp(manager, key, [manager](unsigned int i) { return manager->getInterface(i); });
    // Each lookup makes a new object. Two lookups of one interface give objects that work on the
    // same item but do not compare equal, since the type defines no comparison.
    return found != nullptr ? newWrapper(stateOf(module)->interfaceType, found) : nullptr;
}

PyObject* modulePluginCount(PyObject*, PyObject*)
{
    GenericPluginsManager* manager = plugins();
    return manager != nullptr ? PyLong_FromUnsignedLong(unlocked([manager] { return manager->size(); })) : nullptr;
}

PyObject* modulePlugin(PyObject* module, PyObject* key)
{
    GenericPluginsManager* manager = plugins();
    if (manager == nullptr)
        return nullptr;
    GenericInterfaceItem* found =
        lookUp(manager, key, [manager](unsigned int i) { return manager->getPluginInterface(i); });
    return found != nullptr ? newWrapper(stateOf(module)->pluginType, found) : nullptr;
}

PyObject* sessionGone(PyObject*)
{
    return gone("the session's interfaces and plug-ins are gone");
}

#define MODULE_FUNCTION(f) gated<f, sessionGone>

// Instances of heap types hold a reference to their type.
void wrapperDealloc(PyObject* self)
{
    // Fetched first, because self may not be read after tp_free. The type is released last: this
    // may be its final reference, and tp_free is read from it.
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

void actionDealloc(PyObject* self)
{
    // Only the name is owned; action and owner are borrowed and left alone.
    Py_CLEAR(reinterpret_cast<ActionObject*>(self)->name);
    wrapperDealloc(self);
}

PyType_Slot g_interfaceSlots[] = {{Py_tp_methods, g_interfaceMethods},
                                  {Py_tp_dealloc, reinterpret_cast<void*>(wrapperDealloc)},
                                  {0, nullptr}};
PyType_Slot g_pluginSlots[] = {{Py_tp_methods, g_pluginMethods},
                               {Py_tp_dealloc, reinterpret_cast<void*>(wrapperDealloc)},
                               {0, nullptr}};
PyType_Slot g_actionSlots[] = {{Py_tp_methods, g_actionMethods},
                               {Py_tp_call, reinterpret_cast<void*>(actionCall)},
                               {Py_tp_dealloc, reinterpret_cast<void*>(actionDealloc)},
                               {0, nullptr}};

// Scripts cannot create these objects themselves, which would leave the item pointer null. They
// come only from newWrapper and pluginAction, which fill them, so the methods do not test for
// null.
constexpr unsigned int TYPE_FLAGS = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION;
PyType_Spec g_interfaceSpec = {"interpreter.Interface", sizeof(InterfaceObject), 0, TYPE_FLAGS, g_interfaceSlots};
PyType_Spec g_pluginSpec = {"interpreter.Plugin", sizeof(PluginObject), 0, TYPE_FLAGS, g_pluginSlots};
PyType_Spec g_actionSpec = {"interpreter.Action", sizeof(ActionObject), 0, TYPE_FLAGS, g_actionSlots};

int addType(PyObject* module, PyType_Spec* spec, PyObject** slot)
{
    *slot = PyType_FromModuleAndSpec(module, spec, nullptr);
    if (*slot == nullptr)
        return -1;
    // Adds the type under the part of its name after the dot, so "interpreter.Interface" becomes
    // the attribute Interface. The module takes its own reference; the one in the slot stays with
    // the state, even if this call fails, until scriptAccessClear.
    return PyModule_AddType(module, reinterpret_cast<PyTypeObject*>(*slot));
}

}  // namespace

PyMethodDef g_scriptAccessFunctions[] = {
    {"interfaceCount", MODULE_FUNCTION(moduleInterfaceCount), METH_NOARGS, "The number of interfaces."},
    {"interface", MODULE_FUNCTION(moduleInterface), METH_O, "interface(index or name): an interface of the session."},
    {"pluginCount", MODULE_FUNCTION(modulePluginCount), METH_NOARGS, "The number of tool plug-ins."},
    {"plugin", MODULE_FUNCTION(modulePlugin), METH_O, "plugin(index or name): a tool plug-in."},
    {nullptr, nullptr, 0, nullptr},
};

PyObject* executeFromPython(ICDPluginAction* action, PyObject* input)
{
    // Null and None both mean no input. Other non-dictionaries are refused before the action runs.
    if (input != nullptr && input != Py_None && !PyDict_Check(input)) {
        PyErr_SetString(PyExc_TypeError, "the input of a plug-in action is a dictionary");
        return nullptr;
    }
    ICDDictionary in = input != nullptr && input != Py_None ? fromPyDictToICDDictionary(input) : ICDDictionary();
    ICDDictionary out;
    // The input was converted before the lock is released and the output is converted after it is
    // back, so the action works on host dictionaries only. A false result is not an exception: the
    // script receives (False, output).
    const bool result = unlocked([&] { return action->execute(in, &out); });
    PyObject* output = PyDict_New();
    if (output == nullptr)
        return nullptr;
    fromICDDictionaryToPyDict(out, output);
    // "N" hands both references over to the tuple, so output must not be released here.
    return Py_BuildValue("(NN)", PyBool_FromLong(result), output);
}

// Returns true once no call is in progress, false when the timeout passes first; new calls stay
// refused in both cases. A counted call takes the interpreter lock again before it is counted out,
// so a caller that keeps this lock through the whole wait can block it until the timeout.
bool endScriptAccess(const std::function<void()>& whileWaiting, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(g_callsLock);
    // Set before the count is looked at: from here on no call is admitted and the count can only
    // fall.
    g_runEnded = true;
    while (g_callsInProgress > 0) {
        // Tested once per round, so a slow whileWaiting can overrun the timeout. With no call in
        // progress the loop is skipped and even a timeout of 0 gives true; with one call running,
        // 0 gives false at once, before whileWaiting is called.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // A call in progress may be waiting for this very thread (a plug-in
        // action that hands its work to the GUI thread): let it be served.
        lock.unlock();
        if (whileWaiting)
            whileWaiting();
        // The last call may have ended while the lock was free. The wait tests the count before
        // sleeping, so that notification is not missed.
        lock.lock();
        // Short slices keep whileWaiting running about every 10 ms while calls remain; the last
        // call to end wakes the wait early.
        g_callsDone.wait_for(lock, std::chrono::milliseconds(10), [] { return g_callsInProgress == 0; });
    }
    return true;
}

void openScriptAccess()
{
    std::lock_guard<std::mutex> lock(g_callsLock);
    // The count is left as it is: calls that outlasted an earlier endScriptAccess are still
    // running and will count themselves out.
    g_runEnded = false;
}

int scriptAccessExec(PyObject* module)
{
    State* state = stateOf(module);
    // Stops at the first failure with the exception set. Types made until then stay in the state,
    // where scriptAccessClear releases them.
    if (addType(module, &g_interfaceSpec, &state->interfaceType) < 0 ||
        addType(module, &g_pluginSpec, &state->pluginType) < 0 ||
        addType(module, &g_actionSpec, &state->actionType) < 0)
        return -1;
    return 0;
}

int scriptAccessTraverse(PyObject* module, visitproc visit, void* arg)
{
    State* state = stateOf(module);
    // The state may be missing if the collector visits the module before it is allocated. The
    // visits matter because each type refers back to its module, a cycle that only the collector
    // can break.
    if (state != nullptr) {
        Py_VISIT(state->interfaceType);
        Py_VISIT(state->pluginType);
        Py_VISIT(state->actionType);
    }
    return 0;
}

int scriptAccessClear(PyObject* module)
{
    State* state = stateOf(module);
    if (state != nullptr) {
        // Py_CLEAR nulls each slot, so clearing twice does no harm, as happens when the collector
        // clears the module and scriptAccessFree follows.
        Py_CLEAR(state->interfaceType);
        Py_CLEAR(state->pluginType);
        Py_CLEAR(state->actionType);
    }
    return 0;
}

void scriptAccessFree(void* module)
{
    scriptAccessClear(static_cast<PyObject*>(module));
}

Py_ssize_t scriptAccessStateSize()
{
    // Gives the size to code outside, while the struct itself stays private to the unnamed
    // namespace.
    return sizeof(State);
}
