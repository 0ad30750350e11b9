#ifndef ENGINEBENCH_H
#define ENGINEBENCH_H

// An interface for the engine tests: read from a description, with a bus UI
// object over a recording driver, so that transmit and request cycles reach
// a "bus"; a log of the events the handler takes; and ways to wait until
// the dispatcher has handled everything an event raised.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "FakeGenericDriver.h"
#include "GenericBusObject.h"
#include "ICDEvents.h"
#include "ICDUiBusObject.h"
#include "LoadedInterface.h"
#include "StubEventTree.h"

class EngineBench {
public:
    static constexpr unsigned int kFence = 9999;

    explicit EngineBench(const std::string& description) {
        ::testing::internal::CaptureStdout();
        loaded = iface.load(testDataFile(description));
        ::testing::internal::GetCapturedStdout();
        driver.setStarted(true);
        busUi = std::make_unique<ICDUiBusObject>(&bus, iface.handler.get());
        iface.handler->registerUiObject(&log);
    }
    ~EngineBench() {
        iface.handler->unregisterUiObject(&log);
        busUi.reset();
    }

    ICDMessage* message(const std::string& name) { return iface.message(name); }
    ICDGenericMessageField* field(const std::string& message, const std::string& field) {
        return iface.field(message, field);
    }
    void send(unsigned int event) { iface.handler->sendICDEvent(event); }

    // Returns once the handler has taken every event queued before.
    void drain() {
        const std::size_t before = count(kFence);
        send(kFence);
        EXPECT_TRUE(log.waitUntil([&](const std::vector<stub::Visit>& visits) {
            std::size_t fences = 0;
            for (const stub::Visit& v : visits) fences += v.event == kFence;
            return fences > before;
        })) << "the dispatcher did not come back";
    }
    // Returns once the events queued before have been handled, with the
    // events they raised, and the events those raised in turn (a transmit
    // cycle raises 2101, on which a trigger raises the next transmit cycle).
    void settle() {
        for (int level = 0; level < 3; ++level) drain();
    }
    // The bus starts (clock ticks reach the messages from the first start on).
    void busStarted() {
        send(ICD_EVENT_ONBUSSTARTED);
        settle();
    }
    void busStopped() {
        send(ICD_EVENT_ONBUSSTOPPED);
        settle();
    }
    // One clock tick, and whatever it asked for.
    void tick() {
        send(ICD_EVENT_ONBUSCLOCK);
        settle();
    }
    // Runs batches of clock ticks; returns how many times the message of
    // that identifier went out on the bus during each batch. A batch is sent
    // in runs of at most 100 ticks (the queue drops ticks beyond 255), and
    // each run is settled before the next.
    std::vector<std::size_t> sendsPerBatch(int id, const std::vector<int>& batches) {
        std::vector<std::size_t> sends;
        for (int batch : batches) {
            const std::size_t before = sendsOf(id);
            for (int left = batch; left > 0; left -= 100) {
                for (int t = 0; t < std::min(left, 100); ++t) send(ICD_EVENT_ONBUSCLOCK);
                settle();
            }
            sends.push_back(sendsOf(id) - before);
        }
        return sends;
    }

    // The driver's sends of one identifier so far.
    std::size_t sendsOf(int id) {
        std::size_t n = 0;
        for (const FakeGenericDriver::Sent& s : driver.sent()) n += s.id == id;
        return n;
    }
    std::vector<unsigned char> lastBytesOf(int id) {
        std::vector<unsigned char> bytes;
        for (const FakeGenericDriver::Sent& s : driver.sent())
            if (s.id == id) bytes = s.bytes;
        return bytes;
    }
    // How many times the handler took an event.
    std::size_t count(unsigned int event) { return log.whoTook(event).size(); }

    // Every event the handler takes.
    struct EventLog : public ICDUiObject, public stub::Trace {
        bool consumeICDEvent(unsigned int event, unsigned long sequence) override {
            if (!ICDUiObject::consumeICDEvent(event, sequence)) return false;
            add("handler", event, sequence);
            return true;
        }
    };

    LoadedInterface iface;
    bool loaded = false;
    FakeGenericDriver driver;
    GenericBusObject bus{&driver};
    std::unique_ptr<ICDUiBusObject> busUi;
    EventLog log;
};

#endif  // ENGINEBENCH_H
