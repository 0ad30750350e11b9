#include "ICDGuiThreadHook.h"

#include <atomic>

namespace {

std::atomic<bool (*)()> g_onGuiThread{nullptr};
std::atomic<void (*)()> g_serveOnce{nullptr};

// One turn: short enough that a posted call waits little, long enough that
// the waiting thread does not spin.
constexpr std::chrono::milliseconds kTurn{10};

}  // namespace

namespace ICDGuiThreadHook {

void install(bool (*onGuiThread)(), void (*serveOnce)())
{
    g_serveOnce.store(serveOnce);
    g_onGuiThread.store(onGuiThread);
}

bool onGuiThread()
{
    bool (*ask)() = g_onGuiThread.load();
    return ask != nullptr && ask();
}

bool waitServing(const std::function<bool(std::chrono::milliseconds)>& waitAWhile,
                 std::chrono::milliseconds bound)
{
    void (*serve)() = onGuiThread() ? g_serveOnce.load() : nullptr;
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (serve != nullptr)
            serve();
        if (waitAWhile(kTurn))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
    }
}

}  // namespace ICDGuiThreadHook
