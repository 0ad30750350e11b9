#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ProxyPluginPyBaseTrascoder.h"

#include <iostream>

#include "ICDFailureReason.h"
#include "ICDNoGuiWait.h"
#include "MutexLockKeepingPythonLive.h"
#include "ProxyPluginPyInterface.h"
#include "PySession.h"
#include "PythonErrors.h"

std::recursive_mutex ProxyPluginPyBaseTrascoder::transcoder_mutex;

namespace {

// A new reference to the attribute, or null with the lookup's error set.
PyObject* methodOf(PyObject* object, const char* name)
{
    return object != nullptr ? PyObject_GetAttrString(object, name) : nullptr;
}

} // namespace

ProxyPluginPyBaseTrascoder::ProxyPluginPyBaseTrascoder(PySession* session, PyObject* encoder, bool virtualMessage,
                                                       bool pythonDriver)
    : _session(session), _encoder(encoder), _virtual_message(virtualMessage), _python_driver(pythonDriver)
{
    Py_XINCREF(_encoder);
    // Both lookups run; the first failure is the one left for the caller.
    _encode_method = methodOf(_encoder, "encode");
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    _decode_method = methodOf(_encoder, "decode");
    if (type != nullptr) {
        PyErr_Clear();
        PyErr_Restore(type, value, traceback);
    }
    // Without a session there is nowhere to run the methods.
    _valid = _session != nullptr && _encode_method != nullptr && _decode_method != nullptr && PyCallable_Check(_encode_method) &&
             PyCallable_Check(_decode_method);
}

ProxyPluginPyBaseTrascoder::~ProxyPluginPyBaseTrascoder() = default;

void ProxyPluginPyBaseTrascoder::releasePythonObjects()
{
    _valid = false;
    Py_CLEAR(_encode_method);
    Py_CLEAR(_decode_method);
    Py_CLEAR(_encoder);
}

bool ProxyPluginPyBaseTrascoder::GIL_check()
{
    if (_virtual_message || _session == nullptr)
        return false;
    // Only the calling thread's own state counts: a state another thread
    // holds is none for this one.
    PyThreadState* state = PySession::currentThreadState();
    if (state == nullptr)
        return false;
    const int type = PySession::getExecType(state);
    if (type < PySession::RunningStatement || type > PySession::RunningCallback)
        return false;
    // Another session's state (typically the bus driver's own) would run the
    // script's object in the wrong interpreter.
    PyThreadState* own = _session->getPyThreadState();
    if (own == nullptr || PyThreadState_GetInterpreter(state) != PyThreadState_GetInterpreter(own))
        return false;
    return _python_driver;
}

bool ProxyPluginPyBaseTrascoder::enterAndRun(bool (*call)(void*), void* context)
{
    ICDNoGuiWait noGuiWait;
    MutexLockKeepingPythonLive<std::recursive_mutex> lock(transcoder_mutex);
    if (GIL_check())
        return call(context);
    // Enters the session also from a thread that holds another session's
    // state, switching states without waiting for the interpreter lock.
    PySession::Use use(_session);
    return call(context);
}

namespace {

// The text of PyError2StdString on one line: the exception first, then
// where it was raised.
std::string onOneLine(const std::string& error)
{
    const std::size_t end = error.find('\n');
    std::string line = end == std::string::npos ? error : error.substr(end + 1) + " (" + error.substr(0, end) + ")";
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

} // namespace

bool ProxyPluginPyBaseTrascoder::reportPythonFailure(const char* method)
{
    _error = PyError2StdString(PyErr_Occurred());
    PyErr_Clear();
    return reportFailure(std::string(method) + " returns python errors: " + onOneLine(_error));
}

bool ProxyPluginPyBaseTrascoder::reportMissingMethod(const char* text, const char* method)
{
    PyErr_SetString(PyExc_MemoryError, text);
    return reportPythonFailure(method);
}

bool ProxyPluginPyBaseTrascoder::reportFailure(const std::string& reason)
{
    ICDFailureReason::give(reason);
    return false;
}

std::string ProxyPluginPyBaseTrascoder::describe(PyObject* result)
{
    if (result == nullptr || result == Py_None)
        return "None";
    constexpr std::size_t kShown = 40;
    std::string shown = "?";
    PyRef repr(PyObject_Repr(result));
    Py_ssize_t size = 0;
    const char* text = repr ? PyUnicode_AsUTF8AndSize(repr.get(), &size) : nullptr;
    if (text != nullptr)
        shown.assign(text, static_cast<std::size_t>(size));
    PyErr_Clear();
    if (shown.size() > kShown)
        shown = shown.substr(0, kShown) + "...";
    return shown;
}
