// The Python surface of the console module: argument checks, results and the
// exact texts of its exceptions, and the ownership of the records it makes.
#include "OskeliTestSupport.h"

#include "PyOskeli.h"
#include "PyOskeliPointers.h"

using namespace oskelitest;

namespace {

// One row of the table: an expression and the text that the script function probe() makes of its
// outcome.
struct ModuleCase
{
    // Placed in a lambda, so it must be a single expression. Rows that need several steps put them
    // in a list and take the last element.
    const char* call;
    const char* outcome; // repr of the result, or "<exception>: <text>"
};

// The exception name in front comes from probe(); the rest is the exception's own text, whose
// final newline is part of the comparison.
const char* const kMessageBoxPrototypes =
    "NotImplementedError: Wrong number or type of arguments for overloaded function 'messageBox'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    messageBox(char const *,char const *,unsigned int,unsigned int)\n"
    "    messageBox(char const *,char const *,unsigned int)\n"
    "    messageBox(char const *,char const *)\n"
    "    messageBox(char const *)\n";

const char* const kOpenDirPrototypes =
    "NotImplementedError: Wrong number or type of arguments for overloaded function 'openDirDialog'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    openDirDialog(char const *,char const *)\n"
    "    openDirDialog(char const *)\n"
    "    openDirDialog()\n";

const ModuleCase kModuleCases[] = {
    {"_oskeli.PYTHON_OSKELI_VER", "'1.0.0.0'"},
    {"_oskeli.messageBox()", kMessageBoxPrototypes},
    {"_oskeli.messageBox('t', 'c', -1)", kMessageBoxPrototypes},
    {"_oskeli.messageBox('t', 'c', 1, 2, 3)", kMessageBoxPrototypes},
    {"_oskeli.messageBox(b't')", kMessageBoxPrototypes},
    {"_oskeli.openDirDialog('a', 'b', 'c')", kOpenDirPrototypes},
    {"_oskeli.openDirDialog(1)", kOpenDirPrototypes},
    {"_oskeli.ReadFromChannel(-1)",
     "OverflowError: in method 'ReadFromChannel', argument 1 of type 'unsigned int'"},
    {"_oskeli.ReadFromChannel(2 ** 32)",
     "OverflowError: in method 'ReadFromChannel', argument 1 of type 'unsigned int'"},
    {"_oskeli.ReadFromChannel('0')", "TypeError: in method 'ReadFromChannel', argument 1 of type 'unsigned int'"},
    {"_oskeli.ReadFromChannel()", "TypeError: ReadFromChannel() takes exactly 1 argument (0 given)"},
    {"_oskeli.WriteToChannel(4000000, b'bytes')",
     "TypeError: in method 'WriteToChannel', argument 2 of type 'char *'"},
    {"_oskeli.WriteToChannel(4000000, None)", "None"},
    {"_oskeli.interpIO_interactive_set(rec, 1)",
     "TypeError: in method 'interpIO_interactive_set', argument 2 of type 'bool'"},
    {"_oskeli.interpIO_wait_for_input_set(rec, None)",
     "TypeError: in method 'interpIO_wait_for_input_set', argument 2 of type 'bool'"},
    {"_oskeli.interpIO_last_output_str_sz_set(rec, -1)",
     "OverflowError: in method 'interpIO_last_output_str_sz_set', argument 2 of type 'size_t'"},
    {"_oskeli.interpIO_input_get(None)", "TypeError: in method 'interpIO_input_get', argument 1 of type 'interpIO *'"},
    {"_oskeli.interpIO_output_get(42)", "TypeError: in method 'interpIO_output_get', argument 1 of type 'interpIO *'"},
    {"_oskeli.interpIO_output_set(rec, rec)",
     "TypeError: in method 'interpIO_output_set', argument 2 of type 'QPlainTextEdit *'"},
    {"_oskeli.interpIO_input_set(None, 'nothing happens')", "None"},
    {"_oskeli.PyOskeli__CreatePyStdioCatcher(None, 0)",
     "TypeError: in method 'PyOskeli__CreatePyStdioCatcher', argument 1 of type 'PySession *'"},
    {"_oskeli.interpIO_swigregister(object)", "None"},
    // A fresh record, then each field set and read back.
    {"tuple(g(rec) for g in getters)", "(None, '', 0, False, False, None)"},
    {"[_oskeli.interpIO_input_set(rec, 'h\\u00e9'), _oskeli.interpIO_last_output_str_sz_set(rec, 7), "
     "_oskeli.interpIO_wait_for_input_set(rec, True), _oskeli.interpIO_interactive_set(rec, True), "
     "tuple(g(rec) for g in getters)][-1]",
     "(None, 'h\xc3\xa9', 7, True, True, None)"},
    {"[_oskeli.interpIO_session_set(rec, session), _oskeli.interpIO_session_get(rec) is not None][-1]", "True"},
};

TEST(OskeliModule, CallsAndTheirOutcomes)
{
    app();
    auto session = newSession();
    // probe() turns both results and exceptions into text, so an expected exception does not make
    // eval() fail. The order of the getters fixes the order of the tuples in the table: output,
    // input, size, wait flag, interactive flag, session.
    ASSERT_EQ(session->eval("import _oskeli\n"
                            "def probe(f):\n"
                            "  try:\n"
                            "    return repr(f())\n"
                            "  except Exception as e:\n"
                            "    return type(e).__name__ + ': ' + str(e)\n"
                            "rec = _oskeli.new_interpIO()\n"
                            "getters = [getattr(_oskeli, 'interpIO_' + f + '_get') for f in ('output', 'input', "
                            "'last_output_str_sz', 'wait_for_input', 'interactive', 'session')]\n"),
              0)
        << session->getLastError();
    {
        // The Python objects are touched only within this scope, which ends before the loop
        // evaluates again.
        PySession::Use use(session.get());
        PyObject* object = PyOskeli__SessionObject(session.get());
        ASSERT_EQ(PyDict_SetItemString(session->getGlobalDict(), "session", object), 0);
        // PyDict_SetItemString takes a reference of its own, so the one received here has to be
        // given back.
        Py_DECREF(object);
    }
    for (const ModuleCase& c : kModuleCases) {
        SCOPED_TRACE(c.call);
        // The lambda delays the call until probe() is inside its try block. Without it the
        // exception would be raised while the argument is evaluated, and eval() would report a
        // failure.
        ASSERT_EQ(session->eval(std::string("out = probe(lambda: ") + c.call + ")"), 0) << session->getLastError();
        EXPECT_EQ(globalText(*session, "out"), c.outcome);
    }
}

// Covers both kinds of ownership. The script's own record is freed by the first delete; the second
// delete and the later set do nothing, while a get raises TypeError. The program's record survives
// both the script's delete and the end of its Python object.
TEST(OskeliModule, DeletedRecordIsFreedOnceAndRefusedAfterwards)
{
    app();
    // Made interactive so that a later True shows the field is still intact; a record made by
    // new_interpIO() has False there.
    interpIO* programRecord = PyOskeli__NewInterpIO(true, nullptr);
    auto session = newSession();
    {
        PySession::Use use(session.get());
        // Gives the script an object for a record that stays the program's. The dictionary keeps
        // its own reference, so the one held here is dropped below.
        PyObject* object = PyOskeli__RecordObject(programRecord);
        ASSERT_EQ(PyDict_SetItemString(session->getGlobalDict(), "program", object), 0);
        Py_DECREF(object);
    }
    // Under AddressSanitizer a second free, or a read of the freed record,
    // ends the test.
    ASSERT_EQ(session->eval("import _oskeli\n"
                            "rec = _oskeli.new_interpIO()\n"
                            "_oskeli.interpIO_input_set(rec, 'x' * 100)\n"
                            "_oskeli.delete_interpIO(rec)\n"
                            "_oskeli.delete_interpIO(rec)\n"
                            "_oskeli.interpIO_input_set(rec, 'ignored')\n"
                            "try:\n"
                            "  _oskeli.interpIO_input_get(rec)\n"
                            "  refused = 'read'\n"
                            "except TypeError as e:\n"
                            "  refused = str(e)\n"
                            "del rec\n"
                            // A record of the program is not the script's to free.
                            "_oskeli.delete_interpIO(program)\n"
                            "still = _oskeli.interpIO_interactive_get(program)\n"
                            "del program\n"),
              0)
        << session->getLastError();
    // The same text as for None in the table above: a deleted record counts as no record at all.
    EXPECT_EQ(globalText(*session, "refused"), "in method 'interpIO_input_get', argument 1 of type 'interpIO *'");
    // Read by the script after it called delete_interpIO() on the program's record.
    EXPECT_EQ(globalText(*session, "still"), "True");
    // Checked from C++ as well, because by now the script has also dropped its last name for the
    // record.
    EXPECT_TRUE(programRecord->interactive());
    // The test made this record and still owns it, so this is its one real free.
    delete programRecord;
}

} // namespace
