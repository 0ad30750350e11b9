/*
 * Carries a script's calls on the `proxybus` module over to the bridge of the driver it names. The
 * interpreter picks a wrapper from the function table; the wrapper unpacks the argument tuple,
 * looks the bridge up by the identifier in first place and passes the remaining arguments on. No
 * driver is remembered here: drivers share these functions and the identifier alone tells them
 * apart, so a bridge must be findable before a script's call can reach it. A wrapper answers with
 * a new reference, or with null once a Python error is set, and runs on the calling thread under
 * the interpreter lock.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "proxybuspymodule.h"

#include <exception>
#include <iostream>
#include <string>

#include "ProxyBusPyInterface.h"

namespace {

// C++ failures must not cross into the interpreter: they become RuntimeError.
template <typename Body>
PyObject* guarded(Body body) {
    try {
        return body();
    } catch (const std::exception& e) {
        // Setting an error needs the interpreter lock, so a body that lets the lock go must have
        // it back by the time its exception arrives here, as a scope guard ensures.
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unexpected failure in proxybus");
    }
    // Reached only from the handlers above, with the error set. A null that the body itself
    // returns passes through the try block untouched, so the body must have set its own error.
    return nullptr;
}

// The bridge of `id`, or null with RuntimeError set.
ProxyBusPyInterface* bridgeOf(const char* id) {
    ProxyBusPyInterface* bridge = ProxyBusPyInterface::get_ProxyBusPyInterfaceById(id);
    // Callers only have to return null after this; a null without an error set would surface in
    // the script as a SystemError.
    if (!bridge) PyErr_SetString(PyExc_RuntimeError, "no proxyinterface found");
    return bridge;
}

// Replaces the interpreter's own argument error by the function's usage text.
bool parseOrUsage(bool parsed, const char* usage) {
    // The caller's parse has already run as the argument, so on failure the interpreter's error is
    // pending here and is dropped for the usage text.
    if (parsed) return true;
    PyErr_Clear();
    PyErr_SetString(PyExc_RuntimeError, usage);
    return false;
}

using CallbackSetter = PyObject* (ProxyBusPyInterface::*)(PyObject*);

// The five "set...Callback" functions: identifier and callable; a parse
// failure keeps the interpreter's own argument error.
PyObject* registerCallback(PyObject* args, const char* format, CallbackSetter setter) {
    // The return type is spelled out because the body returns both `nullptr` and `PyObject*`, from
    // which the compiler could not deduce one type.
    return guarded([&]() -> PyObject* {
        const char* id = nullptr;
        PyObject* callable = nullptr;
        // `format` must stay "sO" plus a name: the parser writes through exactly these two
        // pointers, and the compiler cannot check a format passed as a variable. The name after
        // the colon appears in the interpreter's argument errors. `callable` is borrowed from the
        // argument tuple.
        if (!PyArg_ParseTuple(args, format, &id, &callable)) return nullptr;
        ProxyBusPyInterface* bridge = bridgeOf(id);
        return bridge ? (bridge->*setter)(callable) : nullptr;
    });
}

PyObject* setStartCallback(PyObject*, PyObject* args) {
    return registerCallback(args, "sO:setStartCallback", &ProxyBusPyInterface::setOnStart);
}

PyObject* setStopCallback(PyObject*, PyObject* args) {
    return registerCallback(args, "sO:setStopCallback", &ProxyBusPyInterface::setOnStop);
}

PyObject* setSendCallback(PyObject*, PyObject* args) {
    return registerCallback(args, "sO:setSendCallback", &ProxyBusPyInterface::setOnSend);
}

PyObject* setUsClockPeriodCallback(PyObject*, PyObject* args) {
    return registerCallback(args, "sO:setUsClockPeriodCallback",
                            &ProxyBusPyInterface::setOnUsClockPeriod);
}

PyObject* setOnErrorInjectionListCallback(PyObject*, PyObject* args) {
    return registerCallback(args, "sO:setOnErrorInjectionListCallback",
                            &ProxyBusPyInterface::setOnErrorInjectionList);
}

PyObject* setLogTimeTagStringCallback(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        const char* id = nullptr;
        PyObject* callable = nullptr;
        if (!PyArg_ParseTuple(args, "sO:setLogTimeTagStringCallback", &id, &callable))
            return nullptr;
        std::cout << "#@#@@#@#@" << "proxyinterface->getTimeTagString()" << std::endl;
        ProxyBusPyInterface* bridge = ProxyBusPyInterface::get_ProxyBusPyInterfaceById(id);
        if (!bridge) Py_RETURN_NONE;  // unknown identifiers are ignored here
        PyObject* result = bridge->setOnLogTimeTagString(callable);
        // Null means the callable was not taken, so the trial call below is skipped and the
        // bridge's error goes to the script.
        if (!result) return nullptr;
        // One call at once, so a broken callable shows up when it is set.
        std::cout << "#@#@@#@#@" << bridge->getTimeTagString() << std::endl;
        return result;
    });
}

PyObject* onReceive(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        const char* id = nullptr;
        PyObject *msgId = nullptr, *data = nullptr;
        // Only the argument count and the identifier's type are checked here: `onReceive(ID, "x",
        // None)` parses, and judging the other two objects is left to the bridge.
        if (!parseOrUsage(PyArg_ParseTuple(args, "sOO:onReceive", &id, &msgId, &data),
                          "wrong args: must be (string,int,string)"))
            return nullptr;
        ProxyBusPyInterface* bridge = bridgeOf(id);
        return bridge ? bridge->onReceiveMessage(msgId, data) : nullptr;
    });
}

PyObject* onClock(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        const char* id = nullptr;
        if (!parseOrUsage(PyArg_ParseTuple(args, "s:onClock", &id),
                          "wrong args: must be (string)"))
            return nullptr;
        ProxyBusPyInterface* bridge = bridgeOf(id);
        if (!bridge) return nullptr;
        bridge->onClock();
        Py_RETURN_NONE;
    });
}

PyObject* onBusError(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        const char* id = nullptr;
        const char* text = nullptr;
        int severity = 0;
        // "i" takes an integer that fits a C int, so a severity of 7 parses and is passed on as it
        // is, while 2**40 fails and gives the usage text. `text` points into the script's string
        // and is valid only during this call.
        if (!parseOrUsage(PyArg_ParseTuple(args, "ssi:onBusError", &id, &text, &severity),
                          "wrong args: must be (string,string,int)"))
            return nullptr;
        ProxyBusPyInterface* bridge = bridgeOf(id);
        if (!bridge) return nullptr;
        bridge->onBusError(text, severity);
        Py_RETURN_NONE;
    });
}

PyObject* onSetBusLogAuto(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        const char* id = nullptr;
        PyObject* flag = nullptr;
        // "O" takes any object, not just a bool; the flag goes to the bridge unconverted.
        if (!parseOrUsage(PyArg_ParseTuple(args, "sO:setBusLogAuto", &id, &flag),
                          "wrong args: must be (string,bool)"))
            return nullptr;
        ProxyBusPyInterface* bridge = bridgeOf(id);
        if (!bridge) return nullptr;
        bridge->onSetLogAuto(flag);
        Py_RETURN_NONE;
    });
}

PyObject* onBusLog(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        const char* id = nullptr;
        PyObject *msgId = nullptr, *tx = nullptr, *data = nullptr;
        if (!parseOrUsage(PyArg_ParseTuple(args, "sOOO:onBusLog", &id, &msgId, &tx, &data),
                          "wrong args: must be (string,int,bool,string)"))
            return nullptr;
        ProxyBusPyInterface* bridge = bridgeOf(id);
        return bridge ? bridge->onBusLog(msgId, tx, data) : nullptr;
    });
}

// The names on the left are what scripts call. The interpreter keeps pointers into this table, so
// it must live as long as the modules do, and the row of nulls marks its end.
PyMethodDef g_functions[] = {
    {"setStartCallback", setStartCallback, METH_VARARGS,
     "Assign the python method on bus Start event"},
    {"setStopCallback", setStopCallback, METH_VARARGS,
     "Assign the python method on bus Stop event"},
    {"setSendCallback", setSendCallback, METH_VARARGS,
     "Assign the python method to manage a request of message transmission"},
    {"setUsClockPeriodCallback", setUsClockPeriodCallback, METH_VARARGS,
     "Assign the python method to provide the clock period ( if any ) expressed in microsec"},
    {"setOnErrorInjectionListCallback", setOnErrorInjectionListCallback, METH_VARARGS,
     "Assign the python method to provide the list of managed bus error injection (if any)"},
    {"onReceive", onReceive, METH_VARARGS,
     "Call the proxy function in order to pass received data up to the application"},
    {"onClock", onClock, METH_VARARGS, "Trigger events based on bus bus clock"},
    {"onBusError", onBusError, METH_VARARGS,
     "Raise a bus error to the host; severity 0 (none), 1 (low), 2 (medium) up to 3 (high)"},
    {"onSetBusLogAuto", onSetBusLogAuto, METH_VARARGS,
     "Enable or not auto logging [when log activity is running]; if True (Default) a log is "
     "write for send and receive message"},
    {"onBusLog", onBusLog, METH_VARARGS, "Write a log data ( when auto is not enabled )"},
    {"setLogTimeTagStringCallback", setLogTimeTagStringCallback, METH_VARARGS,
     "Assign the python method to manage a request of log timetag"},
    {nullptr, nullptr, 0, nullptr},
};

// One definition serves every module made from it, yet each creation gives a separate module
// object with its own dictionary, so constants added to one driver's module do not show in
// another's.
PyModuleDef g_definition = {
    PyModuleDef_HEAD_INIT,
    "proxybus",
    "Proxy bus extension",
    -1,  // module state lives in the bridges, not in the module object
    g_functions,
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyObject* newProxyBusModule() {
    // If the version passed differs from the interpreter's own, Python issues a RuntimeWarning.
    return PyModule_Create2(&g_definition, kProxyBusModuleApiVersion);
}

// The extension loader finds this function by its name, `PyInit_` followed by the module name, so
// the two must change together.
PyMODINIT_FUNC PyInit_proxybus(void) {
    return newProxyBusModule();
}
