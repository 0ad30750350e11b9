#pragma once
// Makes a given thread state current on the calling thread for a scope, with
// the interpreter lock, whatever the thread held before, and undoes exactly
// that at the end:
// - the thread holds the lock with that state already: nothing changes;
// - it holds the lock with another state: the states are swapped, and
//   swapped back at the end;
// - it does not hold the lock: the lock is taken with the state, and let go
//   at the end.
// Unlike a bare PyEval_RestoreThread, it keeps PySession::currentThreadState
// right, and it never waits for a lock the thread already holds.
//
// The state must be one the calling thread may use: its own state in a
// session, or the state it made current when it last entered Python.
//
// Python.h stays out of this header; CPython's types are only declared.

typedef struct _ts PyThreadState;

class PyThreadStateSwitch
{
public:
    explicit PyThreadStateSwitch(PyThreadState* state);
    ~PyThreadStateSwitch();
    PyThreadStateSwitch(const PyThreadStateSwitch&) = delete;
    PyThreadStateSwitch& operator=(const PyThreadStateSwitch&) = delete;

private:
    int m_mode;
    PyThreadState* m_previous;
    PyThreadState* m_previousHeld;
};
