#pragma once
// A Python session: one sub-interpreter with its own global names, entered
// from any number of OS threads.
//
// Every thread that enters a session gets a thread state of its own in the
// session's interpreter, so one thread state is never current in two threads.
// The session's interpreter shares CPython's single interpreter lock with all
// others; `Use` takes it for a scope.
//
// Python.h stays out of this header; CPython's types are only declared.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PySessionLink.h"

typedef struct _object PyObject;
typedef struct _ts PyThreadState;
typedef struct _is PyInterpreterState;

class PySession
{
public:
    // What a thread state is running, as told by getExecType.
    enum ExecType {
        NotRunning = 0,
        RunningStatement = 1, // eval or interactive_loop
        RunningFile = 2,      // exec_file
        RunningCallback = 3,  // C++ code calling Python inside a Use guard
    };

    // A session over a sub-interpreter, from the thread state that
    // PyMainInterp::newSubInterpreter (or Py_NewInterpreter) returned; that
    // state must be current nowhere. Called without the interpreter lock.
    // A null state gives an empty session: nothing runs in it, eval and
    // exec_file fail and a Use guard on it does nothing.
    explicit PySession(PyThreadState* state);

    // Ends the sub-interpreter with every thread state made for it, after
    // the threads its scripts started have ended (daemon threads excepted),
    // waiting for them at most the session's thread bound (see
    // setThreadsBound). Calls through the session's links (PySessionLink)
    // stop first: those in progress are waited for, bounded. No thread may be
    // inside the session (or inside its guard) meanwhile; the calling thread
    // may hold the interpreter lock in another session. While a thread still
    // runs, the sub-interpreter is left to it (ending it would abort the
    // program) and a line says so on stderr, naming the ordinary threads left.
    ~PySession();

    PySession(const PySession&) = delete;
    PySession& operator=(const PySession&) = delete;

    // Runs statements in the session's globals. 0 when done, 1 when the text
    // is an incomplete statement (an open block, an open bracket), -1 on an
    // error, which is written to the session's sys.stderr and kept as the
    // last error. Takes the session itself: call it with or without a guard.
    int eval(std::string statements);

    // Runs a script file in the session's globals (with __file__ set for the
    // run). False when the file cannot be read or the script raised; the text
    // is then getLastError(). Takes the session itself.
    bool exec_file(std::string file);

    // An interactive console on the session's sys.stdin and sys.stdout until
    // end of input or SystemExit. Takes the session itself.
    void interactive_loop();

    // From another thread: interrupts (KeyboardInterrupt) the Python code
    // that other threads run in this session now; nothing when none runs.
    // Waits for the interpreter lock. Code blocked in a system call is
    // interrupted when it comes back to Python; a `time.sleep` at once. A
    // thread that went from this session into another (C code it called
    // entered that session) is interrupted where it runs, and in every
    // session it enters until it comes back here and the interruption is
    // raised.
    void abort();

    // From another thread: interrupts (KeyboardInterrupt) the Python code
    // that thread `owner` (a threadIdent) runs in this session now; false
    // when it runs none here. Waits for the interpreter lock. Reaches the
    // other sessions the thread went into, as abort does.
    bool abortThread(unsigned long owner);

    // The calling thread's identifier, as abortThread takes it. Any thread.
    static unsigned long threadIdent();

    // Whether thread `owner` (a threadIdent) runs Python code of any session
    // now. Any thread, without the interpreter lock.
    static bool runsCodeOn(unsigned long owner);

    // From another thread: the session's standard input reads as ended from
    // now on (sys.stdin becomes an empty text stream), so what a console had
    // read ahead and not yet run is dropped with the stream that held it.
    // Waits for the interpreter lock.
    void endInput();

    // The names of the ordinary (not daemon) threads of the `threading`
    // module that the session's scripts started and that still run, the
    // calling thread and the module's main thread excepted. Takes the session.
    std::vector<std::string> threadsRunning();

    // Asks every thread of the `threading` module that the session's scripts
    // started (daemon threads too; not the calling thread) to end, with
    // SystemExit, which ends a thread without a report. As with abort, code
    // blocked in a system call ends when it comes back to Python. Takes the
    // session.
    void endThreads();

    // How long ending the session waits for the ordinary threads still
    // running; kEndOfRunBound unless set. Any thread.
    void setThreadsBound(std::chrono::milliseconds bound) { m_threadsBoundMs = bound.count(); }

    // What the given thread state runs in a session now (ExecType); 0 for a
    // state that runs nothing or belongs to no session. Any thread may ask.
    static int getExecType(PyThreadState* state);

    // The thread state with which the calling thread holds the interpreter
    // lock, or null when it does not hold it. CPython 3.11 has one global
    // "current" state, so PyThreadState_Get cannot tell this by itself.
    static PyThreadState* currentThreadState();

    // The session's thread state: the state of the thread that entered the
    // session last and still runs in it; else the calling thread's own state
    // in the session; else the state the session was made from.
    // getExecType(getPyThreadState()) != 0 tells whether code runs.
    PyThreadState* getPyThreadState() const;

    // The session's global names (its __main__ module's dictionary), also
    // used as the local names. Borrowed; use inside a guard.
    PyObject* getGlobalDict() const;
    PyObject* getLocalDict() const;

    // The text of the session's last failure: a formatted traceback, or for
    // SystemExit its code ("3" for sys.exit(3), "0" for sys.exit()).
    std::string getLastError() const;

    // Inside a guard, with a Python error set: makes that error the last
    // error (writing it to the session's sys.stderr when `print` is true and
    // it is not SystemExit), clears it and returns the text. Use it in place
    // of PyErr_Print, which ends the process on SystemExit. Empty text and no
    // change when no error is set.
    std::string takeError(bool print = true);

    // Scope guard: while it lives, the session's thread state of the calling
    // thread is current and holds the interpreter lock, so the caller may
    // call CPython. Re-entrant on one thread; works on a thread that holds
    // the lock in another session (that session's state is current again at
    // the end). A Python error still set when the outermost guard of the
    // thread ends becomes the session's last error (see takeError).
    class Use
    {
    public:
        explicit Use(PySession* session);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        friend class PySession;
        Use(PySession* session, ExecType type);
        static void carryInterruption(PyThreadState* state);

        PySession* m_session = nullptr;
        PyThreadState* m_state = nullptr;    // this thread's state in the session
        PyThreadState* m_previous = nullptr; // the state current before, when swapped
        PyThreadState* m_previousHeld = nullptr;
        int m_mode = 0;
    };

private:
    PyThreadState* stateForThisThread();
    // With the interpreter lock: interrupts what `owner` runs in another
    // session it went into from this one.
    void interruptWhereItRuns(unsigned long owner);
    // abortThread, or (carried) the interruption of the session the thread
    // came from reaching the code it runs here.
    bool interruptThread(unsigned long owner, bool carried);
    // With the lock: sets the interruption on `state` unless one is already
    // on its way there.
    static void interruptState(PyThreadState* state, unsigned long owner, bool carried);
    void setLastError(const std::string& text);
    void appendGlobalPaths();
    int compileStatements(const std::string& statements, PyObject** code);

    PyThreadState* m_initialState;
    PyInterpreterState* m_interp = nullptr;
    PyObject* m_globals = nullptr;
    std::shared_ptr<PySessionLink::Shared> m_link;
    mutable std::mutex m_errorMutex;
    std::string m_lastError;
    std::atomic<long long> m_threadsBoundMs;
};
