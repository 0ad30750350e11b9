#include <Python.h>

#include "InterpreterLockRelease.h"

#include "ThreadStates.h"

InterpreterLockRelease::InterpreterLockRelease()
{
    PyThreadState* held = threadstates::held();
    if (held == nullptr)
        return;
    // Forget that this thread holds the lock while it does not: the state may
    // be the main interpreter's, which other threads may make current meanwhile.
    m_previousMark = threadstates::markHeld(nullptr);
    m_state = PyEval_SaveThread();
}

InterpreterLockRelease::~InterpreterLockRelease()
{
    if (m_state == nullptr)
        return;
    PyEval_RestoreThread(m_state);
    threadstates::markHeld(m_previousMark);
}
