#include "QPyRunModeThread.h"

#include "InterpreterLockRelease.h"
#include "TerminationSignals.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <utility>

#include <unistd.h>

QPyRunModeThread::QPyRunModeThread(Job job, QEventLoop* loop) : m_job(std::move(job)), m_loop(loop) {}

int QPyRunModeThread::runJob(Job job, Interrupt interrupt)
{
    // Both stay allocated for good when the job does not end after a signal:
    // its thread still reaches the loop when it ends, and a QThread
    // destroyed while it runs would end the program.
    auto* loop = new QEventLoop;
    auto* thread = new QPyRunModeThread(std::move(job), loop);
    bool givenUp = false;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&] {
        std::printf("WARNING:: the job did not end within %lld s of the signal: the run ends without it\n",
                    static_cast<long long>(kEndOfRunBound.count() / 1000));
        std::fflush(stdout);
        givenUp = true;
        loop->quit();
    });
    std::unique_ptr<QSocketNotifier> notifier;
    if (TerminationSignals::readEnd() >= 0) {
        notifier.reset(new QSocketNotifier(TerminationSignals::readEnd(), QSocketNotifier::Read));
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [&] {
            char byte = 0;
            ssize_t ignored = ::read(TerminationSignals::readEnd(), &byte, 1);
            (void)ignored;
            notifier->setEnabled(false);
            thread->onTerminationSignal(interrupt);
            bound.start(static_cast<int>(kEndOfRunBound.count()));
        });
    }
    thread->start();
    // The application's quit() ends every event loop of the GUI thread, this
    // one too: it turns again until the job has ended.
    while (!thread->m_done.load() && !givenUp)
        loop->exec();
    if (!thread->m_done.load())
        return 1;
    thread->wait();
    const int result = thread->m_result;
    delete thread;
    delete loop;
    return result;
}

void QPyRunModeThread::onTerminationSignal(const Interrupt& interrupt)
{
    std::printf("INFO:: %s: the run is interrupted and ends\n",
                TerminationSignals::received() == SIGINT ? "SIGINT" : "SIGTERM");
    std::fflush(stdout);
    if (interrupt)
        interrupt();
    // A job waiting for input hears of it too.
    if (m_running.load() && !m_done.load())
        TerminationSignals::wake(m_handle);
}

void QPyRunModeThread::run()
{
    m_handle = pthread_self();
    m_running = true;
    m_result = m_job();
    m_done = true;
    // Queued: also when the loop has not started yet, it ends at its first turn.
    QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
}
