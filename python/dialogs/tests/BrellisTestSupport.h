#pragma once
// What the tests of `_brellis` share: the application object, Python with the
// module's folder on every session's path, and a script session whose
// standard error is kept in a text the test reads.

#include <Python.h>

#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "PyMainInterp.h"
#include "PySession.h"
#include "QObjectHandle.h"
#include "WaitFor.h"

namespace brellistest {

inline QApplication& app()
{
    static int argc = 1;
    static char name[] = "brellis_test";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

// Starts Python once, with the module's folder on the path of every session
// made afterwards.
inline PyMainInterp* python()
{
    static PyMainInterp* const main = [] {
        PyMainInterp* holder = PyMainInterp::PyMainInterpInstance();
        PyEval_RestoreThread(holder->getPyThreadState());
        PyObject* folder = PyUnicode_FromString(BRELLIS_MODULE_DIR);
        PyList_Append(holder->getGlobalPaths(), folder);
        Py_DECREF(folder);
        holder->setPyThreadState(PyEval_SaveThread());
        return holder;
    }();
    return main;
}

// A session that has imported `_brellis` as `b` and writes its standard
// error into a text (read with err()).
class Script
{
public:
    Script() : m_session(new PySession(python()->newSubInterpreter()))
    {
        app();
        const int done = m_session->eval("import io, sys, _brellis as b\n"
                                         "sys.stderr = io.StringIO()\n");
        EXPECT_EQ(done, 0) << m_session->getLastError();
    }
    ~Script() { delete m_session; }

    PySession* session() { return m_session; }

    // Runs statements; 0 when done (see PySession::eval).
    int run(const std::string& code) { return m_session->eval(code); }

    // Runs statements on a thread of its own while this (GUI) thread keeps
    // its event loop going; false when they did not end within the time-out.
    bool runOnWorker(const std::string& code, int* result = nullptr, int timeoutMs = 10000)
    {
        std::atomic<bool> done{false};
        int status = -2;
        std::thread worker([&] {
            status = m_session->eval(code);
            done = true;
        });
        const bool ended = waitFor([&] { return done.load(); }, timeoutMs);
        worker.join(); // a hang shows as the test's own time-out
        if (result != nullptr)
            *result = status;
        return ended;
    }

    // Gives the script a handle of `object` under `name`.
    void put(const char* name, QObject* object)
    {
        PySession::Use use(m_session);
        PyObject* handle = QObjectHandle::make(object);
        PyDict_SetItemString(m_session->getGlobalDict(), name, handle);
        Py_DECREF(handle);
    }

    // repr() of a global name, or "<missing>".
    std::string repr(const char* name)
    {
        PySession::Use use(m_session);
        PyObject* value = PyDict_GetItemString(m_session->getGlobalDict(), name);
        if (value == nullptr)
            return "<missing>";
        PyObject* text = PyObject_Repr(value);
        std::string result = text ? PyUnicode_AsUTF8(text) : "<error>";
        Py_XDECREF(text);
        PyErr_Clear();
        return result;
    }

    // The script's standard error since the last call, emptied.
    std::string err()
    {
        PySession::Use use(m_session);
        PyObject* sys = PyImport_ImportModule("sys");
        PyObject* stream = sys ? PyObject_GetAttrString(sys, "stderr") : nullptr;
        PyObject* text = stream ? PyObject_CallMethod(stream, "getvalue", nullptr) : nullptr;
        std::string result = text && PyUnicode_Check(text) ? PyUnicode_AsUTF8(text) : "";
        Py_XDECREF(text);
        if (stream != nullptr) {
            PyObject* r = PyObject_CallMethod(stream, "seek", "i", 0);
            Py_XDECREF(r);
            r = PyObject_CallMethod(stream, "truncate", nullptr);
            Py_XDECREF(r);
        }
        Py_XDECREF(stream);
        Py_XDECREF(sys);
        PyErr_Clear();
        return result;
    }

private:
    PySession* m_session;
};

} // namespace brellistest
