/*
 * Extends the environment's PATH first, then the running interpreter's path list, which is touched
 * only while its lock is held.
 */
#include <Python.h>

#include "LibrarySearchPath.h"

#include "PyMainInterp.h"

#include <QByteArray>
#include <QtGlobal>

void addLibrarySearchPath(std::string folder)
{
    const QByteArray old = qgetenv("PATH");
    QByteArray path(folder.c_str());
    if (qEnvironmentVariableIsSet("PATH"))
        path += ":" + old;
    qputenv("PATH", path);

    // Only an interpreter that was started already: the caller decides when.
    if (!Py_IsInitialized())
        return;
    PyMainInterp* holder = PyMainInterp::PyMainInterpInstance();
    PyObject* list = holder ? holder->getGlobalPaths() : nullptr;
    if (list == nullptr)
        return;
    // Takes the interpreter lock with the stored thread state; the state returned on release is
    // stored again for the next user.
    PyEval_RestoreThread(holder->getPyThreadState());
    if (PyList_Check(list)) {
        PyObject* text = PyUnicode_DecodeFSDefault(folder.c_str());
        if (text) {
            PyList_Append(list, text);
            Py_DECREF(text);
        }
        // A failed decode or append must not leave an exception pending.
        PyErr_Clear();
    }
    holder->setPyThreadState(PyEval_SaveThread());
}
