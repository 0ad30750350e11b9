#pragma once
// What the plug-in asks of the desktop: the main window's five dialogs and
// opening the help document. The build with Qt shows them through the
// console module's dialog functions and the desktop services; the build
// without Qt answers as when there is no main window (0, empty bytes,
// nothing opened), so the threaded core of the plug-in runs without Qt.
//
// The dialog functions are called with the interpreter lock held and return
// new references (null only with a Python error set).

#include <string>

typedef struct _object PyObject;

namespace PluginDesk {

int messageBox(const char* text, const char* caption, unsigned int button, unsigned int icon);
PyObject* inputBox(const char* caption, const char* text);
PyObject* openFileDialog(const char* caption, const char* folder, const char* filter);
PyObject* saveFileDialog(const char* caption, const char* folder, const char* filter);
PyObject* openDirDialog(const char* caption, const char* folder);

// Opens the document with the desktop's viewer, on the GUI thread, without
// waiting; the result is not checked. Any thread.
void openDocument(const std::string& path);

} // namespace PluginDesk
