#pragma once
// The `interpreter` Python module, built into the interpreter at start-up.
// Internal to the `_interpreter` library.

#include <Python.h>

extern "C" PyObject* PyInit_interpreter(void);

// The holder's global path list, or null before the interpreter started.
PyObject* interpreterGlobalPaths();
