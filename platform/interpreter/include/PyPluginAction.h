#pragma once
// The base of plug-in actions that scripts call like functions. A plug-in
// derives from it for each of its script-callable actions (kind
// ACTION_KIND_CALLABLE) and overrides eval; the `interpreter` module finds
// such actions among a plug-in's actions and calls eval when a script calls
// one.
//
// Python.h stays out of this header; CPython's types are only declared.

#include <string>

#include "ICDPluginAction.h"

typedef struct _object PyObject;

class __attribute__((visibility("default"))) PyPluginAction : public ICDPluginAction
{
public:
    PyPluginAction(unsigned int id, std::string name, ICDPluginActionType type, ICDPluginActionKind kind,
                   ICDPluginAction* parent);

    std::string help() override;
    bool execute(ICDDictionary in, ICDDictionary* out) override;
    virtual ~PyPluginAction();

    // Called on the script's thread with the interpreter lock held, with the
    // call's positional arguments (a tuple) and keyword arguments (a
    // dictionary or null). Returns a new reference, or null with a Python
    // error set. Here: the keyword arguments, or one positional dictionary,
    // are the input of execute (run without the lock), and the result is
    // the tuple (result, output dictionary).
    virtual PyObject* eval(PyObject* args, PyObject* kwargs);
};
