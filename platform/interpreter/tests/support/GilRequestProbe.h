#pragma once
// Test support: see GilRequestProbe.c.

#ifdef __cplusplus
extern "C" {
#endif

// With the interpreter lock held: asks the calling thread's interpreter to
// let go of the lock, as a waiting thread of that interpreter would.
void gilProbeAskToLetGo(void);

// Nonzero when this build of CPython keeps the request where the probe sets it.
int gilProbeSupported(void);

#ifdef __cplusplus
}
#endif
