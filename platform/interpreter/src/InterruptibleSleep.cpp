#include <Python.h>

#include "InterruptibleSleep.h"

#include <chrono>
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

// Longer than any sleep that can be asked for and still a valid deadline.
constexpr double kLongestSeconds = 1e9;

// Without the interpreter lock: sleeps until `deadline` or the next wakeAll.
// True when woken before the deadline.
bool sleepUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    const unsigned long long round = g_round;
    return g_woken.wait_until(lock, deadline, [round] { return g_round != round; });
}

PyObject* sleep(PyObject*, PyObject* argument)
{
    const double seconds = PyFloat_AsDouble(argument);
    if (seconds == -1.0 && PyErr_Occurred())
        return nullptr;
    if (std::isnan(seconds)) {
        PyErr_SetString(PyExc_ValueError, "Invalid value NaN (not a number)");
        return nullptr;
    }
    if (seconds < 0) {
        PyErr_SetString(PyExc_ValueError, "sleep length must be non-negative");
        return nullptr;
    }
    const auto length = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds < kLongestSeconds ? seconds : kLongestSeconds));
    const auto deadline = std::chrono::steady_clock::now() + length;
    PyThreadState* me = PyThreadState_Get();
    for (;;) {
        bool woken = false;
        Py_BEGIN_ALLOW_THREADS
        woken = sleepUntil(deadline);
        Py_END_ALLOW_THREADS
        // Raised by the interpreter as soon as this returns, as it would be
        // raised after any other call.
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
