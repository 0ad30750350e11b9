// `connect` of `_brellis`: a signal to a slot of another object, or to a
// Python callable through a bridge.
#include <Python.h>

#include "ModuleFunctions.h"

#include "ObjectThread.h"
#include "PyErrorReport.h"
#include "QObjectHandle.h"
#include "tranferQtObject.h"

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>
#include <QPointer>

#include <memory>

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
    if (!QObjectHandle::isHandle(senderHandle))
        return refused("sender object not found");
    const QPointer<QObject> sender = QObjectHandle::pointer(senderHandle);
    // The objects are reached on the sender's thread only; their
    // meta-objects (static data) are read here.
    const QMetaObject* senderMeta = nullptr;
    const Reached found = onObjectThread("connect", sender, [&](QObject* o) { senderMeta = o->metaObject(); });
    if (found == Reached::Gone)
        return refused("sender object not found");
    if (found == Reached::Refused)
        Py_RETURN_FALSE;
    // Signatures are taken as given: they must be in normalised form.
    const int signalIndex = senderMeta->indexOfSignal(signal);
    if (signalIndex < 0)
        return refused("sender signal not found");

    std::unique_ptr<tranferQtObject> bridge;
    QPointer<QObject> target;
    const QMetaObject* targetMeta = nullptr;
    int slotIndex = -1;
    if (slot == nullptr) {
        bridge.reset(new tranferQtObject(receiver, nullptr));
        targetMeta = bridge->metaObject();
        slotIndex = targetMeta->indexOfSlot(bridgeSlot(signal).constData());
        if (slotIndex < 0)
            return refused("receiver slot not found");
    } else {
        if (!QObjectHandle::isHandle(receiver))
            return refused("receiver object not found");
        target = QObjectHandle::pointer(receiver);
        // The receiver's meta-object: any live receiver will do, it is
        // checked again when the connection is made.
        const Reached receiverFound =
            onObjectThread("connect", target, [&](QObject* o) { targetMeta = o->metaObject(); });
        if (receiverFound == Reached::Gone)
            return refused("receiver object not found");
        if (receiverFound == Reached::Refused)
            Py_RETURN_FALSE;
        slotIndex = targetMeta->indexOfSlot(slot);
        if (slotIndex < 0)
            return refused("receiver slot not found");
        if (!QMetaObject::checkConnectArgs(senderMeta->method(signalIndex), targetMeta->method(slotIndex)))
            Py_RETURN_FALSE;
    }
    // A bridge is called on the thread that emits, whichever it is: the
    // connecting thread may run no event loop, and the bridge takes its
    // session's lock there itself. A slot of another object is reached as
    // its thread decides.
    const Qt::ConnectionType type = bridge ? Qt::DirectConnection : Qt::AutoConnection;
    bool connected = false;
    bool receiverGone = false;
    const Reached made = onObjectThread("connect", sender, [&](QObject* o) {
        QObject* to = bridge ? bridge.get() : target.data();
        receiverGone = to == nullptr;
        if (!receiverGone)
            connected = bool(QObject::connect(o, senderMeta->method(signalIndex), to,
                                              targetMeta->method(slotIndex), type));
    });
    if (made == Reached::Gone)
        return refused("sender object not found");
    if (receiverGone)
        return refused("receiver object not found");
    if (made != Reached::Done || !connected)
        Py_RETURN_FALSE;
    // The bridge lives for the rest of the process, as its connection may.
    bridge.release();
    Py_RETURN_TRUE;
}

} // namespace brellis
