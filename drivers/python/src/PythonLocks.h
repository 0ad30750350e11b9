#pragma once
// Lock helpers for code of this library that runs while the calling thread
// holds the interpreter lock (inside a session's Use guard, or called from a
// script). Internal to the library: Python.h stays out of its public headers.
// Letting the lock go for a scope is the interpreter library's
// InterpreterLockRelease, shared with every other library that needs it.

#include <Python.h>

#include "InterpreterLockRelease.h"
// MutexLockKeepingPythonLive: shared with the other libraries that need it.
#include "MutexLockKeepingPythonLive.h"

#include <mutex>

// One strong reference, released at the end of its scope.
class PyRef {
public:
    PyRef() = default;
    explicit PyRef(PyObject* owned) : _object(owned) {}
    ~PyRef() { Py_XDECREF(_object); }
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;

    // A new reference to a borrowed object.
    static PyRef borrowed(PyObject* object) {
        Py_XINCREF(object);
        return PyRef(object);
    }
    PyRef(PyRef&& other) noexcept : _object(other._object) { other._object = nullptr; }
    PyRef& operator=(PyRef&& other) noexcept {
        if (this != &other) {
            Py_XDECREF(_object);
            _object = other._object;
            other._object = nullptr;
        }
        return *this;
    }

    PyObject* get() const { return _object; }
    explicit operator bool() const { return _object != nullptr; }

private:
    PyObject* _object = nullptr;
};
