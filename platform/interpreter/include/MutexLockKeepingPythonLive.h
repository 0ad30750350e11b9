#pragma once
// Locks a mutex from a thread that may hold the interpreter lock.
//
// The holder of the mutex may be running Python code that has let the
// interpreter lock go (a sleep, the interpreter's periodic switch) and needs
// it back before it can let the mutex go. So a thread that finds the mutex
// taken waits for it with the interpreter lock released, and takes the
// interpreter lock back (with the same thread state) once it has the mutex.
// On a thread that does not hold the interpreter lock it is a plain lock.
//
// Works with any mutex type that has try_lock: with a recursive mutex the
// thread that owns it already takes it again at once.
//
// Python.h stays out of this header.

#include <mutex>

#include "InterpreterLockRelease.h"

template <class Mutex>
class MutexLockKeepingPythonLive
{
public:
    explicit MutexLockKeepingPythonLive(Mutex& mutex) : _mutex(mutex)
    {
        if (!_mutex.try_lock()) {
            InterpreterLockRelease release;
            _mutex.lock();
        }
    }
    ~MutexLockKeepingPythonLive() { _mutex.unlock(); }
    MutexLockKeepingPythonLive(const MutexLockKeepingPythonLive&) = delete;
    MutexLockKeepingPythonLive& operator=(const MutexLockKeepingPythonLive&) = delete;

private:
    Mutex& _mutex;
};
