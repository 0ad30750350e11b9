// `import readline` in a session fails with a clear ImportError instead of
// loading CPython's readline module.
//
// That module cannot work in a sub-interpreter, and every session is one: it
// takes the interpreter lock for its hooks through the main interpreter's
// thread state (PyGILState_Ensure) and looks its state up there, which
// crashes the program at the next prompt once the terminal is in raw mode.
// Loading it also replaces the line reader of the whole process. Built-in
// modules are found before the module search path, so this one stands in
// its place in every session. The standard library's users of readline (pdb,
// cmd, rlcompleter) go on without it, and input() then reads whole lines
// from the terminal, with the terminal's own editing of the line.
#include <Python.h>

#include "PyMainInterp.h"

namespace {

const char* const kUnavailable =
    "readline is not available here: each Python session of the program is a sub-interpreter, which "
    "CPython's readline module does not support; input() and the debugger read whole lines from the "
    "terminal instead";

PyObject* initReadlineStandIn(void)
{
    PyObject* name = PyUnicode_FromString("readline");
    PyObject* message = PyUnicode_FromString(kUnavailable);
    if (name != nullptr && message != nullptr)
        PyErr_SetImportError(message, name, nullptr);
    Py_XDECREF(name);
    Py_XDECREF(message);
    return nullptr;
}

const bool g_readlineRegistered = PyMainInterp::registerBuiltinModule("readline", &initReadlineStandIn);

} // namespace
