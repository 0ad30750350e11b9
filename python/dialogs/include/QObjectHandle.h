#pragma once
// Object handles: how Qt objects pass to and from scripts. A handle is a
// Python capsule named "QWidget" around a small box holding a guarded
// pointer to a QObject of any class, and the object's meta-object once it is
// known. The handle never owns the object; once the object is destroyed the
// handle reads as no object.
//
// Every function needs the interpreter lock.

#include <QObject>
#include <QPointer>

typedef struct _object PyObject;

namespace QObjectHandle {

// The capsule name of every handle.
extern const char* const kCapsuleName;

// A new handle around `object` (None for a null object), which must live
// meanwhile: the caller is on the object's thread, or inside one of its
// signals. Its meta-object is remembered.
PyObject* make(QObject* object);

// A new handle around a guarded pointer, even one whose object is gone (the
// handle then reads as no object), with the object's meta-object when the
// caller knows it (read on the object's thread).
PyObject* make(const QPointer<QObject>& object, const QMetaObject* meta = nullptr);

// The meta-object a handle remembers, or null; static data, read anywhere.
const QMetaObject* metaObject(PyObject* handle);

// Remembers the meta-object of a handle's object, read on its thread.
void rememberMetaObject(PyObject* handle, const QMetaObject* meta);

// True when `handle` is a capsule named "QWidget"; sets no error.
bool isHandle(PyObject* handle);

// The guarded pointer a handle holds, without dereferencing it (it may be
// read on another thread than the object's). Sets the capsule check's own
// error and gives a null pointer when `handle` is not a handle.
QPointer<QObject> pointer(PyObject* handle);

// The object of a live handle, or null (no error set) for anything else.
QObject* object(PyObject* handle);

} // namespace QObjectHandle
