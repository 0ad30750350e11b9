#pragma once
// Which thread state each OS thread may make current, and the switching of
// states. Internal to the `_interpreter` library.
//
// CPython 3.11 keeps one process-wide "current thread state": the state of
// whichever thread holds the interpreter lock. To know whether the calling
// thread holds the lock we remember, per OS thread, the state we made current
// on it, and per thread state made for a session, the OS thread it belongs to.

#include <Python.h>

#include <vector>

class PySession;

namespace threadstates {

// The thread state with which the calling thread holds the interpreter lock,
// or null.
PyThreadState* held();

// Marks `state` as the one the calling thread holds the lock with; returns
// the mark it replaces. Used around code that makes a state current directly.
PyThreadState* markHeld(PyThreadState* state);

// The main interpreter's state moves between threads (anyone may restore it
// to make a sub-interpreter), so it never counts as the calling thread's own.
void setMainState(PyThreadState* state);

// Registry of the thread states made for sessions.
void add(PyThreadState* state, const PySession* session, unsigned long owner);
void remove(PyThreadState* state);
PyThreadState* find(const PySession* session, unsigned long owner);
std::vector<PyThreadState*> statesOf(const PySession* session);

// What a state runs (PySession::ExecType), innermost last.
void pushRunning(PyThreadState* state, int type);
// How the code a state runs was interrupted since its outermost run began:
// by its own session, or carried there from the session the thread came
// from. One interruption is enough to unwind that code; a second one could
// only cut the report of the first (its traceback) short.
enum class Interruption { None, Own, Carried };
Interruption interruption(PyThreadState* state);
void markInterrupted(PyThreadState* state, Interruption how);
// Returns how many runs stay open on the state.
size_t popRunning(PyThreadState* state);
int running(PyThreadState* state);
// Owners of the session's states that run something, except `except`.
std::vector<unsigned long> runningOwners(const PySession* session, unsigned long except);
// The session's state that entered last and still runs, or null.
PyThreadState* lastRunning(const PySession* session);
// The state that `owner` entered last and still runs, whatever its session
// (the code that thread runs now when it went from one session into
// another), or null; `session` is set to its session.
PyThreadState* innermostRunning(unsigned long owner, const PySession** session);
// With the interpreter lock: the exception waiting (an interruption not yet
// raised) on another state that `owner` runs something in, or null
// (borrowed).
PyObject* pendingOnOuterStates(unsigned long owner, PyThreadState* except);

// Makes `state` current on the calling thread with the interpreter lock,
// whatever the thread held before; switchBack undoes exactly that.
struct Switch
{
    enum Mode { Nested, Swapped, Acquired };
    Mode mode = Nested;
    PyThreadState* previous = nullptr;
    PyThreadState* previousHeld = nullptr;
};
Switch switchTo(PyThreadState* state);
void switchBack(const Switch& sw);

// Scoped form of switchTo / switchBack.
class Scope
{
public:
    explicit Scope(PyThreadState* state) : m_switch(switchTo(state)) {}
    ~Scope() { switchBack(m_switch); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Switch m_switch;
};

} // namespace threadstates
