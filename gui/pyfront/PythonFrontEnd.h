#pragma once
// The program's side of embedded Python: the Python home, the window's
// session, start scripts, and the console and batch run modes. The main
// window's operations of the same names call these.
//
// Python.h stays out of this header.

#include <QString>
#include <QStringList>

#include <string>

class PyMainInterp;
class PySession;

namespace PythonFrontEnd {

// Makes `dir` the Python home: writes "setting python home to <dir>",
// keeps the text for the life of the process, hands it to the interpreter
// (through PYTHONHOME, read when it starts) and sets PYTHONPATH to
// <dir>/lib/python3.<minor> of the linked Python, replacing any earlier
// value. Call before the interpreter starts.
void setPythonHome(const QString& dir);

// The home set by setPythonHome (UTF-8), empty when none.
std::string pythonHome();

// Without a home of its own the system's Python finds its own library;
// only PYTHONPATH is removed, so an earlier value reaches nothing.
void dropPythonPath();

// A new sub-interpreter of `holder` wrapped in a session. When no
// sub-interpreter can be made a line says so on the error stream and the
// session is empty: everything run in it fails with its own error.
PySession* newWindowSession(PyMainInterp* holder);

// Runs each start script in order; a missing or failing one is reported on
// the error stream and the next one still runs. In a batch or console run,
// none begins once a signal has interrupted the run.
void runStartScripts(PySession* session, const QStringList& scripts);

// The batch script (absolute path) after the start scripts: its header on
// standard output, standard output made to flush after every write, the
// script run. 0 when it ran or ended with exit code 0; else the error line
// and exitCodeFromError. A folder or a file that cannot be read runs
// nothing: the error line with unreadableScript's reason, and 1. Once a
// signal has interrupted the run the script never begins: 1.
int runBatchScript(PySession* session, const QString& path);

// Why the file at `path` cannot be run as a script (a folder, no read
// permission), or an empty text when it can or does not exist.
QString unreadableScript(const QString& path);

// The console on the process's standard input and output until it ends;
// none once a signal has interrupted the run.
void runConsole(PySession* session);

// Interrupts (KeyboardInterrupt) the Python code that every session but
// `except` runs now from outside Python (callbacks, on any thread); the
// threads the sessions' scripts started go on. Returns at once: each session
// is reached on a thread of its own, which waits for the interpreter lock.
void interruptOtherSessions(const PySession* except);

// The exit code a failed script's last error text gives: the integer it
// begins with (blanks skipped, optional sign), 1 when none. A text beginning
// with 0 gives 0 only when it is exactly that integer (sys.exit(),
// sys.exit(0)): "0 of 3 checks passed" is a failure, 1.
int exitCodeFromError(const std::string& text);

// An exit status the system keeps: 8 bits. A non-zero code outside 1 to 255
// would end with another status (256 would read as success) and ends with
// 255 instead.
int boundedExitCode(int code);

} // namespace PythonFrontEnd

// Sets sys.argv of the main interpreter to the application's arguments
// without changing the module search path. Nothing calls it.
void python_set_argv();
