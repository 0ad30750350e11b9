#include "PythonPluginSeam.h"

#include <mutex>

namespace {

std::mutex g_mutex;
std::set<Drevik*>& driverSet()
{
    static std::set<Drevik*> set;
    return set;
}

} // namespace

namespace PythonPluginSeam {

void insertPythonDriverHandler(Drevik* handler)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    driverSet().insert(handler);
}

std::set<Drevik*> pythonDriverHandlers()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return driverSet();
}

bool pluginScriptEntries(CreateFn* create, DestroyFn* destroy, QString* error)
{
    *create = nullptr;
    *destroy = nullptr;
    *error = "no Python plug-in proxy is built into this program";
    return false;
}

} // namespace PythonPluginSeam
