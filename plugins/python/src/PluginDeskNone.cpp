#include <Python.h>

#include "PluginDesk.h"

// Without Qt there is no main window: nothing is shown or opened.
namespace PluginDesk {

int messageBox(const char*, const char*, unsigned int, unsigned int)
{
    return 0;
}

PyObject* inputBox(const char*, const char*)
{
    return PyBytes_FromStringAndSize("", 0);
}

PyObject* openFileDialog(const char*, const char*, const char*)
{
    return PyBytes_FromStringAndSize("", 0);
}

PyObject* saveFileDialog(const char*, const char*, const char*)
{
    return PyBytes_FromStringAndSize("", 0);
}

PyObject* openDirDialog(const char*, const char*)
{
    return PyBytes_FromStringAndSize("", 0);
}

void openDocument(const std::string&) {}

bool onGuiThread()
{
    return false;
}

bool waitServing(const std::function<bool(std::chrono::milliseconds)>& waitAWhile, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!waitAWhile(std::chrono::milliseconds(10)))
        if (std::chrono::steady_clock::now() >= end)
            return false;
    return true;
}

} // namespace PluginDesk
