#include <Python.h>

#include "ObjectThread.h"

#include "GuiThread.h"
#include "ICDNoGuiWait.h"
#include "InterpreterLockRelease.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <cstdio>

namespace brellis {

namespace {

// What one visit of a thread found.
struct Visit
{
    bool gone = false;
    bool done = false;
    QThread* elsewhere = nullptr; // the object's thread, when not the visited one
};

// On the thread visited: the object checked, and used when it lives there.
void visit(const QPointer<QObject>& object, const std::function<void(QObject*)>& work, Visit& v)
{
    QObject* o = object.data();
    if (o == nullptr) {
        v.gone = true;
        return;
    }
    if (o->thread() != QThread::currentThread()) {
        v.elsewhere = o->thread();
        return;
    }
    work(o);
    v.done = true;
}

Reached result(const Visit& v)
{
    return v.gone ? Reached::Gone : Reached::Done;
}

// The object lives on `thread`, neither the GUI thread nor the caller's.
Reached onOtherThread(const char* function, QThread* thread, const QPointer<QObject>& object,
                      const std::function<void(QObject*)>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && app->thread() == QThread::currentThread()) {
        // That thread may be waiting for this one.
        std::fprintf(stderr, "_brellis: %s not run: the GUI thread does not wait for the object's thread\n",
                     function);
        std::fflush(stderr);
        return Reached::Refused;
    }
    if (!thread->isRunning() || thread->loopLevel() == 0) {
        // Nothing there would ever serve a queued call.
        std::fprintf(stderr, "_brellis: %s not run: the object's thread runs no event loop\n", function);
        std::fflush(stderr);
        return Reached::Refused;
    }
    QObject context;
    context.moveToThread(thread);
    Visit v;
    {
        InterpreterLockRelease unlocked;
        QMetaObject::invokeMethod(&context, [&] { visit(object, work, v); }, Qt::BlockingQueuedConnection);
    }
    if (v.elsewhere != nullptr)
        return Reached::Refused; // moved meanwhile
    return result(v);
}

} // namespace

Reached onObjectThread(const char* function, const QPointer<QObject>& object,
                       const std::function<void(QObject*)>& work)
{
    // A guard once cleared stays so: no visit needed to know.
    if (object.isNull())
        return Reached::Gone;
    QCoreApplication* app = QCoreApplication::instance();
    QThread* here = QThread::currentThread();
    Visit v;
    if (app == nullptr || app->thread() == here) {
        // This thread may hold the object: checked and used here.
        {
            InterpreterLockRelease unlocked;
            visit(object, work, v);
        }
    } else if (!runOnGuiThreadUnlocked(function, [&] { visit(object, work, v); })) {
        return Reached::Refused;
    }
    if (v.elsewhere == nullptr)
        return result(v);
    if (v.elsewhere == here) {
        // An object of the calling thread itself (seen from the GUI thread).
        Visit mine;
        {
            InterpreterLockRelease unlocked;
            visit(object, work, mine);
        }
        return mine.elsewhere ? Reached::Refused : result(mine);
    }
    return onOtherThread(function, v.elsewhere, object, work);
}

bool onGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || app->thread() == QThread::currentThread();
}

bool mustNotWait()
{
    return !onGuiThread() && ICDNoGuiWait::isMarked();
}

void postToObject(const QPointer<QObject>& object, std::function<void(QObject*)> work)
{
    postToGuiThread([object, work = std::move(work)] {
        if (QObject* o = object.data())
            work(o);
    });
}

} // namespace brellis
