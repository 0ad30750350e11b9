#pragma once
// Reaching a Qt object from a script: on the object's own thread only, and
// only while it lives. Internal to the module.
//
// A handle holds a guarded pointer (QPointer), which another thread may
// clear at any time by deleting the object: the pointer is read, checked and
// used on the object's thread, where nothing can delete it meanwhile.

#include <QPointer>

#include <functional>

class QObject;

namespace brellis {

enum class Reached {
    Done,    // `work` ran with the live object
    Gone,    // the object was destroyed (work did not run)
    Refused, // the object's thread cannot be reached from here (a line says why)
};

// Runs `work` with the object on the object's thread and waits for it, with
// the interpreter lock released meanwhile (the work may emit signals whose
// bridges need the lock): directly when the caller is that thread; on the
// GUI thread through the module's hand-over (runOnGuiThreadUnlocked); on
// another thread that runs an event loop by a blocking queued call. An
// object of a thread that runs no event loop and is not the caller's is
// refused, as is the GUI thread from a thread that must not wait for it, and
// any other thread from the GUI thread (it never waits for a thread that may
// be waiting for it).
// `work` never touches Python.
Reached onObjectThread(const char* function, const QPointer<QObject>& object,
                       const std::function<void(QObject*)>& work);

// Whether the calling thread is the GUI thread (or there is no application
// object, so no other thread to hand work to).
bool onGuiThread();

// Whether the calling thread must not wait for the GUI thread (it delivers
// the interfaces' events, and the GUI thread may be waiting for it).
bool mustNotWait();

// For a thread that does not wait for the GUI thread (one that must not, or
// a queued call): `work` runs later on the GUI thread with the object, when
// it still lives then (postToGuiThread); returns at once. `work` never
// touches Python.
void postToObject(const QPointer<QObject>& object, std::function<void(QObject*)> work);

} // namespace brellis
