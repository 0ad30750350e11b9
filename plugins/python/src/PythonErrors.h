#pragma once
// Reporting Python errors of plug-in scripts. Internal to the library.

#include <Python.h>

#include <string>

namespace pluginerrors {

// Prints the pending error to the current interpreter's sys.stderr and clears
// it, as an uncaught error is shown, without PyErr_Print: that one ends the
// process on SystemExit. A SystemExit is only named on the standard error.
void print();

// Raises `type` with `message` and prints it at once (see print).
void raiseAndPrint(PyObject* type, const char* message);

} // namespace pluginerrors

// One strong reference, released at the end of its scope.
class PyRef
{
public:
    PyRef() = default;
    explicit PyRef(PyObject* owned) : _object(owned) {}
    ~PyRef() { Py_XDECREF(_object); }
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    static PyRef borrowed(PyObject* object)
    {
        Py_XINCREF(object);
        return PyRef(object);
    }
    PyObject* get() const { return _object; }
    PyObject* release()
    {
        PyObject* object = _object;
        _object = nullptr;
        return object;
    }
    explicit operator bool() const { return _object != nullptr; }

private:
    PyObject* _object = nullptr;
};
