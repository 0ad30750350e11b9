#ifndef STARTEDINTERFACE_H
#define STARTEDINTERFACE_H

// One interface as session assembly builds it, for the shell's tests: a
// handler that read a description of the core's test data with the plain
// factory, the recording fake driver behind a bus object bound to it, and
// the bus UI object on its event tree. A recording UI object, registered
// first, sees every event the dispatcher delivers.
//
// Members are destroyed in reverse order: the bus UI object leaves the
// handler before the handler goes, and the handler (joining its dispatcher)
// before the driver.

#include <memory>
#include <string>

#include "Drevik.h"
#include "FakeGenericDriver.h"
#include "GenericBusObject.h"
#include "ICDItemRelease.h"
#include "ICDMessage.h"
#include "ICDNumericMessageField.h"
#include "ICDUiBusObject.h"
#include "LoadedInterface.h"
#include "StubEventTree.h"

// A field that takes values but never packs them: its message's commit fails.
class NeverPackingField : public ICDNumericMessageField<int> {
public:
    explicit NeverPackingField(const std::string& name)
        : ICDNumericMessageField<int>(0, 8, name, 0, 100, 1, 0, false) {}
    bool pack(ICDRawData*) override { return false; }
};

class StartedInterface {
public:
    explicit StartedInterface(const std::string& description = "all_types.xml") {
        loaded = iface.load(testDataFile(description));
        bound = bus.bind(handler());
        handler()->registerUiObject(&recorder);
        busUi = std::make_unique<ICDUiBusObject>(&bus, handler());
    }
    ~StartedInterface() {
        busUi.reset();
        handler()->unregisterUiObject(&recorder);
    }
    StartedInterface(const StartedInterface&) = delete;
    StartedInterface& operator=(const StartedInterface&) = delete;

    Drevik* handler() { return iface.handler.get(); }

    // Adds a transmit message whose one field never packs, with a pending
    // value so that the next commit fails on it. Call before the bus starts.
    ICDMessage* addFailingMessage(const std::string& name, unsigned int id) {
        auto* message = new ICDMessage(id, name, 8, false, false);
        auto* field = new NeverPackingField("broken");
        message->addMessageField(field);
        if (!handler()->addMessage(message)) {
            icd_delete_message_and_fields(message);
            return nullptr;
        }
        return message;
    }

    // Waits until the recorder has taken `event` at least `count` times.
    bool waitForEvent(unsigned int event, std::size_t count = 1,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return trace.waitUntil(
            [&](const std::vector<stub::Visit>& visits) {
                std::size_t seen = 0;
                for (const stub::Visit& v : visits) seen += v.event == event;
                return seen >= count;
            },
            timeout);
    }
    std::size_t eventCount(unsigned int event) {
        std::size_t seen = 0;
        for (const stub::Visit& v : trace.visits()) seen += v.event == event;
        return seen;
    }

    FakeGenericDriver driver;
    GenericBusObject bus{&driver};
    LoadedInterface iface;
    bool loaded = false;
    bool bound = false;
    stub::Trace trace;
    stub::RecordingObject recorder{"recorder", &trace};
    std::unique_ptr<ICDUiBusObject> busUi;
};

#endif  // STARTEDINTERFACE_H
