#pragma once
// How code without Qt knows the GUI thread, and serves it while it waits.
//
// Script threads hand work to the GUI thread and wait for it (blocking
// queued calls, events posted to the GUI thread). Code that may make the GUI
// thread wait for another thread (a plug-in's or a Python bus driver's start
// and stop, which may join a thread waiting for the GUI thread) lives in
// libraries without Qt; the Qt layer installs here what tells the GUI thread
// and what serves its posted calls once. Without an installation there is no
// GUI thread: onGuiThread() is false and waitServing() only waits.

#include <chrono>
#include <functional>

namespace ICDGuiThreadHook {

// Installed once by the Qt layer when it is loaded; any thread may read them.
void install(bool (*onGuiThread)(), void (*serveOnce)());

// True on the GUI thread.
bool onGuiThread();

// Waits until `waitAWhile` (which waits at most the time it is given for the
// awaited thing and tells whether it is done) says done, or `bound` has
// passed; on the GUI thread it serves the calls posted to it between its
// turns. True when done.
bool waitServing(const std::function<bool(std::chrono::milliseconds)>& waitAWhile,
                 std::chrono::milliseconds bound);

}  // namespace ICDGuiThreadHook
