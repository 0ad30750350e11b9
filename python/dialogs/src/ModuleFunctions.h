#pragma once
// The Python functions of `_brellis`. Internal to the library.

#include <Python.h>

#include <QString>

namespace brellis {

PyObject* loadUi(PyObject* self, PyObject* args);
PyObject* properties(PyObject* self, PyObject* args);
PyObject* property(PyObject* self, PyObject* args);
PyObject* setProperty(PyObject* self, PyObject* args);
PyObject* connect(PyObject* self, PyObject* args);
PyObject* signals(PyObject* self, PyObject* args);
PyObject* emit(PyObject* self, PyObject* args);
PyObject* slots(PyObject* self, PyObject* args);
PyObject* methods(PyObject* self, PyObject* args);
PyObject* invokeMethod(PyObject* self, PyObject* args);
PyObject* findChildren(PyObject* self, PyObject* args);
PyObject* dirDialog(PyObject* self, PyObject* args);
PyObject* saveFileDialog(PyObject* self, PyObject* args);
PyObject* openFileDialog(PyObject* self, PyObject* args);
PyObject* inputDialog(PyObject* self, PyObject* args);
PyObject* messageBox(PyObject* self, PyObject* args);

// A wrong argument list: the usage text as an AttributeError, reported at
// once. Returns a new reference to `failure` (None or False).
PyObject* usage(const char* text, PyObject* failure);

// A text of Python made from UTF-8 bytes.
PyObject* utf8Text(const QString& text);

} // namespace brellis
