#pragma once
// The one place where code lets the interpreter lock go before it waits.
//
// A thread never waits for another thread while it holds the interpreter
// lock: the thread it waits for may need that lock first (a dispatcher
// delivering to a Python transcoder, a buzzer or a plug-in bridge; the GUI
// thread running a script callback; a driver's script thread), and both
// would then wait for ever. So code called from Python that may wait for
// another thread (a message's or field's lock, a commit fence, a dispatcher,
// an unregistration, which waits out a delivery in progress, a driver call,
// a blocking call to the GUI thread, a read of the standard input) runs
// through withoutInterpreterLock, or under an InterpreterLockRelease for a
// scope. On a thread that does not hold the lock both do nothing, so they are
// safe wherever the caller's state is not known.
//
// The second rule is about the GUI thread. Script threads (the batch job,
// a script list's run, the threads they start, a plug-in's own threads) hand
// work to the GUI thread and wait for it: the dialogs, `_brellis`, the
// automation functions, the script list's widgets, a library plug-in's start
// and stop. Each is a blocking queued call, an event posted to the GUI
// thread. So the GUI thread never waits for a thread that may itself be
// waiting for the GUI thread:
// - it runs no code that may join such a thread: the start and stop
//   callbacks of a Python plug-in and of a Python bus driver (which may join
//   a worker of the script) run on a thread of their own when the GUI thread
//   asks for them (CallbackLane, which also runs one owner's callbacks one
//   at a time, in the order asked);
// - it never deletes a QThread whose thread still runs (QThread's destructor
//   waits for it without a bound): a script list's runner, whose finished()
//   may still run a script's callable on its thread, is deleted once that
//   thread has ended;
// - where it must wait for another thread all the same (those callbacks, the
//   end of a script list's run and of the threads it left, a runner still
//   running a call connected to its end, the script calls still in progress
//   at the end), it waits through GuiThreadWait (ICDGuiThreadHook in code
//   without Qt), which serves the calls posted to it meanwhile;
// - every such wait, and every wait at the end of a run or of the program,
//   has a bound, kEndOfRunBound; after it the program says what it left
//   running and goes on;
// - a signal that ends a batch or console run is heard on a thread of its
//   own, which interrupts the run wherever the GUI thread is (in a modal
//   loop, which is closed, or in Python code of any session); the bound
//   counts from the signal, and the interpreter lock is taken only on
//   threads left behind if it never comes free: a GUI thread still held, or
//   a lock still kept, after the bound ends the program with a line.
//
// Python.h stays out of this header; CPython's types are only declared.

#include <chrono>
#include <utility>

// How long the end of a run, or of the program, waits for another thread
// (a script list's run and the threads it left, script calls in progress, a
// plug-in's or a Python bus driver's start or stop, a job after Ctrl-C)
// before it goes on without it.
constexpr std::chrono::milliseconds kEndOfRunBound{10000};

typedef struct _ts PyThreadState;

// Lets the interpreter lock go for a scope, when the calling thread holds it,
// and takes it back with the same thread state at the end. No Python object
// may be touched meanwhile.
class InterpreterLockRelease
{
public:
    InterpreterLockRelease();
    ~InterpreterLockRelease();
    InterpreterLockRelease(const InterpreterLockRelease&) = delete;
    InterpreterLockRelease& operator=(const InterpreterLockRelease&) = delete;

    // True when the constructor let the lock go (and the destructor takes it
    // back).
    bool released() const { return m_state != nullptr; }

private:
    PyThreadState* m_state = nullptr;      // the state the lock was held with
    PyThreadState* m_previousMark = nullptr;
};

// Runs `call` with the interpreter lock let go and returns its result, the
// lock held again.
template <class Call>
decltype(auto) withoutInterpreterLock(Call&& call)
{
    InterpreterLockRelease release;
    return std::forward<Call>(call)();
}
