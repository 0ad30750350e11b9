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

} // namespace PluginDesk
