#pragma once
// What stands behind the plug-in-wide functions of the module `proxyplugin`:
// one interface per Python plug-in, found by the plug-in identifier that the
// script passes first to every module function. It keeps the script's
// start, stop and action callables, the plug-in's name, the simple actions by
// identifier and the handler bridges by handler identifier.
//
// Interfaces live until the process ends, also after their plug-in object is
// destroyed: the plug-in pointer is then cleared and what would touch the
// plug-in object is refused.
//
// Unless said otherwise, an operation that touches Python objects must be
// called by a thread that holds the interpreter lock.
//
// Python.h stays out of this header; CPython's types are only declared.

#include <map>
#include <mutex>
#include <string>
#include <vector>

typedef struct _object PyObject;
class ICDPluginAction;
class ProxyPythonPlugin;
class PySession;
class ProxyPluginPyHandlerInterface;

class __attribute__((visibility("default"))) ProxyPluginPyInterface
{
public:
    // Makes the interface of `plugin` with the identifier
    // "proxyplugin#<counter>@<plug-in address>" and keeps it in the list.
    static ProxyPluginPyInterface* new_ProxyPluginPyInterface(ProxyPythonPlugin* plugin);
    // The first interface whose identifier equals `id`; null when none.
    static ProxyPluginPyInterface* get_ProxyPluginPyInterfaceById(std::string id);

    ProxyPluginPyInterface(ProxyPythonPlugin* plugin, std::string identifier);
    ~ProxyPluginPyInterface();
    ProxyPluginPyInterface(const ProxyPluginPyInterface&) = delete;
    ProxyPluginPyInterface& operator=(const ProxyPluginPyInterface&) = delete;

    std::string getIdentifier() const;
    // Any thread.
    std::string getName() const;
    void setName(std::string name);

    PyObject* setOnStart(PyObject* callable);
    PyObject* setOnStop(PyObject* callable);
    PyObject* setOnPluginAction(PyObject* callable);

    // The script's start/stop callback; true only when it returned True.
    bool start();
    bool stop();
    // The script's action callback with the identifier.
    void onPluginAction(unsigned int id);

    PyObject* setChecked(unsigned int id, bool value);
    PyObject* getChecked(unsigned int id);

    // A simple action (None), or a callable action (True; False for a bad
    // parent). A parent at or below 0 means a top-level action.
    PyObject* addAction(unsigned int id, const char* name, unsigned int type, int parent);
    PyObject* addAction(unsigned int id, const char* name, PyObject* callable, int parent);

    // Keeps the first bridge of a handler identifier; starts the given
    // bridge's thread in any case. Any thread.
    void addHandlerInterface(std::string handlerId, ProxyPluginPyHandlerInterface* bridge);
    ProxyPluginPyHandlerInterface* getHandlerInterface(std::string handlerId) const;

    // Called by the plug-in object's destructor. Any thread.
    void detachPlugin();

    // Adds a new action under its parent, or at the top level of the plug-in
    // object; false (with "no proxyinterface found" printed) when a top-level
    // action finds the plug-in object gone.
    bool attach(ICDPluginAction* action, ICDPluginAction* parent);

    // The plug-in's session, in which callable actions run their callables
    // when the caller does not hold the interpreter lock. Set once by init.
    void setSession(PySession* session) { _session = session; }
    PySession* getSession() const { return _session; }

    // Counter of identifiers handed out so far.
    static int instance_id;

private:
    // The parent action for `parent`, null for a top-level action; false
    // (with "invalid parent id" printed) when the identifier is unknown.
    bool findParent(int parent, ICDPluginAction** found);

    ProxyPythonPlugin* _plugin;
    PySession* _session = nullptr;
    const std::string _identifier;
    PyObject* _on_start = nullptr;
    PyObject* _on_stop = nullptr;
    PyObject* _on_plugin_action = nullptr;
    std::string _name;
    // Top-level action list, checked states, the name and the plug-in
    // pointer; never held while a script callable runs.
    mutable std::mutex _mutex;
    std::map<unsigned int, ICDPluginAction*> _actions_by_id;
    std::map<std::string, ProxyPluginPyHandlerInterface*> _proxy_handler_map;
    // Every action made here: actions stay until the process ends, also
    // after the plug-in object (which does not own its actions) is gone.
    std::vector<ICDPluginAction*> _made_actions;
};

// Shared with the bridges and the transcoders.

// Stores a new reference to `object` in `*slot` (releasing the old one) when
// it is callable and returns a new None. Otherwise prints a ReferenceError,
// writes a line to the standard error, keeps `*slot` and returns null with no
// Python error left.
__attribute__((visibility("default"))) PyObject* setCallbackByRef(PyObject** slot, PyObject* object);
// Calls `callable` with the tuple `args` (null: none). On an error prints it
// and returns null; else the new result.
__attribute__((visibility("default"))) PyObject* evalCallback(PyObject* callable, PyObject* args);
// The pending error (given by PyErr_Occurred) as two lines: where the
// innermost called code raised it, and the type and message; clears it.
// Empty for null.
__attribute__((visibility("default"))) std::string PyError2StdString(PyObject* pending);
// A new tuple of str, one per text, in order.
__attribute__((visibility("default"))) PyObject* stringListToPyTuple(std::vector<std::string> texts);

// The module's method table and definition, and its standard init function
// (unused by the plug-ins, which build the module in their own interpreters).
struct PyMethodDef;
struct PyModuleDef;
__attribute__((visibility("default"))) PyMethodDef* ProxyPluginPyModule_methods();
__attribute__((visibility("default"))) PyModuleDef* ProxyPluginPyModule_def();
extern "C" __attribute__((visibility("default"))) PyObject* PyInit_proxyplugin(void);
