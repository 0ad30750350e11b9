#include "InterpreterModule.h"

#include "interpreter.h"
#include "ScriptAccess.h"

#include <atomic>

namespace {

// Objects the main program hands over at start-up. Scripts reach them through
// the module once the main program's classes exist.
std::atomic<GenericInterfaceManager*> g_interfaceManager{nullptr};
std::atomic<GenericPluginsManager*> g_pluginsManager{nullptr};
std::atomic<QMainWindow*> g_mainWindow{nullptr};

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(scriptAccessExec)},
    {0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT,
    "interpreter",
    "Access of scripts to the host program that embeds this interpreter.",
    0,       // set from scriptAccessStateSize() before the first import
    g_scriptAccessFunctions,
    g_slots, // multi-phase: each sub-interpreter gets its own module object and types
    scriptAccessTraverse,
    scriptAccessClear,
    scriptAccessFree,
};

} // namespace

extern "C" PyObject* PyInit_interpreter(void)
{
    g_module.m_size = scriptAccessStateSize();
    return PyModuleDef_Init(&g_module);
}

GenericInterfaceManager* getInterfaceManager()
{
    return g_interfaceManager.load();
}

GenericPluginsManager* getPluginsManager()
{
    return g_pluginsManager.load();
}

void PyInterpreterInit__InterfaceManager(GenericInterfaceManager* manager)
{
    g_interfaceManager.store(manager);
    openScriptAccess();
}

void PyInterpreterInit__PluginsManager(GenericPluginsManager* manager)
{
    g_pluginsManager.store(manager);
}

void PyInterpreterInit__SetMainWindow(QMainWindow* window)
{
    g_mainWindow.store(window);
}

QMainWindow* getMainWindow()
{
    return g_mainWindow.load();
}

bool PyInterpreterEnd__ScriptAccess(const std::function<void()>& whileWaiting, std::chrono::milliseconds timeout)
{
    return endScriptAccess(whileWaiting, timeout);
}
