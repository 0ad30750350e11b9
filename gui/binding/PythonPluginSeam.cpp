#include "PythonPluginSeam.h"

#include "ProxyPythonPlugin.h"

#include <mutex>

namespace {

// Drivers are bound on the GUI thread before any plug-in is built; the lock
// keeps a reader on another thread (a test) safe.
std::mutex g_mutex;

} // namespace

namespace PythonPluginSeam {

void insertPythonDriverHandler(Drevik* handler)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ProxyPythonPlugin::glob_python_driver_set.insert(handler);
}

std::set<Drevik*> pythonDriverHandlers()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return ProxyPythonPlugin::glob_python_driver_set;
}

bool pluginScriptEntries(CreateFn* create, DestroyFn* destroy, QString* error)
{
    *create = &ProxyPythonPluginNS::onCreate;
    *destroy = &ProxyPythonPluginNS::onDestroy;
    error->clear();
    return true;
}

} // namespace PythonPluginSeam
