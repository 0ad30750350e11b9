#pragma once
// The Python module `_brellis`: scripts load Qt Designer forms, read and
// write properties, find objects, list and invoke methods, emit signals,
// connect signals to Python callables and open standard dialogs.
//
// The module file `_brellis.so` holds only its initialisation function; the
// module's table and functions live in this library, so that the process-wide
// objects behind them (the dialogs widget, the signal bridges) exist once.
//
// Python.h stays out of this header; CPython's types are only declared.

#include <QList>
#include <QMetaMethod>
#include <QString>
#include <QStringList>

typedef struct _object PyObject;
struct PyMethodDef;
struct PyModuleDef;
struct QMetaObject;

// The module's method table, ended by an empty entry.
PyMethodDef* qtPythonPluginModule_methods();

// The module's definition (multi-phase: each interpreter gets a module object
// of its own; the module keeps no state).
PyModuleDef* qtPythonPluginModule_def();

// The signatures of the public methods of the given kinds, from index
// `first` on, in index order.
QStringList vect_methods(const QMetaObject* meta, const QList<QMetaMethod::MethodType>& kinds,
                         int first);

// The text before the first "(", or the whole text when there is none.
QString strip_parenthesys(const QString& text);

// A new tuple of str. Needs the interpreter lock.
PyObject* stringListToPyTuple(const QStringList& list);
