/*
 * Prints a Python error as soon as it occurs and leaves none pending, treating SystemExit apart so
 * that it cannot end the process.
 */
#include "PyErrorReport.h"

#include <cstdio>
#include <string>

namespace brellis {

namespace {

// Returns an empty string for null or when str() fails. It clears the error state, so a pending
// error must be fetched before this runs.
std::string textOf(PyObject* object)
{
    std::string text;
    PyObject* str = object ? PyObject_Str(object) : nullptr;
    const char* utf8 = str ? PyUnicode_AsUTF8(str) : nullptr;
    if (utf8 != nullptr)
        text = utf8;
    Py_XDECREF(str);
    PyErr_Clear();
    return text;
}

} // namespace

void reportError()
{
    if (!PyErr_Occurred())
        return;
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    // Takes the error out of the interpreter and hands over three references, released at the end.
    PyErr_Fetch(&type, &value, &traceback);
    // The value may still be a bare text or null; this makes it an exception instance.
    PyErr_NormalizeException(&type, &value, &traceback);
    if (PyErr_GivenExceptionMatches(type, PyExc_SystemExit)) {
        std::fprintf(stderr, "_brellis: SystemExit ignored: %s\n", textOf(value).c_str());
        std::fflush(stderr);
    } else {
        // Prints on sys.stderr as an uncaught error would, without the
        // interpreter's handling of SystemExit.
        PyErr_Display(type, value, traceback);
        PyErr_Clear();
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
}

void reportError(PyObject* type, const char* text)
{
    PyErr_SetString(type, text);
    reportError();
}

} // namespace brellis
