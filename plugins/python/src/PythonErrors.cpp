/*
 * Turns the pending Python error into output or text. Both readers fetch and normalise it, which
 * clears the error indicator and makes them owners of three references: print releases them, while
 * describePending gives them back. The caller must hold the interpreter lock.
 */
#include "PythonErrors.h"

#include <iostream>

namespace pluginerrors {

void print()
{
    if (!PyErr_Occurred())
        return;
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr && value != nullptr)
        PyException_SetTraceback(value, traceback);
    if (type != nullptr && PyErr_GivenExceptionMatches(type, PyExc_SystemExit)) {
        // `text` must outlive `code`, which points into the string's own buffer. For sys.exit(3)
        // the line ends in 3.
        PyRef text(value ? PyObject_Str(value) : nullptr);
        const char* code = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
        PyErr_Clear();
        std::cerr << "proxyplugin: SystemExit ignored in a plug-in callable: " << (code ? code : "") << std::endl;
    } else if (type != nullptr) {
        PyErr_Display(type, value, traceback);
        PyErr_Clear();
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
}

std::string describePending()
{
    if (!PyErr_Occurred())
        return std::string();
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string text = type != nullptr && PyType_Check(type) ? reinterpret_cast<PyTypeObject*>(type)->tp_name : "";
    PyRef str(value != nullptr ? PyObject_Str(value) : nullptr);
    const char* utf8 = str ? PyUnicode_AsUTF8(str.get()) : nullptr;
    // A failing __str__ leaves an error of its own; it is dropped and the text ends after the
    // colon.
    if (utf8 == nullptr)
        PyErr_Clear();
    text += std::string(": ") + (utf8 != nullptr ? utf8 : "");
    // PyErr_Restore takes over the three references, so none is released here.
    PyErr_Restore(type, value, traceback);
    return text;
}

void raiseAndPrint(PyObject* type, const char* message)
{
    PyErr_SetString(type, message);
    print();
}

} // namespace pluginerrors
