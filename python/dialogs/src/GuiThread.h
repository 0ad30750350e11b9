#pragma once
// Handing Qt work of the module to the GUI thread. Internal to the module.
//
// Called from Python (the calling thread holds the interpreter lock). The
// work itself never touches Python: conversions stay on the calling thread.

#include <functional>

namespace brellis {

// Runs `work` on the GUI thread and waits for it: directly when called there
// (or when there is no application object); from any other thread by a
// blocking queued invocation, with the interpreter lock released for the
// wait. On a thread that must not wait for the GUI thread it runs nothing,
// writes one line naming `function` on stderr and returns false.
bool runOnGuiThread(const char* function, const std::function<void()>& work);

// As runOnGuiThread, and the interpreter lock is also released while the
// work runs directly on the GUI thread (modal dialogs: their event loop
// serves other threads, which may need the lock meanwhile).
bool runOnGuiThreadUnlocked(const char* function, const std::function<void()>& work);

// Runs `work` later on the GUI thread (a queued call) and returns at once:
// for a thread that must not wait for the GUI thread.
void postToGuiThread(std::function<void()> work);

} // namespace brellis
