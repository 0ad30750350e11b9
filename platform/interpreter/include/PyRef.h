#pragma once
// One strong reference to a Python object, released at the end of its scope.
// Use it only while the calling thread holds the interpreter lock.

#include <Python.h>

class PyRef {
public:
    PyRef() = default;
    explicit PyRef(PyObject* owned) : _object(owned) {}
    ~PyRef() { Py_XDECREF(_object); }
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    PyRef(PyRef&& other) noexcept : _object(other._object) { other._object = nullptr; }
    PyRef& operator=(PyRef&& other) noexcept {
        if (this != &other) {
            Py_XDECREF(_object);
            _object = other._object;
            other._object = nullptr;
        }
        return *this;
    }

    // A new reference to a borrowed object.
    static PyRef borrowed(PyObject* object) {
        Py_XINCREF(object);
        return PyRef(object);
    }

    PyObject* get() const { return _object; }
    // Hands the reference over to the caller.
    PyObject* release() {
        PyObject* object = _object;
        _object = nullptr;
        return object;
    }
    explicit operator bool() const { return _object != nullptr; }

private:
    PyObject* _object = nullptr;
};
