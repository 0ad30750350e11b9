/*
 * Connects a script with the plug-in that runs it: start, stop and action callbacks, the menu
 * actions the script makes, and the bridge of each handler. Interfaces are made through a factory
 * that enters them in a process-wide registry, where they are later found by identifier. Callbacks
 * are kept as owned references in slots that one helper replaces and another calls, printing what
 * the callback raises. A mutex in each interface guards its name, actions, bridges and link to the
 * plug-in, and is let go before Python errors are raised. The last functions turn a pending Python
 * error into text and a list of texts into a tuple.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <frameobject.h>

#include "ProxyPluginPyInterface.h"

#include <cstdio>
#include <iostream>
#include <memory>

#include "ICDPluginAction.h"
#include "ProxyPluginPyHandlerInterface.h"
#include "ProxyPythonPlugin.h"
#include "ProxyPythonPluginAction.h"
#include "PythonErrors.h"

namespace {

// Every interface ever made; never destroyed, since scripts may look one up
// while the process exits. The host makes them on its GUI thread; scripts
// look them up on any thread.
struct InterfaceRegistry
{
    std::mutex mutex;
    std::vector<ProxyPluginPyInterface*> interfaces;
};

InterfaceRegistry& registry()
{
    static auto* instance = new InterfaceRegistry;
    return *instance;
}

bool isCallable(PyObject* object)
{
    return object != nullptr && PyCallable_Check(object);
}

// Calls the callback in `slot` through a reference of its own, so that a
// callback that replaces itself stays alive while it runs.
PyRef callSlot(PyObject* slot, PyObject* args)
{
    PyRef callable = PyRef::borrowed(slot);
    return PyRef(evalCallback(callable.get(), args));
}

} // namespace

int ProxyPluginPyInterface::instance_id = 0;

// The registry lock also covers `instance_id`, so two threads can't draw the same number. The
// count keeps identifiers distinct even when a later plug-in is allocated at the address of an
// earlier one.
ProxyPluginPyInterface* ProxyPluginPyInterface::new_ProxyPluginPyInterface(ProxyPythonPlugin* plugin)
{
    InterfaceRegistry& shared = registry();
    std::lock_guard<std::mutex> lock(shared.mutex);
    char identifier[96];
    std::snprintf(identifier, sizeof identifier, "%s#%d@%p", "proxyplugin", instance_id++,
                  static_cast<void*>(plugin));
    auto* created = new ProxyPluginPyInterface(plugin, identifier);
    shared.interfaces.push_back(created);
    return created;
}

ProxyPluginPyInterface* ProxyPluginPyInterface::get_ProxyPluginPyInterfaceById(std::string id)
{
    InterfaceRegistry& shared = registry();
    std::lock_guard<std::mutex> lock(shared.mutex);
    for (ProxyPluginPyInterface* candidate : shared.interfaces) {
        // Read without the candidate's own lock: the identifier is set at construction and, unlike
        // the name, has no setter here.
        if (candidate->_identifier == id)
            return candidate;
    }
    return nullptr;
}

ProxyPluginPyInterface::ProxyPluginPyInterface(ProxyPythonPlugin* plugin, std::string identifier)
    : _plugin(plugin), _identifier(std::move(identifier)), _name(_identifier)
{
}

ProxyPluginPyInterface::~ProxyPluginPyInterface() = default;

std::string ProxyPluginPyInterface::getIdentifier() const
{
    return _identifier;
}

std::string ProxyPluginPyInterface::getName() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _name;
}

void ProxyPluginPyInterface::setName(std::string name)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _name = std::move(name);
}

PyObject* ProxyPluginPyInterface::setOnStart(PyObject* callable)
{
    return setCallbackByRef(&_on_start, callable);
}

PyObject* ProxyPluginPyInterface::setOnStop(PyObject* callable)
{
    return setCallbackByRef(&_on_stop, callable);
}

PyObject* ProxyPluginPyInterface::setOnPluginAction(PyObject* callable)
{
    return setCallbackByRef(&_on_plugin_action, callable);
}

// Only the object True counts as success: a callback that returns 1, a non-empty text or None
// gives false, as does one that is missing or raises. Runs Python code, so the interpreter lock
// must be held.
bool ProxyPluginPyInterface::start()
{
    if (!isCallable(_on_start))
        return false;
    return callSlot(_on_start, nullptr).get() == Py_True;
}

bool ProxyPluginPyInterface::stop()
{
    if (!isCallable(_on_stop))
        return false;
    return callSlot(_on_stop, nullptr).get() == Py_True;
}

void ProxyPluginPyInterface::onPluginAction(unsigned int id)
{
    if (!isCallable(_on_plugin_action))
        return;
    // The parentheses in the format make a tuple of one item, which PyObject_Call needs; a plain
    // "I" would give a bare int.
    PyRef args(Py_BuildValue("(I)", id));
    if (!args) {
        pluginerrors::print();
        return;
    }
    callSlot(_on_plugin_action, args.get());
}

PyObject* ProxyPluginPyInterface::setChecked(unsigned int id, bool value)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _actions_by_id.find(id);
    if (found == _actions_by_id.end() || found->second->getActionType() != ACTION_TYPE_CHECKABLE)
        Py_RETURN_FALSE;
    found->second->setChecked(value);
    Py_RETURN_TRUE;
}

PyObject* ProxyPluginPyInterface::getChecked(unsigned int id)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _actions_by_id.find(id);
    if (found == _actions_by_id.end() || found->second->getActionType() != ACTION_TYPE_CHECKABLE)
        Py_RETURN_NONE;
    return PyBool_FromLong(found->second->getChecked());
}

// True with a null `found` means a top-level action, asked for by a parent of 0 or less; an action
// with identifier 0 can therefore never serve as a parent. False means the identifier is unknown,
// and the error has been printed already.
bool ProxyPluginPyInterface::findParent(int parent, ICDPluginAction** found)
{
    *found = nullptr;
    if (parent <= 0)
        return true;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto entry = _actions_by_id.find(static_cast<unsigned int>(parent));
        if (entry != _actions_by_id.end()) {
            *found = entry->second;
            return true;
        }
    }
    pluginerrors::raiseAndPrint(PyExc_RuntimeError, "invalid parent id");
    return false;
}

// On true the action is reachable from its parent or the plug-in, so the caller must no longer
// delete it; on false nothing has kept it and it is still the caller's. Only top-level actions
// need the plug-in, so they are refused once it is detached.
bool ProxyPluginPyInterface::attach(ICDPluginAction* action, ICDPluginAction* parent)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (parent != nullptr) {
            parent->children.push_back(action);
            _made_actions.push_back(action);
            return true;
        }
        if (_plugin != nullptr) {
            _plugin->addPluginAction(action);
            _made_actions.push_back(action);
            return true;
        }
    }
    pluginerrors::raiseAndPrint(PyExc_RuntimeError, "no proxyinterface found");
    return false;
}

PyObject* ProxyPluginPyInterface::addAction(unsigned int id, const char* name, unsigned int type, int parent)
{
    if (type != ACTION_TYPE_MENU && type != ACTION_TYPE_EX_GROUP && type != ACTION_TYPE_CHECKABLE)
        type = ACTION_TYPE_NORMAL;
    ICDPluginAction* parentAction = nullptr;
    if (!findParent(parent, &parentAction))
        Py_RETURN_NONE;
    auto action = std::make_unique<ICDPluginAction>(id, name, static_cast<ICDPluginActionType>(type),
                                                    ACTION_KIND_SIMPLE, parentAction);
    if (!attach(action.get(), parentAction))
        Py_RETURN_NONE;
    std::lock_guard<std::mutex> lock(_mutex);
    // release() runs even when the identifier is taken and emplace inserts nothing: the action is
    // already attached and must not be deleted here. With two actions of identifier 7, both are
    // attached, but setChecked(7) and a parent of 7 reach the first.
    _actions_by_id.emplace(id, action.release()); // the first action of an identifier stays
    Py_RETURN_NONE;
}

// These actions carry their own callable and are not entered in `_actions_by_id`, so they can't be
// named as a parent, nor reached by setChecked or getChecked.
PyObject* ProxyPluginPyInterface::addAction(unsigned int id, const char* name, PyObject* callable, int parent)
{
    ICDPluginAction* parentAction = nullptr;
    if (!findParent(parent, &parentAction))
        Py_RETURN_FALSE;
    auto* action = new ProxyPythonPluginAction(id, name, parentAction, callable, _session);
    if (!attach(action, parentAction)) {
        delete action;
        Py_RETURN_FALSE;
    }
    Py_RETURN_TRUE;
}

void ProxyPluginPyInterface::addHandlerInterface(std::string handlerId, ProxyPluginPyHandlerInterface* bridge)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _proxy_handler_map.emplace(std::move(handlerId), bridge); // the first bridge stays
    }
    // Started after the map entry is made, so that a callback on the bridge's new thread can
    // already look it up, and outside the lock.
    if (bridge != nullptr)
        bridge->init();
}

ProxyPluginPyHandlerInterface* ProxyPluginPyInterface::getHandlerInterface(std::string handlerId) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _proxy_handler_map.find(handlerId);
    return found == _proxy_handler_map.end() ? nullptr : found->second;
}

// Taking the lock waits for an attach that is using the plug-in; later top-level attaches see null
// and fail.
void ProxyPluginPyInterface::detachPlugin()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _plugin = nullptr;
}

// The slot owns one reference to its callable. None is not callable, so it can't be used to clear
// a slot: the earlier callback stays.
PyObject* setCallbackByRef(PyObject** slot, PyObject* object)
{
    if (!isCallable(object)) {
        pluginerrors::raiseAndPrint(PyExc_ReferenceError, "Object passed as argument is not a callable one");
        std::cerr << " Failed to setCallbackByRef. " << static_cast<const void*>(object)
                  << " is not a callable object." << std::endl;
        return nullptr;
    }
    Py_INCREF(object);
    PyObject* previous = *slot;
    *slot = object;
    // Dropped last: letting the old callable go may run Python code that reads or sets this very
    // slot, which must by then hold the new one. Taking the new reference first also keeps an
    // object alive that replaces itself.
    Py_XDECREF(previous);
    Py_RETURN_NONE;
}

// Gives a new reference the caller must release, or null after printing the error. Null `args`
// means a call without arguments.
PyObject* evalCallback(PyObject* callable, PyObject* args)
{
    PyObject* result = args != nullptr ? PyObject_Call(callable, args, nullptr) : PyObject_CallNoArgs(callable);
    if (result == nullptr || PyErr_Occurred()) {
        Py_XDECREF(result);
        pluginerrors::print();
        return nullptr;
    }
    return result;
}

namespace {

// A Python text as UTF-8; empty for anything else.
std::string utf8Of(PyObject* object)
{
    if (object == nullptr || !PyUnicode_Check(object))
        return std::string();
    Py_ssize_t size = 0;
    // The buffer belongs to `object`, hence the copy. Text with a lone surrogate has no UTF-8 form
    // and fails here.
    const char* text = PyUnicode_AsUTF8AndSize(object, &size);
    if (text == nullptr) {
        PyErr_Clear();
        return std::string();
    }
    return std::string(text, static_cast<std::size_t>(size));
}

std::string attributeText(PyObject* object, const char* name)
{
    PyRef value(PyObject_GetAttrString(object, name));
    if (!value)
        PyErr_Clear();
    return utf8Of(value.get());
}

} // namespace

std::string PyError2StdString(PyObject* pending)
{
    if (pending == nullptr)
        return std::string();
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    PyRef typeRef(type), valueRef(value), tracebackRef(traceback);
    if (!valueRef)
        return std::string();

    std::string file, function;
    long line = -1;
    if (traceback != nullptr && PyTraceBack_Check(traceback)) {
        // The head of the traceback is the outermost frame, so when a callback calls a helper that
        // raises, the callback's place is told, not the helper's.
        PyFrameObject* frame = reinterpret_cast<PyTracebackObject*>(traceback)->tb_frame;
        if (frame != nullptr) {
            PyRef code(reinterpret_cast<PyObject*>(PyFrame_GetCode(frame)));
            file = attributeText(code.get(), "co_filename");
            function = attributeText(code.get(), "co_name");
        }
        PyRef number(PyObject_GetAttrString(traceback, "tb_lineno"));
        if (number && PyLong_Check(number.get()))
            line = PyLong_AsLong(number.get());
        PyErr_Clear();
    }
    PyRef typeRepr(type != nullptr ? PyObject_Repr(type) : nullptr);
    PyRef valueStr(PyObject_Str(value));
    const std::string text = "File \"" + file + "\", line " + std::to_string(line) + ", in " + function + "\n" +
                             utf8Of(typeRepr.get()) + ": " + utf8Of(valueStr.get());
    // The exception's own repr or str may raise; its part of the text is then empty, and that
    // second error must not stay set.
    PyErr_Clear();
    return text;
}

PyObject* stringListToPyTuple(std::vector<std::string> texts)
{
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(texts.size()));
    if (tuple == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Bytes that are not valid UTF-8 become replacement characters instead of failing the
        // whole tuple.
        PyObject* item = PyUnicode_DecodeUTF8(texts[i].data(), static_cast<Py_ssize_t>(texts[i].size()), "replace");
        if (item == nullptr) {
            Py_DECREF(tuple);
            return nullptr;
        }
        // Hands the item's reference to the tuple, so it is not released here; the failure path
        // above frees earlier items by releasing the tuple.
        PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), item);
    }
    return tuple;
}
