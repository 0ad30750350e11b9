#pragma once
// What scripts reach of the host program through `import interpreter`: its
// interfaces, their fields and the plug-ins' actions. Internal to the
// `_interpreter` library.

#include <Python.h>

#include <chrono>
#include <functional>

class ICDPluginAction;

// The module's functions and its per-interpreter state (the types).
extern PyMethodDef g_scriptAccessFunctions[];
int scriptAccessExec(PyObject* module);
int scriptAccessTraverse(PyObject* module, visitproc visit, void* arg);
int scriptAccessClear(PyObject* module);
void scriptAccessFree(void* module);
Py_ssize_t scriptAccessStateSize();

// execute(input dictionary) of an action, called with the interpreter lock
// held and run without it: the tuple (result, output dictionary). A null or
// None input is an empty dictionary; anything else but a dictionary is a
// TypeError.
PyObject* executeFromPython(ICDPluginAction* action, PyObject* input);

// The end of the run (see PyInterpreterEnd__ScriptAccess), and access open
// again for a session handed over anew.
bool endScriptAccess(const std::function<void()>& whileWaiting, std::chrono::milliseconds timeout);
void openScriptAccess();
