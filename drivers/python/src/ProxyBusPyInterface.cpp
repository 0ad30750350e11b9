#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ProxyBusPyInterface.h"

#include <cstdio>
#include <iostream>
#include <utility>

#include "ProxyPythonBusDriver.h"
#include "PythonLocks.h"

namespace {

// What all bridges share. Never destroyed: script threads may still look a
// bridge up while the process exits.
struct BridgeRegistry {
    std::mutex mutex;  // lookups and appends; never held across Python calls
    unsigned int instance_id = 0;
    std::vector<ProxyBusPyInterface*> _proxy_instance_vect;
    std::mutex _py_log_mutex;  // serialises the time-tag calls of all bridges
};

// Set while this thread runs a time-tag callable.
thread_local bool t_insideTimeTag = false;

BridgeRegistry& registry() {
    static auto* instance = new BridgeRegistry;
    return *instance;
}

bool isCallable(PyObject* object) {
    return object && PyCallable_Check(object);
}

// A Python text as bytes in the locale's encoding; UTF-8 when the locale's
// encoding cannot hold it. False for anything that is not a text.
bool textOf(PyObject* object, std::string& text) {
    if (!PyUnicode_Check(object)) return false;
    PyRef encoded(PyUnicode_EncodeLocale(object, "strict"));
    if (encoded) {
        text.assign(PyBytes_AS_STRING(encoded.get()), PyBytes_GET_SIZE(encoded.get()));
        return true;
    }
    PyErr_Clear();
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
    if (!utf8) {
        PyErr_Clear();
        return false;
    }
    text.assign(utf8, size);
    return true;
}

// The text of an exception (str() of it), empty when it has none.
std::string textOfException(PyObject* value) {
    std::string text;
    if (value) {
        PyRef str(PyObject_Str(value));
        if (!str || !textOf(str.get(), text)) PyErr_Clear();
    }
    return text;
}

// A callable of the script raised: the error goes to the script's standard
// error stream with its traceback, as an uncaught one would, and is cleared;
// returns the text of the exception. PyErr_Print would end the process on
// SystemExit, so that one is only named on our error stream.
std::string reportCallbackError() {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback && value) PyException_SetTraceback(value, traceback);
    PyRef typeRef(type), valueRef(value), tracebackRef(traceback);
    const std::string text = textOfException(value);
    if (type && PyErr_GivenExceptionMatches(type, PyExc_SystemExit)) {
        std::cerr << "proxybus: SystemExit ignored in a bus driver callable: " << text << std::endl;
    } else if (type) {
        PyErr_Display(type, value, traceback);
        PyErr_Clear();
    }
    return text;
}

// The message arguments of onReceive and onBusLog: an int identifier below
// 0x7fffffff and non-empty bytes or bytearray, copied so that the script may
// change its buffer while the driver uses the copy.
bool readMessage(PyObject* id, PyObject* data, PyObject* rangeError, unsigned int& msgId,
                 std::vector<unsigned char>& bytes) {
    const bool isBytes = PyBytes_Check(data);
    if (!PyLong_Check(id) || !(isBytes || PyByteArray_Check(data))) {
        PyErr_SetString(PyExc_RuntimeError, "wrong args: must be (int,(bytearray|str))");
        return false;
    }
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(id, &overflow);
    const char* begin = isBytes ? PyBytes_AS_STRING(data) : PyByteArray_AS_STRING(data);
    const Py_ssize_t size = isBytes ? PyBytes_GET_SIZE(data) : PyByteArray_GET_SIZE(data);
    // Identifiers that do not fit 32 bits are refused rather than cut down to
    // another message's identifier.
    if (overflow || value < 0 || value >= 0x7fffffff || size == 0) {
        PyErr_SetString(rangeError, "invalid message id or empty message");
        return false;
    }
    msgId = static_cast<unsigned int>(value);
    bytes.assign(begin, begin + size);
    return true;
}

}  // namespace

ProxyBusPyInterface::ProxyBusPyInterface(ProxyPythonBusDriver* bus_obj, std::string identifier)
    : _proxy_obj(bus_obj), _identifier(std::move(identifier)) {}

ProxyBusPyInterface* ProxyBusPyInterface::new_ProxyBusPyInterface(ProxyPythonBusDriver* bus_obj) {
    BridgeRegistry& shared = registry();
    std::lock_guard<std::mutex> lock(shared.mutex);
    char identifier[96];
    std::snprintf(identifier, sizeof identifier, "%s#%d@%p", "proxybus",
                  static_cast<int>(shared.instance_id++), static_cast<void*>(bus_obj));
    auto* bridge = new ProxyBusPyInterface(bus_obj, identifier);
    shared._proxy_instance_vect.push_back(bridge);
    return bridge;
}

ProxyBusPyInterface* ProxyBusPyInterface::get_ProxyBusPyInterfaceById(std::string id) {
    BridgeRegistry& shared = registry();
    std::lock_guard<std::mutex> lock(shared.mutex);
    for (ProxyBusPyInterface* bridge : shared._proxy_instance_vect) {
        if (bridge->_identifier == id) return bridge;
    }
    return nullptr;
}

std::string ProxyBusPyInterface::getIdentifier() const {
    return _identifier;
}

PyObject* ProxyBusPyInterface::setOnStart(PyObject* clbk) {
    return setCallbackByRef(&_onStartClbk, clbk);
}

PyObject* ProxyBusPyInterface::setOnStop(PyObject* clbk) {
    return setCallbackByRef(&_onStopClbk, clbk);
}

PyObject* ProxyBusPyInterface::setOnSend(PyObject* clbk) {
    return setCallbackByRef(&_onSendClbk, clbk);
}

PyObject* ProxyBusPyInterface::setOnUsClockPeriod(PyObject* clbk) {
    return setCallbackByRef(&_onGetUsPeriodClbk, clbk);
}

PyObject* ProxyBusPyInterface::setOnErrorInjectionList(PyObject* clbk) {
    return setCallbackByRef(&_onErrorInjectionListClbk, clbk);
}

PyObject* ProxyBusPyInterface::setOnLogTimeTagString(PyObject* clbk) {
    return setCallbackByRef(&_onLogTimeTagStringClbk, clbk);
}

PyObject* ProxyBusPyInterface::setCallbackByRef(PyObject** ref, PyObject* clbk) {
    if (!isCallable(clbk)) {
        PyErr_SetString(PyExc_MemoryError, "Object passed as argument is not a callable one");
        std::cerr << " Failed to setCallbackByRef. " << static_cast<const void*>(clbk)
                  << " is not a callable object." << std::endl;
        return nullptr;
    }
    Py_INCREF(clbk);
    PyObject* previous = *ref;
    *ref = clbk;
    Py_XDECREF(previous);
    Py_RETURN_NONE;
}

bool ProxyBusPyInterface::hasTimeTagStringClbk() {
    return isCallable(_onLogTimeTagStringClbk);
}

bool ProxyBusPyInterface::start() {
    if (!isCallable(_onStartClbk)) return false;
    bool started = false;
    {
        MutexLockKeepingPythonLive lock(_py_evt_mutex);
        // Our own reference: the script may register another callable while
        // this one runs.
        PyRef callable = PyRef::borrowed(_onStartClbk);
        PyRef answer(PyObject_CallNoArgs(callable.get()));
        if (!answer) reportCallbackError();
        started = answer.get() == Py_True;
        _running = started;
    }
    std::cout << "ProxyBusPyInterface::start " << (started ? 1 : 0) << std::endl;
    return started;
}

bool ProxyBusPyInterface::stop(std::atomic<bool>* alsoStopped) {
    std::cout << "ProxyBusPyInterface::stop " << static_cast<const void*>(_onStopClbk) << std::endl;
    if (!isCallable(_onStopClbk)) return false;
    MutexLockKeepingPythonLive lock(_py_evt_mutex);
    PyRef callable = PyRef::borrowed(_onStopClbk);
    PyRef answer(PyObject_CallNoArgs(callable.get()));
    if (!answer) reportCallbackError();
    const bool stopped = answer.get() == Py_True;
    if (stopped) {
        _running = false;
        if (alsoStopped != nullptr) alsoStopped->store(false);
    }
    tellSendFailuresCounted();
    return stopped;
}

bool ProxyBusPyInterface::send(int msgId, unsigned char* data, unsigned long long sz,
                               int err_type, bool* skipped) {
    if (skipped != nullptr) *skipped = false;
    if (!isCallable(_onSendClbk)) return false;
    {
        MutexLockKeepingPythonLive lock(_py_evt_mutex);
        if (!_running) {
            // Nothing goes on a bus that is not running: the frame is not
            // sent, and the caller keeps it for a later start.
            if (skipped != nullptr) *skipped = true;
            return false;
        }
    }
    PyRef callable = PyRef::borrowed(_onSendClbk);
    // A null buffer (a request message) reaches the script as None.
    PyRef args(Py_BuildValue("(iy#i)", msgId, reinterpret_cast<const char*>(data),
                             static_cast<Py_ssize_t>(data ? sz : 0), err_type));
    PyRef answer(args ? PyObject_Call(callable.get(), args.get(), nullptr) : nullptr);
    std::string error;
    if (!answer) error = reportSendError();
    {
        std::lock_guard<std::mutex> lock(_error_mutex);
        _error = error;
    }
    return answer.get() == Py_True;
}

// A send callback that fails on every frame would print its traceback for
// each one: a failure is told the first time, and the identical ones that
// follow (same kind, same text) are counted until another failure comes or
// the bus stops, when the count is told.
std::string ProxyBusPyInterface::reportSendError() {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    const std::string text = textOfException(value);
    const std::string kind = type ? reinterpret_cast<PyTypeObject*>(type)->tp_name : "";
    const std::string failure = kind + ": " + text;
    bool told;
    std::string counted;
    {
        std::lock_guard<std::mutex> lock(_error_mutex);
        // Another failure: the count of the one before is told first.
        if (failure != _send_failure_told) {
            counted = _send_failures.takeCounts();
            _send_failure_told = failure;
        }
        told = _send_failures.firstTime(failure, {"proxybus: the send callback of " + _identifier + " failed ",
                                                  " more times as told (" + failure + ")"});
    }
    if (!counted.empty())
        std::cerr << counted << std::flush;
    if (!told) {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return text;
    }
    PyErr_Restore(type, value, traceback);
    return reportCallbackError();
}

// The time tag is asked for every log entry: a callable that fails every
// time is told once for the driver, with its traceback, then counted,
// however often the bus starts and stops; the count is told when the driver
// goes.
void ProxyBusPyInterface::reportTimeTagError() {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    const std::string kind = type ? reinterpret_cast<PyTypeObject*>(type)->tp_name : "";
    const std::string failure = kind + ": " + textOfException(value);
    if (_time_tag_failures.firstTime(failure, {"proxybus: the log time-tag callback of " + _identifier + " failed ",
                                               " more times as told (" + failure + ")"})) {
        PyErr_Restore(type, value, traceback);
        reportCallbackError();
        return;
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
}

void ProxyBusPyInterface::tellSendFailuresCounted() {
    std::string counted;
    {
        std::lock_guard<std::mutex> lock(_error_mutex);
        counted = _send_failures.takeCounts();
        _send_failure_told.clear();
    }
    if (!counted.empty())
        std::cerr << counted << std::flush;
}

std::uint32_t ProxyBusPyInterface::getUsClockPeriod() {
    if (!isCallable(_onGetUsPeriodClbk)) return _us_clock_period;
    PyRef callable = PyRef::borrowed(_onGetUsPeriodClbk);
    PyRef answer(PyObject_CallNoArgs(callable.get()));
    if (!answer) {
        reportCallbackError();
        return _us_clock_period;
    }
    if (!PyLong_Check(answer.get())) {
        PyErr_SetString(PyExc_MemoryError, "Object returned is not of type Long or Int");
        PyErr_Print();
        return _us_clock_period;
    }
    int overflow = 0;
    const long long period = PyLong_AsLongLongAndOverflow(answer.get(), &overflow);
    // A period that does not fit the unsigned 32 bits of the interface would
    // come out as some unrelated period: the one known before is kept.
    if (overflow || period < 0 || period > 0xffffffffLL) {
        PyErr_SetString(PyExc_ValueError, "Clock period out of range (0 to 4294967295 microseconds)");
        PyErr_Print();
        return _us_clock_period;
    }
    _us_clock_period = static_cast<std::uint32_t>(period);
    return _us_clock_period;
}

std::vector<std::string> ProxyBusPyInterface::getErrorInjectionList() {
    std::vector<std::string> names;
    if (!isCallable(_onErrorInjectionListClbk)) return names;
    PyRef callable = PyRef::borrowed(_onErrorInjectionListClbk);
    PyRef answer(PyObject_CallNoArgs(callable.get()));
    if (!answer) {
        reportCallbackError();
        return names;
    }
    PyRef tuple;
    if (PyList_Check(answer.get())) {
        tuple = PyRef(PyList_AsTuple(answer.get()));
    } else if (PyTuple_Check(answer.get())) {
        tuple = PyRef::borrowed(answer.get());
    }
    if (!tuple) {
        PyErr_Clear();
        return names;
    }
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(tuple.get()); ++i) {
        PyObject* item = PyTuple_GET_ITEM(tuple.get(), i);
        std::string name;
        if (textOf(item, name)) {
            names.push_back(std::move(name));
        } else if (PyBytes_Check(item)) {  // bytes are taken as they are
            names.emplace_back(PyBytes_AS_STRING(item), PyBytes_GET_SIZE(item));
        }
    }
    return names;
}

std::string ProxyBusPyInterface::getTimeTagString() {
    if (!isCallable(_onLogTimeTagStringClbk)) return "null";
    MutexLockKeepingPythonLive lock(registry()._py_log_mutex);
    PyRef callable = PyRef::borrowed(_onLogTimeTagStringClbk);
    const bool outer = t_insideTimeTag;
    t_insideTimeTag = true;
    PyRef answer(PyObject_CallNoArgs(callable.get()));
    t_insideTimeTag = outer;
    if (!answer) {
        reportTimeTagError();
        return "nan";
    }
    std::string tag;
    return textOf(answer.get(), tag) ? tag : "nan";
}

bool ProxyBusPyInterface::insideTimeTagCallback() { return t_insideTimeTag; }

std::string ProxyBusPyInterface::getLastError() const {
    std::lock_guard<std::mutex> lock(_error_mutex);
    return _error;
}

PyObject* ProxyBusPyInterface::onReceiveMessage(PyObject* id, PyObject* data) {
    unsigned int msgId = 0;
    std::vector<unsigned char> bytes;
    if (!readMessage(id, data, PyExc_RuntimeWarning, msgId, bytes)) return nullptr;
    withDriver([&](ProxyPythonBusDriver* driver) {
        driver->onReceivedFromProxyBus(msgId, bytes.data(), bytes.size());
    });
    Py_RETURN_NONE;
}

PyObject* ProxyBusPyInterface::onBusLog(PyObject* id, PyObject* tx, PyObject* data) {
    if (_log_auto) Py_RETURN_NONE;  // the driver logs by itself
    unsigned int msgId = 0;
    std::vector<unsigned char> bytes;
    if (!readMessage(id, data, PyExc_RuntimeError, msgId, bytes)) return nullptr;
    const bool sent = tx == Py_True;
    withDriver([&](ProxyPythonBusDriver* driver) {
        driver->logData(3, sent, msgId, bytes.data(), bytes.size());
    });
    Py_RETURN_NONE;
}

void ProxyBusPyInterface::onClock() {
    withDriver([](ProxyPythonBusDriver* driver) { driver->onClockFromProxyBus(); });
}

void ProxyBusPyInterface::onBusError(std::string msg, int severity) {
    withDriver([&](ProxyPythonBusDriver* driver) {
        driver->onBusErrorFromProxyBus(msg, severity);
    });
}

void ProxyBusPyInterface::onSetLogAuto(PyObject* flag) {
    _log_auto = flag == Py_True;
}

template <typename Call>
void ProxyBusPyInterface::withDriver(Call call) {
    ProxyPythonBusDriver* driver = nullptr;
    {
        std::lock_guard<std::mutex> lock(_driver_mutex);
        driver = _proxy_obj;
        if (!driver) return;
        ++_driver_calls;
    }
    struct Leave {
        ProxyBusPyInterface* bridge;
        ~Leave() {
            std::lock_guard<std::mutex> lock(bridge->_driver_mutex);
            if (--bridge->_driver_calls == 0) bridge->_driver_idle.notify_all();
        }
    } leave{this};
    call(driver);
}

void ProxyBusPyInterface::detachDriver(std::chrono::milliseconds bound) {
    _time_tag_failures.tellCounts();
    std::unique_lock<std::mutex> lock(_driver_mutex);
    _proxy_obj = nullptr;
    if (_driver_idle.wait_for(lock, bound, [this] { return _driver_calls == 0; })) return;
    std::cerr << "proxybus: " << _identifier << ": " << _driver_calls
              << " script calls into the bus driver did not end within "
              << std::chrono::duration_cast<std::chrono::seconds>(bound).count()
              << " s; the driver goes without them" << std::endl;
}
