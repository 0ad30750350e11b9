#ifndef GENERICBUSOBJECT_H
#define GENERICBUSOBJECT_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Drevik;
class GenericDriver;
class IGenericBusEqp;

// The handler side of one bus driver: the main program configures, binds,
// starts and stops the bus through it, sends messages directly, reads the
// driver's counters, runs bus logs and selects an error injection; the bus UI
// object of the handler sends and requests messages through it.
//
// The driver is not owned (its library destroys it). Without a driver every
// operation gives its neutral answer (false, -1, 0x7fffffff, an empty text or
// list, or nothing) and prints nothing.
//
// Threads. No lock is taken: the main thread and the handler's dispatcher
// thread both call it, and the driver accepts calls from both. The selected
// error injection, written by the main thread and read by sendMessage on the
// dispatcher thread, is one atomic 32-bit value; the configuration file and
// equipment are set on the main thread before the bus runs. Starts and stops
// are counted as they begin and end, so that a send on one thread can tell
// whether a start or stop on another overtook it.
class GenericBusObject {
public:
    explicit GenericBusObject(GenericDriver* driver);
    ~GenericBusObject();

    GenericBusObject(const GenericBusObject&) = delete;
    GenericBusObject& operator=(const GenericBusObject&) = delete;

    // Stores the bus configuration file for a later configure().
    void setXMLConfig(std::string file);
    // The configuration file last stored by setXMLConfig or parseXMLConfig.
    std::string getXMLConfig() const { return _xml_config_file; }
    // Stores the file and equipment and has the driver read the file; true
    // when the driver's answer is 0 or more.
    bool parseXMLConfig(std::string file, IGenericBusEqp* eqp);
    // Has the driver read the stored file again for the stored equipment.
    bool configure();
    // Registers the handler as the driver's equipment, gives the handler
    // the driver's clock period and has it read the driver's error counter
    // for each bus error raised (until this object goes).
    bool bind(Drevik* handler);

    // Starts the driver unless it runs already (then true at once).
    bool start();
    // Stops the driver when it runs.
    void stop();
    // One message with the selected error injection.
    bool sendMessage(int id, unsigned char* data, unsigned long long length);

    // What became of a send: on the bus; refused by a bus that ran from
    // before the send until after it; or not sent because the bus did not
    // run throughout (stopped, or a start or stop overtook the send), which
    // is no failure of the message.
    enum class SendOutcome { Sent, Refused, Overtaken };
    // sendMessage, telling a refusal from an overtaken send.
    SendOutcome sendMessageOutcome(int id, unsigned char* data, unsigned long long length);

    std::uint32_t getClockPeriod();
    bool isStarted();
    std::string getVersion();

    // The driver's StartLog result; the log counts as started when it is 0.
    int logStart(int level, std::string file);
    void logStop();
    bool logIsStarted() const;

    std::int32_t msgSent();
    std::int32_t msgReceived();
    std::int32_t msgError();

    // Selects an index of the driver's current list (any negative index is
    // taken as is); an index past the list selects none (-1) and answers
    // whether it was -1.
    bool setErrorInjection(int index);
    int getErrorInjection() const;
    std::vector<std::string> getErrorInjectionList();

    // Makes this driver's bus log time tag the session's reference. A driver
    // that keeps the interface's default answers false and does nothing.
    bool setAsMasterLogTimeTag();

    // The last answer of the driver's LoadICDXML; -1 before the first.
    int getLastConfigurationResult() const { return _last_config_result; }

private:
    // What a bound handler reads the error counter through: it may outlive
    // this object, which then leaves the driver out.
    struct CounterLink {
        std::mutex lock;
        GenericDriver* driver = nullptr;
    };

    // Counts a start or stop of the driver as it begins and as it ends.
    class StateChange;

    int _last_config_result = -1;
    std::shared_ptr<CounterLink> _counter_link = std::make_shared<CounterLink>();
    GenericDriver* _driver;
    std::atomic<int> _error_injection{-1};
    std::string _xml_config_file;
    IGenericBusEqp* _eqp = nullptr;
    bool _log_started = false;
    std::atomic<std::uint64_t> _state_changes_begun{0};
    std::atomic<std::uint64_t> _state_changes_ended{0};
};

#endif  // GENERICBUSOBJECT_H
