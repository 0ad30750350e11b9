#pragma once
// Object handles: how Qt objects pass to and from scripts. A handle is a
// Python capsule named "QWidget" around a small box holding a guarded
// pointer to a QObject of any class. The handle never owns the object; once
// the object is destroyed the handle reads as no object.
//
// Every function needs the interpreter lock.

#include <QObject>
#include <QPointer>

typedef struct _object PyObject;

namespace QObjectHandle {

// The capsule name of every handle.
extern const char* const kCapsuleName;

// A new handle around `object` (None for a null object).
PyObject* make(QObject* object);

// A new handle around a guarded pointer, even one whose object is gone (the
// handle then reads as no object).
PyObject* make(const QPointer<QObject>& object);

// True when `handle` is a capsule named "QWidget"; sets no error.
bool isHandle(PyObject* handle);

// The guarded pointer a handle holds, without dereferencing it (it may be
// read on another thread than the object's). Sets the capsule check's own
// error and gives a null pointer when `handle` is not a handle.
QPointer<QObject> pointer(PyObject* handle);

// The object of a live handle, or null (no error set) for anything else.
QObject* object(PyObject* handle);

} // namespace QObjectHandle
