// The dialog functions of `_brellis`. The dialogs live on the GUI thread; the
// interpreter lock is let go while one is open, wherever it was called from.
#include <Python.h>

#include "ModuleFunctions.h"

#include "GuiThread.h"
#include "accessoryDialogs.h"

namespace brellis {

namespace {

const char* const kFileUsage = "wrong args: must be '<caption>,<dir>,[<filters>]' {str,str,[str]}";

// The answer as a str, or None when it is empty (cancelled or nothing entered).
PyObject* answer(const QString& text)
{
    // Covers a refused run too: the callers here ignore the result of runOnGuiThreadUnlocked, and
    // their QString then stays empty.
    if (text.isEmpty())
        Py_RETURN_NONE;
    return utf8Text(text);
}

enum class FileKind { Open, Save };

PyObject* fileDialog(PyObject* args, FileKind kind)
{
    const char* caption = nullptr;
    const char* dir = nullptr;
    // PyArg_ParseTuple leaves an optional argument's variable untouched when it is missing, so
    // this preset is the default: saveFileDialog("a", "b") filters by "*.*", while
    // openFileDialog("a", "b") keeps nullptr and passes a null QString.
    const char* filter = kind == FileKind::Save ? "*.*" : nullptr;
    if (!PyArg_ParseTuple(args, "ss|s", &caption, &dir, &filter))
        return usage(kFileUsage, Py_None);
    // The parsed pointers belong to Python's str objects, so the texts are copied into QStrings
    // before the lock is let go; the work then uses Qt values only.
    const QString c = QString::fromUtf8(caption);
    const QString d = QString::fromUtf8(dir);
    const QString f = filter ? QString::fromUtf8(filter) : QString();
    QString chosen;
    // Capturing locals by reference works because this call returns only after the work has run,
    // or without running it.
    runOnGuiThreadUnlocked(kind == FileKind::Save ? "saveFileDialog" : "openFileDialog", [&] {
        accessoryDialogs* dialogs = accessoryDialogs::instance();
        chosen = kind == FileKind::Save ? dialogs->saveFileDialog(c, d, f) : dialogs->openFileDialog(c, d, f);
    });
    return answer(chosen);
}

} // namespace

PyObject* messageBox(PyObject*, PyObject* args)
{
    const char* text = nullptr;
    const char* caption = nullptr;
    // Either flag may be left out and then stays 0; an icon can only be given after a button flag,
    // as the arguments are positional.
    unsigned int btn = 0;
    unsigned int icon = 0;
    if (!PyArg_ParseTuple(args, "ss|II", &text, &caption, &btn, &icon))
        return usage("wrong args: must be '<text>,<caption>,[<btn_flag>,<icon_flag>]' {str,str,[int,int]}",
                     Py_None);
    const QString t = QString::fromUtf8(text);
    const QString c = QString::fromUtf8(caption);
    int pressed = 0;
    // The result is checked here because an int has no empty value: without the check, a box that
    // was never shown would return 0 as if that were the answer. The text comes first in the
    // Python call, but the dialog takes the caption first.
    if (!runOnGuiThreadUnlocked("messageBox",
                                [&] { pressed = accessoryDialogs::instance()->messageBox(c, t, btn, icon); }))
        Py_RETURN_NONE;
    return PyLong_FromLong(pressed);
}

PyObject* inputDialog(PyObject*, PyObject* args)
{
    const char* text = nullptr;
    const char* caption = nullptr;
    if (!PyArg_ParseTuple(args, "ss", &text, &caption))
        return usage("wrong args: must be '<text>,<caption>' {str,str}", Py_None);
    const QString label = QString::fromUtf8(text);
    const QString title = QString::fromUtf8(caption);
    QString entered;
    // Here too the order turns round: Python gives text then caption, the dialog takes title then
    // label.
    runOnGuiThreadUnlocked("inputDialog", [&] { entered = accessoryDialogs::instance()->inputDialog(title, label); });
    return answer(entered);
}

PyObject* openFileDialog(PyObject*, PyObject* args)
{
    return fileDialog(args, FileKind::Open);
}

PyObject* saveFileDialog(PyObject*, PyObject* args)
{
    return fileDialog(args, FileKind::Save);
}

PyObject* dirDialog(PyObject*, PyObject* args)
{
    const char* caption = nullptr;
    const char* dir = nullptr;
    if (!PyArg_ParseTuple(args, "ss", &caption, &dir))
        return usage("wrong args: must be '<caption>,<dir>' {str,str}", Py_None);
    const QString c = QString::fromUtf8(caption);
    const QString d = QString::fromUtf8(dir);
    QString chosen;
    // When refused, the line on stderr is the only difference from a cancelled dialog; Python gets
    // None for both.
    runOnGuiThreadUnlocked("dirDialog", [&] { chosen = accessoryDialogs::instance()->dirDialog(c, d); });
    return answer(chosen);
}

} // namespace brellis
