/*
 * An action that Python code can call: help and execute go straight to the base class, while eval
 * reduces a call's arguments to one input dictionary for executeFromPython.
 */
#include <Python.h>

#include "PyPluginAction.h"

#include "PyICDDictionary.h"
#include "ScriptAccess.h"

PyPluginAction::PyPluginAction(unsigned int id, std::string name, ICDPluginActionType type,
                               ICDPluginActionKind kind, ICDPluginAction* parent)
    : ICDPluginAction(id, std::move(name), type, kind, parent)
{
}

PyPluginAction::~PyPluginAction() = default;

std::string PyPluginAction::help()
{
    return ICDPluginAction::help();
}

bool PyPluginAction::execute(ICDDictionary in, ICDDictionary* out)
{
    return ICDPluginAction::execute(std::move(in), out);
}

PyObject* PyPluginAction::eval(PyObject* args, PyObject* kwargs)
{
    // Without positional arguments the keywords are the input, passed on even when null.
    PyObject* input = kwargs;
    if (args != nullptr && PyTuple_Check(args) && PyTuple_GET_SIZE(args) > 0) {
        // Even an empty kwargs dictionary beside a positional one is refused, so the two are never
        // merged.
        if (PyTuple_GET_SIZE(args) != 1 || !PyDict_Check(PyTuple_GET_ITEM(args, 0)) || kwargs != nullptr) {
            PyErr_SetString(PyExc_TypeError, "a plug-in action takes one dictionary or keyword arguments");
            return nullptr;
        }
        input = PyTuple_GET_ITEM(args, 0);
    }
    return executeFromPython(this, input);
}
