#pragma once
// How the GUI thread waits for another thread without closing a circle.
//
// Script and plug-in threads hand work to the GUI thread and wait for it
// (blocking queued calls: events posted to the GUI thread). While the GUI
// thread waits for a thread of that kind, it serves those calls, so that
// the thread it waits for can go on; and it stops waiting after a bound.
// (The rule this serves is written beside the interpreter-lock rule, in
// InterpreterLockRelease.h.)

#include <chrono>
#include <functional>

class GuiThreadWait
{
public:
    // True on the application's GUI thread; false without an application.
    static bool onGuiThread();

    // Serves the calls posted to the calling thread (the blocking queued
    // calls of other threads among them) once.
    static void serveOnce();

    // Waits until `waitAWhile` says the awaited thing is done, or `bound` has
    // passed, serving the posted calls between its turns. `waitAWhile` waits
    // at most the time it is given for the thing and tells whether it is
    // done. True when it is done.
    static bool waitServing(const std::function<bool(std::chrono::milliseconds)>& waitAWhile,
                            std::chrono::milliseconds bound);
};
