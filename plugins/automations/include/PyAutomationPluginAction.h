#pragma once

#include <ostream>
#include <string>

#include "PyPluginAction.h"

class QAutomationsManager;
struct PyMethodDef;

// One table row as the script function `query` reports it.
struct dbrecord {
    int id = 0;  // the row number
    std::string handler;
    std::string message;
    std::string field;
    std::string automation;
};
// The five values separated by single blanks, no line end.
std::ostream& operator<<(std::ostream& out, const dbrecord& record);

// The sentinel-terminated table of the script functions query, status,
// enable, save, import and remove.
PyMethodDef* PyAutomation_methods();

// A script-callable action of the automations plug-in: `eval` calls the
// script function of the action's name.
//
// The functions are called on the script's thread with the interpreter lock
// held. They parse their arguments there, then let the lock go and do their
// work on the GUI thread (the manager lives there), waiting for it, and
// build their result once they hold the lock again.
class PyAutomationPluginAction : public PyPluginAction {
public:
    PyAutomationPluginAction(unsigned int id, std::string name, ICDPluginAction* parent);
    ~PyAutomationPluginAction() override;

    // "not availlable..." until the first eval, then the function's doc text.
    std::string help() override;
    // Refused: these actions are called through eval only.
    bool execute(ICDDictionary in, ICDDictionary* out) override;
    PyObject* eval(PyObject* args, PyObject* kwargs) override;

    // The manager the functions work on; null while there is none. Read and
    // written on the GUI thread only.
    static QAutomationsManager* _mgr;

private:
    std::string _help;
    PyObject* _function = nullptr;
    PyMethodDef* _method = nullptr;
};
