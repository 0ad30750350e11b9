#pragma once
// Lock helpers for code of this library that runs while the calling thread
// holds the interpreter lock (inside a session's Use guard, or called from a
// script). Internal to the library: Python.h stays out of its public headers.
// Letting the lock go for a scope is the interpreter library's
// InterpreterLockRelease, shared with every other library that needs it.

#include <Python.h>

#include "InterpreterLockRelease.h"
// MutexLockKeepingPythonLive: shared with the other libraries that need it.
#include "MutexLockKeepingPythonLive.h"
#include "PyRef.h"

#include <mutex>
