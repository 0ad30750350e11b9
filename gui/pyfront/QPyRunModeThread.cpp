#include "QPyRunModeThread.h"

#include <QEventLoop>

#include <utility>

QPyRunModeThread::QPyRunModeThread(Job job, QEventLoop* loop) : m_job(std::move(job)), m_loop(loop) {}

int QPyRunModeThread::runJob(Job job)
{
    QEventLoop loop;
    QPyRunModeThread thread(std::move(job), &loop);
    thread.start();
    // The application's quit() ends every event loop of the GUI thread, this
    // one too: it turns again until the job has ended.
    while (!thread.m_done.load())
        loop.exec();
    thread.wait();
    return thread.m_result;
}

void QPyRunModeThread::run()
{
    m_result = m_job();
    m_done = true;
    // Queued: also when the loop has not started yet, it ends at its first turn.
    QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
}
