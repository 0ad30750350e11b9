#pragma once
// Reporting a Python error at once, so that no exception reaches the script:
// the error is printed on the current session's sys.stderr and cleared.
// Internal to the module; needs the interpreter lock.

#include <Python.h>

namespace brellis {

// Prints and clears the pending error; nothing when none is set. A
// SystemExit is only named on the process's standard error: the script's
// handler for it would end the whole program.
void reportError();

// Sets `type` with `text` and reports it at once.
void reportError(PyObject* type, const char* text);

} // namespace brellis
