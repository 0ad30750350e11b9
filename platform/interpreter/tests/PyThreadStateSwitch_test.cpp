// Making a given thread state current for a scope, from whatever the calling
// thread holds, and undoing exactly that.
#include <Python.h>

#include "PyMainInterp.h"
#include "PySession.h"
#include "PyThreadStateSwitch.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

std::unique_ptr<PySession> newSessionForPyThreadStateSwitch()
{
    return std::make_unique<PySession>(PyMainInterp::PyMainInterpInstance()->newSubInterpreter());
}

// The calling thread's own state in `session`, made by entering it once.
PyThreadState* ownState(PySession& session)
{
    PySession::Use use(&session);
    return PySession::currentThreadState();
}

std::string whoRuns()
{
    PyObject* main = PyImport_AddModule("__main__");
    PyObject* who = main ? PyDict_GetItemString(PyModule_GetDict(main), "WHO") : nullptr;
    return who ? PyUnicode_AsUTF8(who) : "?";
}

TEST(PyThreadStateSwitch, MakesTheStateCurrentWhateverTheThreadHeld)
{
    auto a = newSessionForPyThreadStateSwitch();
    auto b = newSessionForPyThreadStateSwitch();
    ASSERT_EQ(a->eval("WHO = 'A'"), 0);
    ASSERT_EQ(b->eval("WHO = 'B'"), 0);
    PyThreadState* stateA = ownState(*a);

    struct Case
    {
        const char* held;
        PySession* enter; // the session the thread is inside, or none
    };
    const Case cases[] = {{"nothing", nullptr}, {"A's state", a.get()}, {"B's state", b.get()}};
    for (const Case& c : cases) {
        std::unique_ptr<PySession::Use> outer(c.enter ? new PySession::Use(c.enter) : nullptr);
        PyThreadState* before = PySession::currentThreadState();
        {
            PyThreadStateSwitch use(stateA);
            EXPECT_EQ(PySession::currentThreadState(), stateA) << c.held;
            EXPECT_EQ(whoRuns(), "A") << c.held;
        }
        EXPECT_EQ(PySession::currentThreadState(), before) << c.held;
        if (c.enter != nullptr) {
            EXPECT_EQ(whoRuns(), c.enter == a.get() ? "A" : "B") << c.held;
        }
    }
    EXPECT_EQ(PySession::currentThreadState(), nullptr);
}

} // namespace
