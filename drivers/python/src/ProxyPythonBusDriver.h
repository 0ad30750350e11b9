#pragma once
// A bus driver whose bus logic is a Python script.
//
// Each driver owns a sub-interpreter with its own session, its own `proxybus`
// module (entered under that name in the sub-interpreter, so the script that
// imports it reaches this driver) and its own bridge ProxyBusPyInterface. The
// script registers its start, stop, send, clock-period, error-injection and
// time-tag callables through the module, and reports received messages, clock
// ticks, bus errors and log entries back through it. Traffic is logged
// through the bus logger of the Stavell library.
//
// Threads: the GenericDriver operations come from the main program's threads
// and the handler's dispatcher thread, without the interpreter lock; they
// take the driver's session for each call into Python. Start and Stop run
// the script's callbacks one at a time, in the order asked, and on the GUI
// thread aside from it while it serves (CallbackLane). The *FromProxyBus
// calls and logData come from the script's threads, holding the interpreter
// lock; the lock is let go around every call into the equipment, whose locks
// a dispatcher thread waiting for the interpreter lock may hold.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CallbackLane.h"
#include "genericBusInterface.h"
#include "tressel_export.h"

typedef struct _object PyObject;
typedef struct _ts PyThreadState;
class IGenericLoggerInterface;
class ProxyBusPyInterface;
class PySession;

class TRESSEL_EXPORT ProxyPythonBusDriver : public GenericDriver {
public:
    ProxyPythonBusDriver();
    // Stops the bus log and cuts the bridge off from the driver. The
    // sub-interpreter, its session, module and bridge stay until the process
    // ends (a script thread may still run there).
    ~ProxyPythonBusDriver() override;

    int LoadICDXML(std::string XMLfile_name, IGenericBusEqp* pBusUser) override;
    bool RegisterToBus(IGenericBusEqp* pBusUser) override;
    bool Start() override;
    bool Stop() override;
    bool Send(int msgId, unsigned char* data, size_t sz, int err_type) override;
    std::uint32_t GetClockPeriod() override;
    bool IsStarted() override;
    std::int32_t MessageSent() override;
    std::int32_t MessageRead() override;
    std::int32_t MessageError() override;
    int StartLog(int LogLevel, std::string FileLogName) override;
    void StopLog() override;
    std::string GetVersion() override;
    std::vector<std::string> GetErrorInjectionList() override;
    bool setAsMasterTimeTag() override;

    // Runs the driver script in the driver's session. On failure reports the
    // session's last error to the equipment as a high-severity bus error and
    // returns false. Called without the interpreter lock.
    bool loadPythonFile(std::string f);

    // Calls from the bridge, on the thread of the script code that called
    // `proxybus`, holding the interpreter lock.
    void onReceivedFromProxyBus(unsigned int id, unsigned char* data, unsigned long long sz);
    void onClockFromProxyBus();
    void onBusErrorFromProxyBus(std::string msg, int severity);
    // One bus log entry (status 3 handled, 1 failed), written in the unit of
    // the interface's stream format. Called holding the interpreter lock: the
    // logger asks the script for the time tag on the calling thread.
    void logData(int status, bool tx, unsigned int id, unsigned char* data,
                 unsigned long long len);

    ProxyPythonBusDriver(const ProxyPythonBusDriver&) = delete;
    ProxyPythonBusDriver& operator=(const ProxyPythonBusDriver&) = delete;

private:
    void createSession();
    // Runs `callback` (start or stop) in the session, in its turn; false
    // with a line when it does not end within the bound.
    bool askCallback(const char* which, std::function<bool()> callback);
    // Calls the equipment, letting the interpreter lock go for the call.
    void reportBusErrorFromScript(const std::string& text, int severity);

    IGenericLoggerInterface* _pLogger = nullptr;
    // The start and stop callbacks run in the lane, one at a time, and
    // record here whether the script reported the bus started (shared with a
    // callback that outlives the driver).
    CallbackLane _lane;
    std::shared_ptr<std::atomic<bool>> _started = std::make_shared<std::atomic<bool>>(false);
    std::atomic<std::int32_t> _msg_sent{0};
    std::atomic<std::int32_t> _msg_received{0};
    std::atomic<std::int32_t> _msg_failed{0};
    // A log entry made inside the time-tag callback was told of.
    std::atomic<bool> _time_tag_entry_told{false};
    std::atomic<IGenericBusEqp*> _equipment{nullptr};
    std::atomic<int> _stream_format{ICD_STREAMFORMAT__BYTE};

    std::mutex _injection_mutex;
    std::optional<std::vector<std::string>> error_injection_list;

    PyThreadState* _ts = nullptr;
    PyObject* _module = nullptr;
    PySession* _session = nullptr;
    ProxyBusPyInterface* _proxy_interp = nullptr;

    std::mutex _file_mutex;
    std::string _python_file;
};

// The entry functions of the library, linked directly by the main program.
namespace ProxyPythonBusDriverNS {
TRESSEL_EXPORT GenericDriver* CreateGenericDriver();
// Ignores null; stops a started driver, then destroys it. Always 0.
TRESSEL_EXPORT int DestroyGenericDriver(GenericDriver* driver);
// "$Revision: 122971 $"
TRESSEL_EXPORT std::string GetGenericDriverAPIVersion();
}  // namespace ProxyPythonBusDriverNS
