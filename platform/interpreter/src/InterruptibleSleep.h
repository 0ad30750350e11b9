#pragma once
// `time.sleep` that an interruption reaches at once. Internal to the
// `_interpreter` library.
//
// CPython's own sleep wakes for a signal only on the process's main thread,
// and never for an exception set on its thread by PyThreadState_SetAsyncExc
// (how a session's code is interrupted or asked to end). So a job, a console
// or a script asleep on a thread of its own would hear a Ctrl-C or a Stop
// only when the sleep is over. Every session's `time.sleep` is this one: it
// sleeps on a condition that the interruptions wake, and returns early when
// an exception is pending on its thread, which Python then raises.

namespace interruptiblesleep {

// Makes `time.sleep` of the interpreter the calling thread holds the lock in
// this sleep. With the interpreter lock held; a Python error is cleared.
void install();

// Wakes every sleep now in progress: those whose thread has an exception
// pending return, the others sleep on. Any thread, with or without the lock.
void wakeAll();

} // namespace interruptiblesleep
