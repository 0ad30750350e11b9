// The transmit cycle, the request cycle and reconfiguration, delivered by a
// handler's dispatcher thread to its bus UI object over a fake driver.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Drevik.h"
#include "FakeGenericDriver.h"
#include "GenericBusObject.h"
#include "ICDEvents.h"
#include "ICDMessage.h"
#include "ICDNumericMessageField.h"
#include "ICDUiBusObject.h"
#include "LoadedInterface.h"
#include "StubEventTree.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// An event number nobody reacts to: once the recorder has it, every event
// queued before it has been delivered.
constexpr unsigned int kFence = 9999;

// A driver whose next send of one identifier, once begun, waits until the
// test lets it go: the test acts while a cycle is sending that message.
class HoldingDriver : public FakeGenericDriver {
public:
    void holdNextSendOf(int id) {
        std::lock_guard<std::mutex> lock(_hold_lock);
        _hold_id = id;
        _held = _released = false;
    }
    bool waitUntilHeld() {
        std::unique_lock<std::mutex> lock(_hold_lock);
        return _hold_changed.wait_for(lock, std::chrono::seconds(10), [&] { return _held; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(_hold_lock);
        _released = true;
        _hold_changed.notify_all();
    }
    bool Send(int id, unsigned char* data, size_t size, int errorInjection) override {
        {
            std::unique_lock<std::mutex> lock(_hold_lock);
            if (id == _hold_id) {
                _hold_id = -1;
                _held = true;
                _hold_changed.notify_all();
                // Bounded: a failing test must not keep the dispatcher.
                _hold_changed.wait_for(lock, std::chrono::seconds(30), [&] { return _released; });
            }
        }
        return FakeGenericDriver::Send(id, data, size, errorInjection);
    }

private:
    std::mutex _hold_lock;
    std::condition_variable _hold_changed;
    int _hold_id = -1;
    bool _held = false;
    bool _released = false;
};

// A driver that, as the Python driver does, answers false without sending
// for a frame offered while its bus does not run; a test can stop and start
// the bus around its reading of that state, and hold a stop half-way: the
// bus reads stopped to Send at once, while IsStarted still says true until
// the stop is let go.
class RacingDriver : public HoldingDriver {
public:
    // Run by the next Send of `id`, before and after it reads whether the
    // bus runs.
    void aroundNextSendOf(int id, std::function<void()> before, std::function<void()> after) {
        std::lock_guard<std::mutex> lock(_race_lock);
        _race_id = id;
        _before = std::move(before);
        _after = std::move(after);
    }
    void holdNextStop() {
        std::lock_guard<std::mutex> lock(_race_lock);
        _stop_released = false;
        _hold_stop.store(true);
    }
    bool waitUntilStopUnderWay() {
        std::unique_lock<std::mutex> lock(_race_lock);
        return _race_changed.wait_for(lock, std::chrono::seconds(10), [&] { return _stop_under_way; });
    }
    void releaseStop() {
        std::lock_guard<std::mutex> lock(_race_lock);
        _stop_released = true;
        _race_changed.notify_all();
    }

    bool Stop() override {
        if (_hold_stop.exchange(false)) {
            std::unique_lock<std::mutex> lock(_race_lock);
            _stop_under_way = true;
            _race_changed.notify_all();
            // Bounded: a failing test must not keep its thread.
            _race_changed.wait_for(lock, std::chrono::seconds(30), [&] { return _stop_released; });
            _stop_under_way = false;
        }
        return HoldingDriver::Stop();
    }
    bool Send(int id, unsigned char* data, size_t size, int errorInjection) override {
        std::function<void()> before, after;
        bool stopping;
        {
            std::lock_guard<std::mutex> lock(_race_lock);
            if (id == _race_id) {
                _race_id = -1;
                before.swap(_before);
                after.swap(_after);
            }
        }
        if (before) before();
        {
            std::lock_guard<std::mutex> lock(_race_lock);
            stopping = _stop_under_way;
        }
        const bool running = IsStarted() && !stopping;
        if (after) after();
        if (!running) return false;
        return HoldingDriver::Send(id, data, size, errorInjection);
    }

private:
    std::mutex _race_lock;
    std::condition_variable _race_changed;
    int _race_id = -1;
    std::function<void()> _before, _after;
    std::atomic<bool> _hold_stop{false};
    bool _stop_under_way = false;
    bool _stop_released = false;
};

class BusCycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureStdout();
        ASSERT_TRUE(iface.load(testDataFile("bus.xml"))) << iface.handler->getparseXMLError();
        GetCapturedStdout();
        ASSERT_EQ(iface.messageNames(), (std::vector<std::string>{"TxA", "TxVirtual", "TxB",
                                                                  "ReqBus", "ReqVirtual"}));
        // The defaults become the committed bytes.
        for (const char* name : {"TxA", "TxVirtual", "TxB"}) iface.message(name)->commitChanges();
        ASSERT_TRUE(bus.parseXMLConfig(testDataFile("bus.xml"), iface.handler.get()));
        ASSERT_TRUE(bus.bind(iface.handler.get()));
        busUi = std::make_unique<ICDUiBusObject>(&bus, iface.handler.get());
        iface.handler->registerUiObject(&recorder);
        driver.setStarted(true);
    }
    void TearDown() override {
        iface.handler->unregisterUiObject(&recorder);
        busUi.reset();
    }

    // Raises the event and waits until it was delivered. Events the
    // delivery itself raises are queued behind anything raised meanwhile, so
    // a caller that expects one names it as `follow`: the wait then also
    // covers it. A fence raised after that is delivered after everything the
    // cycle queued.
    void deliver(unsigned int event, unsigned int follow = 0) {
        const std::size_t followed = follow ? taken(follow) : 0;
        iface.handler->raiseICDEvent(event);
        if (follow) {
            ASSERT_TRUE(trace.waitUntil([&](const std::vector<stub::Visit>& visits) {
                return count(visits, follow) > followed;
            }));
        }
        settle();
    }
    // Waits until every event queued so far was delivered.
    void settle() {
        const std::size_t fences = taken(kFence);
        iface.handler->raiseICDEvent(kFence);
        ASSERT_TRUE(trace.waitUntil([&](const std::vector<stub::Visit>& visits) {
            return count(visits, kFence) > fences;
        }));
    }
    static std::size_t count(const std::vector<stub::Visit>& visits, unsigned int event) {
        std::size_t n = 0;
        for (const auto& v : visits) n += v.event == event;
        return n;
    }
    std::size_t taken(unsigned int event) { return trace.whoTook(event).size(); }
    unsigned long sequenceOf(unsigned int event) {
        for (const auto& v : trace.visits())
            if (v.event == event) return v.sequence;
        return 0;
    }
    void request(std::initializer_list<const char*> names) {
        for (const char* name : names) iface.message(name)->setRequested(true);
    }
    bool requested(const char* name) { return iface.message(name)->isRequested(); }

    LoadedInterface iface;
    RacingDriver driver;
    GenericBusObject bus{&driver};
    std::unique_ptr<ICDUiBusObject> busUi;
    stub::Trace trace;
    stub::RecordingObject recorder{"recorder", &trace};
};

TEST_F(BusCycleTest, TransmitCycleSendsRequestedRealTransmitMessagesInTableOrder) {
    request({"TxA", "TxVirtual", "TxB", "ReqBus"});
    deliver(ICD_EVENT_SENDMESSAGES, ICD_EVENT_ONSENTMESSAGES);

    const auto sent = driver.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, 3);
    EXPECT_EQ(sent[0].bytes, (std::vector<unsigned char>{0x34, 0x12}));
    EXPECT_EQ(sent[1].id, 1);
    EXPECT_EQ(sent[1].bytes, (std::vector<unsigned char>{0xAB}));
    EXPECT_EQ(sent[1].errorInjection, -1);
    EXPECT_EQ(iface.handler->getLastSentMessages(),
              (std::vector<ICDMessage*>{iface.message("TxA"), iface.message("TxB")}));
    EXPECT_FALSE(requested("TxA"));
    EXPECT_FALSE(requested("TxB"));
    EXPECT_TRUE(requested("TxVirtual"));
    EXPECT_TRUE(requested("ReqBus"));  // not a transmit message
    EXPECT_EQ(iface.message("TxA")->getMsgSent(), 1);
    EXPECT_EQ(iface.message("TxVirtual")->getMsgSent(), 0);
    EXPECT_EQ(taken(ICD_EVENT_ONSENTMESSAGES), 1u);
}

TEST_F(BusCycleTest, EachCycleListsOnlyItsOwnSends) {
    request({"TxA", "TxB"});
    deliver(ICD_EVENT_SENDMESSAGES, ICD_EVENT_ONSENTMESSAGES);
    request({"TxB"});
    deliver(ICD_EVENT_SENDMESSAGES, ICD_EVENT_ONSENTMESSAGES);
    EXPECT_EQ(iface.handler->getLastSentMessages(), std::vector<ICDMessage*>{iface.message("TxB")});
    EXPECT_EQ(driver.sent().size(), 3u);
    EXPECT_EQ(taken(ICD_EVENT_ONSENTMESSAGES), 2u);
}

TEST_F(BusCycleTest, FailedSendIsReportedAndNotRetried) {
    driver.failSendsOf(1);
    request({"TxA", "TxB"});
    CaptureStderr();
    deliver(ICD_EVENT_SENDMESSAGES, ICD_EVENT_ONSENTMESSAGES);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err, "failed to send TxB [event " +
                       std::to_string(sequenceOf(ICD_EVENT_SENDMESSAGES)) + "]\n");
    EXPECT_FALSE(requested("TxB"));
    EXPECT_EQ(iface.handler->getLastSentMessages(), std::vector<ICDMessage*>{iface.message("TxA")});
    EXPECT_EQ(iface.message("TxB")->getMsgSent(), 0);
    deliver(ICD_EVENT_SENDMESSAGES, ICD_EVENT_ONSENTMESSAGES);
    EXPECT_EQ(driver.sent().size(), 2u);  // nothing requested any more
    EXPECT_EQ(iface.handler->busInterruptions(), 0u);  // the bus ran throughout
}

// A running bus that refuses every frame of a message: the first refusal is
// told with its line, the others are counted and the count told when the bus
// stops; the next run tells its first refusal again. Until a frame goes out
// the message owes the bus what it refused.
TEST_F(BusCycleTest, RepeatedRefusalsAreToldOnceAndCountedUntilTheStop) {
    driver.failSendsOf(1);
    CaptureStderr();
    for (int i = 0; i < 5; ++i) {
        request({"TxB"});
        deliver(ICD_EVENT_SENDMESSAGES, ICD_EVENT_ONSENTMESSAGES);
    }
    EXPECT_TRUE(iface.message("TxB")->owesRefusedFrame());
    deliver(ICD_EVENT_ONBUSSTOPPED);
    request({"TxB"});
    deliver(ICD_EVENT_SENDMESSAGES, ICD_EVENT_ONSENTMESSAGES);
    const std::string err = GetCapturedStderr();
    std::vector<unsigned long> cycles;
    for (const auto& v : trace.visits())
        if (v.event == ICD_EVENT_SENDMESSAGES) cycles.push_back(v.sequence);
    ASSERT_EQ(cycles.size(), 6u);
    EXPECT_EQ(err, "failed to send TxB [event " + std::to_string(cycles[0]) + "]\n" +
                       "failed to send TxB 4 more times, told once\n" + "failed to send TxB [event " +
                       std::to_string(cycles[5]) + "]\n");
    EXPECT_EQ(iface.message("TxB")->getMsgSendFailed(), 6);

    driver.takeSendsOf(1);
    request({"TxB"});
    deliver(ICD_EVENT_SENDMESSAGES, ICD_EVENT_ONSENTMESSAGES);
    EXPECT_FALSE(iface.message("TxB")->owesRefusedFrame());
}

// A field that takes values but can never write one into the bytes, as a
// field whose plug-in encoding is not installed.
class UnwritableField : public ICDNumericMessageField<int> {
public:
    explicit UnwritableField(const std::string& name) : ICDNumericMessageField<int>(0, 8, name, 0, 100, 1, 0, false) {}
    bool pack(ICDRawData*) override { return !refuse.load(); }
    std::atomic<bool> refuse{true};
};

// A message whose field never reached the bytes at the first start is kept
// off the bus, told once, however often it is due; once the field packs,
// it goes out again.
TEST_F(BusCycleTest, AMessageWithAFieldItsEncodingCannotWriteIsNeverSent) {
    auto* message = new ICDMessage(7, "Broken", 8, false, false);
    auto* field = new UnwritableField("f");
    ASSERT_TRUE(message->addMessageField(field));
    ASSERT_TRUE(iface.handler->addMessage(message));
    std::vector<ICDGenericMessageField*> unencodable;
    message->commitInitialValues(&unencodable);
    ASSERT_EQ(unencodable, std::vector<ICDGenericMessageField*>{field});
    EXPECT_TRUE(message->holdsUnwrittenField());

    CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        message->setRequested(true);
        deliver(ICD_EVENT_SENDMESSAGES, ICD_EVENT_ONSENTMESSAGES);
    }
    EXPECT_EQ(GetCapturedStderr(),
              "ERROR:: message 'Broken' is not sent: field 'f' holds a value its encoding cannot write\n");
    const auto sendsOfBroken = [&] {
        std::size_t n = 0;
        for (const auto& sent : driver.sent()) n += sent.id == 7;
        return n;
    };
    EXPECT_EQ(sendsOfBroken(), 0u);

    field->refuse.store(false);
    ASSERT_TRUE(field->set(std::string("5")));
    ASSERT_TRUE(message->commitChanges());
    EXPECT_FALSE(message->holdsUnwrittenField());
    deliver(ICD_EVENT_SENDMESSAGES, ICD_EVENT_ONSENTMESSAGES);
    EXPECT_EQ(sendsOfBroken(), 1u);
}

// The bus stops while a cycle sends, and the driver refuses the message: it
// stays due for a cycle after the next start, and a commit waiting for this
// cycle learns of the interruption.
TEST_F(BusCycleTest, ASendRefusedBecauseTheBusStoppedStaysDue) {
    request({"TxB"});
    driver.holdNextSendOf(1);
    iface.handler->raiseICDEvent(ICD_EVENT_SENDMESSAGES);
    ASSERT_TRUE(driver.waitUntilHeld());
    driver.setStarted(false);
    driver.failSendsOf(1);
    CaptureStderr();
    driver.release();
    settle();
    EXPECT_EQ(GetCapturedStderr(), "");  // no failure of the message
    EXPECT_TRUE(requested("TxB"));
    EXPECT_EQ(iface.handler->busInterruptions(), 1u);
}

// A stop or start of the bus on another thread overtakes a send: the driver
// answers false because its bus did not run when it looked. That is no
// failure of the message: nothing is told or counted as failed, the message
// stays due and a waiting commit learns of the interruption; it goes out
// with a cycle after the next start. A request overtaken the same way stays
// requested, untold.
TEST_F(BusCycleTest, ASendAStopOrStartOvertookIsNeitherToldNorCountedAsFailed) {
    enum class Race { StopDuringSend, StopAndStartDuringSend, StopUnderWay };
    const struct {
        const char* name;
        Race race;
        const char* message;
        unsigned int cycle;
    } rows[] = {
        {"stopped while sending", Race::StopDuringSend, "TxB", ICD_EVENT_SENDMESSAGES},
        {"stopped and started again while sending", Race::StopAndStartDuringSend, "TxB", ICD_EVENT_SENDMESSAGES},
        {"sent while a stop is under way", Race::StopUnderWay, "TxB", ICD_EVENT_SENDMESSAGES},
        {"request, stopped and started again", Race::StopAndStartDuringSend, "ReqBus", ICD_EVENT_SENDREQUESTS},
        {"request, sent while a stop is under way", Race::StopUnderWay, "ReqBus", ICD_EVENT_SENDREQUESTS},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(bus.start());
        ICDMessage* message = iface.message(row.message);
        const int id = static_cast<int>(message->getId());
        const auto sendsOfTheMessage = [&] {
            std::size_t n = 0;
            for (const auto& sent : driver.sent()) n += sent.id == id;
            return n;
        };
        const std::size_t sends = sendsOfTheMessage();
        const std::uint64_t interruptions = iface.handler->busInterruptions();
        request({row.message});
        std::thread stopper;
        if (row.race == Race::StopDuringSend)
            driver.aroundNextSendOf(id, [&] { bus.stop(); }, nullptr);
        if (row.race == Race::StopAndStartDuringSend)
            driver.aroundNextSendOf(id, [&] { bus.stop(); }, [&] { bus.start(); });
        if (row.race == Race::StopUnderWay) {
            driver.holdNextStop();
            stopper = std::thread([&] { bus.stop(); });
            ASSERT_TRUE(driver.waitUntilStopUnderWay());
            ASSERT_TRUE(bus.isStarted());
        }
        CaptureStderr();
        deliver(row.cycle, row.cycle == ICD_EVENT_SENDMESSAGES ? ICD_EVENT_ONSENTMESSAGES : 0);
        const std::string err = GetCapturedStderr();
        if (stopper.joinable()) {
            driver.releaseStop();
            stopper.join();
        }
        EXPECT_EQ(err, "");
        EXPECT_EQ(sendsOfTheMessage(), sends);
        EXPECT_TRUE(message->isRequested());
        EXPECT_EQ(message->getMsgSendFailed(), 0);
        EXPECT_FALSE(message->owesRefusedFrame());
        if (row.cycle == ICD_EVENT_SENDMESSAGES) {
            EXPECT_GT(iface.handler->busInterruptions(), interruptions);
        }

        // Once the bus runs, the next cycle sends it.
        ASSERT_TRUE(bus.start());
        deliver(row.cycle, row.cycle == ICD_EVENT_SENDMESSAGES ? ICD_EVENT_ONSENTMESSAGES : 0);
        EXPECT_EQ(sendsOfTheMessage(), sends + 1);
        EXPECT_FALSE(message->isRequested());
    }
}

// Another thread changes the message while a transmit cycle is sending it:
// what it commits goes out with the next cycle, and what it only sets stays
// pending for its own commit.
TEST_F(BusCycleTest, AChangeMadeWhileTheMessageIsSentIsNeitherLostNorDropped) {
    enum class Meanwhile { CommitTheField, CommitTheMessage, SetOnly };
    const struct {
        const char* name;
        Meanwhile meanwhile;
    } rows[] = {{"commit of the field", Meanwhile::CommitTheField},
                {"commit of the message", Meanwhile::CommitTheMessage},
                {"value set, not committed", Meanwhile::SetOnly}};
    ICDMessage* txa = iface.message("TxA");  // identifier 3, one 16-bit field
    ICDGenericMessageField* a = iface.field("TxA", "a");
    const auto lastSentOfTxA = [&] {
        const auto sent = driver.sent();
        for (auto s = sent.rbegin(); s != sent.rend(); ++s)
            if (s->id == 3) return s->bytes;
        return std::vector<unsigned char>{};
    };
    const auto bytes = [](unsigned int v) {
        return std::vector<unsigned char>{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    };
    unsigned int value = 0x0101;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(a->set(std::to_string(value)));
        txa->commitChanges();
        ASSERT_TRUE(txa->isRequested());
        driver.holdNextSendOf(3);
        const std::size_t cycles = taken(ICD_EVENT_ONSENTMESSAGES);
        iface.handler->raiseICDEvent(ICD_EVENT_SENDMESSAGES);
        ASSERT_TRUE(driver.waitUntilHeld());

        const unsigned int next = value + 0x0101;
        ASSERT_TRUE(a->set(std::to_string(next)));
        if (row.meanwhile == Meanwhile::CommitTheField) {
            EXPECT_TRUE(txa->commitSingleField(a));
        }
        if (row.meanwhile == Meanwhile::CommitTheMessage) txa->commitChanges();
        driver.release();
        ASSERT_TRUE(trace.waitUntil([&](const std::vector<stub::Visit>& visits) {
            return count(visits, ICD_EVENT_ONSENTMESSAGES) > cycles;
        }));
        EXPECT_EQ(lastSentOfTxA(), bytes(value));
        if (row.meanwhile == Meanwhile::SetOnly) {
            EXPECT_TRUE(a->hasPendingChanges());
            EXPECT_FALSE(txa->isRequested());
            txa->commitChanges();
        } else {
            EXPECT_TRUE(txa->isRequested());
        }
        const std::size_t sends = driver.sent().size();
        deliver(ICD_EVENT_SENDMESSAGES, ICD_EVENT_ONSENTMESSAGES);
        EXPECT_EQ(driver.sent().size(), sends + 1);
        EXPECT_EQ(lastSentOfTxA(), bytes(next));
        EXPECT_FALSE(txa->isRequested());
        value = next + 0x0101;
    }
}

TEST_F(BusCycleTest, StoppedBusSendsNothingAndStillEndsTheCycle) {
    driver.setStarted(false);
    request({"TxA", "TxB"});
    deliver(ICD_EVENT_SENDMESSAGES, ICD_EVENT_ONSENTMESSAGES);
    EXPECT_TRUE(driver.sent().empty());
    EXPECT_TRUE(requested("TxA"));
    EXPECT_TRUE(requested("TxB"));
    EXPECT_EQ(taken(ICD_EVENT_ONSENTMESSAGES), 1u);
    EXPECT_EQ(iface.handler->busInterruptions(), 1u);
}

TEST_F(BusCycleTest, RequestCycleServesVirtualRequestsLocallyAndOthersOnTheBus) {
    request({"ReqBus", "ReqVirtual", "TxA"});
    deliver(ICD_EVENT_SENDREQUESTS, ICD_EVENT_ONRECEIVEDMESSAGE);

    const auto sent = driver.sent();
    ASSERT_EQ(sent.size(), 1u);  // ReqBus only; the transmit message is not a request
    EXPECT_EQ(sent[0].id, 11);
    EXPECT_TRUE(sent[0].nullData);
    EXPECT_EQ(sent[0].size, 0u);
    EXPECT_FALSE(requested("ReqBus"));
    EXPECT_FALSE(requested("ReqVirtual"));
    EXPECT_TRUE(requested("TxA"));
    // The virtual one was decoded from three zero bytes.
    EXPECT_EQ(iface.handler->getLastReceivedMessage(), iface.message("ReqVirtual"));
    EXPECT_EQ(iface.field("ReqVirtual", "r")->get(), "0");
    EXPECT_EQ(taken(ICD_EVENT_ONRECEIVEDMESSAGE), 1u);
    // One reception each.
    EXPECT_EQ(iface.message("ReqVirtual")->getMsgReceived(), 1);
    EXPECT_EQ(iface.message("ReqBus")->getMsgReceived(), 1);
}

TEST_F(BusCycleTest, FailedBusRequestStaysRequestedForTheNextCycle) {
    driver.failSendsOf(11);
    request({"ReqBus"});
    CaptureStderr();
    deliver(ICD_EVENT_SENDREQUESTS);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err, "failed to send request " + std::to_string(sequenceOf(ICD_EVENT_SENDREQUESTS)) +
                       "\n");
    EXPECT_TRUE(requested("ReqBus"));
    EXPECT_EQ(iface.message("ReqBus")->getMsgReceived(), 0);
    CaptureStderr();
    deliver(ICD_EVENT_SENDREQUESTS);
    GetCapturedStderr();
    EXPECT_EQ(driver.sent().size(), 2u);
}

// A request made again while the request cycle is asking the bus for the
// message is served by the next cycle.
TEST_F(BusCycleTest, ARequestMadeWhileTheMessageIsRequestedIsServedNextCycle) {
    ICDMessage* reqBus = iface.message("ReqBus");  // identifier 11
    reqBus->setRequested(true);
    driver.holdNextSendOf(11);
    iface.handler->raiseICDEvent(ICD_EVENT_SENDREQUESTS);
    ASSERT_TRUE(driver.waitUntilHeld());
    reqBus->setRequested(true);
    driver.release();
    settle();
    EXPECT_TRUE(reqBus->isRequested());
    EXPECT_EQ(reqBus->getMsgReceived(), 1);
    deliver(ICD_EVENT_SENDREQUESTS);
    EXPECT_EQ(driver.sent().size(), 2u);
    EXPECT_FALSE(reqBus->isRequested());
    EXPECT_EQ(reqBus->getMsgReceived(), 2);
}

TEST_F(BusCycleTest, StoppedBusServesNoRequest) {
    driver.setStarted(false);
    request({"ReqBus", "ReqVirtual"});
    deliver(ICD_EVENT_SENDREQUESTS);
    EXPECT_TRUE(driver.sent().empty());
    EXPECT_TRUE(requested("ReqVirtual"));
    EXPECT_EQ(iface.message("ReqVirtual")->getMsgReceived(), 0);
}

TEST_F(BusCycleTest, ReconfigurationStopsRereadsAndReportsEvenOnFailure) {
    driver.setLoadResult(-1);
    deliver(ICD_EVENT_BUSRECONFIGURE, ICD_EVENT_ONBUSCONFIGURED);
    EXPECT_EQ(driver.stopCalls(), 1);
    EXPECT_FALSE(driver.IsStarted());
    EXPECT_EQ(driver.loadedFiles(),
              (std::vector<std::string>{testDataFile("bus.xml"), testDataFile("bus.xml")}));
    EXPECT_EQ(driver.loadedEqps().back(), static_cast<IGenericBusEqp*>(iface.handler.get()));
    EXPECT_EQ(taken(ICD_EVENT_ONBUSCONFIGURED), 1u);
    EXPECT_EQ(driver.startCalls(), 0);  // not started again
}

TEST(ICDUiBusObjectAlone, NoHandlerNoCycle) {
    FakeGenericDriver driver;
    driver.setStarted(true);
    GenericBusObject bus(&driver);
    ICDUiBusObject busUi(&bus, nullptr);
    EXPECT_FALSE(busUi.consumeICDEvent(ICD_EVENT_SENDMESSAGES, 1));
    EXPECT_FALSE(busUi.consumeICDEvent(ICD_EVENT_SENDREQUESTS, 2));
    EXPECT_TRUE(busUi.consumeICDEvent(ICD_EVENT_BUSRECONFIGURE, 3));
    EXPECT_EQ(driver.stopCalls(), 1);
    EXPECT_TRUE(driver.sent().empty());
}

TEST(ICDUiBusObjectAlone, NoBusObjectEndsTheTransmitCycleOnly) {
    Drevik handler("H");
    stub::Trace trace;
    ICDUiBusObject busUi(nullptr, &handler);
    stub::RecordingObject recorder("recorder", &trace);
    handler.registerUiObject(&recorder);
    handler.raiseICDEvent(ICD_EVENT_SENDREQUESTS);
    handler.raiseICDEvent(ICD_EVENT_BUSRECONFIGURE);
    handler.raiseICDEvent(ICD_EVENT_SENDMESSAGES);
    EXPECT_TRUE(trace.waitFor("recorder", ICD_EVENT_ONSENTMESSAGES));
    EXPECT_TRUE(trace.waitFor("recorder", ICD_EVENT_ONBUSCONFIGURED));
    handler.unregisterUiObject(&recorder);
}

// A message whose decoding always fails, as a virtual request served from
// zero bytes does when its fields refuse them.
class UndecodableMessage : public ICDMessage {
public:
    using ICDMessage::ICDMessage;
    bool unpack(ICDRawData source, bool onlyPendingWritable) override {
        source.error = ICD_RAWDATA__STREAM_ENCODING;
        return ICDMessage::unpack(source, onlyPendingWritable);
    }
};

TEST(ICDUiBusObjectAlone, VirtualRequestThatFailsToDecodeStaysRequested) {
    UndecodableMessage message(7, "V", 16, false, /*isRequest=*/true);  // outlives the handler
    message.setVirtual(true);
    Drevik handler("H");
    ASSERT_TRUE(handler.addMessage(&message));
    FakeGenericDriver driver;
    driver.setStarted(true);
    GenericBusObject bus(&driver);
    ICDUiBusObject busUi(&bus, &handler);
    stub::Trace trace;
    stub::RecordingObject recorder("recorder", &trace);
    handler.registerUiObject(&recorder);
    message.setRequested(true);

    CaptureStderr();
    handler.raiseICDEvent(ICD_EVENT_SENDREQUESTS);
    handler.raiseICDEvent(kFence);
    const bool delivered = trace.waitFor("recorder", kFence);
    const std::string err = GetCapturedStderr();
    ASSERT_TRUE(delivered);

    unsigned long sequence = 0;
    for (const auto& v : trace.visits())
        if (v.event == ICD_EVENT_SENDREQUESTS) sequence = v.sequence;
    EXPECT_EQ(err, "Error on recv: 7 ( stream encoding )\nfailed to send request " +
                       std::to_string(sequence) + "\n");
    EXPECT_TRUE(message.isRequested());  // tried again by the next cycle
    EXPECT_EQ(message.getMsgReceived(), 0);
    EXPECT_EQ(handler.getLastReceivedMessage(), nullptr);
    EXPECT_TRUE(trace.whoTook(ICD_EVENT_ONRECEIVEDMESSAGE).empty());
    EXPECT_TRUE(driver.sent().empty());  // never asked of the bus
    handler.unregisterUiObject(&recorder);
}

// Zero bytes are no bytes at all: the local decoding gets a null buffer of
// length 0, which must not reach memcmp or memcpy (UndefinedBehaviorSanitizer
// reports it).
TEST(ICDUiBusObjectAlone, ZeroWidthVirtualRequestIsServed) {
    ICDMessage message(8, "Z", 0, false, /*isRequest=*/true);  // outlives the handler
    message.setVirtual(true);
    Drevik handler("H");
    ASSERT_TRUE(handler.addMessage(&message));
    FakeGenericDriver driver;
    driver.setStarted(true);
    GenericBusObject bus(&driver);
    ICDUiBusObject busUi(&bus, &handler);
    stub::Trace trace;
    stub::RecordingObject recorder("recorder", &trace);
    handler.registerUiObject(&recorder);
    message.setRequested(true);

    handler.raiseICDEvent(ICD_EVENT_SENDREQUESTS);
    handler.raiseICDEvent(kFence);
    ASSERT_TRUE(trace.waitFor("recorder", kFence));
    EXPECT_FALSE(message.isRequested());
    EXPECT_EQ(message.getMsgReceived(), 1);
    EXPECT_EQ(handler.getLastReceivedMessage(), &message);
    EXPECT_TRUE(driver.sent().empty());
    handler.unregisterUiObject(&recorder);
}

}  // namespace
