#include <Python.h>

#include "PluginDesk.h"

#include "PyOskeliDialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QUrl>

namespace {

// The console module gives null without a Python error when it cannot ask.
PyObject* orEmptyBytes(PyObject* answer)
{
    if (answer != nullptr || PyErr_Occurred())
        return answer;
    return PyBytes_FromStringAndSize("", 0);
}

} // namespace

namespace PluginDesk {

int messageBox(const char* text, const char* caption, unsigned int button, unsigned int icon)
{
    return ::messageBox(text, caption, button, icon);
}

PyObject* inputBox(const char* caption, const char* text)
{
    return orEmptyBytes(::inputBox(caption, text));
}

PyObject* openFileDialog(const char* caption, const char* folder, const char* filter)
{
    return orEmptyBytes(::openFileDialog(caption, folder, filter));
}

PyObject* saveFileDialog(const char* caption, const char* folder, const char* filter)
{
    return orEmptyBytes(::saveFileDialog(caption, folder, filter));
}

PyObject* openDirDialog(const char* caption, const char* folder)
{
    return orEmptyBytes(::openDirDialog(caption, folder));
}

void openDocument(const std::string& path)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        return;
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    // The help action may arrive on any host thread; the desktop services
    // belong to the GUI thread, and nobody waits for the answer.
    QMetaObject::invokeMethod(application, [url]() { QDesktopServices::openUrl(url); }, Qt::QueuedConnection);
}

} // namespace PluginDesk
