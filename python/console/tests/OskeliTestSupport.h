#pragma once
// What the console module's tests share: the one application, sessions,
// reading a session's names, waiting with the GUI loop running, and a
// watchdog that ends a test which would otherwise hang.
#include <Python.h>

#include "PyMainInterp.h"
#include "PySession.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace oskelitest {

inline QApplication& app()
{
    static int argc = 1;
    static char name[] = "oskeli_test";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

inline std::unique_ptr<PySession> newSession()
{
    return std::make_unique<PySession>(PyMainInterp::PyMainInterpInstance()->newSubInterpreter());
}

// str() of a global of the session; "<missing>" when it is not there.
inline std::string globalText(PySession& session, const char* name)
{
    PySession::Use use(&session);
    PyObject* value = PyDict_GetItemString(session.getGlobalDict(), name);
    if (value == nullptr)
        return "<missing>";
    PyObject* text = PyObject_Str(value);
    const char* utf8 = text ? PyUnicode_AsUTF8(text) : nullptr;
    std::string result = utf8 ? utf8 : "<unprintable>";
    Py_XDECREF(text);
    PyErr_Clear();
    return result;
}

// True as soon as `condition()` holds; GUI events run in between.
template <class Condition>
bool waitFor(Condition condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

// Ends the program with a message when it is still alive after `seconds`:
// for steps that hang for good when the code under test is wrong.
class Watchdog
{
public:
    Watchdog(const char* what, int seconds) : m_thread([this, what, seconds] {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
            std::fprintf(stderr, "hung: %s\n", what);
            std::fflush(stderr);
            std::_Exit(3);
        }
    })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

} // namespace oskelitest
