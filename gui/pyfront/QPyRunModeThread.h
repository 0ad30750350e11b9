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
// the run ends when the job has, or the end-of-run bound later. When the GUI
// thread itself has not come back by then, the program ends at once.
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
    // Asks the job to end (on the watcher thread, after a termination
    // signal; neither on the GUI thread nor on the job's).
    using Interrupt = std::function<void()>;

    // Runs `job` on a new thread while the calling (GUI) thread turns the
    // Qt event loop, and returns the job's result once the job has ended
    // and its thread is gone. Call on the GUI thread, outside any event loop.
    // After a termination signal: a blocking read of the job's thread is made
    // to return and the standard input ends for good, `interrupt` is called,
    // and the run's modal dialogs are closed; a job that has not ended within
    // the end-of-run bound is left running and the result is 1.
    static int runJob(Job job, Interrupt interrupt = Interrupt());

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
    void watchSignals(const std::shared_ptr<Watch>& watch, const Interrupt& interrupt);
    void onTerminationSignal(const Interrupt& interrupt);
    void closeModalDialogs();
    void giveUp();

    Job m_job;
    QEventLoop* m_loop;
    int m_result = 0;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_givenUp{false};
    // Guards the job thread's life for a wake-up: the thread is signalled
    // only while it still runs the job.
    std::mutex m_lifeMutex;
    bool m_running = false;
    pthread_t m_handle{};
};
