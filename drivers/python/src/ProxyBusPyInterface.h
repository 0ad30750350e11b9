#pragma once
// The bridge between one Python-implemented bus driver and its script: it
// keeps the callables that the script registers through the `proxybus`
// module, calls them when the driver needs the script, and hands what the
// script reports (received messages, clock ticks, bus errors, log entries)
// to the driver.
//
// Every bridge ever made stays alive and findable by its identifier until the
// process ends, also after its driver is gone: from then on, what the script
// reports is dropped.
//
// Unless said otherwise, an operation that touches Python objects must be
// called by a thread that holds the interpreter lock with a thread state of
// the driver's sub-interpreter.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ICDFailureTally.h"
#include "tressel_export.h"

typedef struct _object PyObject;
class ProxyPythonBusDriver;

class TRESSEL_EXPORT ProxyBusPyInterface {
public:
    // Makes the bridge of `bus_obj`, with the identifier
    // "proxybus#<number>@<driver address>" (numbers from 0 in order of
    // creation), and keeps it for the life of the process.
    static ProxyBusPyInterface* new_ProxyBusPyInterface(ProxyPythonBusDriver* bus_obj);
    // The first bridge whose identifier equals `id`, or null. Any thread.
    static ProxyBusPyInterface* get_ProxyBusPyInterfaceById(std::string id);

    // Any thread.
    std::string getIdentifier() const;

    // Registration of the script's callables. Each returns a new reference
    // to None, or null with MemoryError set when `clbk` is not callable (the
    // callable held before then stays).
    PyObject* setOnStart(PyObject* clbk);
    PyObject* setOnStop(PyObject* clbk);
    PyObject* setOnSend(PyObject* clbk);
    PyObject* setOnUsClockPeriod(PyObject* clbk);
    PyObject* setOnErrorInjectionList(PyObject* clbk);
    PyObject* setOnLogTimeTagString(PyObject* clbk);
    PyObject* setCallbackByRef(PyObject** ref, PyObject* clbk);

    bool hasTimeTagStringClbk();

    // Calls into the script, for the driver.
    //
    // start/stop: true only when the callable returned True. Never two at a
    // time for one bridge.
    // A stop the script confirms also clears `alsoStopped`, when given, in
    // the same hold of the mutex that a send waits for: a send that finds
    // the bus stopped then finds the driver's flag cleared too.
    bool start();
    bool stop(std::atomic<bool>* alsoStopped = nullptr);
    // False without calling the script while it has not reported a start
    // (or has reported a stop since): the frame was not sent, and
    // `*skipped`, when given, tells so. On a raised error, false with the
    // error's text in getLastError().
    bool send(int msgId, unsigned char* data, unsigned long long sz, int err_type, bool* skipped = nullptr);
    // The period the script gave last; 0x7fffffff until it gives one.
    std::uint32_t getUsClockPeriod();
    std::vector<std::string> getErrorInjectionList();
    // "null" without a callable, "nan" when it fails or gives no text.
    std::string getTimeTagString();
    // Whether the calling thread is inside a time-tag callable (of any
    // bridge): a log entry made from there would wait for itself, since
    // the time-tag calls are serialised. Any thread.
    static bool insideTimeTagCallback();

    // Text of the error raised by the last failed send call; empty after a
    // successful one. Any thread.
    std::string getLastError() const;
    // Whether sent and received messages are logged by the driver itself.
    // Any thread.
    bool isLogAuto() const { return _log_auto.load(); }

    // Reports from the script, passed on to the driver. The PyObject forms
    // return a new reference to None, or null with a Python error set.
    PyObject* onReceiveMessage(PyObject* id, PyObject* data);
    PyObject* onBusLog(PyObject* id, PyObject* tx, PyObject* data);
    void onClock();
    void onBusError(std::string msg, int severity);
    void onSetLogAuto(PyObject* flag);

    // Called by the driver's destructor, without the interpreter lock: from
    // now on nothing reaches the driver. Waits for the calls that are on
    // their way into the driver to end, at most `bound`; a call still in
    // there then is named on the error stream and left (the process is
    // ending, or the script is stuck for good).
    void detachDriver(std::chrono::milliseconds bound = std::chrono::seconds(10));

    ProxyBusPyInterface(const ProxyBusPyInterface&) = delete;
    ProxyBusPyInterface& operator=(const ProxyBusPyInterface&) = delete;

private:
    ProxyBusPyInterface(ProxyPythonBusDriver* bus_obj, std::string identifier);
    ~ProxyBusPyInterface() = delete;  // bridges live until the process ends

    // Runs `call` with the driver, unless it is detached; the driver stays
    // alive until `call` returns.
    template <typename Call>
    void withDriver(Call call);

    // The driver; cleared by detachDriver. `_driver_calls` counts the calls
    // on their way into it.
    ProxyPythonBusDriver* _proxy_obj;
    std::mutex _driver_mutex;
    std::condition_variable _driver_idle;
    int _driver_calls = 0;

    const std::string _identifier;

    // The script's callables (strong references, or null).
    PyObject* _onStartClbk = nullptr;
    PyObject* _onStopClbk = nullptr;
    PyObject* _onSendClbk = nullptr;
    PyObject* _onGetUsPeriodClbk = nullptr;
    PyObject* _onErrorInjectionListClbk = nullptr;
    PyObject* _onLogTimeTagStringClbk = nullptr;

    std::atomic<std::uint32_t> _us_clock_period{0x7fffffff};

    mutable std::mutex _error_mutex;
    std::string _error;
    // Under _error_mutex: the send callback's failure told last (its kind
    // and text), and the identical ones that followed it, counted. The count
    // is told when another failure comes or the bus stops.
    std::string _send_failure_told;
    ICDFailureTally _send_failures;
    std::string reportSendError();
    void tellSendFailuresCounted();
    // Failures of the time-tag callable: told once, then counted until the
    // driver goes.
    ICDFailureTally _time_tag_failures;
    void reportTimeTagError();

    // Serialises start and stop of this bridge, and guards _running.
    std::mutex _py_evt_mutex;
    bool _running = false;

    std::atomic<bool> _log_auto{true};
};
