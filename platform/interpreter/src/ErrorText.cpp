/*
 * Turns Python exceptions into UTF-8 text and writes text to the current interpreter's sys.stderr.
 * Callers must hold the interpreter lock. Errors raised on the way are cleared, not passed on, and
 * that drops a pending error too, so fetch it first.
 */
#include "ErrorText.h"

namespace errortext {
namespace {

// str(object) as UTF-8, or empty when it cannot be had.
std::string textOf(PyObject* object)
{
    std::string text;
    PyObject* str = object ? PyObject_Str(object) : nullptr;
    if (str != nullptr) {
        Py_ssize_t size = 0;
        if (const char* utf8 = PyUnicode_AsUTF8AndSize(str, &size))
            text.assign(utf8, static_cast<size_t>(size));
        Py_DECREF(str);
    }
    // A failing __str__, or a lone surrogate that UTF-8 cannot encode, leaves an error set here.
    PyErr_Clear();
    return text;
}

} // namespace

// A code of None and a missing attribute both give "0"; sys.exit("bad") gives "bad".
std::string exitCode(PyObject* exception)
{
    PyObject* code = exception ? PyObject_GetAttrString(exception, "code") : nullptr;
    PyErr_Clear();
    std::string text = (code == nullptr || code == Py_None) ? "0" : textOf(code);
    Py_XDECREF(code);
    return text;
}

std::string formatted(PyObject* type, PyObject* value, PyObject* traceback)
{
    std::string text;
    PyObject* module = PyImport_ImportModule("traceback");
    PyObject* lines = module == nullptr ? nullptr
        : PyObject_CallMethod(module, "format_exception", "OOO", type,
                              value ? value : Py_None, traceback ? traceback : Py_None);
    PyObject* empty = PyUnicode_FromString("");
    // format_exception returns a list of strings that carry their own newlines, hence the empty
    // separator. A null from an earlier step falls through to the plain form below.
    PyObject* joined = (lines && empty) ? PyUnicode_Join(empty, lines) : nullptr;
    if (joined != nullptr) {
        text = textOf(joined);
    } else {
        // Formatting failed (no traceback module, say): name and message.
        PyErr_Clear();
        PyObject* name = type ? PyObject_GetAttrString(type, "__name__") : nullptr;
        text = textOf(name) + ": " + textOf(value);
        Py_XDECREF(name);
    }
    Py_XDECREF(joined);
    Py_XDECREF(empty);
    Py_XDECREF(lines);
    Py_XDECREF(module);
    PyErr_Clear();
    // writeToStderr adds one newline back.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

void writeToStderr(const std::string& text)
{
    PyObject* stream = PySys_GetObject("stderr"); // borrowed
    if (stream == nullptr || stream == Py_None)
        return;
    const std::string line = text + "\n";
    PyObject* str = PyUnicode_DecodeUTF8(line.data(), static_cast<Py_ssize_t>(line.size()), "replace");
    if (str != nullptr) {
        // The reference is borrowed, and a script's own write method could rebind sys.stderr and
        // free the stream during the call.
        Py_INCREF(stream);
        if (PyFile_WriteObject(str, stream, Py_PRINT_RAW) == 0) {
            PyObject* flushed = PyObject_CallMethod(stream, "flush", nullptr);
            Py_XDECREF(flushed);
        }
        Py_DECREF(stream);
        Py_DECREF(str);
    }
    PyErr_Clear();
}

} // namespace errortext
