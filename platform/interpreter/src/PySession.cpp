#include <Python.h>

#include "PySession.h"

#include "ErrorText.h"
#include "InterpreterModule.h"
#include "InterruptibleSleep.h"
#include "SessionLinks.h"
#include "ThreadStates.h"

#include "InterpreterLockRelease.h"
#include "WholeLines.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

namespace {

const char* const kNoInterpreter = "no Python interpreter in this session";

// After Py_EndInterpreter the calling thread holds the lock with no thread
// state at all. A short-lived state of the main interpreter lets it go.
void releaseLockWithoutState()
{
    PyThreadState* scratch = _PyThreadState_Prealloc(PyInterpreterState_Main());
    PyThreadState_Swap(scratch);
    PyThreadState_Clear(scratch);
    PyThreadState_DeleteCurrent();
}

// The `threading` module's threads in the current interpreter that still
// run, the calling thread and the module's main thread excepted: their
// names, and their identifiers. Only ordinary threads unless `daemons`. With
// the lock held; nothing when no script imported the module.
struct ScriptThreads {
    std::vector<std::string> names;
    std::vector<unsigned long> idents;
};

ScriptThreads scriptThreads(bool daemons)
{
    ScriptThreads found;
    PyObject* name = PyUnicode_FromString("threading");
    PyObject* threading = name ? PyImport_GetModule(name) : nullptr;
    Py_XDECREF(name);
    PyObject* all = threading ? PyObject_CallMethod(threading, "enumerate", nullptr) : nullptr;
    PyObject* main = threading ? PyObject_CallMethod(threading, "main_thread", nullptr) : nullptr;
    // Threads that entered from C (the GUI thread, a runner) are no script's.
    PyObject* dummy = threading ? PyObject_GetAttrString(threading, "_DummyThread") : nullptr;
    const unsigned long me = PyThread_get_thread_ident();
    for (Py_ssize_t i = 0; all != nullptr && PyList_Check(all) && i < PyList_GET_SIZE(all); ++i) {
        PyObject* thread = PyList_GET_ITEM(all, i); // borrowed
        if (thread == main || (dummy != nullptr && PyObject_IsInstance(thread, dummy) == 1))
            continue;
        PyObject* daemon = PyObject_GetAttrString(thread, "daemon");
        PyObject* ident = PyObject_GetAttrString(thread, "ident");
        PyObject* alive = PyObject_CallMethod(thread, "is_alive", nullptr);
        PyObject* title = PyObject_GetAttrString(thread, "name");
        const unsigned long id = ident && PyLong_Check(ident) ? PyLong_AsUnsignedLong(ident) : 0;
        const char* text = title && PyUnicode_Check(title) ? PyUnicode_AsUTF8(title) : nullptr;
        const bool wanted = (daemons || (daemon && PyObject_IsTrue(daemon) == 0)) && alive &&
                            PyObject_IsTrue(alive) == 1 && id != 0 && id != me;
        if (wanted) {
            found.names.push_back(text ? text : "?");
            found.idents.push_back(id);
        }
        Py_XDECREF(daemon);
        Py_XDECREF(ident);
        Py_XDECREF(alive);
        Py_XDECREF(title);
        PyErr_Clear();
    }
    Py_XDECREF(dummy);
    Py_XDECREF(main);
    Py_XDECREF(all);
    Py_XDECREF(threading);
    PyErr_Clear();
    return found;
}

std::string quotedNames(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "'" : ", '") + name + "'";
    return text;
}

// Lets the threads the session's scripts started end, as Py_EndInterpreter
// would: ordinary threads are waited for, daemon threads are not; but no
// longer than `bound`. True when none is left.
bool waitForScriptThreads(std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    std::vector<std::string> left;
    while (!(left = scriptThreads(false).names).empty()) {
        if (std::chrono::steady_clock::now() >= end) {
            std::fprintf(stderr, "interpreter: thread(s) %s still running after %lld ms: the session is left to them\n",
                         quotedNames(left).c_str(), static_cast<long long>(bound.count()));
            return false;
        }
        withoutInterpreterLock([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    }
    PyObject* name = PyUnicode_FromString("threading");
    PyObject* threading = name ? PyImport_GetModule(name) : nullptr;
    PyObject* done = threading ? PyObject_CallMethod(threading, "_shutdown", nullptr) : nullptr;
    Py_XDECREF(done);
    Py_XDECREF(threading);
    Py_XDECREF(name);
    // An exit requested by a thread, or any other error, ends nothing here.
    PyErr_Clear();
    return true;
}

// True when `state` is the interpreter's only thread state. A daemon thread
// still running keeps one of its own, and Py_EndInterpreter would then end the
// process with a fatal error.
bool isOnlyState(PyInterpreterState* interp, PyThreadState* state)
{
    for (PyThreadState* t = PyInterpreterState_ThreadHead(interp); t != nullptr; t = PyThreadState_Next(t))
        if (t != state)
            return false;
    return true;
}

// At the end of its input CPython's own interactive mode runs a block left
// open (a loop whose body was the last line) or tells why it cannot, where
// code.InteractiveConsole drops it. An empty line closes the block; a block
// still open after it is compiled whole to tell its syntax error.
void finishOpenBlock(PyObject* console)
{
    static const char* const kFinish =
        "if console.buffer and console.push(''):\n"
        "    source = '\\n'.join(console.buffer)\n"
        "    console.resetbuffer()\n"
        "    try:\n"
        "        compile(source, console.filename, 'single')\n"
        "    except (SyntaxError, OverflowError, ValueError):\n"
        "        console.showsyntaxerror(console.filename)\n";
    PyObject* names = PyDict_New();
    if (names == nullptr || PyDict_SetItemString(names, "console", console) != 0 ||
        PyDict_SetItemString(names, "__builtins__", PyEval_GetBuiltins()) != 0) {
        Py_XDECREF(names);
        return;
    }
    // A SystemExit of the block stays set for the caller to take.
    PyObject* done = PyRun_String(kFinish, Py_file_input, names, names);
    Py_XDECREF(done);
    Py_DECREF(names);
}

} // namespace

// ---------------------------------------------------------------- PySession

PySession::PySession(PyThreadState* state) : m_initialState(state), m_threadsBoundMs(kEndOfRunBound.count())
{
    if (state == nullptr)
        return;
    m_interp = PyThreadState_GetInterpreter(state);
    threadstates::add(state, this, state->thread_id);
    m_link = sessionlinks::open(this, m_interp);

    threadstates::Scope scope(state);
    PyObject* main = PyImport_AddModule("__main__"); // borrowed
    m_globals = main ? PyModule_GetDict(main) : PyDict_New();
    if (main)
        Py_INCREF(m_globals);
    appendGlobalPaths();
    interruptiblesleep::install();
    PyErr_Clear();
}

PySession::~PySession()
{
    if (m_initialState == nullptr)
        return;
    sessionlinks::close(m_link);
    // The interpreter ends on the calling thread's own state in it, made now
    // when there is none, and every other state goes first. The threading
    // module waits for the thread state that imported it to go, unless that
    // state is the calling thread's: ending on a state of another thread
    // would wait for ever.
    PyThreadState* ending = threadstates::find(this, PyThread_get_thread_ident());
    if (ending == nullptr)
        ending = _PyThreadState_Prealloc(m_interp);
    if (ending == nullptr)
        ending = m_initialState; // no memory: the threading module may wait
    PyThreadState* held = threadstates::held();
    if (held != nullptr)
        PyThreadState_Swap(ending);
    else
        PyEval_RestoreThread(ending);
    PyThreadState* heldBefore = threadstates::markHeld(ending);

    Py_CLEAR(m_globals);
    for (PyThreadState* other : threadstates::statesOf(this)) {
        threadstates::remove(other);
        if (other == ending)
            continue;
        PyThreadState_Clear(other);
        PyThreadState_Delete(other);
    }
    const bool canEnd = waitForScriptThreads(std::chrono::milliseconds(m_threadsBoundMs.load())) &&
                        isOnlyState(m_interp, ending);
    if (canEnd) {
        Py_EndInterpreter(ending);
    } else {
        // Ending it would abort the whole program: the interpreter is left
        // to its daemon threads instead, and nothing reaches it any more.
        std::fprintf(stderr, "interpreter: a session whose script threads still run was "
                             "left to them instead of being ended\n");
    }

    threadstates::markHeld(heldBefore);
    if (held != nullptr)
        PyThreadState_Swap(held);
    else if (canEnd)
        releaseLockWithoutState();
    else
        PyEval_SaveThread();
}

PyThreadState* PySession::stateForThisThread()
{
    const unsigned long me = PyThread_get_thread_ident();
    if (PyThreadState* state = threadstates::find(this, me))
        return state;
    // A thread state may be made without the interpreter lock. This one is
    // made by and for the calling thread only.
    PyThreadState* state = _PyThreadState_Prealloc(m_interp);
    if (state == nullptr)
        throw std::bad_alloc();
    threadstates::add(state, this, me);
    return state;
}

void PySession::appendGlobalPaths()
{
    PyObject* global = interpreterGlobalPaths();
    PyObject* path = PySys_GetObject("path"); // borrowed
    if (global == nullptr || !PyList_Check(global) || path == nullptr || !PyList_Check(path))
        return;
    // The list lives in the main interpreter: copy each text into this one.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(global); ++i) {
        PyObject* item = PyList_GET_ITEM(global, i);
        const char* folder = PyUnicode_Check(item) ? PyUnicode_AsUTF8(item) : nullptr;
        PyObject* copy = folder ? PyUnicode_FromString(folder) : nullptr;
        if (copy != nullptr && PySequence_Contains(path, copy) == 0)
            PyList_Append(path, copy);
        Py_XDECREF(copy);
        PyErr_Clear();
    }
}

void PySession::setLastError(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_lastError = text;
}

std::string PySession::getLastError() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_lastError;
}

std::string PySession::takeError(bool print)
{
    if (!PyErr_Occurred())
        return {};
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr && value != nullptr)
        PyException_SetTraceback(value, traceback);

    std::string text;
    if (PyErr_GivenExceptionMatches(type, PyExc_SystemExit)) {
        // Never lets SystemExit reach CPython's handler, which ends the process.
        text = errortext::exitCode(value);
    } else {
        text = errortext::formatted(type, value, traceback);
        if (print)
            errortext::writeToStderr(text);
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    setLastError(text);
    return text;
}

PyObject* PySession::getGlobalDict() const
{
    return m_globals;
}

PyObject* PySession::getLocalDict() const
{
    return m_globals;
}

PyThreadState* PySession::getPyThreadState() const
{
    if (PyThreadState* state = threadstates::lastRunning(this))
        return state;
    if (PyThreadState* state = threadstates::find(this, PyThread_get_thread_ident()))
        return state;
    return m_initialState;
}

int PySession::getExecType(PyThreadState* state)
{
    return state ? threadstates::running(state) : NotRunning;
}

PyThreadState* PySession::currentThreadState()
{
    return threadstates::held();
}

// -------------------------------------------------------------- running code

int PySession::compileStatements(const std::string& statements, PyObject** code)
{
    // The interactive compiler tells an unfinished statement from a wrong
    // one, and echoes expression values as the console does.
    *code = nullptr;
    PyObject* codeop = PyImport_ImportModule("codeop");
    PyObject* single = codeop == nullptr ? nullptr
        : PyObject_CallMethod(codeop, "compile_command", "sss", statements.c_str(),
                              "<string>", "single");
    Py_XDECREF(codeop);
    if (single != nullptr && single != Py_None) {
        *code = single;
        return 0;
    }
    const bool incomplete = single == Py_None;
    Py_XDECREF(single);
    if (!incomplete && !PyErr_ExceptionMatches(PyExc_SyntaxError)
        && !PyErr_ExceptionMatches(PyExc_OverflowError) && !PyErr_ExceptionMatches(PyExc_ValueError))
        return -1; // not about the text: an abort, no memory
    PyErr_Clear();
    // Several statements, or a block that ends without the blank line the
    // console would want: complete as a module.
    *code = Py_CompileString(statements.c_str(), "<string>", Py_file_input);
    if (*code != nullptr)
        return 0;
    if (incomplete) {
        PyErr_Clear();
        return 1;
    }
    return -1;
}

namespace {

// What the statement or script wrote without ending its line is shown once
// it returns (a console's next prompt follows it), after the lock is let go.
struct OpenLinesShownAtReturn
{
    OpenLinesShownAtReturn() = default;
    OpenLinesShownAtReturn(const OpenLinesShownAtReturn&) = delete;
    OpenLinesShownAtReturn& operator=(const OpenLinesShownAtReturn&) = delete;
    ~OpenLinesShownAtReturn() { WholeLines::flushThread(); }
};

} // namespace

int PySession::eval(std::string statements)
{
    if (m_initialState == nullptr) {
        setLastError(kNoInterpreter);
        return -1;
    }
    const OpenLinesShownAtReturn shown;
    Use use(this, RunningStatement);
    PyObject* code = nullptr;
    const int compiled = compileStatements(statements, &code);
    if (compiled == 1)
        return 1;
    PyObject* result = compiled == 0 ? PyEval_EvalCode(code, m_globals, m_globals) : nullptr;
    Py_XDECREF(code);
    if (result == nullptr) {
        takeError(true);
        return -1;
    }
    Py_DECREF(result);
    return 0;
}

bool PySession::exec_file(std::string file)
{
    if (m_initialState == nullptr) {
        setLastError(kNoInterpreter);
        return false;
    }
    const OpenLinesShownAtReturn shown;
    Use use(this, RunningFile);
    PyObject* path = PyUnicode_DecodeFSDefault(file.c_str());
    FILE* stream = path ? _Py_fopen_obj(path, "rb") : nullptr; // raises OSError
    if (stream == nullptr) {
        Py_XDECREF(path);
        takeError(false);
        return false;
    }
    // Scripts find their own folder through __file__, as when run by python3.
    const bool setFile = PyDict_GetItemString(m_globals, "__file__") == nullptr;
    if (setFile)
        PyDict_SetItemString(m_globals, "__file__", path);
    Py_DECREF(path);
    PyObject* result = PyRun_FileExFlags(stream, file.c_str(), Py_file_input, m_globals,
                                         m_globals, 1 /* closes the file */, nullptr);
    bool done = result != nullptr;
    Py_XDECREF(result);
    if (!done)
        takeError(false);
    if (setFile && PyDict_DelItemString(m_globals, "__file__") != 0)
        PyErr_Clear();
    return done;
}

void PySession::interactive_loop()
{
    if (m_initialState == nullptr) {
        setLastError(kNoInterpreter);
        return;
    }
    const OpenLinesShownAtReturn shown;
    Use use(this, RunningStatement);
    PyObject* module = PyImport_ImportModule("code");
    PyObject* console = module ? PyObject_CallMethod(module, "InteractiveConsole", "O", m_globals)
                               : nullptr;
    PyObject* done = console ? PyObject_CallMethod(console, "interact", "Os", Py_None, "")
                             : nullptr;
    if (done != nullptr)
        finishOpenBlock(console);
    Py_XDECREF(done);
    Py_XDECREF(console);
    Py_XDECREF(module);
    // sys.exit() ends the loop, not the process.
    takeError(true);
}

void PySession::abort()
{
    if (m_initialState == nullptr)
        return;
    const unsigned long me = PyThread_get_thread_ident();
    // Asked first without the lock, as abortThread does: taking it for
    // nothing would ask the code of this session that holds it to let it go.
    if (threadstates::runningOwners(this, me).empty())
        return;
    // Running states change only with the lock held, so with the lock the
    // list below stays true until the exceptions are set.
    threadstates::Scope scope(stateForThisThread());
    for (unsigned long owner : threadstates::runningOwners(this, me)) {
        interruptState(threadstates::find(this, owner), owner, false);
        interruptWhereItRuns(owner);
    }
    interruptiblesleep::wakeAll();
}

void PySession::interruptState(PyThreadState* state, unsigned long owner, bool carried)
{
    // An interruption already carried here from the thread's outer session
    // is on its way; one already set by this session stops a carried one.
    // Interruptions of this session's own keep coming, one per call, as
    // each Ctrl-C of a console does.
    const threadstates::Interruption already = threadstates::interruption(state);
    if (already == threadstates::Interruption::Carried ||
        (carried && already != threadstates::Interruption::None))
        return;
    PyThreadState_SetAsyncExc(owner, PyExc_KeyboardInterrupt);
    threadstates::markInterrupted(state, carried ? threadstates::Interruption::Carried
                                                 : threadstates::Interruption::Own);
}

bool PySession::runsCodeOn(unsigned long owner)
{
    const PySession* session = nullptr;
    return threadstates::innermostRunning(owner, &session) != nullptr;
}

void PySession::interruptWhereItRuns(unsigned long owner)
{
    // A thread of this session that went into another one (a job's commit
    // calling a plug-in's transcoder) runs that session's code now, which
    // could keep it for as long as it likes: interrupted there too, it comes
    // back to this session's code, where the interruption waits for it.
    const PySession* inner = nullptr;
    if (threadstates::innermostRunning(owner, &inner) != nullptr && inner != nullptr && inner != this)
        const_cast<PySession*>(inner)->interruptThread(owner, true);
}

bool PySession::abortThread(unsigned long owner)
{
    return interruptThread(owner, false);
}

bool PySession::interruptThread(unsigned long owner, bool carried)
{
    if (m_initialState == nullptr || owner == PyThread_get_thread_ident())
        return false;
    // Asked first without the lock: taking it for nothing would ask the code
    // of this session that holds it to let it go.
    PyThreadState* state = threadstates::find(this, owner);
    if (state == nullptr || threadstates::running(state) == 0)
        return false;
    threadstates::Scope scope(stateForThisThread());
    // Checked with the lock: the state runs code until the lock is let go.
    if (threadstates::running(state) == 0)
        return false;
    interruptState(state, owner, carried);
    interruptWhereItRuns(owner);
    interruptiblesleep::wakeAll();
    return true;
}

unsigned long PySession::threadIdent()
{
    return PyThread_get_thread_ident();
}

void PySession::endInput()
{
    if (m_initialState == nullptr)
        return;
    // As abort: the calling thread does not become one that runs code here.
    threadstates::Scope scope(stateForThisThread());
    PyObject* io = PyImport_ImportModule("io");
    PyObject* empty = io ? PyObject_CallMethod(io, "StringIO", nullptr) : nullptr;
    if (empty != nullptr)
        PySys_SetObject("stdin", empty);
    Py_XDECREF(empty);
    Py_XDECREF(io);
    PyErr_Clear();
}

std::vector<std::string> PySession::threadsRunning()
{
    if (m_initialState == nullptr)
        return {};
    Use use(this);
    return scriptThreads(false).names;
}

void PySession::endThreads()
{
    if (m_initialState == nullptr)
        return;
    Use use(this);
    for (unsigned long ident : scriptThreads(true).idents)
        PyThreadState_SetAsyncExc(ident, PyExc_SystemExit);
    interruptiblesleep::wakeAll();
}

// ---------------------------------------------------------------- PySession::Use

PySession::Use::Use(PySession* session) : Use(session, RunningCallback)
{
}

PySession::Use::Use(PySession* session, ExecType type) : m_session(session)
{
    if (session == nullptr || session->m_initialState == nullptr)
        return;
    m_state = session->stateForThisThread();
    const threadstates::Switch sw = threadstates::switchTo(m_state);
    m_mode = sw.mode;
    m_previous = sw.previous;
    m_previousHeld = sw.previousHeld;
    threadstates::pushRunning(m_state, type);
    if (sw.mode != threadstates::Switch::Nested)
        carryInterruption(m_state);
}

void PySession::Use::carryInterruption(PyThreadState* state)
{
    // An interruption waiting for this thread's code in the session it came
    // from (a job interrupted while its commit runs a plug-in's transcoder)
    // reaches the code it runs here too: the thread goes back to it at once.
    PyObject* pending = threadstates::pendingOnOuterStates(PyThread_get_thread_ident(), state);
    if (pending == nullptr || state->async_exc != nullptr)
        return;
    PyThreadState_SetAsyncExc(state->thread_id, pending);
    if (state->async_exc == nullptr) {
        // Another state of the interpreter carried the same thread number.
        Py_INCREF(pending);
        state->async_exc = pending;
    }
    threadstates::markInterrupted(state, threadstates::Interruption::Carried);
}

PySession::Use::~Use()
{
    if (m_state == nullptr)
        return;
    const size_t stillRunning = threadstates::popRunning(m_state);
    if (stillRunning == 0 && m_state->async_exc != nullptr) {
        // An abort that came after the code had finished must not hit the
        // next command run on this state.
        Py_CLEAR(m_state->async_exc);
    }
    threadstates::Switch sw;
    sw.mode = static_cast<threadstates::Switch::Mode>(m_mode);
    sw.previous = m_previous;
    sw.previousHeld = m_previousHeld;

    // Python code of this same interpreter that called us on a state of its
    // own (a thread of the threading module) gets the error back, as if no
    // state had changed. Anywhere else an error left set would stay on a
    // state nobody looks at: it becomes the session's last error.
    const bool handBack = sw.mode == threadstates::Switch::Swapped && m_previous != nullptr
        && PyThreadState_GetInterpreter(m_previous) == m_session->m_interp;
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    if (handBack)
        PyErr_Fetch(&type, &value, &traceback);
    else if (sw.mode != threadstates::Switch::Nested && PyErr_Occurred())
        m_session->takeError(true);
    threadstates::switchBack(sw);
    if (handBack)
        PyErr_Restore(type, value, traceback);
}
