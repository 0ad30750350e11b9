// Test support: makes the interpreter lock's request to let go stand on the
// calling thread's interpreter, as CPython does for a thread of that
// interpreter that has waited too long for the lock. C, since the request
// lives in CPython's internal state, whose headers only build as C.
#define Py_BUILD_CORE 1
#include <Python.h>

#include "GilRequestProbe.h"

#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000

#include "internal/pycore_interp.h"

void gilProbeAskToLetGo(void)
{
    PyInterpreterState* interp = PyThreadState_Get()->interp;
    _Py_atomic_store_relaxed(&interp->ceval.gil_drop_request, 1);
    _Py_atomic_store_relaxed(&interp->ceval.eval_breaker, 1);
}

int gilProbeSupported(void)
{
    return 1;
}

#else

void gilProbeAskToLetGo(void) {}

int gilProbeSupported(void)
{
    return 0;
}

#endif
