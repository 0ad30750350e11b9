#pragma once
// Lets the interpreter lock go for a scope, when the calling thread holds it,
// and takes it back with the same thread state at the end.
//
// For code that is about to block (a wait for another thread, a blocking call
// to the GUI thread, a read of the standard input) and may have been called
// from Python: the thread that would end the wait may need the lock first.
// On a thread that does not hold the lock it does nothing, so it is safe
// wherever the caller's state is not known.
//
// Python.h stays out of this header; CPython's types are only declared.

typedef struct _ts PyThreadState;

class InterpreterLockRelease
{
public:
    InterpreterLockRelease();
    ~InterpreterLockRelease();
    InterpreterLockRelease(const InterpreterLockRelease&) = delete;
    InterpreterLockRelease& operator=(const InterpreterLockRelease&) = delete;

    // True when the constructor let the lock go (and the destructor takes it
    // back).
    bool released() const { return m_state != nullptr; }

private:
    PyThreadState* m_state = nullptr;      // the state the lock was held with
    PyThreadState* m_previousMark = nullptr;
};
