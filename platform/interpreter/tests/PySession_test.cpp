// A session on one thread: running statements and files, errors, SystemExit,
// the interactive loop, isolation between sessions.
#include <Python.h>

#include "PyMainInterp.h"
#include "PySession.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Each call asks the one main interpreter for a fresh sub-interpreter and hands its thread state
// to a new session, so tests share no globals. The session lives as long as the returned pointer.
std::unique_ptr<PySession> newSessionForPySession()
{
    PyThreadState* state = PyMainInterp::PyMainInterpInstance()->newSubInterpreter();
    return std::make_unique<PySession>(state);
}

// Gives the str() text of a session global, or "<missing>" if the name is not bound. The Use guard
// comes first because the dictionary and string calls need a current thread state. The value is
// borrowed from the dictionary and must not be released; the str object is a new reference,
// released only after its text is copied into the std::string.
std::string sessionGlobalText(PySession& session, const char* name)
{
    PySession::Use use(&session);
    PyObject* value = PyDict_GetItemString(session.getGlobalDict(), name);
    if (value == nullptr)
        return "<missing>";
    PyObject* str = PyObject_Str(value);
    std::string text = PyUnicode_AsUTF8(str);
    Py_DECREF(str);
    return text;
}

// A script file in a folder of its own, removed with the fixture.
class ScriptFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test runs side by side out of each other's folder. For a
        // parameterized test the name holds a slash, as in NeverEndsTheProcess/Code, so the path
        // gains a level and create_directories is needed to make both.
        m_dir = std::filesystem::temp_directory_path()
            / (std::string("pysession_") + info->name() + "_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string write(const std::string& name, const std::string& text)
    {
        const auto path = m_dir / name;
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before its path reaches exec_file.
        std::ofstream(path) << text;
        return path.string();
    }

    std::filesystem::path m_dir;
};

struct EvalCase
{
    const char* name;
    const char* statements;
    // What eval must return: 0 when the text ran, 1 when it is a valid beginning that needs more
    // lines, -1 when it raised or cannot be parsed.
    int result;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EvalCase; otherwise a failure would show the raw bytes of the struct.
void PrintTo(const EvalCase& c, std::ostream* os)
{
    *os << '"' << c.statements << "\" -> " << c.result;
}

class EvalResults : public ::testing::TestWithParam<EvalCase>
{
};

TEST_P(EvalResults, TellsDoneIncompleteAndError)
{
    auto session = newSessionForPySession();
    EXPECT_EQ(session->eval(GetParam().statements), GetParam().result) << GetParam().statements;
}

// The close calls matter most here. A header such as "else:" or an open bracket gives 1, while
// "foo bar" and a stray indent give -1, since no further line could mend them. In the class case
// the blank line inside f must not end the body, and the class must run although no blank line
// follows it. Case names become part of the test name, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    PySession, EvalResults,
    ::testing::Values(EvalCase{"Assignment", "x = 1", 0},
                      EvalCase{"Empty", "", 0},
                      EvalCase{"OpenLoop", "for i in range(2):", 1},
                      EvalCase{"OpenElse", "if True:\n    y = 1\nelse:", 1},
                      EvalCase{"OpenBracket", "values = (1,", 1},
                      EvalCase{"TwoStatements", "a = 1\nb = 2", 0},
                      EvalCase{"ClosedLoop", "for i in range(2):\n    pass\n", 0},
                      EvalCase{"ClassWithoutFinalBlankLine",
                               "class C:\n  def f(self):\n\n      return 1\n  def g(self):\n      return 2", 0},
                      EvalCase{"Raises", "1/0", -1},
                      EvalCase{"UnknownName", "undefined_name", -1},
                      EvalCase{"SyntaxError", "foo bar", -1},
                      EvalCase{"UnexpectedIndent", "  x = 1", -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PySession, EvalRunsInTheSessionGlobalsAndKeepsThem)
{
    auto session = newSessionForPySession();
    ASSERT_EQ(session->eval("import os,sys"), 0);
    ASSERT_EQ(session->eval("class AutoFlush:\n  def write(self, s):\n      return len(s)"), 0);
    // Depends on the class defined by the previous eval; write returns the length of 'four', hence
    // "4" below.
    ASSERT_EQ(session->eval("n = AutoFlush().write('four')"), 0);
    EXPECT_EQ(sessionGlobalText(*session, "n"), "4");
    EXPECT_EQ(sessionGlobalText(*session, "__name__"), "__main__");
}

TEST(PySession, EvalErrorGoesToTheSessionStderrAndLastError)
{
    auto session = newSessionForPySession();
    // The buffer is also bound to a global, so a later eval can read what was printed to
    // sys.stderr.
    ASSERT_EQ(session->eval("import io, sys; sys.stderr = captured = io.StringIO()"), 0);
    EXPECT_EQ(session->eval("1/0"), -1);
    ASSERT_EQ(session->eval("text = captured.getvalue()"), 0);
    const std::string printed = sessionGlobalText(*session, "text");
    EXPECT_NE(printed.find("ZeroDivisionError: division by zero"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Traceback"), std::string::npos) << printed;
    // Checked after another eval has succeeded: a successful eval leaves the last error as it was.
    EXPECT_NE(session->getLastError().find("ZeroDivisionError"), std::string::npos);
}

TEST(PySession, ExpressionValuesAreEchoedLikeTheConsole)
{
    auto session = newSessionForPySession();
    ASSERT_EQ(session->eval("import io, sys; sys.stdout = out = io.StringIO()"), 0);
    ASSERT_EQ(session->eval("6 * 7"), 0);
    ASSERT_EQ(session->eval("echoed = out.getvalue()"), 0);
    // The exact match also shows that the assignments around the expression echo nothing.
    EXPECT_EQ(sessionGlobalText(*session, "echoed"), "42\n");
}

TEST(PySession, TwentySessionsKeepTheirNamesApart)
{
    std::vector<std::unique_ptr<PySession>> sessions;
    // All twenty sessions are filled before any is checked. If they shared state, the last write
    // would win and each would answer 19. The global "own" tests the session dictionary, and the
    // attribute on sys tests the module itself.
    for (int i = 0; i < 20; ++i) {
        sessions.push_back(newSessionForPySession());
        ASSERT_EQ(sessions.back()->eval("import sys; own = " + std::to_string(i)), 0);
        ASSERT_EQ(sessions.back()->eval("sys.own_flag = " + std::to_string(i)), 0);
    }
    for (int i = 0; i < 20; ++i) {
        PySession& session = *sessions[i];
        EXPECT_EQ(sessionGlobalText(session, "own"), std::to_string(i));
        ASSERT_EQ(session.eval("flag = sys.own_flag"), 0);
        EXPECT_EQ(sessionGlobalText(session, "flag"), std::to_string(i)) << "sys is shared";
    }
    ASSERT_EQ(sessions[0]->eval("only_in_first = 1"), 0);
    EXPECT_EQ(sessions[1]->eval("only_in_first"), -1);
    EXPECT_NE(sessions[1]->getLastError().find("NameError"), std::string::npos);

    // Ended in an order other than the making one.
    for (int i = 0; i < 20; i += 2)
        sessions[i].reset();
    sessions.clear();
    // The unchecked call returns null when this thread has no current thread state, where
    // PyThreadState_Get would stop the process. Ending sessions must not leave a dead state
    // current.
    EXPECT_EQ(_PyThreadState_UncheckedGet(), nullptr);

    // Sub-interpreters can still be made after the others have ended, and the new one starts
    // without their names.
    auto after = newSessionForPySession();
    EXPECT_EQ(after->eval("own"), -1);
    EXPECT_EQ(after->eval("x = 1"), 0);
}

TEST_F(ScriptFiles, ExecFileRunsTheScriptInTheSessionGlobals)
{
    auto session = newSessionForPySession();
    const std::string path = write("ok.py", "# -*- coding: utf-8 -*-\n"
                                            "import os\n"
                                            "where = os.path.basename(__file__)\n"
                                            "def twice(x):\n    return 2 * x\n"
                                            "result = twice(21)\n");
    ASSERT_TRUE(session->exec_file(path)) << session->getLastError();
    EXPECT_EQ(sessionGlobalText(*session, "result"), "42");
    // __file__ is set while the script runs, so "where" gets its base name, but it is gone from
    // the globals afterwards. The function the script defined stays callable from eval.
    EXPECT_EQ(sessionGlobalText(*session, "where"), "ok.py");
    EXPECT_EQ(sessionGlobalText(*session, "__file__"), "<missing>");
    EXPECT_EQ(session->eval("again = twice(2)"), 0);
}

TEST_F(ScriptFiles, ExecFileFailureGivesTheErrorText)
{
    auto session = newSessionForPySession();
    ASSERT_EQ(session->eval("import io, sys; sys.stderr = captured = io.StringIO()"), 0);

    EXPECT_FALSE(session->exec_file(write("raises.py", "x = 1\nraise ValueError('bad value')\n")));
    const std::string error = session->getLastError();
    EXPECT_NE(error.find("ValueError: bad value"), std::string::npos) << error;
    EXPECT_NE(error.find("raises.py\", line 2"), std::string::npos) << error;
    EXPECT_EQ(sessionGlobalText(*session, "x"), "1");

    EXPECT_FALSE(session->exec_file(write("syntax.py", "def f(:\n")));
    EXPECT_NE(session->getLastError().find("SyntaxError"), std::string::npos);

    const std::string missing = (m_dir / "missing.py").string();
    EXPECT_FALSE(session->exec_file(missing));
    EXPECT_NE(session->getLastError().find("No such file"), std::string::npos)
        << session->getLastError();
    EXPECT_NE(session->getLastError().find(missing), std::string::npos);

    // exec_file leaves reporting to its caller.
    ASSERT_EQ(session->eval("printed = captured.getvalue()"), 0);
    // The buffer has been in place through all three failures, so one empty result covers the
    // raise, the syntax error and the missing file.
    EXPECT_EQ(sessionGlobalText(*session, "printed"), "");
}

struct ExitCase
{
    const char* name;
    // Uses sys without importing it; the test has to run the import first.
    const char* call;
    const char* lastError;
};

void PrintTo(const ExitCase& c, std::ostream* os)
{
    *os << c.call << " -> \"" << c.lastError << '"';
}

// Takes only the parameter interface, because ScriptFiles already derives from Test and
// TestWithParam would bring in a second Test base.
class SystemExitCases : public ScriptFiles, public ::testing::WithParamInterface<ExitCase>
{
};

// Sends the same exit through eval, a script file and a C++ call into Python. Each must give the
// same last error and leave the session usable.
TEST_P(SystemExitCases, NeverEndsTheProcess)
{
    auto session = newSessionForPySession();
    const std::string statement = std::string("import sys\n") + GetParam().call;

    EXPECT_EQ(session->eval(statement), -1);
    EXPECT_EQ(session->getLastError(), GetParam().lastError);

    // Sets x to 0 first, so that it would read 1 if the script went on past the exit.
    ASSERT_EQ(session->eval("x = 0"), 0);
    EXPECT_FALSE(session->exec_file(write("exits.py", statement + "\nx = 1\n")));
    EXPECT_EQ(session->getLastError(), GetParam().lastError);
    EXPECT_EQ(sessionGlobalText(*session, "x"), "0");

    // From a callback: the guard turns the error into the last error.
    ASSERT_EQ(session->eval("def callback():\n    " + std::string(GetParam().call)), 0);
    {
        // The block must close before the last error is read, since the pending exception is taken
        // over when the guard ends. The callback is a borrowed reference, and it finds sys through
        // the import of the first eval.
        PySession::Use use(session.get());
        PyObject* callback = PyDict_GetItemString(session->getGlobalDict(), "callback");
        PyObject* result = PyObject_CallNoArgs(callback);
        EXPECT_EQ(result, nullptr);
    }
    EXPECT_EQ(session->getLastError(), GetParam().lastError);
    {
        // A second guard is needed just to look: PyErr_Occurred reads the current thread state.
        // Nothing may be left pending for the next user of the session.
        PySession::Use use(session.get());
        EXPECT_EQ(PyErr_Occurred(), nullptr);
    }
    EXPECT_EQ(session->eval("y = 1"), 0);
}

// An exit without a code counts as "0", a string argument becomes the last error itself, and a
// negative code keeps its sign.
INSTANTIATE_TEST_SUITE_P(PySession, SystemExitCases,
                         ::testing::Values(ExitCase{"Code", "sys.exit(3)", "3"},
                                           ExitCase{"NoCode", "sys.exit()", "0"},
                                           ExitCase{"Message", "sys.exit('bye now')", "bye now"},
                                           ExitCase{"Raised", "raise SystemExit(-2)", "-2"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PySession, TakeErrorReplacesPyErrPrint)
{
    auto session = newSessionForPySession();
    ASSERT_EQ(session->eval("import io, sys; sys.stderr = captured = io.StringIO()"), 0);
    {
        PySession::Use use(session.get());
        PyErr_SetString(PyExc_RuntimeError, "from C++");
        EXPECT_EQ(session->takeError(), "RuntimeError: from C++");
        EXPECT_EQ(PyErr_Occurred(), nullptr);
        // With nothing pending, takeError returns an empty text, and the check after the block
        // shows that it does not wipe the earlier last error.
        EXPECT_EQ(session->takeError(), "");
    }
    EXPECT_EQ(session->getLastError(), "RuntimeError: from C++");
    ASSERT_EQ(session->eval("printed = captured.getvalue()"), 0);
    // The exact text shows the error was printed once, neither again by the second takeError nor
    // when the guard ended. No traceback comes with it, as no Python frame was running.
    EXPECT_EQ(sessionGlobalText(*session, "printed"), "RuntimeError: from C++\n");
}

TEST(PySession, InteractiveLoopReadsTheSessionStdinUntilItsEnd)
{
    auto session = newSessionForPySession();
    ASSERT_EQ(session->eval("import io, sys\n"
                            "sys.stdout = io.StringIO()\n"
                            "sys.stdin = io.StringIO('x = 6*7\\nfor i in range(3):\\n    x += 1\\n\\n')"),
              0);
    session->interactive_loop();
    // The first line makes x 42 and the loop adds 1 three times, giving 45. The blank line in the
    // input closes the loop block.
    EXPECT_EQ(sessionGlobalText(*session, "x"), "45");
}

// Input that ends inside a block, as CPython's own interactive mode takes it.
struct OpenBlockCase
{
    const char* name;
    // Holds the quotes too, as it is pasted between the parentheses of io.StringIO().
    const char* input;  // Python text of the session's stdin
    const char* out;    // the prompts and what the code printed
    const char* errHas; // what the error stream tells; "" for no error at all
    const char* lastError;
};

void PrintTo(const OpenBlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class InteractiveLoopOpenBlock : public ::testing::TestWithParam<OpenBlockCase>
{
};

TEST_P(InteractiveLoopOpenBlock, EndOfInputFinishesTheBlock)
{
    const OpenBlockCase& c = GetParam();
    auto session = newSessionForPySession();
    ASSERT_EQ(session->eval(std::string("import io, sys\n"
                                        "sys.stdout = io.StringIO()\n"
                                        "sys.stderr = io.StringIO()\n"
                                        "sys.stdin = io.StringIO(") +
                            c.input + ")"),
              0);
    session->interactive_loop();
    EXPECT_EQ(session->getLastError(), c.lastError);
    // Both buffers are read before the real streams are put back, since sys.stdout and sys.stderr
    // are the only references to them.
    ASSERT_EQ(session->eval("out = sys.stdout.getvalue()\n"
                            "err = sys.stderr.getvalue()\n"
                            "sys.stdout = sys.__stdout__\n"
                            "sys.stderr = sys.__stderr__"),
              0);
    EXPECT_EQ(sessionGlobalText(*session, "out"), c.out);
    const std::string err = sessionGlobalText(*session, "err");
    // An empty errHas only asks that "Error" does not occur; other text on the stream is accepted.
    if (*c.errHas == '\0')
        EXPECT_EQ(err.find("Error"), std::string::npos) << err;
    else
        EXPECT_NE(err.find(c.errHas), std::string::npos) << err;
}

// Raw strings leave \n for Python to decode. In LoopRuns the prompts are ">>> " for the header,
// "... " for the body and "... " where the input ends, after which the block runs and no new
// prompt follows. In ClosedBlockRunsOnce the blank line answers the second "... ", so the end of
// input meets a fresh ">>> " and must not run the block again. The unclosed bracket is reported on
// stderr yet leaves the last error empty.
INSTANTIATE_TEST_SUITE_P(
    PySession, InteractiveLoopOpenBlock,
    ::testing::Values(
        OpenBlockCase{"LoopRuns", R"('for i in range(3):\n    print("got", i)\n')", ">>> ... ... got 0\ngot 1\ngot 2\n",
                      "", ""},
        OpenBlockCase{"LastLineWithoutEnd", R"('if True:\n    print("yes")')", ">>> ... ... yes\n", "", ""},
        OpenBlockCase{"ClosedBlockRunsOnce", R"('for i in range(2):\n    print(i)\n\n')", ">>> ... ... 0\n1\n>>> ",
                      "", ""},
        OpenBlockCase{"UnclosedBracketTold", R"('print(1,\n')", ">>> ... ",
                      "SyntaxError: '(' was never closed\n", ""},
        OpenBlockCase{"ExitInTheBlock", R"('if True:\n    sys.exit(5)\n')", ">>> ... ... ", "", "5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PySession, InteractiveLoopEndsOnSystemExitOnly)
{
    auto session = newSessionForPySession();
    ASSERT_EQ(session->eval("import io, sys\n"
                            "sys.stdout = io.StringIO()\n"
                            "sys.stderr = io.StringIO()\n"
                            "sys.stdin = io.StringIO('1/0\\nsys.exit(4)\\nafter = 1\\n')"),
              0);
    session->interactive_loop();
    // A last error of "4" means the loop read on after 1/0 and reached the exit on the second
    // line; "after" on the third line is never run.
    EXPECT_EQ(session->getLastError(), "4");
    EXPECT_EQ(sessionGlobalText(*session, "after"), "<missing>");
}

// A session without a thread state must refuse work by its return values, and exec_file must still
// leave an error text. Use may be entered but makes no thread state current, and abort must simply
// return.
TEST(PySession, EmptySessionRunsNothing)
{
    PySession session(nullptr);
    EXPECT_EQ(session.eval("x = 1"), -1);
    EXPECT_FALSE(session.exec_file("/nonexistent.py"));
    EXPECT_FALSE(session.getLastError().empty());
    {
        PySession::Use use(&session);
        EXPECT_EQ(PySession::currentThreadState(), nullptr);
    }
    session.abort();
}

} // namespace
