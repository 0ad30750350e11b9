#pragma once
// Reporting Python errors of plug-in scripts. Internal to the library.

#include <Python.h>

#include "PyRef.h"  // shared with the other libraries that hold Python objects

#include <string>

namespace pluginerrors {

// Prints the pending error to the current interpreter's sys.stderr and clears
// it, as an uncaught error is shown, without PyErr_Print: that one ends the
// process on SystemExit. A SystemExit is only named on the standard error.
void print();

// The pending error's type and text ("ValueError: boom"), left pending;
// empty when none is.
std::string describePending();

// Raises `type` with `message` and prints it at once (see print).
void raiseAndPrint(PyObject* type, const char* message);

} // namespace pluginerrors
