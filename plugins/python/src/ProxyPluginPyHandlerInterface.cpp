#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ProxyPluginPyHandlerInterface.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "Drevik.h"
#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "InterpreterLockRelease.h"
#include "ICDFieldCodes.h"
#include "ICDNumericMessageField.h"
#include "ProxyPluginPyInterface.h"
#include "ProxyPluginPyNumericTranscoder.h"
#include "ProxyPluginPyStringTranscoder.h"
#include "ProxyPythonPlugin.h"
#include "PySession.h"
#include "PythonErrors.h"

namespace {

// Events the script never sees: the widget refresh and the state requests,
// which the host's own items act on.
bool concernsScript(unsigned int event)
{
    return event != ICD_EVENT_UPDATEUI && event != ICD_EVENT_ONRESUMEREQUEST && event != ICD_EVENT_ONSTOPREQUEST &&
           event != ICD_EVENT_ONSUSPENDREQUEST;
}

PyObject* truthOf(bool value)
{
    return PyBool_FromLong(value ? 1 : 0);
}

} // namespace

ProxyPluginPyHandlerInterface::ProxyPluginPyHandlerInterface(Drevik* handler, PySession* session)
    : _handler(handler), _session(session)
{
    if (_handler != nullptr)
        _handler->registerUiObject(this);
}

ProxyPluginPyHandlerInterface::~ProxyPluginPyHandlerInterface()
{
    // No event is appended once the handler has let the bridge go.
    if (_handler != nullptr)
        _handler->unregisterUiObject(this);
    std::string told;
    {
        std::lock_guard<std::mutex> lock(_queue_mutex);
        _running = false;
        // The events the script has not had are told, with the drops not
        // told yet: nothing goes unsaid.
        const std::size_t waiting = _queue.size();
        if (_dropped_untold != 0 || waiting != 0)
            told = "WARNING:: plug-in events of " + handlerName() + ": " + std::to_string(_dropped_untold) +
                   " dropped since the last bus stop, " + std::to_string(waiting) +
                   " still waiting for the script's event callback at the end\n";
        _dropped_untold = 0;
    }
    if (!told.empty()) {
        std::fputs(told.c_str(), stderr);
        std::fflush(stderr);
    }
    _queue_cond.notify_all();
    if (_thread.joinable())
        _thread.join();
    _callback_failures.tellCounts();
}

std::string ProxyPluginPyHandlerInterface::handlerName() const
{
    return _handler != nullptr ? "interface '" + _handler->getName() + "'" : std::string("no interface");
}

// Under _queue_mutex: whether `event` goes into the queue; the line to tell
// (once the lock is let go) is left in `told`.
bool ProxyPluginPyHandlerInterface::admit(unsigned int event, std::string* told)
{
    if (event == ICD_EVENT_ONBUSSTOPPED && _dropped_untold != 0) {
        *told = "WARNING:: " + std::to_string(_dropped_untold) + " plug-in events of " + handlerName() +
                " were dropped while the bus ran\n";
        _dropped_untold = 0;
    }
    // A slow script must not let events pile up without bound: clock ticks
    // go first, then anything but the bus's start and stop.
    const bool full = event == ICD_EVENT_ONBUSCLOCK
                          ? _queue.size() >= kClockDropAt
                          : _queue.size() >= kEventDropAt && event != ICD_EVENT_ONBUSSTARTED &&
                                event != ICD_EVENT_ONBUSSTOPPED;
    if (!full)
        return true;
    ++_dropped;
    ++_dropped_untold;
    if (!_drop_told) {
        _drop_told = true;
        *told = "WARNING:: plug-in events of " + handlerName() +
                " are dropped: the script's event callback is slower than they come; the events dropped are "
                "counted\n";
    }
    return false;
}

std::size_t ProxyPluginPyHandlerInterface::droppedEvents() const
{
    std::lock_guard<std::mutex> lock(_queue_mutex);
    return _dropped;
}

bool ProxyPluginPyHandlerInterface::consumeICDEvent(unsigned int event, unsigned long sequence)
{
    if (!ICDUiObject::consumeICDEvent(event, sequence))
        return false;
    if (_session == nullptr || !concernsScript(event))
        return true;
    std::string told;
    bool admitted;
    {
        std::lock_guard<std::mutex> lock(_queue_mutex);
        admitted = admit(event, &told);
        if (admitted)
            _queue.push_back(event);
    }
    if (!told.empty()) {
        std::fputs(told.c_str(), stderr);
        std::fflush(stderr);
    }
    if (admitted)
        _queue_cond.notify_one();
    return true;
}

void ProxyPluginPyHandlerInterface::init()
{
    {
        std::lock_guard<std::mutex> lock(_queue_mutex);
        _running = true;
    }
    _thread = std::thread(&ProxyPluginPyHandlerInterface::_backgroundLoop, this);
}

void ProxyPluginPyHandlerInterface::_backgroundLoop(ProxyPluginPyHandlerInterface* bridge)
{
    std::unique_lock<std::mutex> lock(bridge->_queue_mutex);
    for (;;) {
        bridge->_queue_cond.wait(lock, [bridge] { return !bridge->_queue.empty() || !bridge->_running; });
        // The queue lock is never held while the script runs, so the
        // dispatcher thread only ever waits for an append.
        while (bridge->_running && !bridge->_queue.empty()) {
            const unsigned int event = bridge->_queue.front();
            bridge->_queue.pop_front();
            lock.unlock();
            {
                PySession::Use use(bridge->_session);
                bridge->onConsumeICDEvent(event);
            }
            // The events before the stop have all reached the script: the
            // count so far is told. A callback that fails every time stays
            // told for the run, whatever starts and stops the bus (the stop
            // at binding included): its traceback is not printed again.
            if (event == ICD_EVENT_ONBUSSTOPPED)
                bridge->_callback_failures.tellCountsKeepingTold();
            lock.lock();
        }
        if (!bridge->_running)
            return;
    }
}

std::size_t ProxyPluginPyHandlerInterface::queuedEvents() const
{
    std::lock_guard<std::mutex> lock(_queue_mutex);
    return _queue.size();
}

bool ProxyPluginPyHandlerInterface::onConsumeICDEvent(unsigned int event)
{
    if (_on_event == nullptr || !PyCallable_Check(_on_event))
        return false;
    // Our own reference: the callback may replace itself while it runs.
    PyRef callable = PyRef::borrowed(_on_event);
    PyRef args(Py_BuildValue("(I)", event));
    if (!args) {
        pluginerrors::print();
        return false;
    }
    PyRef answer(PyObject_Call(callable.get(), args.get(), nullptr));
    if (answer && !PyErr_Occurred())
        return true;
    tellCallbackFailure();
    return false;
}

// With the callback's error pending: printed the first time, counted after.
void ProxyPluginPyHandlerInterface::tellCallbackFailure()
{
    const std::string kind = pluginerrors::describePending();
    if (_callback_failures.firstTime(kind, {"proxyplugin: the event callback of " + handlerName() + " raised ",
                                            " more times as told (" + kind + ")"}))
        pluginerrors::print();
    else
        PyErr_Clear();
}

PyObject* ProxyPluginPyHandlerInterface::setOnConsumeICDEvent(PyObject* callable)
{
    return setCallbackByRef(&_on_event, callable);
}

void ProxyPluginPyHandlerInterface::sendICDEvent(unsigned int event)
{
    if (_handler != nullptr)
        _handler->sendICDEvent(event);
}

PyObject* ProxyPluginPyHandlerInterface::raiseError(std::string message, int severity)
{
    if (_handler == nullptr)
        Py_RETURN_FALSE;
    const int high = static_cast<int>(BUS_ERROR_HIGH);
    const int bounded = severity > high ? high : severity;
    // A negative severity passes as it is: the handler keeps the text and
    // raises no event for it.
    _handler->OnBusError(message, static_cast<_bus_error_severity>(static_cast<std::uint32_t>(bounded)));
    Py_RETURN_TRUE;
}

// The handler functions look messages and fields up, commit and reserve
// without the interpreter lock: the dispatcher may be packing the same
// message, holding its locks while a Python transcoder of it waits for that
// lock, or delivering to the field a holder is taken off.

PyObject* ProxyPluginPyHandlerInterface::commitSingleMessage(std::string message)
{
    const bool committed = withoutInterpreterLock([&] {
        ICDMessage* found = _handler != nullptr ? _handler->findMessage(message) : nullptr;
        if (found == nullptr)
            return false;
        // The message is touched whatever the commit did; the answer is the commit's.
        const bool result = found->commitChanges();
        found->touch();
        return result;
    });
    return truthOf(committed);
}

ICDGenericMessageField* ProxyPluginPyHandlerInterface::findField(const std::string& message,
                                                                 const std::string& field) const
{
    ICDMessage* found = _handler != nullptr ? _handler->findMessage(message) : nullptr;
    return found != nullptr ? found->findMessageField(field) : nullptr;
}

PyObject* ProxyPluginPyHandlerInterface::commitSingleMessageField(std::string message, std::string field)
{
    const bool committed = withoutInterpreterLock([&] {
        ICDGenericMessageField* found = findField(message, field);
        if (found == nullptr)
            return false;
        {
            std::lock_guard<std::mutex> lock(_reservations_mutex);
            if (_reservations.count(found) == 0)
                return false;
        }
        return _handler->findMessage(message)->commitSingleField(found);
    });
    return truthOf(committed);
}

PyObject* ProxyPluginPyHandlerInterface::setMessageFieldReserved(std::string message, std::string field,
                                                                bool reserve)
{
    // (Un)registering a holder waits for a delivery in progress to the field.
    const bool done = withoutInterpreterLock([&] {
        ICDGenericMessageField* found = findField(message, field);
        if (found == nullptr)
            return false;
        return reserve ? reserveField(found) : releaseField(found);
    });
    return truthOf(done);
}

// The reservation is taken in one step: another holder may reserve the field
// at any moment, so only the answer of setReservationTo tells who holds it.
bool ProxyPluginPyHandlerInterface::reserveField(ICDGenericMessageField* field)
{
    auto* holder = new ICDUiObject();
    field->registerUiObject(holder);
    if (field->setReservationTo(holder)) {
        std::lock_guard<std::mutex> lock(_reservations_mutex);
        _reservations[field] = holder;
        return true;
    }
    field->unregisterUiObject(holder);
    delete holder;
    return false;
}

bool ProxyPluginPyHandlerInterface::releaseField(ICDGenericMessageField* field)
{
    ICDUiObject* holder = nullptr;
    {
        std::lock_guard<std::mutex> lock(_reservations_mutex);
        auto found = _reservations.find(field);
        if (found == _reservations.end())
            return false; // not ours
        holder = found->second;
    }
    if (!field->isReserved() || !field->releaseReservationTo(holder))
        return false;
    {
        std::lock_guard<std::mutex> lock(_reservations_mutex);
        _reservations.erase(field);
    }
    field->unregisterUiObject(holder);
    delete holder;
    return true;
}

namespace {

// Hands `transcoder` to the field's overload for its type. A transcoder the
// field refuses is discarded here: nobody else holds it.
template <class Transcoder>
bool offer(ICDGenericMessageField* field, Transcoder* transcoder)
{
    if (field->setEncodingFrom(transcoder))
        return true;
    transcoder->releasePythonObjects();
    delete transcoder;
    return false;
}

// Transcoders installed on numeric fields live until the process ends: a
// numeric field never releases what it is given, and a driver thread may
// still be decoding with a replaced one.
template <class T>
void keepForever(ICDGenericTranscoder<T>* transcoder)
{
    static std::mutex lock;
    static std::vector<std::unique_ptr<ICDGenericTranscoder<T>>> kept;
    std::lock_guard<std::mutex> guard(lock);
    kept.emplace_back(transcoder);
}

template <class T>
bool offerNumeric(ICDGenericMessageField* field, PySession* session, PyObject* encoder, bool virtualMessage,
                  bool pythonDriver)
{
    auto* transcoder = new ProxyPluginPyNumericTranscoder<T>(session, encoder, virtualMessage, pythonDriver);
    if (!offer(field, transcoder))
        return false;
    // An enumerated or boolean field owns its transcoder; a numeric one not.
    if (dynamic_cast<ICDNumericMessageField<T>*>(field) != nullptr)
        keepForever<T>(transcoder);
    return true;
}

// The Python-backed transcoder for the field's data type, installed; false
// for a type that has none or when the field refuses it.
bool installPythonTranscoder(ICDGenericMessageField* field, PySession* session, PyObject* encoder,
                             bool virtualMessage, bool pythonDriver)
{
    switch (field->getDataType()) {
    case ICD_DATATYPE__BOOL:
    case ICD_DATATYPE__UINT:
        return offerNumeric<unsigned int>(field, session, encoder, virtualMessage, pythonDriver);
    case ICD_DATATYPE__SHORT:
        return offerNumeric<short>(field, session, encoder, virtualMessage, pythonDriver);
    case ICD_DATATYPE__USHORT:
        return offerNumeric<unsigned short>(field, session, encoder, virtualMessage, pythonDriver);
    case ICD_DATATYPE__INT:
        return offerNumeric<int>(field, session, encoder, virtualMessage, pythonDriver);
    case ICD_DATATYPE__LONG:
        return offerNumeric<long>(field, session, encoder, virtualMessage, pythonDriver);
    case ICD_DATATYPE__ULONG:
        return offerNumeric<unsigned long>(field, session, encoder, virtualMessage, pythonDriver);
    case ICD_DATATYPE__LONG64:
        return offerNumeric<long long>(field, session, encoder, virtualMessage, pythonDriver);
    case ICD_DATATYPE__ULONG64:
        return offerNumeric<unsigned long long>(field, session, encoder, virtualMessage, pythonDriver);
    case ICD_DATATYPE__FLOAT:
        return offerNumeric<float>(field, session, encoder, virtualMessage, pythonDriver);
    case ICD_DATATYPE__DOUBLE:
        return offerNumeric<double>(field, session, encoder, virtualMessage, pythonDriver);
    case ICD_DATATYPE__STRING:
        return offer(field, new ProxyPluginPyStringTranscoder(session, encoder, virtualMessage, pythonDriver));
    default:
        return false;
    }
}

} // namespace

PyObject* ProxyPluginPyHandlerInterface::setEncodingFrom(std::string message, std::string field, PyObject* encoder)
{
    if (_handler == nullptr)
        Py_RETURN_FALSE;
    ICDMessage* found = withoutInterpreterLock([&] { return _handler->findMessage(message); });
    if (found == nullptr) {
        std::cerr << "setEncoding Error::No Message named " << message << std::endl;
        Py_RETURN_FALSE;
    }
    const bool virtualMessage = found->isVirtual();
    const bool pythonDriver = ProxyPythonPlugin::glob_python_driver_set.count(_handler) != 0;
    if (pythonDriver)
        std::cout << "INFO:: Using Python Encoder within a Python Bus Driver" << std::endl;
    ICDGenericMessageField* target = withoutInterpreterLock([&] { return found->findMessageField(field); });
    if (target == nullptr) {
        std::cerr << "setEncoding Error::No Field named " << field << " in Message named " << message << std::endl;
        Py_RETURN_FALSE;
    }
    const bool installed = installPythonTranscoder(target, _session, encoder, virtualMessage, pythonDriver);
    // An object without `encode` or `decode` makes an inert transcoder and
    // leaves the lookup's AttributeError: shown to the script here, so that
    // it does not come up later from an unrelated call.
    pluginerrors::print();
    if (installed) {
        std::cout << "INFO:: Encoder '" << target->getEncoderName() << "' on field '" << target->getName()
                  << "' applied properly" << std::endl;
        Py_RETURN_TRUE;
    }
    std::cout << "ERROR:: Encoder '" << target->getEncoderName() << "' on field '" << target->getName()
              << "' failed" << std::endl;
    Py_RETURN_FALSE;
}

PyObject* ProxyPluginPyHandlerInterface::getEncoderName(std::string message, std::string field)
{
    std::string name;
    const bool exists = withoutInterpreterLock([&] {
        ICDGenericMessageField* found = findField(message, field);
        if (found != nullptr)
            name = found->getEncoderName();
        return found != nullptr;
    });
    if (!exists)
        return nullptr;
    return PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "replace");
}

PyObject* ProxyPluginPyHandlerInterface::getAsUInt(std::string message, std::string field)
{
    unsigned int value = 0;
    const bool read = withoutInterpreterLock([&] {
        ICDGenericMessageField* found = findField(message, field);
        return found != nullptr && found->getAsUInt(&value);
    });
    if (!read)
        Py_RETURN_NONE;
    return PyLong_FromUnsignedLong(value);
}
