/*
 * Puts a small Python stream class over sys.stdout and sys.stderr of the current interpreter, so
 * that script output passes through WholeLines. install() runs the class's source in a private
 * dictionary that also holds two C functions, which the class calls with 1 or 2 as the target.
 * Both functions let go of the interpreter lock around the output and turn a failure into an
 * OSError.
 */
#include <Python.h>

#include "SessionStreams.h"

#include "InterpreterLockRelease.h"
#include "WholeLines.h"

#include <cerrno>
#include <cstdio>

namespace {

std::FILE* streamOf(int fd)
{
    return fd == 2 ? stderr : stdout;
}

PyObject* raiseErrno(int failure)
{
    // A failure that left errno at 0 is reported as EIO, so the exception still carries an error
    // number.
    errno = failure != 0 ? failure : EIO;
    return PyErr_SetFromErrno(PyExc_OSError);
}

// write(fd, text): the text's UTF-8 bytes gathered on the calling thread;
// answers the count of characters, as a text stream's write does.
PyObject* writeLines(PyObject*, PyObject* args)
{
    int fd = 1;
    PyObject* text = nullptr;
    if (!PyArg_ParseTuple(args, "iO", &fd, &text))
        return nullptr;
    if (!PyUnicode_Check(text)) {
        PyErr_Format(PyExc_TypeError, "write() argument must be str, not %.100s", Py_TYPE(text)->tp_name);
        return nullptr;
    }
    PyObject* bytes = PyUnicode_AsEncodedString(text, "utf-8", "backslashreplace");
    if (bytes == nullptr)
        return nullptr;
    bool written = false;
    int failure = 0;
    {
        // A pipe nobody reads may block the write: other threads run Python
        // meanwhile. The bytes object is ours alone.
        InterpreterLockRelease release;
        written = WholeLines::writeStream(streamOf(fd), PyBytes_AS_STRING(bytes),
                                          static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
        // Copied before the lock is taken back, which may change errno.
        failure = errno;
    }
    Py_DECREF(bytes);
    // A reader that left is the script's BrokenPipeError, as with CPython's
    // own streams.
    if (!written)
        return raiseErrno(failure);
    // Characters, not bytes: "é\n" answers 2 though three bytes went out.
    return PyLong_FromSsize_t(PyUnicode_GET_LENGTH(text));
}

// flush(fd): the calling thread's open line is shown.
PyObject* flushLines(PyObject*, PyObject* args)
{
    int fd = 1;
    if (!PyArg_ParseTuple(args, "i", &fd))
        return nullptr;
    bool flushed = false;
    int failure = 0;
    {
        InterpreterLockRelease release;
        flushed = WholeLines::flushStream(streamOf(fd));
        failure = errno;
    }
    if (!flushed)
        return raiseErrno(failure);
    Py_RETURN_NONE;
}

// Static because a function object keeps a pointer to its definition for as long as it lives.
PyMethodDef g_write = {"write_lines", writeLines, METH_VARARGS, nullptr};
PyMethodDef g_flush = {"flush_lines", flushLines, METH_VARARGS, nullptr};

// __getattr__ runs only for names the class lacks, so write, writelines and flush never reach the
// former stream. A stream that is None stays None.
const char* const kStreamSource =
    "class WholeLineStream:\n"
    "    def __init__(self, stream, fd):\n"
    "        self._stream = stream\n"
    "        self._fd = fd\n"
    "    def write(self, s):\n"
    "        return write_lines(self._fd, s)\n"
    "    def writelines(self, lines):\n"
    "        for line in lines:\n"
    "            write_lines(self._fd, line)\n"
    "    def flush(self):\n"
    "        flush_lines(self._fd)\n"
    "    def __getattr__(self, name):\n"
    "        return getattr(self._stream, name)\n"
    "import sys\n"
    "if sys.stdout is not None:\n"
    "    sys.stdout = WholeLineStream(sys.stdout, 1)\n"
    "if sys.stderr is not None:\n"
    "    sys.stderr = WholeLineStream(sys.stderr, 2)\n";

bool addFunction(PyObject* names, PyMethodDef* def)
{
    PyObject* function = PyCFunction_New(def, nullptr);
    const bool added = function != nullptr && PyDict_SetItemString(names, def->ml_name, function) == 0;
    // The dictionary took its own reference, so ours is dropped on success and failure alike.
    Py_XDECREF(function);
    return added;
}

} // namespace

namespace sessionstreams {

void install()
{
    PyObject* names = PyDict_New();
    PyObject* done = nullptr;
    // One dictionary is both globals and locals: the methods look up write_lines and flush_lines
    // there at each call, and keep it alive after install() returns.
    if (names != nullptr && PyDict_SetItemString(names, "__builtins__", PyEval_GetBuiltins()) == 0
        && addFunction(names, &g_write) && addFunction(names, &g_flush))
        done = PyRun_String(kStreamSource, Py_file_input, names, names);
    // With no result to report through, an exception left set would surface in the caller's later
    // Python calls.
    if (done == nullptr)
        PyErr_Clear();
    Py_XDECREF(done);
    Py_XDECREF(names);
}

} // namespace sessionstreams
