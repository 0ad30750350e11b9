#pragma once
// A plug-in action whose work is done by a Python callable of the plug-in's
// script; scripts of the main program call it through the `interpreter`
// module. eval is called with the interpreter lock held, in the caller's
// Python context; help and execute run in the caller's context when it holds
// the lock, and otherwise in the plug-in's session.

#include "PyPluginAction.h"

class PySession;

class __attribute__((visibility("default"))) ProxyPythonPluginAction : public PyPluginAction
{
public:
    // Holds `callable` for its whole life when it is callable; otherwise the
    // refusal is printed and the action holds nothing. Made by script code
    // (interpreter lock held). `session` is the plug-in's: help and execute
    // enter it when their caller does not hold the interpreter lock.
    ProxyPythonPluginAction(unsigned int id, std::string name, ICDPluginAction* parent, PyObject* callable,
                            PySession* session = nullptr);

    // The callable's docstring, or "not availlable...".
    std::string help() override;
    // Calls the callable with the input's entries as keyword arguments; true
    // and `*out` replaced when it returned a dictionary.
    bool execute(ICDDictionary in, ICDDictionary* out) override;
    ~ProxyPythonPluginAction() override;
    // Calls the callable with `args` and `keywords`; null (error printed)
    // when it raised or there is no callable.
    PyObject* eval(PyObject* args, PyObject* keywords) override;

private:
    PyObject* _callable = nullptr;
    PySession* _session;
};
