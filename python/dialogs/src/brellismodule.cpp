/*
 * Defines the tables from which Python builds the _brellis module, with helpers that list a
 * class's methods and build Python results. The tables are static because Python keeps pointers to
 * them while the module is in use. The accessors return those same tables, not copies.
 */
#include <Python.h>

#include "brellismodule.h"

#include "ModuleFunctions.h"
#include "PyErrorReport.h"

#include <QMetaObject>

namespace {

// With METH_VARARGS each function receives its arguments as one tuple. The row of nulls ends the
// table and must stay last.
PyMethodDef g_methods[] = {
    {"loadUi", brellis::loadUi, METH_VARARGS,
     "Load a Qt Designer .ui file and returns an instance of the user interface"},
    {"properties", brellis::properties, METH_VARARGS,
     "Return a tuple containing the list of object properties"},
    {"property", brellis::property, METH_VARARGS, "Return the given property value"},
    {"setProperty", brellis::setProperty, METH_VARARGS, "Set the property value"},
    {"connect", brellis::connect, METH_VARARGS,
     "Make a connection between the signal of sender object and a callback or a slot of receiver object"},
    {"signals", brellis::signals, METH_VARARGS, "Return a tuple containing the list of object signals"},
    {"emit", brellis::emit, METH_VARARGS, "Emit a object signal"},
    {"slots", brellis::slots, METH_VARARGS, "Return a tuple containing the list of object slots"},
    {"methods", brellis::methods, METH_VARARGS, "Return a tuple containing the list of object methods"},
    {"invokeMethod", brellis::invokeMethod, METH_VARARGS,
     "Invoke the object method, woth given arguments passed as a tuple"},
    {"findChildren", brellis::findChildren, METH_VARARGS,
     "Return a tuple containing the list of object matching the regular expression passed as argument"},
    {"dirDialog", brellis::dirDialog, METH_VARARGS, "Return a QFileDialog dirDialog Object"},
    {"saveFileDialog", brellis::saveFileDialog, METH_VARARGS, "Return a QFileDialog saveFileDialog Object"},
    {"openFileDialog", brellis::openFileDialog, METH_VARARGS, "Return a QFileDialog openFileDialog Object"},
    {"inputDialog", brellis::inputDialog, METH_VARARGS, "Return a QInputDialog Object"},
    {"messageBox", brellis::messageBox, METH_VARARGS, "Return a QMessageBox Object"},
    {nullptr, nullptr, 0, nullptr},
};

// No slot of its own: the default creation makes one module object per
// interpreter that imports it.
PyModuleDef_Slot g_slots[] = {
    {0, nullptr},
};

// The size of 0 means that the module keeps no state per interpreter, and the slots make Python
// create it in several phases. The three null entries after the slots are clean-up hooks, which a
// module without state does not need.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT,
    "_brellis",
    "qt plugin python extension",
    0,
    g_methods,
    g_slots,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

PyMethodDef* qtPythonPluginModule_methods()
{
    return g_methods;
}

PyModuleDef* qtPythonPluginModule_def()
{
    return &g_module;
}

// Lists the signatures of public methods of the wanted kinds, starting at index `first`. Qt
// numbers inherited methods before a class's own, so 0 includes the base classes and
// methodOffset() leaves them out. A negative start counts as 0, and a null meta-object gives an
// empty list.
QStringList vect_methods(const QMetaObject* meta, const QList<QMetaMethod::MethodType>& kinds, int first)
{
    QStringList signatures;
    if (meta == nullptr)
        return signatures;
    for (int i = qMax(first, 0); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.access() == QMetaMethod::Public && kinds.contains(method.methodType()))
            signatures << QString::fromLatin1(method.methodSignature());
    }
    return signatures;
}

// Cuts a signature to its name: "clicked(bool)" gives "clicked". Text without a parenthesis comes
// back unchanged.
QString strip_parenthesys(const QString& text)
{
    const int open = text.indexOf(QLatin1Char('('));
    return open < 0 ? text : text.left(open);
}

// Returns a new reference, or null with an error pending when the tuple cannot be made. The tuple
// takes over the reference of each text.
PyObject* stringListToPyTuple(const QStringList& list)
{
    PyObject* tuple = PyTuple_New(list.size());
    if (tuple == nullptr)
        return nullptr;
    for (int i = 0; i < list.size(); ++i)
        PyTuple_SET_ITEM(tuple, i, brellis::utf8Text(list.at(i)));
    return tuple;
}

namespace brellis {

// Lets a function report wrong use and return in one step. `failure` is borrowed, so it gains a
// reference for the caller to own, as a module function's result must be.
PyObject* usage(const char* text, PyObject* failure)
{
    // Drops an error left by argument parsing, so that only `text` is printed.
    PyErr_Clear();
    reportError(PyExc_AttributeError, text);
    Py_INCREF(failure);
    return failure;
}

// Returns a new reference; undecodable bytes are replaced instead of raising an error.
PyObject* utf8Text(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return PyUnicode_DecodeUTF8(utf8.constData(), utf8.size(), "replace");
}

} // namespace brellis
