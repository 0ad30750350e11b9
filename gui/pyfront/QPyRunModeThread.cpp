#include "QPyRunModeThread.h"

#include "EndOfRun.h"
#include "InterpreterLockRelease.h"
#include "PySession.h"
#include "QICDMessageBox.h"
#include "TerminalInput.h"
#include "TerminalSettings.h"
#include "TerminationSignals.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_interrupted{false};

// Once told to go on without the job, the GUI thread serves that call at
// once, unless Python code it runs holds it; and the interpreter lock comes
// free at once, unless Python code keeps it. After this much longer the
// program ends without the rest of its shutdown.
constexpr std::chrono::milliseconds kGuiThreadGrace = EndOfRun::kGrace;

long long boundSeconds()
{
    return static_cast<long long>(kEndOfRunBound.count() / 1000);
}

// Queued: a dialog whose modal loop has not begun yet (it is being shown)
// ends it at its first turn.
void rejectLater(QDialog* dialog)
{
    QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
}

} // namespace

// What the GUI thread and the watcher share: whether the GUI thread has
// left the run, and the pipe that wakes the watcher when it has.
struct QPyRunModeThread::Watch {
    std::mutex mutex;
    std::condition_variable changed;
    bool over = false;
    int stop[2] = {-1, -1};

    ~Watch()
    {
        for (int end : stop)
            if (end >= 0)
                ::close(end);
    }
    void end()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            over = true;
        }
        changed.notify_all();
        const char byte = 0;
        ssize_t ignored = ::write(stop[1], &byte, 1);
        (void)ignored;
    }
    // Runs `work` unless the GUI thread has left the run (and may have
    // deleted what the run uses); it cannot leave meanwhile.
    void whileOn(const std::function<void()>& work)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!over)
            work();
    }
    bool waitUntilEnd(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_until(lock, deadline, [this] { return over; });
    }
};

QPyRunModeThread::QPyRunModeThread(Job job, QEventLoop* loop)
    : m_job(std::move(job)), m_loop(loop), m_guiThread(PySession::threadIdent())
{
}

bool QPyRunModeThread::interrupted()
{
    return g_interrupted.load();
}

int QPyRunModeThread::runJob(Job job, Interrupt interrupt, LockWait lockWait)
{
    // Both stay allocated for good when the job does not end after a signal:
    // its thread still reaches the loop when it ends, and a QThread
    // destroyed while it runs would end the program.
    auto* loop = new QEventLoop;
    auto* thread = new QPyRunModeThread(std::move(job), loop);
    // The signal is heard on a thread of its own: the GUI thread may be held
    // by a modal loop or by Python code when it comes.
    auto watch = std::make_shared<Watch>();
    std::thread watcher;
    if (TerminationSignals::readEnd() >= 0 && ::pipe2(watch->stop, O_CLOEXEC) == 0)
        watcher = std::thread(
            [thread, watch, interrupt, lockWait] { thread->watchSignals(watch, interrupt, lockWait); });
    thread->start();
    // The application's quit() ends every event loop of the GUI thread, this
    // one too: it turns again until the job has ended.
    while (!thread->m_done.load() && !thread->m_givenUp.load())
        loop->exec();
    qApp->removeEventFilter(thread);
    // The watcher waits for nothing but this.
    watch->end();
    if (watcher.joinable())
        watcher.join();
    if (!thread->m_done.load())
        return 1;
    thread->wait();
    const int result = thread->m_result;
    delete thread;
    delete loop;
    return result;
}

int QPyRunModeThread::runWindow(Job run, Interrupt interrupt, End end, LockWait lockWait)
{
    // Never started: the run is the GUI thread's own. It takes the watcher's
    // calls on the GUI thread, and drops those still queued when it goes.
    QPyRunModeThread window(Job(), nullptr);
    window.m_end = std::move(end);
    auto watch = std::make_shared<Watch>();
    std::thread watcher;
    if (TerminationSignals::readEnd() >= 0 && ::pipe2(watch->stop, O_CLOEXEC) == 0)
        watcher = std::thread(
            [&window, watch, interrupt, lockWait] { window.watchSignals(watch, interrupt, lockWait); });
    const int result = run();
    qApp->removeEventFilter(&window);
    watch->end();
    if (watcher.joinable())
        watcher.join();
    return result;
}

QObject* QPyRunModeThread::guiContext()
{
    return m_loop != nullptr ? static_cast<QObject*>(m_loop) : this;
}

// On the watcher thread, from the run's start to its end. The bound after
// the signal is counted from the signal itself: nothing here waits for the
// interpreter lock, which Python code may hold for as long as it likes.
void QPyRunModeThread::watchSignals(const std::shared_ptr<Watch>& watch, const Interrupt& interrupt,
                                    const LockWait& lockWait)
{
    pollfd ends[2] = {{TerminationSignals::readEnd(), POLLIN, 0}, {watch->stop[0], POLLIN, 0}};
    while (::poll(ends, 2, -1) < 0 && errno == EINTR) {
    }
    if ((ends[0].revents & POLLIN) == 0)
        return; // the run ended without a signal
    // The shutdown's callbacks share this bound with the job.
    const auto deadline = EndOfRun::begin();
    char byte = 0;
    ssize_t ignored = ::read(TerminationSignals::readEnd(), &byte, 1);
    (void)ignored;
    onTerminationSignal(watch, interrupt);
    // The job has ended, or the window's run has come to its end.
    if (watch->waitUntilEnd(deadline))
        return;
    if (m_loop != nullptr && !m_done.load()) {
        std::printf("WARNING:: the job did not end within %lld s of the signal: the run ends without it\n",
                    boundSeconds());
        std::fflush(stdout);
    }
    if (!lockComesFree(lockWait)) {
        // The shutdown, which needs the lock, could not run either.
        std::printf("WARNING:: Python code held the interpreter lock for %lld s after the signal: the program "
                    "ends without the rest of its shutdown\n",
                    boundSeconds());
        endAtOnce();
    }
    if (m_loop != nullptr)
        QMetaObject::invokeMethod(m_loop, [this] { giveUp(); }, Qt::QueuedConnection);
    if (watch->waitUntilEnd(std::chrono::steady_clock::now() + kGuiThreadGrace))
        return;
    // Python code on the GUI thread that ignores the interruption (or waits
    // in one long call) holds the thread the shutdown runs on; else the
    // thread's own work does (a system call that waits, say).
    if (PySession::runsCodeOn(m_guiThread))
        std::printf("WARNING:: Python code on the GUI thread did not end within %lld s of the signal: the program "
                    "ends without the rest of its shutdown\n",
                    boundSeconds());
    else
        std::printf("WARNING:: the GUI thread's own work (no Python code) did not end within %lld s of the signal: "
                    "the program ends without the rest of its shutdown\n",
                    boundSeconds());
    endAtOnce();
}

void QPyRunModeThread::endAtOnce()
{
    std::fflush(stdout);
    std::fflush(stderr);
    TerminalSettings::restore();
    _exit(TerminationSignals::exitCode(1));
}

void QPyRunModeThread::onTerminationSignal(const std::shared_ptr<Watch>& watch, const Interrupt& interrupt)
{
    // First, so that a step of the job that has not begun never begins.
    g_interrupted = true;
    // The run ends: no dialog waits for a click from now on, a question
    // ("save?") takes the answer that changes nothing.
    QICDMessageBox::declareRun(true);
    std::printf("INFO:: %s: the run is interrupted and ends\n", TerminationSignals::name(TerminationSignals::received()));
    std::fflush(stdout);
    // The input ends before the job is interrupted: a console that goes on
    // after the interruption finds nothing more to run. A job waiting for
    // input hears of it too.
    {
        std::lock_guard<std::mutex> life(m_lifeMutex);
        if (m_running && !m_done.load())
            TerminationSignals::wake(m_handle);
        else
            TerminationSignals::emptyInput();
    }
    // The interruption takes the interpreter lock: on a thread of its own,
    // left behind when the lock does not come free. Then the run's dialogs
    // open in modal loops are closed, and those it opens from now on: the
    // job, back from its dialog, meets the interruption. (When the lock does
    // not come free, the end of the run closes them.)
    // The window's run then ends as a close of the window ends it.
    std::thread([this, watch, interrupt] {
        if (interrupt)
            interrupt();
        watch->whileOn([this, watch] {
            QMetaObject::invokeMethod(
                guiContext(),
                [this, watch] {
                    qApp->installEventFilter(this);
                    closeModalDialogs();
                    if (m_end) {
                        // The GUI thread is back: the shutdown runs.
                        watch->end();
                        m_end();
                    }
                },
                Qt::QueuedConnection);
        });
    }).detach();
}

// On the watcher thread: whether `lockWait` returns within the grace, on a
// thread of its own that is left behind when it does not.
bool QPyRunModeThread::lockComesFree(const LockWait& lockWait)
{
    if (!lockWait)
        return true;
    struct Probe {
        std::mutex mutex;
        std::condition_variable changed;
        bool free = false;
    };
    auto probe = std::make_shared<Probe>();
    std::thread([lockWait, probe] {
        lockWait();
        {
            std::lock_guard<std::mutex> lock(probe->mutex);
            probe->free = true;
        }
        probe->changed.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(probe->mutex);
    return probe->changed.wait_for(lock, kGuiThreadGrace, [&] { return probe->free; });
}

// GUI thread. Nobody answers in a run of these modes: every modal dialog
// is the run's own.
void QPyRunModeThread::closeModalDialogs()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog != nullptr && dialog->isVisible() && dialog->isModal())
            rejectLater(dialog);
    }
}

// GUI thread: the run ends without the job.
void QPyRunModeThread::giveUp()
{
    m_givenUp = true;
    closeModalDialogs();
    m_loop->quit();
}

bool QPyRunModeThread::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog != nullptr && dialog->isModal())
            rejectLater(dialog);
    }
    return false;
}

void QPyRunModeThread::run()
{
    {
        std::lock_guard<std::mutex> life(m_lifeMutex);
        m_handle = pthread_self();
        m_running = true;
    }
    // Python code reads the standard input on this thread (input(), a
    // console): a continue of the program is taken here.
    TerminalInput::ReaderScope reader;
    const int result = m_job();
    {
        std::lock_guard<std::mutex> life(m_lifeMutex);
        m_result = result;
        m_done = true;
    }
    // Queued: also when the loop has not started yet, it ends at its first turn.
    QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
}
