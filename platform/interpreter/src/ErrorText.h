#pragma once
// Turning a Python exception into text. Internal to the `_interpreter`
// library; every function needs the interpreter lock.

#include <Python.h>

#include <string>

namespace errortext {

// The text a SystemExit stands for: its code as text, "0" for no code.
std::string exitCode(PyObject* exception);

// The exception formatted as Python prints it (traceback and message),
// without the final line end.
std::string formatted(PyObject* type, PyObject* value, PyObject* traceback);

// Writes the text and a line end to the current interpreter's sys.stderr.
void writeToStderr(const std::string& text);

} // namespace errortext
