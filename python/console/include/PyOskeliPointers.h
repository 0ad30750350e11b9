#pragma once
// Pointer objects of the `_oskeli` module: how channel records, panes and
// sessions made by the program are handed to scripts (and read back by the
// module's accessors). The objects do not own what they point to. Call with
// the interpreter lock held; new references, None for a null pointer.
//
// Python.h stays out of this header; CPython's types are only declared.

#include "oskeli_export.h"

typedef struct _object PyObject;
class PySession;
class QPlainTextEdit;
class interpIO;

OSKELI_EXPORT PyObject* PyOskeli__RecordObject(interpIO* record);
OSKELI_EXPORT PyObject* PyOskeli__PaneObject(QPlainTextEdit* pane);
OSKELI_EXPORT PyObject* PyOskeli__SessionObject(PySession* session);
