// Loading the console modules into a session and redirecting its standard
// streams to a channel.
#include <Python.h>

#include "PyOskeli.h"

#include "PySession.h"

#include <cstdio>

namespace {

// The class every redirected session defines; one tab per level.
const char* const kStdioCatcherSource =
    "class StdioCatcher:\n"
    "\tdef __init__(self,ch):\n"
    "\t\tself.channel = ch\n"
    "\tdef write(self, s):\n"
    "\t\toskeli.WriteToChannel(self.channel,s)\n"
    "\t\treturn len(s)\n"
    "\tdef read(self):\n"
    "\t\treturn oskeli.ReadFromChannel(self.channel)\n"
    "\tdef readline(self):\n"
    "\t\treturn oskeli.ReadFromChannel(self.channel)\n"
    "\tdef readlines(self):\n"
    "\t\treturn oskeli.ReadFromChannel(self.channel)\n"
    "\tdef flush(self):\n"
    "\t\toskeli.FlushChannel(self.channel)\n"
    "\n";

// Runs `source` as a file in the session's names; a failure is dropped.
void runQuietly(PySession* session, const char* source)
{
    PyObject* result = PyRun_String(source, Py_file_input, session->getGlobalDict(), session->getLocalDict());
    if (result == nullptr)
        PyErr_Clear();
    Py_XDECREF(result);
}

// An absolute import in the session's names.
PyObject* importInto(PySession* session, const char* name)
{
    return PyImport_ImportModuleLevel(name, session->getGlobalDict(), session->getLocalDict(), nullptr, 0);
}

} // namespace

int PyOskeli__LoadInterpreterModule(PySession* session)
{
    // An empty session (no interpreter) has no names to import into.
    if (session == nullptr || session->getGlobalDict() == nullptr)
        return -1;
    PySession::Use use(session);
    PyObject* interpreter = importInto(session, "interpreter");
    PyObject* oskeli = interpreter ? importInto(session, "oskeli") : nullptr;
    const bool loaded = interpreter != nullptr && oskeli != nullptr;
    Py_XDECREF(oskeli); // sys.modules and the session's names keep them
    Py_XDECREF(interpreter);
    if (!loaded) {
        PyErr_Clear();
        return -1;
    }
    runQuietly(session, "import sys,oskeli,interpreter");
    PyObject* globals = session->getGlobalDict();
    PyObject* locals = session->getLocalDict();
    if (locals != globals && PyDict_Merge(globals, locals, 1) != 0)
        PyErr_Clear();
    return 0;
}

int PyOskeli__CreatePyStdioCatcher(PySession* session, unsigned int channel)
{
    if (PyOskeli__LoadInterpreterModule(session) != 0) {
        std::fputs("No module interpreter or oskeli imported...\n", stderr);
        std::fflush(stderr);
        return 2;
    }
    PySession::Use use(session);
    runQuietly(session, kStdioCatcherSource);
    char statement[512];
    const char* const formats[] = {"tty__%u=StdioCatcher(%u)", "sys.stdout=tty__%u", "sys.stderr=tty__%u",
                                   "sys.stdin=tty__%u"};
    for (const char* format : formats) {
        std::snprintf(statement, sizeof statement, format, channel, channel);
        runQuietly(session, statement);
    }
    return 0;
}
