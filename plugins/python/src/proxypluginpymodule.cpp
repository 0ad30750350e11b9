/*
 * Forwards calls from plug-in scripts to the plug-in's interface, to a handler's bridge or to the
 * desk's dialogs. Each function in the method table runs its body inside guarded, parses its
 * positional arguments, resolves the identifiers to C++ objects and returns what the target
 * answers. A failure takes one of two forms: null with an exception pending, which Python raises
 * in the script, or None or False after the error has been printed and cleared. The two must not
 * be mixed, because the interpreter rejects a null without an exception as well as a value with
 * one still pending.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>

#include "PluginDesk.h"
#include "ProxyPluginPyHandlerInterface.h"
#include "ProxyPluginPyInterface.h"
#include "PythonErrors.h"

// The module `proxyplugin`. Every function takes the plug-in identifier
// first; the handler functions take the handler identifier second. Lookup
// failures and argument errors are printed at once and the function returns
// None (or False where its answer is a truth value), so scripts are not
// interrupted; the exceptions to that rule are noted below.

namespace {

// Handed to PyModule_Create2, which compares it with the interpreter's own API version.
constexpr int kModuleApiVersion = 1013;

// C++ failures must not cross into the interpreter.
template <typename Body>
PyObject* guarded(Body body)
{
    // Only C++ exceptions are turned into a printed RuntimeError and None. A null returned by the
    // body passes through unchanged, so an argument error left pending there still reaches the
    // script.
    try {
        return body();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unexpected failure in proxyplugin");
    }
    pluginerrors::print();
    Py_RETURN_NONE;
}

// Py_RETURN_NONE contains a return statement; wrapped in a function it can be used as an
// expression, as in getEncoderName, and gives lambdas a plain PyObject* to return.
PyObject* none()
{
    Py_RETURN_NONE;
}

PyObject* falseObject()
{
    Py_RETURN_FALSE;
}

// The interface of `pid`; null after printing "no proxyinterface found".
ProxyPluginPyInterface* interfaceOf(const char* pid)
{
    ProxyPluginPyInterface* found = ProxyPluginPyInterface::get_ProxyPluginPyInterfaceById(pid);
    // raiseAndPrint leaves nothing pending, so a caller that gets null may go on to return None or
    // False.
    if (found == nullptr)
        pluginerrors::raiseAndPrint(PyExc_RuntimeError, "no proxyinterface found");
    return found;
}

// The bridge of `hid` in the interface of `pid`; null after printing why.
ProxyPluginPyHandlerInterface* bridgeOf(const char* pid, const char* hid)
{
    ProxyPluginPyInterface* owner = interfaceOf(pid);
    // interfaceOf has already printed the reason, so a wrong plug-in identifier produces one
    // message and not a second one about the handler.
    if (owner == nullptr)
        return nullptr;
    ProxyPluginPyHandlerInterface* bridge = owner->getHandlerInterface(hid);
    if (bridge == nullptr)
        pluginerrors::raiseAndPrint(PyExc_RuntimeError, "no proxyHandlderinterface found");
    return bridge;
}

// The interpreter's argument error becomes an AttributeError with the
// function's usage text, printed at once.
bool parsedOrUsage(int parsed, const char* usage)
{
    // `parsed` is the result of PyArg_ParseTuple, non-zero on success. On failure the caller picks
    // the value to return, since some functions answer None and others False.
    if (parsed)
        return true;
    PyErr_Clear();
    pluginerrors::raiseAndPrint(PyExc_AttributeError, usage);
    return false;
}

using CallbackSetter = PyObject* (ProxyPluginPyInterface::*)(PyObject*);

// The three plug-in callback setters: an argument error reaches the script;
// an unknown pid is ignored; a refused object leaves the previous callable.
PyObject* setCallback(PyObject* args, const char* format, CallbackSetter setter)
{
    const char* pid = nullptr;
    PyObject* callable = nullptr;
    // The text after the colon in a format is the function name shown in argument errors. The
    // parsed pointers are borrowed from `args`, so they are valid only during the call unless the
    // receiver copies or references them.
    if (!PyArg_ParseTuple(args, format, &pid, &callable))
        return nullptr;
    // Looked up directly and not through interfaceOf, which would print an error for an unknown
    // identifier.
    ProxyPluginPyInterface* owner = ProxyPluginPyInterface::get_ProxyPluginPyInterfaceById(pid);
    // The setter returns a reference that is owned here and may be null; dropping it can run a
    // finaliser of the replaced object.
    if (owner != nullptr)
        Py_XDECREF((owner->*setter)(callable));
    Py_RETURN_NONE;
}

PyObject* setStartCallback(PyObject*, PyObject* args)
{
    return guarded([&] { return setCallback(args, "sO:setStartCallback", &ProxyPluginPyInterface::setOnStart); });
}

PyObject* setStopCallback(PyObject*, PyObject* args)
{
    return guarded([&] { return setCallback(args, "sO:setStopCallback", &ProxyPluginPyInterface::setOnStop); });
}

PyObject* setOnPluginActionCallback(PyObject*, PyObject* args)
{
    return guarded([&] {
        return setCallback(args, "sO:setOnPluginActionCallback", &ProxyPluginPyInterface::setOnPluginAction);
    });
}

PyObject* setConsumeICDEventCallback(PyObject*, PyObject* args)
{
    // The explicit return type is needed because `return nullptr` and the PyObject* returns would
    // otherwise deduce different types.
    return guarded([&]() -> PyObject* {
        const char *pid = nullptr, *hid = nullptr;
        PyObject* callable = nullptr;
        if (!PyArg_ParseTuple(args, "ssO:setOnConsumeICDEventCallback", &pid, &hid, &callable))
            return nullptr;
        // Unlike the three plug-in setters, an unknown plug-in or handler is printed here; the
        // script still receives None.
        ProxyPluginPyHandlerInterface* bridge = bridgeOf(pid, hid);
        if (bridge != nullptr)
            Py_XDECREF(bridge->setOnConsumeICDEvent(callable));
        return none();
    });
}

PyObject* setName(PyObject*, PyObject* args)
{
    return guarded([&]() -> PyObject* {
        const char *pid = nullptr, *name = nullptr;
        // The "s" format takes only a str without embedded null characters. None or a number
        // therefore ends in the usage text as well.
        if (!parsedOrUsage(PyArg_ParseTuple(args, "ss:setName", &pid, &name), "wrong args: must be name [string]"))
            return none();
        if (ProxyPluginPyInterface* owner = interfaceOf(pid))
            owner->setName(name);
        return none();
    });
}

PyObject* addSimpleAction(PyObject*, PyObject* args)
{
    return guarded([&]() -> PyObject* {
        const char *pid = nullptr, *name = nullptr;
        // `parent` stays -1 when the script leaves out the last argument; the value goes to
        // addAction as it is.
        int id = 0, type = 0, parent = -1;
        // An argument error is raised in the script here, not printed, so a wrongly written action
        // stops the script at that call.
        if (!PyArg_ParseTuple(args, "sisi|i:addAction", &pid, &id, &name, &type, &parent))
            return nullptr;
        ProxyPluginPyInterface* owner = interfaceOf(pid);
        if (owner == nullptr)
            return none();
        // The identifier is parsed as a signed int and then cast, so -1 from a script arrives as
        // 4294967295.
        return owner->addAction(static_cast<unsigned int>(id), name, static_cast<unsigned int>(type), parent);
    });
}

PyObject* addCallableAction(PyObject*, PyObject* args)
{
    return guarded([&]() -> PyObject* {
        const char *pid = nullptr, *name = nullptr;
        int id = 0, parent = -1;
        PyObject* callable = nullptr;
        // Differs from addSimpleAction in taking an object in place of the type number. "O"
        // accepts any object, so whether it can be called is not checked here.
        if (!PyArg_ParseTuple(args, "sisO|i:addAction", &pid, &id, &name, &callable, &parent))
            return nullptr;
        ProxyPluginPyInterface* owner = interfaceOf(pid);
        // This function answers False for an unknown plug-in, where addSimpleAction answers None.
        if (owner == nullptr)
            return falseObject();
        return owner->addAction(static_cast<unsigned int>(id), name, callable, parent);
    });
}

PyObject* setChecked(PyObject*, PyObject* args)
{
    return guarded([&]() -> PyObject* {
        const char* pid = nullptr;
        int id = 0, value = 0;
        if (!parsedOrUsage(PyArg_ParseTuple(args, "sii:setChecked", &pid, &id, &value),
                           "wrong args: must be id,val [int,boolean]"))
            return falseObject();
        ProxyPluginPyInterface* owner = interfaceOf(pid);
        if (owner == nullptr)
            return falseObject();
        // The "i" format accepts True and False as well as numbers, and any non-zero value checks
        // the action: 2 has the same effect as True.
        return owner->setChecked(static_cast<unsigned int>(id), value != 0);
    });
}

PyObject* getChecked(PyObject*, PyObject* args)
{
    return guarded([&]() -> PyObject* {
        const char* pid = nullptr;
        int id = 0;
        // Failures answer None and not False, so a script can tell them from an action that is not
        // checked.
        if (!parsedOrUsage(PyArg_ParseTuple(args, "si:getChecked", &pid, &id), "wrong args: must be id [int]"))
            return none();
        ProxyPluginPyInterface* owner = interfaceOf(pid);
        if (owner == nullptr)
            return none();
        return owner->getChecked(static_cast<unsigned int>(id));
    });
}

PyObject* raiseError(PyObject*, PyObject* args)
{
    return guarded([&]() -> PyObject* {
        const char *pid = nullptr, *hid = nullptr, *message = nullptr;
        int severity = 0;
        if (!parsedOrUsage(PyArg_ParseTuple(args, "sssi:raiseError", &pid, &hid, &message, &severity),
                           "wrong args: must be msg [string],severity [int]"))
            return falseObject();
        ProxyPluginPyHandlerInterface* bridge = bridgeOf(pid, hid);
        // Wrong arguments give False but an unknown plug-in or handler gives None; a script that
        // tests the answer for truth treats both alike.
        if (bridge == nullptr)
            return none();
        return bridge->raiseError(message, severity);
    });
}

PyObject* messageBox(PyObject*, PyObject* args)
{
    return guarded([&]() -> PyObject* {
        // Optional arguments keep these initial values when omitted, because PyArg_ParseTuple
        // leaves their variables untouched.
        const char *pid = nullptr, *text = nullptr, *caption = "";
        int button = 0, icon = 0;
        if (!parsedOrUsage(PyArg_ParseTuple(args, "ss|sii:messageBox", &pid, &text, &caption, &button, &icon),
                           "wrong args: must be text,[caption,button_flag,icon_flag] [string,string,int,int]"))
            return none();
        // The identifier only has to belong to a known plug-in; the interface itself is not used,
        // as the dialog comes from PluginDesk. The other dialog functions do the same.
        if (interfaceOf(pid) == nullptr)
            return none();
        return PyLong_FromLong(PluginDesk::messageBox(text, caption, static_cast<unsigned int>(button),
                                                      static_cast<unsigned int>(icon)));
    });
}

PyObject* inputBox(PyObject*, PyObject* args)
{
    return guarded([&]() -> PyObject* {
        const char *pid = nullptr, *caption = "", *text = "";
        if (!parsedOrUsage(PyArg_ParseTuple(args, "s|ss:inputBox", &pid, &caption, &text),
                           "wrong args: must be [caption,text] [string,string]"))
            return none();
        if (interfaceOf(pid) == nullptr)
            return none();
        // The object made by PluginDesk goes straight to the script, so it has to be a new
        // reference, or null with an exception pending.
        return PluginDesk::inputBox(caption, text);
    });
}

PyObject* openFileDialog(PyObject*, PyObject* args)
{
    return guarded([&]() -> PyObject* {
        // Arguments are positional, so a script that wants its own filter must also pass a caption
        // and a folder. A call with the identifier and "Load" opens with the caption "Load", the
        // folder "." and the filter "All Files (*)".
        const char *pid = nullptr, *caption = "Open File", *folder = ".", *filter = "All Files (*)";
        if (!parsedOrUsage(PyArg_ParseTuple(args, "s|sss:openFileDialog", &pid, &caption, &folder, &filter),
                           "wrong args: must be [caption='Open File',dir='.',filters='All Files (*);; Text "
                           "(*.txt)'] [string,string,string]"))
            return none();
        if (interfaceOf(pid) == nullptr)
            return none();
        return PluginDesk::openFileDialog(caption, folder, filter);
    });
}

PyObject* saveFileDialog(PyObject*, PyObject* args)
{
    return guarded([&]() -> PyObject* {
        // Parsed like openFileDialog; only the default caption and the PluginDesk function differ.
        const char *pid = nullptr, *caption = "Save File", *folder = ".", *filter = "All Files (*)";
        if (!parsedOrUsage(PyArg_ParseTuple(args, "s|sss:saveFileDialog", &pid, &caption, &folder, &filter),
                           "wrong args: must be [caption='Save File',dir='.',filters='All Files (*);; Text "
                           "(*.txt)'] [string,string]"))
            return none();
        if (interfaceOf(pid) == nullptr)
            return none();
        return PluginDesk::saveFileDialog(caption, folder, filter);
    });
}

PyObject* openDirDialog(PyObject*, PyObject* args)
{
    return guarded([&]() -> PyObject* {
        // A directory choice has no filter, so at most two optional arguments follow the plug-in
        // identifier; a fourth argument in all is an argument error.
        const char *pid = nullptr, *caption = "Open Dir", *folder = ".";
        if (!parsedOrUsage(PyArg_ParseTuple(args, "s|ss:openDirDialog", &pid, &caption, &folder),
                           "wrong args: must be [caption='Open Dir',dir='.'] [string,string]"))
            return none();
        if (interfaceOf(pid) == nullptr)
            return none();
        return PluginDesk::openDirDialog(caption, folder);
    });
}

// The two commit functions print the interpreter's own argument error.
PyObject* commitSingleMessageField(PyObject*, PyObject* args)
{
    return guarded([&]() -> PyObject* {
        const char *pid = nullptr, *hid = nullptr, *message = nullptr, *field = nullptr;
        if (!PyArg_ParseTuple(args, "ssss:commitSingleMessageField", &pid, &hid, &message, &field)) {
            // print also clears the error, which must be gone before None is returned. The script
            // continues after the call, so it learns of the failure only from the printed text.
            pluginerrors::print();
            return none();
        }
        ProxyPluginPyHandlerInterface* bridge = bridgeOf(pid, hid);
        if (bridge == nullptr)
            return none();
        return bridge->commitSingleMessageField(message, field);
    });
}

PyObject* commitSingleMessage(PyObject*, PyObject* args)
{
    return guarded([&]() -> PyObject* {
        const char *pid = nullptr, *hid = nullptr, *message = nullptr;
        if (!PyArg_ParseTuple(args, "sss:commitSingleMessage", &pid, &hid, &message)) {
            pluginerrors::print();
            return none();
        }
        // The bridge is looked up anew on each call, so scripts hold identifiers and never a
        // pointer to a C++ object.
        ProxyPluginPyHandlerInterface* bridge = bridgeOf(pid, hid);
        if (bridge == nullptr)
            return none();
        return bridge->commitSingleMessage(message);
    });
}

PyObject* sendICDEvent(PyObject*, PyObject* args)
{
    return guarded([&]() -> PyObject* {
        const char *pid = nullptr, *hid = nullptr;
        unsigned int event = 0;
        // "I" converts without an overflow check, unlike "i": 4294967296 arrives as 0 and -1 as
        // 4294967295. Only a value that is not an integer leads to the usage text.
        if (!parsedOrUsage(PyArg_ParseTuple(args, "ssI:sendICDEvent", &pid, &hid, &event),
                           "wrong args: must be arg_event_id [int]"))
            return none();
        // Nothing tells the script whether the event was sent: the answer is None in either case.
        if (ProxyPluginPyHandlerInterface* bridge = bridgeOf(pid, hid))
            bridge->sendICDEvent(event);
        return none();
    });
}

PyObject* setMessageFieldReserved(PyObject*, PyObject* args)
{
    return guarded([&]() -> PyObject* {
        const char *pid = nullptr, *hid = nullptr, *message = nullptr, *field = nullptr;
        int flag = 0;
        if (!parsedOrUsage(
                PyArg_ParseTuple(args, "ssssi:setMessageFieldReserved", &pid, &hid, &message, &field, &flag),
                "wrong args: must be msg,field,flag [string,string,boolean]"))
            return falseObject();
        ProxyPluginPyHandlerInterface* bridge = bridgeOf(pid, hid);
        if (bridge == nullptr)
            return none();
        // The flag becomes a bool here, so the bridge sees true for any non-zero number.
        return bridge->setMessageFieldReserved(message, field, flag != 0);
    });
}

PyObject* setEncodingFrom(PyObject*, PyObject* args)
{
    return guarded([&]() -> PyObject* {
        const char *pid = nullptr, *hid = nullptr, *message = nullptr, *field = nullptr;
        PyObject* encoder = nullptr;
        // The encoder is taken as any object and as a borrowed reference; judging it, and holding
        // it beyond this call, is up to the bridge.
        if (!parsedOrUsage(PyArg_ParseTuple(args, "ssssO:setEncodingFrom", &pid, &hid, &message, &field, &encoder),
                           "wrong args: must be msg,field,encoder [string,string,object]"))
            return falseObject();
        ProxyPluginPyHandlerInterface* bridge = bridgeOf(pid, hid);
        if (bridge == nullptr)
            return none();
        return bridge->setEncodingFrom(message, field, encoder);
    });
}

PyObject* getEncoderName(PyObject*, PyObject* args)
{
    return guarded([&]() -> PyObject* {
        const char *pid = nullptr, *hid = nullptr, *message = nullptr, *field = nullptr;
        if (!parsedOrUsage(PyArg_ParseTuple(args, "ssss:getEncoderName", &pid, &hid, &message, &field),
                           "wrong args: must be msg,field [string,string]"))
            return none();
        ProxyPluginPyHandlerInterface* bridge = bridgeOf(pid, hid);
        if (bridge == nullptr)
            return none();
        PyObject* name = bridge->getEncoderName(message, field);
        // A null from the bridge becomes None, because passing null on would tell the interpreter
        // that an exception is pending.
        return name != nullptr ? name : none();
    });
}

// METH_VARARGS gives each function one tuple of positional arguments, so keyword arguments are
// refused by the interpreter. The all-null entry at the end stops the interpreter's walk through
// the table and must stay last. The table is also handed out by ProxyPluginPyModule_methods and
// has to live as long as any module made from it.
PyMethodDef g_methods[] = {
    {"setStartCallback", setStartCallback, METH_VARARGS, "Assign the python method on bus Start event"},
    {"setStopCallback", setStopCallback, METH_VARARGS, "Assign the python method on bus Stop event"},
    {"setOnPluginActionCallback", setOnPluginActionCallback, METH_VARARGS,
     "Assign the python method to manage a request of plugin action based on identifier"},
    {"setConsumeICDEventCallback", setConsumeICDEventCallback, METH_VARARGS,
     "Assign the python method to manage events provided by ICD environment"},
    {"setName", setName, METH_VARARGS, "Assign the plugin name"},
    {"addSimpleAction", addSimpleAction, METH_VARARGS, "Append action to the plugin"},
    {"addCallableAction", addCallableAction, METH_VARARGS, "Append callable action to the plugin"},
    {"setChecked", setChecked, METH_VARARGS, "Set checkable Action value"},
    {"getChecked", getChecked, METH_VARARGS, "Get checkable Action value"},
    {"raiseError", raiseError, METH_VARARGS,
     "Raise an Error to the application based on message string and severity passed as arguments"},
    {"messageBox", messageBox, METH_VARARGS, "Utility to open a messageBox dialog"},
    {"inputBox", inputBox, METH_VARARGS, "Utility to open a inputBox dialog"},
    {"openFileDialog", openFileDialog, METH_VARARGS, "Utility to open a openFile dialog"},
    {"saveFileDialog", saveFileDialog, METH_VARARGS, "Utility to open a saveFile dialog"},
    {"openDirDialog", openDirDialog, METH_VARARGS, "Utility to open a saveFile dialog"},
    {"commitSingleMessageField", commitSingleMessageField, METH_VARARGS,
     "In case of reserved message field it performs an hidden message commitment (no events or sending operation "
     "are performed)"},
    {"commitSingleMessage", commitSingleMessage, METH_VARARGS,
     "It performs a single message commitment (no events or sending operation are performed)"},
    {"sendICDEvent", sendICDEvent, METH_VARARGS, "Send event to the ICD"},
    {"setMessageFieldReserved", setMessageFieldReserved, METH_VARARGS,
     "Set reservation handle (for writing ) on message field"},
    {"setEncodingFrom", setEncodingFrom, METH_VARARGS, "Set encoder for message field"},
    {"getEncoderName", getEncoderName, METH_VARARGS, "Get encoder name for message field"},
    {nullptr, nullptr, 0, nullptr},
};

// One object slot of module state, which nothing fills yet.
int traverseModule(PyObject* module, visitproc visit, void* arg)
{
    auto** slot = static_cast<PyObject**>(PyModule_GetState(module));
    // The state pointer can be null while the module has no state block. Py_VISIT skips an empty
    // slot and returns from this function early when the visitor answers non-zero.
    if (slot != nullptr)
        Py_VISIT(*slot);
    return 0;
}

int clearModule(PyObject* module)
{
    auto** slot = static_cast<PyObject**>(PyModule_GetState(module));
    // Py_CLEAR empties the slot before dropping the reference, so code run by the object's
    // destruction cannot find it there again.
    if (slot != nullptr)
        Py_CLEAR(*slot);
    return 0;
}

// The size entry gives each module object a state block of its own, one pointer wide and zeroed at
// creation, so modules in different sub-interpreters do not share the slot. The null after the
// method table means there are no initialisation slots, which PyModule_Create2 requires.
PyModuleDef g_definition = {
    PyModuleDef_HEAD_INIT,
    "proxyplugin",
    "Proxy plugin python extension",
    sizeof(PyObject*),
    g_methods,
    nullptr,
    traverseModule,
    clearModule,
    nullptr,
};

} // namespace

PyMethodDef* ProxyPluginPyModule_methods()
{
    return g_methods;
}

// Gives access to the one static definition, not a copy; a change made through the pointer affects
// every later use of it.
PyModuleDef* ProxyPluginPyModule_def()
{
    return &g_definition;
}

// The import machinery finds an extension's entry point as PyInit_ followed by the module name, so
// this name must match "proxyplugin", and C linkage keeps it unmangled. The result is a new module
// reference, or null with an exception pending.
extern "C" PyObject* PyInit_proxyplugin(void)
{
    return PyModule_Create2(&g_definition, kModuleApiVersion);
}
