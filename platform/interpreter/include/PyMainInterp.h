#pragma once
// The holder of the embedded CPython interpreter: it starts CPython once per
// process, keeps the main interpreter's thread state and the global list of
// extra module folders that every new session's sys.path receives.
//
// Python.h stays out of this header; CPython's types are only declared.

#include <atomic>

typedef struct _object PyObject;
typedef struct _ts PyThreadState;

class PyMainInterp
{
public:
    // The process-wide holder. The first call starts CPython (with the
    // `interpreter` module built in); every call returns with no thread
    // holding the interpreter lock. Thread-safe. Null when CPython could
    // not be started (the reason is written to the standard error).
    static PyMainInterp* PyMainInterpInstance();

    // Adds a module built into the program, importable in every session
    // (libraries call it from a static registrar when they load). Only before
    // CPython starts: afterwards the module is refused with a line on the
    // standard error and false comes back. The name must stay valid for the
    // life of the process.
    static bool registerBuiltinModule(const char* name, PyObject* (*init)(void));

    // The main interpreter's thread state, kept here while nobody uses it.
    // A state of any other interpreter (or null) handed to setPyThreadState
    // is refused with a message on the standard error: the holder keeps its
    // own state.
    PyThreadState* getPyThreadState() const;
    void setPyThreadState(PyThreadState* state);

    // A Python list (of the main interpreter) of folders appended to the
    // sys.path of every session made afterwards. Append to it holding the
    // interpreter lock.
    PyObject* getGlobalPaths() const;

    // Makes a new sub-interpreter and returns its thread state, which
    // belongs to the caller alone (wrap it in a new PySession); null when
    // CPython could not make one. The holder keeps its main thread state.
    // Called without the interpreter lock, it returns without it; called on a
    // thread that holds the lock in some session, that session's state is
    // current again on return.
    PyThreadState* newSubInterpreter();

    PyMainInterp(const PyMainInterp&) = delete;
    PyMainInterp& operator=(const PyMainInterp&) = delete;

private:
    PyMainInterp(PyThreadState* mainState, PyObject* globalPaths);
    static PyMainInterp* start();

    std::atomic<PyThreadState*> m_mainState;
    PyObject* m_globalPaths;
};
