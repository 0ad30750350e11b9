/*
 * Runs a Python callable on behalf of an action, for callers with or without the interpreter lock.
 * help and execute first go through lockFor, which enters the session only when the thread has no
 * Python state, then check that a state exists before touching the callable. eval takes no lock
 * and relies on its caller's. Errors raised by the callable are printed here and reach the caller
 * only as false or null.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ProxyPythonPluginAction.h"

#include <memory>

#include "ProxyPluginPyInterface.h"
#include "PyICDDictionary.h"
#include "PySession.h"
#include "PythonErrors.h"

namespace {

const char* const kNoHelp = "not availlable...";

// Holds the interpreter lock for a scope: nothing when the calling thread
// holds it already, else the session's guard.
std::unique_ptr<PySession::Use> lockFor(PySession* session)
{
    // Null means either that the lock is already held or that there is no session to enter, so
    // callers check currentThreadState afterwards.
    if (PySession::currentThreadState() != nullptr || session == nullptr)
        return nullptr;
    return std::make_unique<PySession::Use>(session);
}

} // namespace

ProxyPythonPluginAction::ProxyPythonPluginAction(unsigned int id, std::string name, ICDPluginAction* parent,
                                                 PyObject* callable, PySession* session)
    : PyPluginAction(id, std::move(name), ACTION_TYPE_NORMAL, ACTION_KIND_CALLABLE, parent), _session(session)
{
    // The setter hands back a reference that belongs to this constructor, possibly null, so it is
    // dropped at once.
    Py_XDECREF(setCallbackByRef(&_callable, callable));
}

ProxyPythonPluginAction::~ProxyPythonPluginAction()
{
    // Actions of a plug-in live until the process ends; one freed earlier is
    // freed by script code, with the interpreter lock held.
    Py_XDECREF(_callable);
}

std::string ProxyPythonPluginAction::help()
{
    if (_callable == nullptr)
        return kNoHelp;
    auto lock = lockFor(_session);
    if (PySession::currentThreadState() == nullptr)
        return kNoHelp;
    // Declared after the lock, so the reference is dropped before the session is left; execute
    // depends on the same order.
    PyRef doc(PyObject_GetAttrString(_callable, "__doc__"));
    // A callable without a docstring has None here, which is not a str and so gives the fallback.
    if (!doc || !PyUnicode_Check(doc.get())) {
        PyErr_Clear();
        return kNoHelp;
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(doc.get(), &size);
    if (text == nullptr) {
        PyErr_Clear();
        return kNoHelp;
    }
    return std::string(text, static_cast<std::size_t>(size));
}

bool ProxyPythonPluginAction::execute(ICDDictionary in, ICDDictionary* out)
{
    if (_callable == nullptr)
        return false;
    auto lock = lockFor(_session);
    if (PySession::currentThreadState() == nullptr || !PyCallable_Check(_callable))
        return false;
    PyRef keywords(PyDict_New());
    // PyObject_Call needs a tuple even when there are no positional arguments.
    PyRef noArguments(PyTuple_New(0));
    if (!keywords || !noArguments) {
        pluginerrors::print();
        return false;
    }
    fromICDDictionaryToPyDict(in, keywords.get());
    PyRef callable = PyRef::borrowed(_callable);
    PyRef result(PyObject_Call(callable.get(), noArguments.get(), keywords.get()));
    if (!result) {
        pluginerrors::print();
        return false;
    }
    // Any other result, None included, counts as failure and leaves `*out` untouched.
    if (!PyDict_Check(result.get()))
        return false;
    if (out != nullptr)
        *out = fromPyDictToICDDictionary(result.get());
    return true;
}

PyObject* ProxyPythonPluginAction::eval(PyObject* args, PyObject* keywords)
{
    if (_callable == nullptr || !PyCallable_Check(_callable))
        return nullptr;
    PyRef noArguments(args == nullptr ? PyTuple_New(0) : nullptr);
    PyRef callable = PyRef::borrowed(_callable);
    PyObject* result = PyObject_Call(callable.get(), args != nullptr ? args : noArguments.get(), keywords);
    // Printing also clears the error, so the null returned below comes without a pending
    // exception.
    if (result == nullptr)
        pluginerrors::print();
    return result;
}
