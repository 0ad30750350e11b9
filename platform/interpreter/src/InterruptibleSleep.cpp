#include <Python.h>

#include "InterruptibleSleep.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace {

// Never destroyed: a thread left asleep when the process exits would make
// the destructor of a condition variable wait for it.
std::mutex& g_mutex = *new std::mutex;
std::condition_variable& g_woken = *new std::condition_variable;
// Changes with each wakeAll: a sleep that sees it change looks at its thread.
unsigned long long g_round = 0;

// A cap on the deadline, far from the end of the clock's range: CPython
// takes up to about 292 years; longer than 31 of them nobody tells apart.
constexpr long long kLongestNanoseconds = 1000000000LL * 1000000000LL;
constexpr long long kNanosecondsPerSecond = 1000000000LL;

// With the interpreter lock, which every wakeAll is called with: a wakeAll
// after this changes the round.
unsigned long long currentRound()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_round;
}

// Without the interpreter lock: sleeps until `deadline` or a wakeAll after
// `round` was read. True when woken before the deadline.
bool sleepUntil(std::chrono::steady_clock::time_point deadline, unsigned long long round)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_woken.wait_until(lock, deadline, [round] { return g_round != round; });
}

void setOverflow()
{
    PyErr_SetString(PyExc_OverflowError, "timestamp too large to convert to C _PyTime_t");
}

// The length of a sleep as CPython's own time.sleep reads it: a float, or
// an integer (anything with __index__), in seconds, made nanoseconds rounded
// away from zero and kept within 64 bits. False with CPython's own error.
bool nanosecondsOf(PyObject* argument, long long* nanoseconds)
{
    if (PyFloat_Check(argument)) {
        const double seconds = PyFloat_AsDouble(argument);
        if (std::isnan(seconds)) {
            PyErr_SetString(PyExc_ValueError, "Invalid value NaN (not a number)");
            return false;
        }
        // volatile: the product is rounded to a double before it is rounded
        // to whole nanoseconds, as CPython does.
        volatile double scaled = seconds * static_cast<double>(kNanosecondsPerSecond);
        const double product = scaled;
        const double whole = product >= 0 ? std::ceil(product) : std::floor(product);
        const double limit = 9223372036854775808.0; // 2**63
        if (!(-limit <= whole && whole <= limit)) {
            setOverflow();
            return false;
        }
        // 2**63 itself passes CPython's range check and becomes the most
        // negative count there, refused as negative: the same here.
        *nanoseconds = whole == limit ? LLONG_MIN : static_cast<long long>(whole);
        return true;
    }
    const long long seconds = PyLong_AsLongLong(argument); // TypeError for what is no integer
    if (seconds == -1 && PyErr_Occurred()) {
        if (PyErr_ExceptionMatches(PyExc_OverflowError))
            setOverflow();
        return false;
    }
    if (__builtin_mul_overflow(seconds, kNanosecondsPerSecond, nanoseconds)) {
        setOverflow();
        return false;
    }
    return true;
}

PyObject* sleep(PyObject*, PyObject* argument)
{
    long long nanoseconds = 0;
    if (!nanosecondsOf(argument, &nanoseconds))
        return nullptr;
    if (nanoseconds < 0) {
        PyErr_SetString(PyExc_ValueError, "sleep length must be non-negative");
        return nullptr;
    }
    const auto length = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::nanoseconds(std::min(nanoseconds, kLongestNanoseconds)));
    const auto deadline = std::chrono::steady_clock::now() + length;
    PyThreadState* me = PyThreadState_Get();
    for (;;) {
        // Read before the lock is let go: an interruption that comes while
        // this thread lets it go (before it waits) still wakes it.
        const unsigned long long round = currentRound();
        // Raised by the interpreter as soon as this returns, as it would be
        // raised after any other call; one set before this call (its wakeAll
        // is past) ends the sleep before it begins.
        if (me->async_exc != nullptr)
            Py_RETURN_NONE;
        bool woken = false;
        Py_BEGIN_ALLOW_THREADS
        woken = sleepUntil(deadline, round);
        Py_END_ALLOW_THREADS
        if (me->async_exc != nullptr)
            Py_RETURN_NONE;
        if (PyErr_CheckSignals() != 0)
            return nullptr;
        if (!woken)
            Py_RETURN_NONE;
    }
}

PyMethodDef g_sleep = {"sleep", sleep, METH_O,
                       "sleep(seconds)\n\nDelay execution for a given number of seconds. The argument may be\n"
                       "a floating point number for subsecond precision. An interruption of\n"
                       "the session (Ctrl-C, Stop) ends the delay at once."};

} // namespace

namespace interruptiblesleep {

void install()
{
    PyObject* time = PyImport_ImportModule("time");
    PyObject* name = time ? PyModule_GetNameObject(time) : nullptr;
    PyObject* function = name ? PyCFunction_NewEx(&g_sleep, nullptr, name) : nullptr;
    if (function != nullptr)
        PyObject_SetAttrString(time, "sleep", function);
    Py_XDECREF(function);
    Py_XDECREF(name);
    Py_XDECREF(time);
    PyErr_Clear();
}

void wakeAll()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_round;
    }
    g_woken.notify_all();
}

} // namespace interruptiblesleep
