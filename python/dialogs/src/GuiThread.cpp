/*
 * Chooses how a piece of Qt work reaches the GUI thread. Both waiting functions ask where() first,
 * then run the work in place, hand it to runBlocking, or refuse it with false. They differ only in
 * whether the interpreter lock is kept during a run in place. postToGuiThread skips that choice
 * and just queues.
 */
#include <Python.h>

#include "GuiThread.h"

#include "ICDNoGuiWait.h"
#include "InterpreterLockRelease.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cstdio>

namespace brellis {

namespace {

enum class Where { Here, Gui, Refused };

Where where(const char* function)
{
    QCoreApplication* app = QCoreApplication::instance();
    // This test must precede the mark: a blocking queued call from the GUI thread to itself would
    // deadlock.
    if (app == nullptr || QThread::currentThread() == app->thread())
        return Where::Here;
    if (ICDNoGuiWait::isMarked()) {
        std::fprintf(stderr, "_brellis: %s not run: this thread must not wait for the GUI thread\n",
                     function);
        std::fflush(stderr);
        return Where::Refused;
    }
    return Where::Gui;
}

void runBlocking(const std::function<void()>& work)
{
    // Let go before blocking, since the GUI thread may itself be waiting for the lock.
    InterpreterLockRelease release;
    QMetaObject::invokeMethod(QCoreApplication::instance(), work, Qt::BlockingQueuedConnection);
}

} // namespace

bool runOnGuiThread(const char* function, const std::function<void()>& work)
{
    switch (where(function)) {
    case Where::Here:
        work();
        return true;
    case Where::Gui:
        runBlocking(work);
        return true;
    case Where::Refused:
        break;
    }
    return false;
}

bool runOnGuiThreadUnlocked(const char* function, const std::function<void()>& work)
{
    switch (where(function)) {
    case Where::Here: {
        InterpreterLockRelease release;
        work();
        return true;
    }
    case Where::Gui:
        runBlocking(work);
        return true;
    case Where::Refused:
        break;
    }
    return false;
}

void postToGuiThread(std::function<void()> work)
{
    // Queued even when called on the GUI thread, so the work is moved in to outlive the caller.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace brellis
