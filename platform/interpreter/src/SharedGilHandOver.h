#pragma once
// Hands the interpreter lock on between sub-interpreters. Internal to the
// `_interpreter` library.
//
// CPython 3.11's sub-interpreters share one interpreter lock, but a thread
// that has waited for it too long asks its OWN interpreter to let go: the
// request is kept per interpreter, and only the holder's interpreter's
// request makes the holder let go. A thread running pure Python in one
// session thus never lets another session's thread in. passDropRequests()
// passes such a request on to the holder's interpreter; called often enough
// while such requests stand, it gives every session's threads their turns as
// they get them within one session. A request it passed on is withdrawn once the lock has
// changed hands or its holder runs for another interpreter, and a thread
// that let go on such a request and waits for a switch that nobody makes is
// woken: the hand-over never leaves a thread waiting for nothing.
//
// C, since it reads CPython's own (internal) state, whose headers only build
// as C.

#ifdef __cplusplus
extern "C" {
#endif

// Nonzero when this build can pass requests on (CPython 3.11 only: later
// versions keep the lock's state elsewhere).
int sharedGilHandOverSupported(void);

// When a thread of one interpreter waits for the lock that a thread of
// another holds, asks the holder's interpreter to let go. Nonzero while such
// a thread waits or a request passed on is still on its way: the caller then
// calls again soon; zero when nothing is left to do. Needs no lock of the
// caller's and takes no Python lock; never blocks for long.
int sharedGilPassDropRequests(void);

// With the interpreter lock held: asks the calling thread's interpreter to
// let go of the lock, as CPython does for a thread of it that has waited too
// long. Nothing where the hand-over is not supported.
void sharedGilAskCurrentInterpreterToLetGo(void);

// The switch interval in microseconds (how long a waiting thread waits
// before it asks), 0 when unknown.
unsigned long sharedGilSwitchIntervalUs(void);

#ifdef __cplusplus
}
#endif
