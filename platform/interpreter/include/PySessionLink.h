#pragma once
// A way back into a session for code that may outlive the call that made it.
//
// A Qt signal bridge made by a script calls the script's function whenever
// the signal fires, on whichever thread emits it, long after `connect`
// returned, and perhaps after the script's session has ended (a terminal
// closed, a script-list run over). The link finds the session of the calling
// script once, and later enters it on any thread (with that thread's own
// thread state in the session) only while the session lives; a session's end
// waits for the calls in progress through its links.
//
// Python.h stays out of this header.

#include <functional>
#include <memory>
#include <vector>

class PySession;

class PySessionLink
{
public:
    // A link to no session: call() never runs anything.
    PySessionLink() = default;

    // The session in which the calling thread runs Python now (by the
    // interpreter of the thread state it holds the lock with); a link to no
    // session when it holds no lock or the interpreter is no session's.
    static PySessionLink current();

    bool isNull() const { return m_link == nullptr; }

    // Runs `work` inside the session's guard (PySession::Use: the calling
    // thread's own state in the session, with the interpreter lock) and
    // returns true; false without running it when the session has begun to
    // end or there is none. Any thread may call it, with or without the lock.
    bool call(const std::function<void()>& work) const;

    // Whether the session has not begun to end.
    bool isAlive() const;

    // Links to every session alive now. Any thread.
    static std::vector<PySessionLink> all();

    // Whether this is a link to `session`.
    bool isTo(const PySession* session) const;

    // PySession::abortThread(owner) while the session lives: interrupts the
    // Python code thread `owner` runs in it now. Takes the interpreter lock
    // with a state of the session's own, so code of the session that keeps
    // the lock busy is asked to let it go. False when nothing was interrupted.
    bool interruptThread(unsigned long owner) const;

    // PySession::abort() while the session lives: interrupts the Python code
    // run in the session now from outside Python (a callback entered through
    // the session's guard, eval, exec_file), on whatever thread; the threads
    // its scripts started go on. Takes the interpreter lock as interruptThread
    // does, only when such code runs. False when the session has ended.
    bool interrupt() const;

    // Shared by a session and its links; see PySession.cpp.
    struct Shared;

private:
    explicit PySessionLink(std::shared_ptr<Shared> link) : m_link(std::move(link)) {}
    // Runs `work` with the session while it lives, counted as a call.
    bool withSession(const std::function<void(PySession*)>& work) const;

    std::shared_ptr<Shared> m_link;
};
