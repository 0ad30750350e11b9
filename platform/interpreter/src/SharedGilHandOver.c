#define Py_BUILD_CORE 1
#include <Python.h>

#include "SharedGilHandOver.h"

#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000

#include <pthread.h>

#include "internal/pycore_interp.h"
#include "internal/pycore_runtime.h"

int sharedGilHandOverSupported(void)
{
    return 1;
}

unsigned long sharedGilSwitchIntervalUs(void)
{
    return _PyRuntime.ceval.gil.interval;
}

// The interpreter `state` belongs to, found by walking the lists (so that a
// state that has just been deleted is never read); null when none has it.
// Called with the interpreters' list lock held.
static PyInterpreterState* interpreterOf(PyThreadState* state)
{
    for (PyInterpreterState* interp = _PyRuntime.interpreters.head; interp != NULL; interp = interp->next) {
        for (PyThreadState* t = interp->threads.head; t != NULL; t = t->next) {
            if (t == state)
                return interp;
        }
    }
    return NULL;
}

void sharedGilPassDropRequests(void)
{
    struct _gil_runtime_state* gil = &_PyRuntime.ceval.gil;
    PyThread_type_lock listLock = _PyRuntime.interpreters.mutex;
    if (listLock == NULL)
        return;
    // The lock's own mutex keeps the holder from letting go or another
    // thread from taking it while we look: a thread takes the lock and drops
    // its interpreter's request under this mutex.
    pthread_mutex_lock(&gil->mutex);
    if (_Py_atomic_load_relaxed(&gil->locked) == 1 &&
        PyThread_acquire_lock(listLock, NOWAIT_LOCK) == PY_LOCK_ACQUIRED) {
        PyThreadState* holder = (PyThreadState*)_Py_atomic_load_relaxed(&_PyRuntime.gilstate.tstate_current);
        PyInterpreterState* holding = holder != NULL ? interpreterOf(holder) : NULL;
        int othersWait = 0;
        for (PyInterpreterState* interp = _PyRuntime.interpreters.head; interp != NULL; interp = interp->next) {
            if (interp != holding && _Py_atomic_load_relaxed(&interp->ceval.gil_drop_request))
                othersWait = 1;
        }
        // A request stands only while its thread waits (taking the lock
        // clears it), so the holder lets go to a thread that takes the lock;
        // it never waits for a switch that nobody makes.
        if (holding != NULL && othersWait && !_Py_atomic_load_relaxed(&holding->ceval.gil_drop_request)) {
            _Py_atomic_store_relaxed(&holding->ceval.gil_drop_request, 1);
            _Py_atomic_store_relaxed(&holding->ceval.eval_breaker, 1);
        }
        PyThread_release_lock(listLock);
    }
    pthread_mutex_unlock(&gil->mutex);
}

#else

int sharedGilHandOverSupported(void)
{
    return 0;
}

unsigned long sharedGilSwitchIntervalUs(void)
{
    return 0;
}

void sharedGilPassDropRequests(void) {}

#endif
