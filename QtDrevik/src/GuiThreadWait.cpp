#include "GuiThreadWait.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// One turn: short enough that a posted call waits little, long enough that
// the waiting thread does not spin.
constexpr std::chrono::milliseconds kTurn{10};

} // namespace

bool GuiThreadWait::onGuiThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

void GuiThreadWait::serveOnce()
{
    // Posted events only: no user input and no timers run inside the wait.
    QCoreApplication::sendPostedEvents();
}

bool GuiThreadWait::waitServing(const std::function<bool(std::chrono::milliseconds)>& waitAWhile,
                                std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        serveOnce();
        if (waitAWhile(kTurn))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
    }
}
