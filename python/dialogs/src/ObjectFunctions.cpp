// The functions of `_brellis` that work on Qt objects: forms, properties,
// object search, signature lists, method invocation and signal emission.
#include <Python.h>

#include "ModuleFunctions.h"

#include "GuiThread.h"
#include "ObjectThread.h"
#include "Py2QtConverter.h"
#include "PyErrorReport.h"
#include "QObjectHandle.h"
#include "brellismodule.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QUiLoader>
#include <QVariant>
#include <QWidget>

#include <vector>

namespace brellis {

namespace {

const char* const kInvalidObject = "invalid object";

PyObject* none()
{
    Py_RETURN_NONE;
}

PyObject* boolean(bool value)
{
    return PyBool_FromLong(value ? 1 : 0);
}

// The guarded pointer of an object argument; false (with the capsule check's
// error reported) when the argument is not a handle.
bool objectArgument(PyObject* handle, QPointer<QObject>& object)
{
    if (!QObjectHandle::isHandle(handle)) {
        QObjectHandle::pointer(handle);
        reportError();
        return false;
    }
    object = QObjectHandle::pointer(handle);
    return true;
}

// Puts the process's current folder back at the end of a scope.
class CurrentFolderRestore
{
public:
    CurrentFolderRestore() : m_folder(QDir::currentPath()) {}
    ~CurrentFolderRestore() { QDir::setCurrent(m_folder); }

private:
    QString m_folder;
};

QWidget* firstMainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(widget) != nullptr)
            return widget;
    return nullptr;
}

// GUI thread. Relative paths in the form (style-sheet images, icons) are
// resolved from its own folder during the load.
QWidget* loadForm(const QString& path, QObject* parentObject)
{
    const QFileInfo info(path);
    QWidget* parent = parentObject ? qobject_cast<QWidget*>(parentObject) : firstMainWindow();
    CurrentFolderRestore restore;
    QDir::setCurrent(info.absolutePath());
    QUiLoader loader;
    loader.setWorkingDirectory(QDir(info.absolutePath()));
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return loader.load(&file, parent);
}

bool listedType(int type)
{
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QChar:
    case QMetaType::QVariantList:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QPoint:
    case QMetaType::QPointF:
        return true;
    default:
        return false;
    }
}

// An object as a handle is made of: guarded where the object lives, handed
// to Python on the calling thread.
struct Found
{
    QPointer<QObject> object;
    const QMetaObject* meta = nullptr;

    Found() = default;
    // On the object's thread (or while the object cannot go).
    explicit Found(QObject* o) : object(o), meta(o ? o->metaObject() : nullptr) {}

    PyObject* handle() const
    {
        if (meta == nullptr)
            return none();
        return QObjectHandle::make(object, meta);
    }
};

// A property value read on the object's thread: an object it holds is
// guarded there; the rest is converted here.
struct PropertyValue
{
    QVariant value;
    Found object;

    void read(QObject* o, const QMetaProperty& p)
    {
        value = p.read(o);
        if (QMetaType::typeFlags(value.userType()) & QMetaType::PointerToQObject)
            object = Found(value.value<QObject*>());
    }

    PyObject* toPy() const
    {
        if (!value.isValid())
            return none();
        if (QMetaType::typeFlags(value.userType()) & QMetaType::PointerToQObject)
            return object.handle();
        return Py2QtConverter::toPyObject(value.typeName(), value.constData());
    }
};

void collectMatching(QObject* root, const QRegularExpression& pattern, std::vector<Found>& found)
{
    for (QObject* child : root->findChildren<QObject*>(pattern))
        found.emplace_back(child);
}

// False (the failure value to give) unless the work ran with a live object;
// a destroyed object is reported as the module's "invalid object".
bool reached(Reached outcome)
{
    if (outcome == Reached::Gone)
        reportError(PyExc_AttributeError, kInvalidObject);
    return outcome == Reached::Done;
}

// The meta-object of a handle's object: static data, so once the handle
// knows it, it is read here while the object lives (an object deleted just
// now is caught where it is used); else read on the object's thread.
Reached metaObjectOf(const char* function, PyObject* handle, const QMetaObject*& meta)
{
    const QPointer<QObject> object = QObjectHandle::pointer(handle);
    meta = QObjectHandle::metaObject(handle);
    if (meta != nullptr && !object.isNull())
        return Reached::Done;
    const Reached outcome = onObjectThread(function, object, [&](QObject* o) { meta = o->metaObject(); });
    if (outcome == Reached::Done)
        QObjectHandle::rememberMetaObject(handle, meta);
    return outcome;
}

PyObject* signatureList(const char* function, PyObject* args, QMetaMethod::MethodType kind, bool reportBadHandle)
{
    PyObject* handle = nullptr;
    if (!PyArg_ParseTuple(args, "O", &handle))
        return usage("wrong args: must be '<qt_obj>' {obj}", Py_None);
    if (!QObjectHandle::isHandle(handle)) {
        if (reportBadHandle) {
            QObjectHandle::pointer(handle);
            reportError();
        }
        return none();
    }
    const QMetaObject* meta = nullptr;
    const Reached outcome = metaObjectOf(function, handle, meta);
    if (outcome == Reached::Gone && reportBadHandle)
        reportError(PyExc_AttributeError, kInvalidObject);
    if (outcome != Reached::Done)
        return none();
    return stringListToPyTuple(vect_methods(meta, {kind}, 0));
}

} // namespace

PyObject* loadUi(PyObject*, PyObject* args)
{
    const char* file = nullptr;
    PyObject* parentHandle = nullptr;
    if (!PyArg_ParseTuple(args, "s|O", &file, &parentHandle))
        return usage("wrong args: must be '<file> [<parent>]' {string,obj}", Py_None);
    QPointer<QObject> parent;
    if (parentHandle != nullptr && !objectArgument(parentHandle, parent))
        return none();
    const QString path = QString::fromUtf8(file);
    if (!QFileInfo::exists(path)) {
        PyObject* name = utf8Text(path);
        PyErr_SetObject(PyExc_FileNotFoundError, name);
        Py_XDECREF(name);
        reportError();
        return none();
    }
    bool parentGone = false;
    Found loaded;
    if (!runOnGuiThread("loadUi", [&] {
            parentGone = parentHandle != nullptr && parent.isNull();
            if (!parentGone)
                loaded = Found(loadForm(path, parent.data()));
        }))
        return none();
    if (parentGone) {
        reportError(PyExc_AttributeError, kInvalidObject);
        return none();
    }
    return loaded.handle();
}

PyObject* properties(PyObject*, PyObject* args)
{
    PyObject* handle = nullptr;
    QPointer<QObject> object;
    if (!PyArg_ParseTuple(args, "O", &handle))
        return usage("wrong args: must be '<qt_obj>' [obj]", Py_None);
    if (!objectArgument(handle, object))
        return none();
    QStringList names;
    if (!reached(onObjectThread("properties", object, [&](QObject* o) {
            const QMetaObject* meta = o->metaObject();
            for (int i = 0; i < meta->propertyCount(); ++i) {
                const QMetaProperty p = meta->property(i);
                if (p.isReadable() && listedType(p.read(o).userType()))
                    names << QString::fromLatin1(p.name());
            }
        })))
        return none();
    return stringListToPyTuple(names);
}

PyObject* property(PyObject*, PyObject* args)
{
    PyObject* handle = nullptr;
    const char* name = nullptr;
    QPointer<QObject> object;
    if (!PyArg_ParseTuple(args, "Os", &handle, &name))
        return usage("wrong args: must be '<qt_obj>,<property_name>' [obj,str]", Py_None);
    if (!objectArgument(handle, object))
        return none();
    PropertyValue value;
    if (!reached(onObjectThread("property", object, [&](QObject* o) {
            const int index = o->metaObject()->indexOfProperty(name);
            const QMetaProperty p = o->metaObject()->property(index);
            if (index >= 0 && p.isReadable())
                value.read(o, p);
        })))
        return none();
    return value.toPy();
}

PyObject* setProperty(PyObject*, PyObject* args)
{
    PyObject* handle = nullptr;
    const char* name = nullptr;
    PyObject* pyValue = nullptr;
    QPointer<QObject> object;
    if (!PyArg_ParseTuple(args, "OsO", &handle, &name, &pyValue))
        return usage("wrong args: must be '<qt_obj>,<property_name>,<property_value>' {obj,str,obj}",
                     Py_False);
    if (!objectArgument(handle, object))
        return boolean(false);

    // The property is looked up on the object's thread, the value is
    // converted here, and written back there.
    const QMetaObject* meta = nullptr;
    if (!reached(metaObjectOf("setProperty", handle, meta)))
        return boolean(false);
    const int index = meta->indexOfProperty(name);
    const QMetaProperty p = meta->property(index);
    if (index < 0 || !p.isWritable())
        return boolean(false);

    const Py2QtValue converted = Py2QtConverter::fromPyObject(p.typeName(), pyValue);
    const QVariant value = converted.converted() ? QVariant(p.userType(), converted.data()) : QVariant();
    if (!value.isValid()) {
        reportError(PyExc_ValueError, "wrong value");
        return boolean(false);
    }
    bool written = false;
    bool valueGone = false;
    if (!reached(onObjectThread("setProperty", object, [&](QObject* o) {
            // An object given as the value may be gone by now.
            valueGone = converted.fromHandle && converted.object.isNull();
            if (valueGone)
                return;
            // The write itself emits nothing; a caller's own blocking stays.
            const bool wasBlocked = o->blockSignals(true);
            written = p.write(o, value);
            o->blockSignals(wasBlocked);
        })))
        return boolean(false);
    if (valueGone) {
        reportError(PyExc_AttributeError, kInvalidObject);
        return boolean(false);
    }
    return boolean(written);
}

PyObject* findChildren(PyObject*, PyObject* args)
{
    PyObject* handle = nullptr;
    const char* patternText = nullptr;
    if (!PyArg_ParseTuple(args, "Os", &handle, &patternText))
        return usage("wrong args: must be '<qt_obj> <pattern>' [obj,str]", Py_None);
    const bool everywhere = handle == Py_None;
    QPointer<QObject> object;
    if (!everywhere && !objectArgument(handle, object))
        return none();
    const QRegularExpression pattern(QString::fromUtf8(patternText));
    std::vector<Found> found;
    if (everywhere) {
        // The top-level widgets are the GUI thread's.
        if (!runOnGuiThreadUnlocked("findChildren", [&] {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (pattern.match(top->objectName()).hasMatch())
                        found.emplace_back(top);
                    collectMatching(top, pattern, found);
                }
            }))
            return none();
    } else if (!reached(onObjectThread("findChildren", object,
                                       [&](QObject* o) { collectMatching(o, pattern, found); }))) {
        return none();
    }
    if (found.empty())
        return none();
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(found.size()));
    for (size_t i = 0; tuple != nullptr && i < found.size(); ++i)
        PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), found[i].handle());
    return tuple;
}

PyObject* signals(PyObject*, PyObject* args)
{
    return signatureList("signals", args, QMetaMethod::Signal, true);
}

PyObject* slots(PyObject*, PyObject* args)
{
    return signatureList("slots", args, QMetaMethod::Slot, true);
}

PyObject* methods(PyObject*, PyObject* args)
{
    return signatureList("methods", args, QMetaMethod::Method, false);
}

PyObject* invokeMethod(PyObject*, PyObject* args)
{
    PyObject* handle = nullptr;
    const char* signature = nullptr;
    PyObject* arguments = nullptr;
    if (!PyArg_ParseTuple(args, "OsO", &handle, &signature, &arguments))
        return usage("wrong args: must be '<qt_obj> <method_name> <(attribute,...)>' [obj,str,tuple]",
                     Py_None);
    if (!QObjectHandle::isHandle(handle)) {
        reportError(PyExc_AttributeError, kInvalidObject);
        return none();
    }
    const QPointer<QObject> object = QObjectHandle::pointer(handle);
    const QByteArray normalized = QMetaObject::normalizedSignature(signature);
    const QByteArray name = strip_parenthesys(QString::fromLatin1(normalized)).toLatin1();
    const QByteArray failed = "failed on invoking " + name;
    const QMetaObject* meta = nullptr;
    const Reached found = metaObjectOf("invokeMethod", handle, meta);
    if (found == Reached::Refused)
        reportError(PyExc_SyntaxError, failed.constData());
    if (!reached(found))
        return none();
    const QString wanted = QString::fromUtf8(signature);
    if (!vect_methods(meta, {QMetaMethod::Method, QMetaMethod::Slot}, 0).contains(wanted)) {
        const QByteArray text = "method with signature " + wanted.toUtf8() + " not found";
        reportError(PyExc_AttributeError, text.constData());
        return none();
    }
    const int index = meta->indexOfMethod(normalized.constData());
    if (index < 0)
        return none();
    Py2QtConverter converter(meta->method(index), arguments);
    bool ok = false;
    const auto a = converter.QArguments(ok);
    if (!ok)
        return none();
    if (!onGuiThread()) {
        // From a script's thread the call is queued, as Qt's automatic
        // connection queues it: the script goes on at once, whatever the
        // method does (a click may open a modal dialog that waits for the
        // user), and a method with an answer cannot be called so.
        if (meta->method(index).returnType() != QMetaType::Void) {
            reportError(PyExc_SyntaxError, failed.constData());
            return none();
        }
        postToObject(object, [values = converter.values(), name](QObject* o) {
            if (!Py2QtConverter::objectsAlive(values))
                return;
            const auto q = Py2QtConverter::arguments(values);
            QMetaObject::invokeMethod(o, name.constData(), Qt::AutoConnection, q[0], q[1], q[2], q[3], q[4], q[5],
                                      q[6], q[7], q[8], q[9]);
        });
        return none();
    }
    const Py2QtValue ret = converter.QReturnArg();
    const QGenericReturnArgument retArg = ret.converted()
        ? QGenericReturnArgument(ret.typeName.c_str(), ret.data())
        : QGenericReturnArgument();
    // On the GUI thread the call runs at once, without the lock: the method
    // may wait for another thread (a commit waits for the dispatcher), and
    // the signals it emits reach their bridges, which take the lock.
    bool invoked = false;
    bool argumentGone = false;
    const Reached outcome = onObjectThread("invokeMethod", object, [&](QObject* o) {
        argumentGone = !converter.objectsAlive();
        if (!argumentGone)
            invoked = QMetaObject::invokeMethod(o, name.constData(), Qt::DirectConnection, retArg, a[0], a[1],
                                                a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
    });
    if (!reached(outcome)) {
        if (outcome == Reached::Refused)
            reportError(PyExc_SyntaxError, failed.constData());
        return none();
    }
    if (argumentGone) {
        reportError(PyExc_AttributeError, kInvalidObject);
        return none();
    }
    if (!invoked) {
        reportError(PyExc_SyntaxError, failed.constData());
        return none();
    }
    if (!ret.converted())
        return none();
    return Py2QtConverter::toPyObject(ret.typeName.c_str(), ret.data());
}

PyObject* emit(PyObject*, PyObject* args)
{
    PyObject* handle = nullptr;
    const char* signal = nullptr;
    PyObject* arguments = nullptr;
    if (!PyArg_ParseTuple(args, "Os|O", &handle, &signal, &arguments))
        return usage("wrong args: must be '<qt_obj> <signal> [(<attributes>)]' {obj,str,tuple}", Py_None);
    QPointer<QObject> object;
    if (!objectArgument(handle, object))
        return none();
    const QMetaObject* meta = nullptr;
    if (!reached(metaObjectOf("emit", handle, meta)))
        return none();
    const QByteArray normalized = QMetaObject::normalizedSignature(signal);
    const int index = meta->indexOfSignal(normalized.constData());
    if (index < 0) {
        reportError(PyExc_AttributeError, "signal not found");
        return none();
    }
    const QMetaMethod method = meta->method(index);
    PyObject* empty = arguments == nullptr ? PyTuple_New(0) : nullptr;
    Py2QtConverter converter(method, arguments ? arguments : empty);
    bool ok = false;
    const auto a = converter.QArguments(ok);
    Py_XDECREF(empty);
    if (!ok)
        return boolean(false);
    if (mustNotWait()) {
        // Emitted later on the GUI thread, which this thread must not wait for.
        postToObject(object, [values = converter.values(), method](QObject* o) {
            if (!Py2QtConverter::objectsAlive(values))
                return;
            const auto q = Py2QtConverter::arguments(values);
            method.invoke(o, Qt::DirectConnection, q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], q[8], q[9]);
        });
        return boolean(true);
    }
    // Invoking a signal directly runs its body, which activates it on the
    // object's thread; each connection then delivers it as its type decides
    // (a bridge at once, taking the lock this thread lets go meanwhile).
    bool emitted = false;
    bool argumentGone = false;
    if (!reached(onObjectThread("emit", object, [&](QObject* o) {
            argumentGone = !converter.objectsAlive();
            if (!argumentGone)
                emitted = method.invoke(o, Qt::DirectConnection, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                                        a[8], a[9]);
        })))
        return none();
    if (argumentGone) {
        reportError(PyExc_AttributeError, kInvalidObject);
        return none();
    }
    return boolean(emitted);
}

} // namespace brellis
