#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ProxyPythonBusDriver.h"

#include <fstream>
#include <iostream>
#include <iterator>

#include <rapidxml/rapidxml.hpp>

#include "IGenericLoggerInterface.h"
#include "ProxyBusPyInterface.h"
#include "PyMainInterp.h"
#include "PySession.h"
#include "PythonLocks.h"
#include "SvnInfo.h"
#include "XmlDepth.h"
#include "XmlNamespaces.h"
#include "XmlText.h"
#include "proxybuspymodule.h"

namespace {

constexpr int kVersionMajor = 3;
constexpr int kVersionMinor = 0;
constexpr int kVersionPatch = 1;
constexpr std::uint32_t kNoClock = 0x7fffffff;
constexpr int kLogHandled = 3;
constexpr int kLogFailed = 1;
constexpr unsigned long long kLongestMessage = 0xffff;  // the equipment takes 16-bit lengths

std::string versionText() {
    return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
           std::to_string(kVersionPatch);
}

using ICDUtils::xmltext::sameWordIgnoringCase;

// The interface name of a description: the root element's "name" attribute
// (any case), "?" when there is none or the text does not parse. Parse and
// validation errors are written to the error stream.
std::string interfaceNameOf(std::vector<char>& text) {
    char* start = text.data();
    if (text.size() >= 3 && static_cast<unsigned char>(start[0]) == 0xEF &&
        static_cast<unsigned char>(start[1]) == 0xBB && static_cast<unsigned char>(start[2]) == 0xBF)
        start += 3;  // UTF-8 byte-order mark
    rapidxml::xml_document<char> doc;
    try {
        ICDUtils::xmldepth::parse<rapidxml::parse_default>(doc, start);
    } catch (const rapidxml::parse_error& e) {
        std::cerr << "Parse error: " << e.what() << "\nAt: " << e.where<char>() << std::endl;
        return "?";
    }
    const std::string invalid = ICDUtils::xmlns::validate(doc);
    if (!invalid.empty()) std::cerr << "Validation error: " << invalid << std::endl;

    std::string name = "?";
    const rapidxml::xml_node<char>* root = doc.first_node();
    while (root && root->type() != rapidxml::node_element) root = root->next_sibling();
    if (!root) return name;
    for (auto* a = root->first_attribute(); a; a = a->next_attribute()) {
        if (sameWordIgnoringCase(a->name(), a->name_size(), "name")) {
            name.assign(a->value(), a->value_size());
            break;
        }
    }
    return name;
}

// Little-endian elements of `unit` bytes; a short last element is padded
// with zeros.
template <typename Element>
std::vector<Element> elementsOf(const unsigned char* data, unsigned long long len) {
    const unsigned long long unit = sizeof(Element);
    std::vector<Element> elements((len + unit - 1) / unit);
    for (unsigned long long i = 0; i < len; ++i) {
        elements[i / unit] |= static_cast<Element>(static_cast<Element>(data[i]) << (8 * (i % unit)));
    }
    return elements;
}

// Sessions stay until the process ends, after their drivers: a script thread
// may still run in them. Kept here so that they remain reachable.
void keepUntilExit(PySession* session) {
    static auto* mutex = new std::mutex;
    static auto* sessions = new std::vector<PySession*>;
    std::lock_guard<std::mutex> lock(*mutex);
    sessions->push_back(session);
}

}  // namespace

ProxyPythonBusDriver::ProxyPythonBusDriver() {
    _pLogger = CreateLogger(this);
    _proxy_interp = ProxyBusPyInterface::new_ProxyBusPyInterface(this);
    createSession();
}

ProxyPythonBusDriver::~ProxyPythonBusDriver() {
    if (_pLogger) {
        _pLogger->stop();
        _pLogger->timeTagProvider = TimeTagProvider::Function();
    }
    // Script calls on their way into this driver must end first; they may
    // need the interpreter lock to get there.
    if (PySession::currentThreadState()) {
        InterpreterLockRelease release;
        _proxy_interp->detachDriver();
    } else {
        _proxy_interp->detachDriver();
    }
}

// The driver's own sub-interpreter and session, with this driver's `proxybus`
// module entered in its table of loaded modules.
void ProxyPythonBusDriver::createSession() {
    PyMainInterp* holder = PyMainInterp::PyMainInterpInstance();
    if (!holder) return;
    _ts = holder->newSubInterpreter();
    if (!_ts) {
        std::cerr << "ERROR:: no Python sub-interpreter for bus driver "
                  << _proxy_interp->getIdentifier() << std::endl;
        return;
    }
    _session = new PySession(_ts);
    keepUntilExit(_session);

    PySession::Use use(_session);
    // One empty argument, as for an interactive interpreter; sys.path stays.
    PyRef argv(Py_BuildValue("[s]", ""));
    if (!argv || PySys_SetObject("argv", argv.get()) != 0) _session->takeError();
    _module = newProxyBusModule();
    if (!_module) {
        _session->takeError();  // a script that imports proxybus will fail
        return;
    }
    const std::string identifier = _proxy_interp->getIdentifier();
    std::cout << "Module::" << PyModule_GetName(_module) << "->" << identifier << std::endl;
    if (PyModule_AddStringConstant(_module, "__proxy_identifier__", identifier.c_str()) != 0 ||
        PyModule_AddStringConstant(_module, "__proxy_version__", versionText().c_str()) != 0 ||
        PyDict_SetItemString(PyImport_GetModuleDict(), "proxybus", _module) != 0)
        _session->takeError();
}

int ProxyPythonBusDriver::LoadICDXML(std::string XMLfile_name, IGenericBusEqp* pBusUser) {
    _equipment = pBusUser;
    const std::string fileName = ReplaceAll(XMLfile_name, "\\", "/");
    const std::size_t slash = fileName.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);

    std::vector<char> text;
    if (!ICDUtils::xmltext::loadForParsing(fileName, text)) return -1;
    const std::string interfaceName = interfaceNameOf(text);

    if (_session) {
        PySession::Use use(_session);
        PyObject* path = PySys_GetObject("path");  // borrowed
        PyRef entry(PyUnicode_DecodeFSDefault(folder.c_str()));
        if (!path || !entry || PyList_Insert(path, 0, entry.get()) != 0) _session->takeError();
        // The file's name as Python names files, whatever its bytes.
        PyRef file(PyUnicode_DecodeFSDefault(fileName.c_str()));
        if (_module &&
            (!file || PyModule_AddObjectRef(_module, "__proxy_icdxmlfile__", file.get()) != 0 ||
             PyModule_AddStringConstant(_module, "__proxy_icdinterface__", interfaceName.c_str()) != 0))
            _session->takeError();
    }

    std::string pythonFile;
    {
        std::lock_guard<std::mutex> lock(_file_mutex);
        pythonFile = _python_file;
    }
    std::cout << "_python_file::" << pythonFile << std::endl;
    int result = 0;
    if (!pythonFile.empty()) result = loadPythonFile(pythonFile) ? 0 : -1;
    std::cerr << "LoadICDXML:: " << result << std::endl;
    return result;
}

bool ProxyPythonBusDriver::loadPythonFile(std::string f) {
    IGenericBusEqp* equipment = _equipment;
    if (!_session) {
        if (equipment) equipment->OnBusError("no Python session for the bus driver script " + f, BUS_ERROR_HIGH);
        return false;
    }
    if (!_session->exec_file(f)) {
        if (equipment) equipment->OnBusError(_session->getLastError(), BUS_ERROR_HIGH);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(_file_mutex);
        _python_file = f;
    }
    bool hasTimeTag = false;
    {
        PySession::Use use(_session);
        hasTimeTag = _proxy_interp->hasTimeTagStringClbk();
    }
    if (hasTimeTag && _pLogger) {
        // The logger calls it inside logMessage, on a thread that holds the
        // session (see logData). It needs only the bridge, which outlives us.
        ProxyBusPyInterface* bridge = _proxy_interp;
        _pLogger->timeTagProvider = [bridge](bool) { return bridge->getTimeTagString(); };
    }
    return true;
}

bool ProxyPythonBusDriver::RegisterToBus(IGenericBusEqp* pBusUser) {
    // A null equipment is stored too: the driver then calls no equipment,
    // not even the one an earlier LoadICDXML gave it.
    _equipment = pBusUser;
    if (!pBusUser) return false;
    const int format = pBusUser->GetStreamFormat();
    _stream_format = format;
    if (_pLogger) {
        if (format == ICD_STREAMFORMAT__WORD) _pLogger->setDataHeader("Word 0 .. n");
        if (format == ICD_STREAMFORMAT__DWORD) _pLogger->setDataHeader("DWord 0 .. n");
    }
    return true;
}

bool ProxyPythonBusDriver::Start() {
    bool started = _started->load();
    if (_session) {
        // Whether the bus runs is read in the callback's turn: a stop asked
        // before this start has run by then.
        std::shared_ptr<std::atomic<bool>> running = _started;
        ProxyBusPyInterface* bridge = _proxy_interp;
        started = askCallback("start", [running, bridge] {
            if (!running->load()) running->store(bridge->start());
            return running->load();
        });
    }
    std::cout << "ProxyPythonBusDriver::Start() " << (started ? 1 : 0) << std::endl;
    return started;
}

bool ProxyPythonBusDriver::Stop() {
    std::cout << "ProxyPythonBusDriver::Stop() BEGIN " << std::endl;
    bool stopped = false;
    if (_session) {
        std::shared_ptr<std::atomic<bool>> running = _started;
        ProxyBusPyInterface* bridge = _proxy_interp;
        // Cleared with the bridge's own flag: a send that waited for this
        // stop then finds the driver stopped as well.
        stopped = askCallback("stop", [running, bridge] { return bridge->stop(running.get()); });
    }
    std::cout << "ProxyPythonBusDriver::Stop() END " << std::endl;
    return stopped;
}

// The start and stop callbacks run one after the other, in the order asked,
// in the driver's session. A stop callback commonly joins a thread of the
// script that may be waiting for the GUI thread (a dialog, `_brellis`): the
// lane runs it aside while the GUI thread serves, up to the end-of-run bound.
// A callback that has not ended by then is a failed start or stop, with a
// line; what it records when it ends is kept.
bool ProxyPythonBusDriver::askCallback(const char* which, std::function<bool()> callback) {
    PySession* session = _session;
    const CallbackLane::Outcome outcome = _lane.run([session, callback = std::move(callback)] {
        PySession::Use use(session);
        return callback();
    });
    const std::string left = CallbackLane::whatWasLeft(outcome, which);
    if (!left.empty())
        std::cerr << "WARNING:: Python bus driver " << _proxy_interp->getIdentifier() << ": " << left << std::endl;
    return outcome.end == CallbackLane::End::Returned && outcome.value;
}

// A frame offered while the script's bus is not running (a stop overtook
// the transmit cycle) is not sent: false, and neither a sent nor a failed
// transmission, nor a log entry; the bus object keeps it for a later start.
bool ProxyPythonBusDriver::Send(int msgId, unsigned char* data, size_t sz, int err_type) {
    bool ok = false;
    bool skipped = false;
    std::string error;
    if (_session) {
        PySession::Use use(_session);
        ok = _proxy_interp->send(msgId, data, sz, err_type, &skipped);
        if (!ok) error = _proxy_interp->getLastError();
        if (!skipped && _proxy_interp->isLogAuto()) logData(ok ? kLogHandled : kLogFailed, true, msgId, data, sz);
    }
    if (skipped) return false;
    if (ok) {
        ++_msg_sent;
        return true;
    }
    ++_msg_failed;
    // Outside the session: the equipment's locks are never waited for while
    // holding the interpreter lock.
    if (IGenericBusEqp* equipment = _equipment)
        equipment->OnBusError("on transmission of message " + std::to_string(msgId) + error,
                              BUS_ERROR_HIGH);
    return false;
}

std::uint32_t ProxyPythonBusDriver::GetClockPeriod() {
    if (!_session) return kNoClock;
    PySession::Use use(_session);
    return _proxy_interp->getUsClockPeriod();
}

bool ProxyPythonBusDriver::IsStarted() {
    return _started->load();
}

std::int32_t ProxyPythonBusDriver::MessageSent() {
    return _msg_sent;
}

std::int32_t ProxyPythonBusDriver::MessageRead() {
    return _msg_received;
}

std::int32_t ProxyPythonBusDriver::MessageError() {
    return _msg_failed;
}

// Answers as every driver's log start: 0 when the log runs, 2 when it does
// not, the reason then told on the error stream and to the equipment (the
// control panel shows it, a script reads it as the last bus error).
int ProxyPythonBusDriver::StartLog(int LogLevel, std::string FileLogName) {
    if (!_pLogger) return 1;
    if (FileLogName.empty()) return 1;
    if (_pLogger->start(LogLevel, FileLogName)) return 0;
    const std::string failure = _pLogger->lastError();
    std::cerr << ("ProxyPythonBusDriver:: " + failure + "\n") << std::flush;
    if (IGenericBusEqp* equipment = _equipment) equipment->OnBusError(failure, BUS_ERROR_HIGH);
    return 2;
}

void ProxyPythonBusDriver::StopLog() {
    if (_pLogger) _pLogger->stop();
}

std::string ProxyPythonBusDriver::GetVersion() {
    return versionText();
}

std::vector<std::string> ProxyPythonBusDriver::GetErrorInjectionList() {
    {
        std::lock_guard<std::mutex> lock(_injection_mutex);
        if (error_injection_list) return *error_injection_list;
    }
    // Asked without our mutex: the script may let the interpreter lock go
    // while another thread waits here.
    std::vector<std::string> names;
    if (_session) {
        PySession::Use use(_session);
        names = _proxy_interp->getErrorInjectionList();
    }
    std::lock_guard<std::mutex> lock(_injection_mutex);
    if (!error_injection_list) error_injection_list = std::move(names);
    return *error_injection_list;
}

bool ProxyPythonBusDriver::setAsMasterTimeTag() {
    if (!_pLogger || !_session) return false;
    bool hasTimeTag = false;
    {
        PySession::Use use(_session);
        hasTimeTag = _proxy_interp->hasTimeTagStringClbk();
    }
    return hasTimeTag && _pLogger->setMasterTimeTag();
}

void ProxyPythonBusDriver::onReceivedFromProxyBus(unsigned int id, unsigned char* data,
                                                  unsigned long long sz) {
    IGenericBusEqp* equipment = _equipment;
    if (!equipment) return;
    const bool autoLog = _proxy_interp->isLogAuto();
    if (sz > kLongestMessage) {
        // Its length would reach the equipment cut to 16 bits.
        ++_msg_failed;
        reportBusErrorFromScript("message " + std::to_string(id) + " too long for the bus: " +
                                     std::to_string(sz) + " bytes",
                                 BUS_ERROR_HIGH);
        if (autoLog) logData(kLogFailed, false, id, data, sz);
        return;
    }
    bool accepted = false;
    {
        InterpreterLockRelease release;
        accepted = equipment->OnMessageReceive(id, data, static_cast<unsigned short>(sz));
    }
    if (accepted) {
        ++_msg_received;
        if (autoLog) logData(kLogHandled, false, id, data, sz);
        return;
    }
    ++_msg_failed;
    reportBusErrorFromScript(_session ? _session->getLastError() : std::string(), BUS_ERROR_HIGH);
    if (autoLog) logData(kLogFailed, false, id, data, sz);
}

void ProxyPythonBusDriver::onClockFromProxyBus() {
    IGenericBusEqp* equipment = _equipment;
    if (!equipment) return;
    InterpreterLockRelease release;
    equipment->OnBusClock();
}

void ProxyPythonBusDriver::onBusErrorFromProxyBus(std::string msg, int severity) {
    if (!_equipment) return;
    if (severity > static_cast<int>(BUS_ERROR_MEDIUM)) severity = BUS_ERROR_HIGH;
    // Counted first: the error's report carries the count that includes it.
    if (severity == static_cast<int>(BUS_ERROR_HIGH)) ++_msg_failed;
    reportBusErrorFromScript(msg, severity);
}

void ProxyPythonBusDriver::reportBusErrorFromScript(const std::string& text, int severity) {
    IGenericBusEqp* equipment = _equipment;
    if (!equipment) return;
    InterpreterLockRelease release;
    equipment->OnBusError(text, static_cast<_bus_error_severity>(severity));
}

void ProxyPythonBusDriver::logData(int status, bool tx, unsigned int id, unsigned char* data,
                                   unsigned long long len) {
    if (!_pLogger) return;
    // The entry would ask for its time tag and wait for the very call it is
    // made from: it is left out, and that is told once.
    if (ProxyBusPyInterface::insideTimeTagCallback()) {
        if (!_time_tag_entry_told.exchange(true))
            std::cerr << "proxybus: " << _proxy_interp->getIdentifier()
                      << ": a bus log entry made inside the log time-tag callback is left out (it would wait for "
                         "its own time tag); told once"
                      << std::endl;
        return;
    }
    if (!data) len = 0;
    const int logId = static_cast<int>(id);
    switch (_stream_format.load()) {
    case ICD_STREAMFORMAT__WORD: {
        auto words = elementsOf<unsigned short>(data, len);
        _pLogger->logMessage(status, tx, logId, words.data(), words.size());
        break;
    }
    case ICD_STREAMFORMAT__DWORD: {
        _pLogger->logMessage(status, tx, logId, data, len);
        auto dwords = elementsOf<unsigned int>(data, len);
        _pLogger->logMessage(status, tx, logId, dwords.data(), dwords.size());
        break;
    }
    default:
        _pLogger->logMessage(status, tx, logId, data, len);
    }
}
