#pragma once
// Dialogs of the main window for any thread: each call runs the window's
// slot on the GUI thread and waits until the user has closed the dialog.
//
// Texts are UTF-8 and may be null. The interpreter lock, when the calling
// thread holds it, is let go for the wait and taken back before a Python
// object is made. On the GUI thread itself, without a main window or slot,
// and on a thread that must not wait for the GUI thread (ICDNoGuiWait.h),
// nothing is shown: 0 or an empty bytes object comes back.
//
// Python.h stays out of this header; CPython's types are only declared.

#include "oskeli_export.h"

typedef struct _object PyObject;

// The window's message box ("messageBox" with caption first); a null caption
// shows "Error". The code of the button pressed, 0 when nothing was shown.
OSKELI_EXPORT int messageBox(const char* text, const char* caption, unsigned int btn, unsigned int icon);

// Text dialogs: a new reference to a bytes object with the answer (empty
// when cancelled). The calling thread must hold the interpreter lock; without
// it, or for a null slot name, null comes back with no Python error set.
OSKELI_EXPORT PyObject* openFileDialog(const char* caption, const char* dir, const char* filter);
OSKELI_EXPORT PyObject* saveFileDialog(const char* caption, const char* dir, const char* filter);
OSKELI_EXPORT PyObject* openDirDialog(const char* caption, const char* dir);
OSKELI_EXPORT PyObject* inputBox(const char* title, const char* label);

// The routine behind the four: invokes `slot` with a and b, and c when it is
// not null.
OSKELI_EXPORT PyObject* MainWindowDialogCall(const char* slot, const char* a, const char* b, const char* c);
