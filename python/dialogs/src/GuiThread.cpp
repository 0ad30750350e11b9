#include <Python.h>

#include "GuiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cstdio>

namespace brellis {

namespace {

// Lets the interpreter lock go for a scope.
class LockRelease
{
public:
    LockRelease() : m_state(PyEval_SaveThread()) {}
    ~LockRelease() { PyEval_RestoreThread(m_state); }

private:
    PyThreadState* m_state;
};

bool mustNotWaitForGui()
{
    return false;
}

enum class Where { Here, Gui, Refused };

Where where(const char* function)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread())
        return Where::Here;
    if (mustNotWaitForGui()) {
        std::fprintf(stderr, "_brellis.%s: refused on a thread that must not wait for the GUI thread\n",
                     function);
        std::fflush(stderr);
        return Where::Refused;
    }
    return Where::Gui;
}

void runBlocking(const std::function<void()>& work)
{
    LockRelease release;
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
        LockRelease release;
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

} // namespace brellis
