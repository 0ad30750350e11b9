#define Py_BUILD_CORE 1
#include <Python.h>

#include "SharedGilHandOver.h"

#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000

#include <pthread.h>
#include <time.h>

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

// What the previous round saw and did. Only the hand-over's own thread
// touches it.
static struct {
    // The interpreter whose request this thread set, null when none stands.
    PyInterpreterState* asked;
    // The lock's switch count when it was set.
    unsigned long askedAtSwitch;
    // Whether the lock was free at the previous round, its switch count,
    // and since when (microseconds) it has been free at that count.
    int wasFree;
    unsigned long freeAtSwitch;
    long long freeSinceUs;
} g_round;

static long long monotonicUs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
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

static int isListed(PyInterpreterState* wanted)
{
    for (PyInterpreterState* interp = _PyRuntime.interpreters.head; interp != NULL; interp = interp->next) {
        if (interp == wanted)
            return 1;
    }
    return 0;
}

// A request of ours outlives its use once the lock changed hands, or once the
// holder runs for another interpreter: left standing, it would make the next
// thread of that interpreter to let go wait for a switch that nobody asked
// for. While the lock is free and has not changed hands, the request is still
// on its way. Only the request flag is cleared: the eval breaker may stand
// for a signal or a pending call too, and an extra look at it costs nothing.
static void withdrawMootRequest(struct _gil_runtime_state* gil, PyInterpreterState* holding)
{
    if (g_round.asked == NULL)
        return;
    if (!isListed(g_round.asked)) {
        g_round.asked = NULL;
        return;
    }
    if (gil->switch_number == g_round.askedAtSwitch && (holding == NULL || holding == g_round.asked))
        return;
    _Py_atomic_store_relaxed(&g_round.asked->ceval.gil_drop_request, 0);
    g_round.asked = NULL;
}

// Sets the request where the holder looks for it, and the flag that makes
// its evaluation loop look.
static void askToLetGo(PyInterpreterState* interp)
{
    _Py_atomic_store_relaxed(&interp->ceval.gil_drop_request, 1);
    _Py_atomic_store_relaxed(&interp->ceval.eval_breaker, 1);
}

void sharedGilAskCurrentInterpreterToLetGo(void)
{
    askToLetGo(PyThreadState_Get()->interp);
}

// Whether a thread of an interpreter other than `holding` waits for the lock
// (a waiter sets its own interpreter's request once it has waited a switch
// interval).
static int othersWait(PyInterpreterState* holding)
{
    if (holding == NULL)
        return 0;
    for (PyInterpreterState* interp = _PyRuntime.interpreters.head; interp != NULL; interp = interp->next) {
        if (interp != holding && _Py_atomic_load_relaxed(&interp->ceval.gil_drop_request))
            return 1;
    }
    return 0;
}

// When a thread of one interpreter waits for the lock that a thread of
// another holds, the waiter's request stands on its own interpreter, where
// the holder never looks: ask the holder's interpreter instead.
static void passRequest(struct _gil_runtime_state* gil, PyInterpreterState* holding)
{
    if (holding == NULL || _Py_atomic_load_relaxed(&holding->ceval.gil_drop_request))
        return;
    askToLetGo(holding);
    g_round.asked = holding;
    g_round.askedAtSwitch = gil->switch_number;
}

// A thread that lets go of the lock while its interpreter's request stands
// waits until another thread has taken it. The lock free for a whole switch
// interval with no switch means nobody is taking it: wake such a thread,
// which then goes on as after any wake-up, and withdraw our request, which
// nobody answers. Called with the lock's mutex held (the order in which
// CPython takes the two mutexes).
static void wakeAStrandedHolder(struct _gil_runtime_state* gil)
{
    const int isFree = _Py_atomic_load_relaxed(&gil->locked) == 0;
    const long long now = monotonicUs();
    if (!isFree || !g_round.wasFree || gil->switch_number != g_round.freeAtSwitch) {
        g_round.wasFree = isFree;
        g_round.freeAtSwitch = gil->switch_number;
        g_round.freeSinceUs = now;
        return;
    }
    if (now - g_round.freeSinceUs < (long long)gil->interval)
        return;
    pthread_mutex_lock(&gil->switch_mutex);
    pthread_cond_signal(&gil->switch_cond);
    pthread_mutex_unlock(&gil->switch_mutex);
    if (g_round.asked != NULL) {
        _Py_atomic_store_relaxed(&g_round.asked->ceval.gil_drop_request, 0);
        g_round.asked = NULL;
    }
}

int sharedGilPassDropRequests(void)
{
    struct _gil_runtime_state* gil = &_PyRuntime.ceval.gil;
    PyThread_type_lock listLock = _PyRuntime.interpreters.mutex;
    if (listLock == NULL)
        return 0;
    int waiting = 0;
    // The lock's own mutex keeps the holder from letting go or another
    // thread from taking it while we look: a thread takes the lock and drops
    // its interpreter's request under this mutex. The list lock keeps
    // interpreters and thread states from being freed while we read them; it
    // is only tried, so that we never wait for a thread that waits for us.
    pthread_mutex_lock(&gil->mutex);
    if (PyThread_acquire_lock(listLock, NOWAIT_LOCK) == PY_LOCK_ACQUIRED) {
        PyInterpreterState* holding = NULL;
        if (_Py_atomic_load_relaxed(&gil->locked) == 1) {
            PyThreadState* holder = (PyThreadState*)_Py_atomic_load_relaxed(&_PyRuntime.gilstate.tstate_current);
            holding = holder != NULL ? interpreterOf(holder) : NULL;
        }
        withdrawMootRequest(gil, holding);
        waiting = othersWait(holding);
        if (waiting)
            passRequest(gil, holding);
        PyThread_release_lock(listLock);
    } else {
        // The list is changing: look again soon.
        waiting = 1;
    }
    wakeAStrandedHolder(gil);
    const int busy = waiting || g_round.asked != NULL;
    pthread_mutex_unlock(&gil->mutex);
    return busy;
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

int sharedGilPassDropRequests(void)
{
    return 0;
}

void sharedGilAskCurrentInterpreterToLetGo(void) {}

#endif
