// `connect` of `_brellis`: a signal to a slot of another object, or to a
// Python callable through a bridge.
#include <Python.h>

#include "ModuleFunctions.h"

#include "PyErrorReport.h"
#include "QObjectHandle.h"
#include "tranferQtObject.h"

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>

namespace brellis {

namespace {

PyObject* refused(const char* text)
{
    reportError(PyExc_AttributeError, text);
    Py_RETURN_FALSE;
}

// The bridge slot for a signal: "onSlot" and the signal's parameter list.
QByteArray bridgeSlot(const QByteArray& signal)
{
    const int open = signal.indexOf('(', 1);
    return open < 0 ? QByteArray("onSlot") : "onSlot" + signal.mid(open);
}

} // namespace

PyObject* connect(PyObject*, PyObject* args)
{
    PyObject* senderHandle = nullptr;
    const char* signal = nullptr;
    PyObject* receiver = nullptr;
    const char* slot = nullptr;
    if (!PyArg_ParseTuple(args, "OsO|s", &senderHandle, &signal, &receiver, &slot))
        return usage("wrong args: must be '<sender-qt_obj> <sender-signal> <receiver-qt_obj/callback> "
                     "[<receiver-slot>]' {obj,string,obj[,string]}",
                     Py_False);
    QObject* sender = QObjectHandle::object(senderHandle);
    if (sender == nullptr)
        return refused("sender object not found");
    // Signatures are taken as given: they must be in normalised form.
    const int signalIndex = sender->metaObject()->indexOfSignal(signal);
    if (signalIndex < 0)
        return refused("sender signal not found");

    QObject* target = nullptr;
    int slotIndex = -1;
    if (slot == nullptr) {
        // The bridge lives on this thread and is never destroyed.
        auto* bridge = new tranferQtObject(receiver, nullptr);
        slotIndex = bridge->metaObject()->indexOfSlot(bridgeSlot(signal).constData());
        if (slotIndex < 0) {
            delete bridge;
            return refused("receiver slot not found");
        }
        target = bridge;
    } else {
        target = QObjectHandle::object(receiver);
        if (target == nullptr)
            return refused("receiver object not found");
        slotIndex = target->metaObject()->indexOfSlot(slot);
        if (slotIndex < 0)
            return refused("receiver slot not found");
        if (!QMetaObject::checkConnectArgs(sender->metaObject()->method(signalIndex),
                                           target->metaObject()->method(slotIndex)))
            Py_RETURN_FALSE;
    }
    const QMetaObject::Connection connection =
        QObject::connect(sender, sender->metaObject()->method(signalIndex), target,
                         target->metaObject()->method(slotIndex), Qt::AutoConnection);
    if (connection)
        Py_RETURN_TRUE;
    Py_RETURN_FALSE;
}

} // namespace brellis
