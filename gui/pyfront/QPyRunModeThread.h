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
// Ctrl-C or SIGTERM (once TerminationSignals are installed) interrupts the
// job; the run then ends when the job has, or the end-of-run bound later.
//
// Python.h stays out of this header.

#include <QThread>

#include <atomic>
#include <functional>

#include <pthread.h>

class QEventLoop;

class QPyRunModeThread : public QThread
{
public:
    // What the run mode does; its result is the mode's exit code.
    using Job = std::function<int()>;
    // Asks the job to end (on the GUI thread, after a termination signal).
    using Interrupt = std::function<void()>;

    // Runs `job` on a new thread while the calling (GUI) thread turns the
    // Qt event loop, and returns the job's result once the job has ended
    // and its thread is gone. Call on the GUI thread, outside any event loop.
    // After a termination signal: `interrupt`, and a blocking read of the
    // job's thread is made to return; a job that has not ended within the
    // end-of-run bound is left running and the result is 1.
    static int runJob(Job job, Interrupt interrupt = Interrupt());

protected:
    void run() override;

private:
    QPyRunModeThread(Job job, QEventLoop* loop);
    void onTerminationSignal(const Interrupt& interrupt);

    Job m_job;
    QEventLoop* m_loop;
    int m_result = 0;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_running{false};
    pthread_t m_handle{};
};
