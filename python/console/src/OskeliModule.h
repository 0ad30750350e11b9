#pragma once
// The built-in Python modules `_oskeli` and `oskeli`. Internal to the library.

#include <Python.h>

#include "oskeli_export.h"

// The module's functions, ended by an empty entry; `oskeli` offers the same.
extern PyMethodDef g_oskeliMethods[];

extern "C" OSKELI_EXPORT PyObject* PyInit__oskeli(void);
extern "C" OSKELI_EXPORT PyObject* PyInit_oskeli(void);
