// Plug-in action arguments and results between typed dictionaries and Python.
#include <Python.h>

#include "PyICDDictionary.h"
#include "PyMainInterp.h"
#include "PySession.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Moves values between an ICDDictionary and a Python dict, in both directions, and checks what
// arrives. Each test gets a session on a new sub-interpreter, made before its body runs. The
// bodies enter that session with a PySession::Use first, because value() and the conversions touch
// Python objects and need the interpreter lock.
class PyICDDictionaryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_session = std::make_unique<PySession>(PyMainInterp::PyMainInterpInstance()->newSubInterpreter());
    }

    // Evaluates a Python expression in the session (inside a guard).
    PyObject* value(const char* expression)
    {
        PyObject* globals = m_session->getGlobalDict();
        // Gives a new reference that the caller releases, or null with the Python error left set.
        return PyRun_String(expression, Py_eval_input, globals, globals);
    }

    std::unique_ptr<PySession> m_session;
};

TEST_F(PyICDDictionaryTest, EveryTypeReachesPythonAsItsOwnKind)
{
    ICDDictionary in;
    in.set("flag", true);
    in.set("count", -7L);
    in.set("ratio", 0.25);
    in.set("name", std::string("caf\xc3\xa9"));
    // The length 7 keeps the zero byte inside the key; without it the string would end at "odd".
    // The lone \xff is not valid UTF-8 and is expected as U+FFFD.
    in.set(std::string("odd\0key", 7), std::string("bad \xff byte"));

    PySession::Use use(m_session.get());
    // 'count' must be overwritten and 'kept' must survive: the conversion merges into the dict.
    PyObject* out = value("{'count': 'old', 'kept': 1}");
    ASSERT_NE(out, nullptr);
    fromICDDictionaryToPyDict(in, out);
    PyDict_SetItemString(m_session->getGlobalDict(), "out", out);
    Py_DECREF(out);
    EXPECT_EQ(PyErr_Occurred(), nullptr);

    // In Python True == 1, so equality alone would accept an int for the flag; hence the type
    // checks.
    PyObject* check = value("out == {'flag': True, 'count': -7, 'ratio': 0.25, 'name': 'caf\\u00e9',"
                            " 'odd\\x00key': 'bad \\ufffd byte', 'kept': 1}"
                            " and type(out['flag']) is bool and type(out['count']) is int");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check, Py_True);
    Py_DECREF(check);

    fromICDDictionaryToPyDict(in, Py_None); // not a dictionary: nothing
    EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(PyICDDictionaryTest, PythonEntriesWithACounterpartComeBack)
{
    PySession::Use use(m_session.get());
    // The integers sit on the 32-bit edges: 2**31 - 1 and -2**31 come back, 2**31 is one too many.
    PyObject* in = value("{'flag': False, 'count': 2**31 - 1, 'low': -2**31, 'ratio': 1.5,"
                         " 'name': 'caf\\u00e9', 'big': 2**31, 'huge': 2**70, 'none': None,"
                         " 'list': [1], 'surrogate': '\\udc80', 3: 'int key'}");
    ASSERT_NE(in, nullptr);
    const ICDDictionary out = fromPyDictToICDDictionary(in);
    Py_DECREF(in);
    EXPECT_EQ(PyErr_Occurred(), nullptr);

    bool flag = true;
    long number = 0;
    double real = 0.0;
    std::string text;
    EXPECT_TRUE(out.get("flag", &flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(out.get("count", &number));
    EXPECT_EQ(number, 2147483647L);
    EXPECT_TRUE(out.get("low", &number));
    EXPECT_EQ(number, -2147483647L - 1);
    EXPECT_TRUE(out.get("ratio", &real));
    EXPECT_EQ(real, 1.5);
    EXPECT_TRUE(out.get("name", &text));
    EXPECT_EQ(text, "caf\xc3\xa9");
    for (const char* left : {"big", "huge", "none", "list", "surrogate"})
        EXPECT_FALSE(out.contains(left)) << left;
    // Of eleven entries five remain: flag, count, low, ratio and name. The count also proves that
    // the entry with the int key 3 was left out.
    EXPECT_EQ(out.keys().size(), 5u);

    EXPECT_TRUE(fromPyDictToICDDictionary(Py_None).keys().empty());
    EXPECT_TRUE(fromPyDictToICDDictionary(nullptr).keys().empty());
}

} // namespace
