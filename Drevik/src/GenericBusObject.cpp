#include "GenericBusObject.h"

#include "Drevik.h"
#include "genericBusInterface.h"

namespace {
constexpr std::uint32_t kNoClock = 0x7fffffff;
}

class GenericBusObject::StateChange {
public:
    explicit StateChange(GenericBusObject& bus) : _bus(bus) { ++_bus._state_changes_begun; }
    ~StateChange() { ++_bus._state_changes_ended; }
    StateChange(const StateChange&) = delete;
    StateChange& operator=(const StateChange&) = delete;

private:
    GenericBusObject& _bus;
};

GenericBusObject::GenericBusObject(GenericDriver* driver) : _driver(driver) { _counter_link->driver = driver; }

GenericBusObject::~GenericBusObject() {
    std::lock_guard<std::mutex> lock(_counter_link->lock);
    _counter_link->driver = nullptr;
}

void GenericBusObject::setXMLConfig(std::string file) { _xml_config_file = std::move(file); }

bool GenericBusObject::parseXMLConfig(std::string file, IGenericBusEqp* eqp) {
    if (_driver == nullptr) return false;
    _xml_config_file = std::move(file);
    _eqp = eqp;
    _last_config_result = _driver->LoadICDXML(_xml_config_file, _eqp);
    return _last_config_result >= 0;
}

bool GenericBusObject::configure() {
    if (_driver == nullptr) return false;
    if (_eqp == nullptr) {
        _last_config_result = -1;
        return false;
    }
    _last_config_result = _driver->LoadICDXML(_xml_config_file, _eqp);
    return _last_config_result >= 0;
}

bool GenericBusObject::bind(Drevik* handler) {
    if (_driver == nullptr) return false;
    _eqp = handler;  // the handler's IGenericBusEqp part, or null
    if (!_driver->RegisterToBus(_eqp)) return false;
    if (handler == nullptr) return true;
    handler->setBusClockPeriod(_driver->GetClockPeriod());
    handler->setBusErrorCounter([link = _counter_link]() -> std::int32_t {
        std::lock_guard<std::mutex> lock(link->lock);
        return link->driver ? link->driver->MessageError() : -1;
    });
    return true;
}

bool GenericBusObject::start() {
    if (_driver == nullptr) return false;
    if (_driver->IsStarted()) return true;
    const StateChange change(*this);
    return _driver->Start();
}

void GenericBusObject::stop() {
    if (_driver == nullptr || !_driver->IsStarted()) return;
    const StateChange change(*this);
    _driver->Stop();
}

bool GenericBusObject::sendMessage(int id, unsigned char* data, unsigned long long length) {
    if (_driver == nullptr) return false;
    return _driver->Send(id, data, static_cast<size_t>(length), _error_injection.load());
}

// A driver answers false for a frame it refused and for one it did not send
// because its bus was not running at that moment. The second is told by the
// bus's state around the send: a start or stop under way when it began, one
// begun before its answer was read, or a bus stopped after it.
GenericBusObject::SendOutcome GenericBusObject::sendMessageOutcome(int id, unsigned char* data,
                                                                    unsigned long long length) {
    // Ended first: a change begun before that reading shows as under way.
    const std::uint64_t ended = _state_changes_ended.load();
    const std::uint64_t begun = _state_changes_begun.load();
    if (sendMessage(id, data, length)) return SendOutcome::Sent;
    const bool steady = begun == ended && _state_changes_begun.load() == begun;
    return steady && isStarted() ? SendOutcome::Refused : SendOutcome::Overtaken;
}

std::uint32_t GenericBusObject::getClockPeriod() {
    return _driver ? _driver->GetClockPeriod() : kNoClock;
}

bool GenericBusObject::isStarted() { return _driver != nullptr && _driver->IsStarted(); }

std::string GenericBusObject::getVersion() { return _driver ? _driver->GetVersion() : std::string(); }

int GenericBusObject::logStart(int level, std::string file) {
    if (_driver == nullptr) return -1;
    const int result = _driver->StartLog(level, std::move(file));
    _log_started = result == 0;
    return result;
}

void GenericBusObject::logStop() {
    if (_driver != nullptr) _driver->StopLog();
    _log_started = false;
}

bool GenericBusObject::logIsStarted() const { return _log_started; }

std::int32_t GenericBusObject::msgSent() { return _driver ? _driver->MessageSent() : -1; }

std::int32_t GenericBusObject::msgReceived() { return _driver ? _driver->MessageRead() : -1; }

std::int32_t GenericBusObject::msgError() { return _driver ? _driver->MessageError() : -1; }

bool GenericBusObject::setErrorInjection(int index) {
    // Compared as signed numbers: every negative index is below the count.
    const auto count = static_cast<long long>(getErrorInjectionList().size());
    if (index < count) {
        _error_injection.store(index);
        return true;
    }
    _error_injection.store(-1);
    return index == -1;
}

int GenericBusObject::getErrorInjection() const { return _error_injection.load(); }

std::vector<std::string> GenericBusObject::getErrorInjectionList() {
    return _driver ? _driver->GetErrorInjectionList() : std::vector<std::string>();
}

bool GenericBusObject::setAsMasterLogTimeTag() {
    // The interface's default does nothing and answers false, so calling it
    // is the same as recognising it and not calling it; a driver built in
    // another library may carry its own copy of that inline default, which
    // an identity test could not tell apart reliably.
    if (_driver == nullptr) return false;
    return _driver->setAsMasterTimeTag();
}
