#pragma once
// The one place where the program meets the Python plug-in proxy (the
// library Velkam, linked directly): the handlers served by Python drivers,
// and the entry functions of plug-in scripts.

#include <QString>

#include <set>
#include <string>

class Drevik;
class ICDPluginObject;

namespace PythonPluginSeam {

using CreateFn = ICDPluginObject* (*)();
using DestroyFn = void (*)();

// Adds a handler whose bus driver is a Python script to the proxy's set.
void insertPythonDriverHandler(Drevik* handler);

// The handlers added so far.
std::set<Drevik*> pythonDriverHandlers();

// The proxy's onCreate and onDestroy for a plug-in script (no version check:
// the proxy is part of the program); false, with the reason in `error`, when
// there is no proxy to serve it.
bool pluginScriptEntries(CreateFn* create, DestroyFn* destroy, QString* error);

} // namespace PythonPluginSeam
