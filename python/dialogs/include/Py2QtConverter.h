#pragma once
// Conversions between Qt values and Python objects, chosen by the Qt type's
// name, for the Qt object access module: property values, arguments of
// invoked methods and emitted signals, return values and signal arguments
// handed to Python callables.
//
// Every function needs the interpreter lock. Python.h stays out of this
// header; CPython's types are only declared.

#include <QGenericArgument>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>

#include <array>
#include <memory>
#include <string>
#include <vector>

typedef struct _object PyObject;

// A Qt value made from a Python object: storage of its own, and the name of
// its type. "nullptr" without storage is the not-converted result. Copies
// share the storage, which is released with the last copy.
struct Py2QtValue
{
    std::string typeName = "nullptr";
    std::shared_ptr<void> storage;
    // For an object pointer made from a handle: the handle's guard, checked
    // on the thread that passes the pointer on (the object may be destroyed
    // after the conversion).
    QPointer<QObject> object;
    bool fromHandle = false;

    bool converted() const { return storage != nullptr; }
    void* data() const { return storage.get(); }
};

class Py2QtConverter
{
public:
    static constexpr int kMaxArguments = 10;

    // For one invocation of `method` (or one emission of a signal) with the
    // Python argument object `args` (borrowed; a tuple is expected).
    Py2QtConverter(const QMetaMethod& method, PyObject* args);

    // A new reference to the Python object for the value of the named type.
    // For "QObject*" `value` is the object pointer itself, else a pointer to
    // the value. An unknown name gives None; it never fails.
    static PyObject* toPyObject(const char* typeName, const void* value);

    // The value for a parameter of type `requiredType`, or the not-converted
    // result when `obj` does not fit that type.
    static Py2QtValue fromPyObject(const char* requiredType, PyObject* obj);

    // The ten generic arguments of the method, made from the argument tuple.
    // `ok` tells whether they are usable; when not, the reason was printed on
    // the session's error stream and cleared. The arguments point into this
    // converter, which must outlive their use.
    std::array<QGenericArgument, kMaxArguments> QArguments(bool& ok);

    // Whether every object passed by the arguments QArguments made still
    // lives. Call it where those objects cannot be destroyed meanwhile (on
    // their thread) before the arguments are used; no interpreter lock needed.
    bool objectsAlive() const { return objectsAlive(m_values); }

    // The values QArguments made, for a call made later elsewhere: copies
    // share their storage. The two functions below need no interpreter lock.
    const std::vector<Py2QtValue>& values() const { return m_values; }
    static std::array<QGenericArgument, kMaxArguments> arguments(const std::vector<Py2QtValue>& values);
    static bool objectsAlive(const std::vector<Py2QtValue>& values);

    // Storage and type name for the method's return value; not converted
    // (no storage) for a method without one or of a type Qt does not know.
    Py2QtValue QReturnArg() const;

private:
    bool fail(PyObject* exceptionType);

    QMetaMethod m_method;
    PyObject* m_args;
    std::vector<Py2QtValue> m_values;
    char m_message[512];
};
