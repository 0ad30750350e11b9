#include <Python.h>

#include "PyMainInterp.h"

#include "SessionStreams.h"

#include "GilHandOver.h"
#include "InterpreterModule.h"
#include "ThreadStates.h"

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The global path list, for sessions made while the holder exists.
std::atomic<PyObject*> g_globalPaths{nullptr};

bool reportFailure(const PyStatus& status)
{
    if (!PyStatus_Exception(status))
        return false;
    std::fprintf(stderr, "interpreter: cannot start Python: %s%s%s\n",
                 status.func ? status.func : "", status.func ? ": " : "",
                 status.err_msg ? status.err_msg : "");
    return true;
}

// Built-in modules of other libraries, waiting for CPython to start. Once it
// has started, nothing more can be added.
struct BuiltinModules
{
    std::mutex mutex;
    bool started = false;
    std::vector<std::pair<const char*, PyObject* (*)(void)>> modules;
};

BuiltinModules& builtinModules()
{
    static BuiltinModules modules;
    return modules;
}

// Hands every waiting module to CPython; from now on registration is refused.
bool appendBuiltinModules()
{
    BuiltinModules& builtins = builtinModules();
    std::lock_guard<std::mutex> lock(builtins.mutex);
    builtins.started = true;
    if (PyImport_AppendInittab("interpreter", &PyInit_interpreter) != 0) {
        std::fprintf(stderr, "interpreter: cannot register the interpreter module\n");
        return false;
    }
    for (const auto& module : builtins.modules) {
        if (PyImport_AppendInittab(module.first, module.second) != 0) {
            std::fprintf(stderr, "interpreter: cannot register the module %s\n", module.first);
            return false;
        }
    }
    return true;
}

} // namespace

bool PyMainInterp::registerBuiltinModule(const char* name, PyObject* (*init)(void))
{
    BuiltinModules& builtins = builtinModules();
    std::lock_guard<std::mutex> lock(builtins.mutex);
    if (name == nullptr || init == nullptr)
        return false;
    if (builtins.started) {
        std::fprintf(stderr, "interpreter: built-in module %s refused: Python has started already\n",
                     name);
        std::fflush(stderr);
        return false;
    }
    builtins.modules.emplace_back(name, init);
    return true;
}

PyObject* interpreterGlobalPaths()
{
    return g_globalPaths.load();
}

PyMainInterp::PyMainInterp(PyThreadState* mainState, PyObject* globalPaths)
    : m_mainState(mainState), m_globalPaths(globalPaths)
{
}

PyMainInterp* PyMainInterp::PyMainInterpInstance()
{
    // A function-local static is initialised once, and other callers wait.
    static PyMainInterp* const instance = start();
    return instance;
}

PyMainInterp* PyMainInterp::start()
{
    if (Py_IsInitialized()) {
        std::fprintf(stderr, "interpreter: Python was started elsewhere\n");
        return nullptr;
    }
    // Built-in modules must be registered before start-up.
    if (!appendBuiltinModules())
        return nullptr;

    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    // The host owns the process: its command line and its signals.
    config.parse_argv = 0;
    config.install_signal_handlers = 0;
    PyStatus status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (reportFailure(status))
        return nullptr;

    PyObject* paths = PyList_New(0);
    g_globalPaths.store(paths);
    PyThreadState* mainState = PyEval_SaveThread();
    threadstates::setMainState(mainState);
    GilHandOver::start();
    return new PyMainInterp(mainState, paths);
}

PyThreadState* PyMainInterp::getPyThreadState() const
{
    return m_mainState.load();
}

void PyMainInterp::setPyThreadState(PyThreadState* state)
{
    // Handing back the state that PyEval_SaveThread returned right after
    // Py_NewInterpreter would give the holder the new sub-interpreter's
    // state, which its session uses too: one state would then be current in
    // two threads. The holder keeps its own state instead.
    if (state == nullptr || PyThreadState_GetInterpreter(state) != PyInterpreterState_Main()) {
        std::fprintf(stderr, "interpreter: the main thread state was kept; "
                             "the state handed back belongs to no main interpreter\n");
        return;
    }
    m_mainState.store(state);
    threadstates::setMainState(state);
}

PyObject* PyMainInterp::getGlobalPaths() const
{
    return m_globalPaths;
}

PyThreadState* PyMainInterp::newSubInterpreter()
{
    if (PyThreadState* held = threadstates::held()) {
        // The lock is ours already: make the interpreter from here and give
        // the caller its own state back.
        PyThreadState* sub = Py_NewInterpreter();
        if (sub != nullptr)
            sessionstreams::install();
        PyThreadState_Swap(held);
        return sub;
    }
    // Take the lock with the holder's state, make the interpreter, make the
    // holder's state current again and release the lock storing it back, so
    // the holder keeps its own state.
    PyThreadState* mainState = getPyThreadState();
    PyEval_RestoreThread(mainState);
    PyThreadState* heldBefore = threadstates::markHeld(mainState);
    PyThreadState* sub = Py_NewInterpreter();
    if (sub != nullptr)
        sessionstreams::install();
    PyThreadState_Swap(mainState);
    threadstates::markHeld(heldBefore);
    setPyThreadState(PyEval_SaveThread());
    return sub;
}
