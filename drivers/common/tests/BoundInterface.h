#ifndef BOUNDINTERFACE_H
#define BOUNDINTERFACE_H

// One interface put together the way the main program builds it, for the
// drivers' end-to-end tests: a handler reads its description with the plain
// factory, a bus object wraps the driver, the driver reads the same
// description and is bound to the handler, and a bus UI object joins the
// handler's event tree. start() and commit() do what the interface item does
// for the control panel: raise "bus started" after the driver started, and
// raise commit, transmit cycle and a fence, then wait for the fence.
//
// A recording UI object sees every event the handler's dispatcher delivers,
// so tests can wait for events, and for anything the driver threads change,
// with a time-out.
//
// The driver is not owned: release() the interface, then destroy the driver
// through its library before this object goes, so that neither the driver's
// threads call a handler that is gone nor the handler's dispatcher a driver
// that is gone.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Drevik.h"
#include "GenericBusObject.h"
#include "ICDEvents.h"
#include "ICDUiBusObject.h"
#include "LoadedInterface.h"
#include "StubEventTree.h"

class BoundInterface {
public:
    explicit BoundInterface(GenericDriver* driver) : bus(driver) {
        iface.handler->registerUiObject(&_recorder);
    }
    ~BoundInterface() {
        iface.handler->unregisterUiObject(&_recorder);
        busUi.reset();
    }
    BoundInterface(const BoundInterface&) = delete;
    BoundInterface& operator=(const BoundInterface&) = delete;

    // The handler reads the description; false with the reader's errors.
    bool readDescription(const std::string& description, std::string* errors) {
        const bool ok = iface.load(description);
        *errors = iface.handler->getparseXMLError();
        return ok;
    }
    // The driver reads the same description, with the handler as equipment.
    bool configureDriver(const std::string& description) {
        return bus.parseXMLConfig(description, handler());
    }
    // The driver takes the handler and the handler the driver's clock; the
    // bus UI object registers on the handler.
    bool bind() {
        if (!bus.bind(handler())) return false;
        busUi = std::make_unique<ICDUiBusObject>(&bus, handler());
        return true;
    }

    // Starts the bus, raises "bus started" and waits until the handler has
    // taken it (the first start commits every message's initial values).
    bool start() {
        if (!bus.start()) return false;
        handler()->raiseICDEvent(ICD_EVENT_ONBUSSTARTED);
        return fence();
    }
    void stop() {
        bus.stop();
        handler()->raiseICDEvent(ICD_EVENT_ONBUSSTOPPED);
    }
    // Stops the bus and takes the bus UI object off the handler once every
    // event queued so far was delivered. From then on the handler's
    // dispatcher no longer reaches the driver (a transmit cycle would ask
    // it whether it runs), so the driver may be destroyed; the bus object
    // must not be used once it is.
    bool release() {
        stop();
        const bool drained = fence();
        busUi.reset();
        return drained;
    }
    // The commit handshake: pending values are packed, the transmit cycle
    // sends the requested transmit messages, then the fence comes back.
    bool commit() {
        handler()->raiseICDEvent(ICD_EVENT_COMMITCHANGES);
        handler()->raiseICDEvent(ICD_EVENT_SENDMESSAGES);
        return fence();
    }
    // Raises a fence and waits until it is delivered: every event queued
    // before it has been delivered too.
    bool fence() {
        const std::size_t fences = taken(ICD_EVENT_COMMITSYNC);
        handler()->raiseICDEvent(ICD_EVENT_COMMITSYNC);
        return _trace.waitUntil(
            [&](const std::vector<stub::Visit>& visits) {
                return count(visits, ICD_EVENT_COMMITSYNC) > fences;
            },
            kTimeout);
    }

    // Waits until `condition` holds, checking it after every delivered event
    // (the bus clock delivers one every tick). False on time-out. The
    // condition must not call taken(): it runs under the trace's lock.
    bool waitUntil(const std::function<bool()>& condition) {
        return _trace.waitUntil([&](const std::vector<stub::Visit>&) { return condition(); },
                                kTimeout);
    }
    // How many times the handler's dispatcher delivered `event`.
    std::size_t taken(unsigned int event) { return count(_trace.visits(), event); }

    Drevik* handler() { return iface.handler.get(); }
    ICDMessage* message(const std::string& name) { return iface.message(name); }
    ICDGenericMessageField* field(const std::string& message, const std::string& field) {
        return iface.field(message, field);
    }

    LoadedInterface iface;  // first member: the handler is destroyed last
    GenericBusObject bus;
    std::unique_ptr<ICDUiBusObject> busUi;

private:
    // Only ends a test that failed; generous, as a loaded machine is slow.
    static constexpr std::chrono::milliseconds kTimeout{30000};

    static std::size_t count(const std::vector<stub::Visit>& visits, unsigned int event) {
        std::size_t n = 0;
        for (const stub::Visit& v : visits) n += v.event == event;
        return n;
    }

    stub::Trace _trace;
    stub::RecordingObject _recorder{"interface", &_trace};
};

#endif  // BOUNDINTERFACE_H
