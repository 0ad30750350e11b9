/*
 * Wraps a QObject for scripts in a Python capsule that owns a small box with a guarded pointer and
 * the meta-object. A handle may outlive its object: the pointer then reads as null while the
 * meta-object stays readable.
 */
#include <Python.h>

#include "QObjectHandle.h"

namespace QObjectHandle {

const char* const kCapsuleName = "QWidget";

namespace {

struct Box
{
    QPointer<QObject> object;
    const QMetaObject* meta; // never changes in an object's life
};

// The check comes first so that a foreign object gives null without raising a Python error.
Box* boxOf(PyObject* handle)
{
    if (!isHandle(handle))
        return nullptr;
    return static_cast<Box*>(PyCapsule_GetPointer(handle, kCapsuleName));
}

// Frees the box, never the object.
void destroyBox(PyObject* capsule)
{
    delete static_cast<Box*>(PyCapsule_GetPointer(capsule, kCapsuleName));
}

} // namespace

// Null becomes None. Otherwise the object must be alive, as its meta-object is read here.
PyObject* make(QObject* object)
{
    if (object == nullptr)
        Py_RETURN_NONE;
    return make(QPointer<QObject>(object), object->metaObject());
}

PyObject* make(const QPointer<QObject>& object, const QMetaObject* meta)
{
    auto* box = new Box{object, meta};
    PyObject* capsule = PyCapsule_New(box, kCapsuleName, &destroyBox);
    if (capsule == nullptr)
        delete box;
    // Null here means a Python error is pending.
    return capsule;
}

bool isHandle(PyObject* handle)
{
    return handle != nullptr && PyCapsule_IsValid(handle, kCapsuleName);
}

QPointer<QObject> pointer(PyObject* handle)
{
    // The capsule check raises its own error for anything else.
    auto* box = static_cast<Box*>(PyCapsule_GetPointer(handle, kCapsuleName));
    return box ? box->object : QPointer<QObject>();
}

QObject* object(PyObject* handle)
{
    Box* box = boxOf(handle);
    return box ? box->object.data() : nullptr;
}

const QMetaObject* metaObject(PyObject* handle)
{
    Box* box = boxOf(handle);
    return box ? box->meta : nullptr;
}

// Changes this handle only; other handles to the same object have boxes of their own.
void rememberMetaObject(PyObject* handle, const QMetaObject* meta)
{
    if (Box* box = boxOf(handle))
        box->meta = meta;
}

} // namespace QObjectHandle
