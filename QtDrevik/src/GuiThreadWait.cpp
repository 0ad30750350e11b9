#include "GuiThreadWait.h"

#include <QCoreApplication>
#include <QThread>

#include "ICDGuiThreadHook.h"

namespace {

// Libraries without Qt (the Python plug-in and bus driver among them) learn
// the GUI thread, and how to serve it, as soon as this layer is loaded.
const bool installed = (ICDGuiThreadHook::install(&GuiThreadWait::onGuiThread, &GuiThreadWait::serveOnce), true);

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
    (void)installed;
    return ICDGuiThreadHook::waitServing(waitAWhile, bound);
}
