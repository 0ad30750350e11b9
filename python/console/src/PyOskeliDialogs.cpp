#include <Python.h>

#include "PyOskeliDialogs.h"

#include "DialogCall.h"
#include "ICDNoGuiWait.h"
#include "InterpreterLockRelease.h"
#include "PySession.h"
#include "interpreter.h"

#include <QMainWindow>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <cstdio>

namespace {

// A thread that delivers ICD events may be what the GUI thread waits for:
// waiting for the GUI thread there would hang both.
bool refusedOnThisThread(const char* slot)
{
    if (!ICDNoGuiWait::isMarked())
        return false;
    std::fprintf(stderr, "oskeli: %s not shown: this thread must not wait for the GUI thread\n", slot);
    std::fflush(stderr);
    return true;
}

// A blocking call into the caller's own thread would wait for itself: on the
// GUI thread the window is not called at all.
bool onWindowThread(QMainWindow* window)
{
    return window->thread() == QThread::currentThread();
}

QString translated(const char* text)
{
    return text ? QObject::tr(text) : QString();
}

// A bytes object of the answer; needs the interpreter lock.
PyObject* bytesOf(const QString& answer)
{
    if (PySession::currentThreadState() == nullptr)
        return nullptr;
    const QByteArray utf8 = answer.toUtf8();
    return PyBytes_FromStringAndSize(utf8.constData(), utf8.size());
}

} // namespace

QString mainWindowDialogText(const char* slot, const char* a, const char* b, const char* c)
{
    if (slot == nullptr || refusedOnThisThread(slot))
        return QString();
    const QString first = translated(a);
    const QString second = translated(b);
    const QString third = translated(c);
    QMainWindow* window = getMainWindow();
    QString answer;
    if (window == nullptr || onWindowThread(window))
        return answer;
    // Code on the GUI thread may enter Python while the dialog is open.
    InterpreterLockRelease release;
    if (c != nullptr)
        QMetaObject::invokeMethod(window, slot, Qt::BlockingQueuedConnection, Q_RETURN_ARG(QString, answer),
                                  Q_ARG(QString, first), Q_ARG(QString, second), Q_ARG(QString, third));
    else
        QMetaObject::invokeMethod(window, slot, Qt::BlockingQueuedConnection, Q_RETURN_ARG(QString, answer),
                                  Q_ARG(QString, first), Q_ARG(QString, second));
    return answer;
}

int messageBox(const char* text, const char* caption, unsigned int btn, unsigned int icon)
{
    if (refusedOnThisThread("messageBox"))
        return 0;
    const QString captionText = QString::fromUtf8(caption ? caption : "Error");
    const QString bodyText = QString::fromUtf8(text ? text : "");
    QMainWindow* window = getMainWindow();
    int pressed = 0;
    if (window == nullptr || onWindowThread(window))
        return pressed;
    InterpreterLockRelease release;
    QMetaObject::invokeMethod(window, "messageBox", Qt::BlockingQueuedConnection, Q_RETURN_ARG(int, pressed),
                              Q_ARG(QString, captionText), Q_ARG(QString, bodyText),
                              Q_ARG(unsigned int, btn), Q_ARG(unsigned int, icon));
    return pressed;
}

PyObject* MainWindowDialogCall(const char* slot, const char* a, const char* b, const char* c)
{
    if (slot == nullptr)
        return nullptr;
    return bytesOf(mainWindowDialogText(slot, a, b, c));
}

PyObject* openFileDialog(const char* caption, const char* dir, const char* filter)
{
    return MainWindowDialogCall("openFileDialog", caption, dir, filter);
}

PyObject* saveFileDialog(const char* caption, const char* dir, const char* filter)
{
    return MainWindowDialogCall("saveFileDialog", caption, dir, filter);
}

PyObject* openDirDialog(const char* caption, const char* dir)
{
    return MainWindowDialogCall("dirDialog", caption, dir, nullptr);
}

PyObject* inputBox(const char* title, const char* label)
{
    return MainWindowDialogCall("inputDialog", title, label, nullptr);
}
