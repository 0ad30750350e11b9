#pragma once
// The thread of the console and batch run modes.
//
// The start scripts and the batch script (or the console's interactive
// loop) run on a thread of their own, as a script list does in the window,
// while the main thread, the GUI thread, turns the Qt event loop. So work
// that scripts, drivers and plug-ins hand to the GUI thread gets done during
// the run: queued calls (the automations' run at the first bus start, a
// plug-in's menu entry triggered by a script) and blocking queued calls from
// script threads (automation functions, `_brellis` and `_oskeli` dialogs).
// A script may wait for such a call; it must not hold the interpreter lock
// while it waits, since the GUI thread may need it meanwhile.
//
// Ctrl-C or SIGTERM (once TerminationSignals are installed) is heard by a
// watcher thread of the run, wherever the GUI thread is (in a dialog's modal
// loop, in Python code connected to a form): it interrupts the job, closes
// the dialogs the run has open in modal loops (and any it opens later), and
// the run ends when the job has, or the end-of-run bound after the signal.
// When Python code still holds the interpreter lock then, or the GUI thread
// has not come back shortly after, the program ends at once with a line.
//
// The window's run (GUI mode) is heard by the same watcher: its run, on the
// GUI thread itself, is interrupted the same way and the window closes in
// order.
//
// Python.h stays out of this header.

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <pthread.h>

class QEventLoop;

class QPyRunModeThread : public QThread
{
public:
    // What the run mode does; its result is the mode's exit code.
    using Job = std::function<int()>;
    // Asks the job to end, after a termination signal, on a thread of its
    // own (neither the GUI thread nor the job's), which the run does not wait
    // for: it may wait for the interpreter lock.
    using Interrupt = std::function<void()>;
    // Returns once the interpreter lock has come free for the job's session
    // (takes it and lets it go); called as Interrupt is.
    using LockWait = std::function<void()>;

    // Runs `job` on a new thread while the calling (GUI) thread turns the
    // Qt event loop, and returns the job's result once the job has ended
    // and its thread is gone. Call on the GUI thread, outside any event loop.
    // After a termination signal: a blocking read of the job's thread is made
    // to return and the standard input ends for good, `interrupt` is called,
    // and the run's modal dialogs are closed; a job that has not ended within
    // the end-of-run bound, counted from the signal, is left running and the
    // result is 1. When `lockWait` does not return shortly after, the program
    // ends at once with a line: the shutdown would wait for that lock too.
    static int runJob(Job job, Interrupt interrupt = Interrupt(), LockWait lockWait = LockWait());

    // What ends the window's run in order (the window closes); called on
    // the GUI thread.
    using End = std::function<void()>;

    // Runs `run` (the window's run: its start scripts, then the event loop)
    // on the calling (GUI) thread, and returns its result. After a
    // termination signal: nobody answers a dialog any more, `interrupt` is
    // called as for a job (Python code on the GUI thread is interrupted),
    // the modal dialogs are closed (and those shown later), and `end` is
    // called on the GUI thread. When the GUI thread has not come to `end`
    // within the end-of-run bound counted from the signal, and shortly
    // after, the program ends at once with a line; the same when `lockWait`
    // does not return.
    static int runWindow(Job run, Interrupt interrupt, End end, LockWait lockWait = LockWait());

    // Whether a termination signal has interrupted the run. A job checks it
    // before each step it has not begun, holding the interpreter lock in its
    // session for the check and the step's start: a signal is then either
    // seen by the check or reaches the step's Python code, since `interrupt`
    // is called after this turns true.
    static bool interrupted();

protected:
    void run() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Watch;

    QPyRunModeThread(Job job, QEventLoop* loop);
    void watchSignals(const std::shared_ptr<Watch>& watch, const Interrupt& interrupt, const LockWait& lockWait);
    void onTerminationSignal(const std::shared_ptr<Watch>& watch, const Interrupt& interrupt);
    static bool lockComesFree(const LockWait& lockWait);
    [[noreturn]] static void endAtOnce();
    void closeModalDialogs();
    void giveUp();

    // Where the GUI thread takes the watcher's calls: the job's loop, or
    // this object for the window's run.
    QObject* guiContext();

    Job m_job;
    QEventLoop* m_loop; // null for the window's run
    End m_end;          // the window's run only
    int m_result = 0;
    // The GUI thread (the one that makes this object), as the watcher
    // names what holds it after a signal.
    unsigned long m_guiThread;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_givenUp{false};
    // Guards the job thread's life for a wake-up: the thread is signalled
    // only while it still runs the job.
    std::mutex m_lifeMutex;
    bool m_running = false;
    pthread_t m_handle{};
};
