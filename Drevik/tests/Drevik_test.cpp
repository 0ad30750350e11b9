#include "Drevik.h"
#include "ICDFailureReason.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ICDEvents.h"
#include "ICDMessage.h"
#include "ICDNumericMessageField.h"
#include "icdtranscoder.h"
#include "StubEventTree.h"

using namespace stub;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// A message whose decoding fails with a chosen raw-data error: the bytes are
// handed on carrying that error code, which the message takes as its own.
class FaultyMessage : public ICDMessage {
public:
    using ICDMessage::ICDMessage;
    bool unpack(ICDRawData source, bool onlyPendingWritable) override {
        source.error = injected;
        return ICDMessage::unpack(source, onlyPendingWritable);
    }
    _icd_rawdata_error injected = ICD_RAWDATA__OK;
};

// A handler built from hand-made messages and fields, with a recording UI
// object on the handler. Messages and fields are kept here (the handler and
// the messages do not own them) and outlive the handler.
class HandlerTest : public ::testing::Test {
protected:
    HandlerTest() { handler->registerUiObject(&handlerUi); }

    template <class M = ICDMessage>
    M* addMessage(unsigned int id, const std::string& name, unsigned long long bits,
                  bool periodic = false, bool isRequest = false) {
        auto message = std::make_unique<M>(id, name, bits, periodic, isRequest);
        M* raw = message.get();
        messages.push_back(std::move(message));
        EXPECT_TRUE(handler->addMessage(raw)) << name;
        return raw;
    }

    // A message not yet in the handler: addMessage() or handler->addMessage
    // adds it later.
    ICDMessage* makeMessage(unsigned int id, const std::string& name, unsigned long long bits) {
        messages.push_back(std::make_unique<ICDMessage>(id, name, bits, false, false));
        return messages.back().get();
    }

    template <class T = int>
    ICDNumericMessageField<T>* addField(ICDMessage* message, unsigned int start, unsigned int width,
                                        const std::string& name, T min, T max, bool readOnly = false) {
        auto field = std::make_unique<ICDNumericMessageField<T>>(start, width, name, min, max, T(1),
                                                                 T(0), readOnly);
        auto* raw = field.get();
        fields.push_back(std::move(field));
        EXPECT_TRUE(message->addMessageField(raw)) << name;
        return raw;
    }

    // Waits until everything queued so far has been delivered: a fence event
    // queued now reaches the handler's UI object only after them.
    void drain() {
        const std::size_t before = handlerFences(trace.visits());
        handler->sendICDEvent(kFence);
        ASSERT_TRUE(trace.waitUntil(
            [&](const std::vector<Visit>& visits) { return handlerFences(visits) > before; }));
    }

    static std::size_t handlerFences(const std::vector<Visit>& visits) {
        std::size_t fences = 0;
        for (const Visit& v : visits)
            if (v.who == "handler" && v.event == kFence) ++fences;
        return fences;
    }

    // The events the handler's UI object took since the last call, fences left out.
    std::vector<unsigned int> newHandlerEvents() {
        std::vector<unsigned int> events;
        const std::vector<Visit> visits = trace.visits();
        for (std::size_t i = _seen; i < visits.size(); ++i)
            if (visits[i].who == "handler" && visits[i].event != kFence) events.push_back(visits[i].event);
        _seen = visits.size();
        return events;
    }

    static constexpr unsigned int kFence = ICD_EVENT_COMMITSYNC;

    std::vector<std::unique_ptr<ICDGenericMessageField>> fields;
    std::vector<std::unique_ptr<ICDMessage>> messages;
    Trace trace;
    RecordingObject handlerUi{"handler", &trace};
    std::unique_ptr<Drevik> handler = std::make_unique<Drevik>("Bench");

private:
    std::size_t _seen = 0;
};

// ------------------------------------------------------------ construction

TEST_F(HandlerTest, StartsWithDefaults) {
    EXPECT_EQ(handler->getName(), "Bench");
    EXPECT_EQ(handler->size(), 0u);
    EXPECT_EQ(handler->GetEndianness(), ICD_ENDIANNESS__LITTLE);
    EXPECT_EQ(handler->GetStreamFormat(), ICD_STREAMFORMAT__BYTE);
    EXPECT_EQ(handler->getBusClockPeriod(), 0x7fffffffu);
    EXPECT_EQ(handler->getPreferredUiRapresentation(), 8000);
    EXPECT_EQ(handler->getBusErrorNotitication(), "");
    EXPECT_EQ(handler->getparseXMLError(), "");
    EXPECT_EQ(handler->getXMLConfigFileName(), "");
    EXPECT_EQ(handler->getVersion(), "");
    EXPECT_EQ(handler->getLastReceivedMessage(), nullptr);
    EXPECT_TRUE(handler->getLastSentMessages().empty());
}

// --------------------------------------------------------------- receiving

TEST_F(HandlerTest, ReceiveOfKnownIdDecodesEveryFieldAndQueuesReceivedEvent) {
    ICDMessage* m = addMessage(0x10, "M", 16);
    auto* a = addField(m, 0, 8, "a", 0, 255);
    auto* b = addField(m, 8, 8, "b", 0, 255, /*readOnly=*/true);
    unsigned char bytes[] = {5, 7};

    IGenericBusEqp* eqp = handler.get();  // the way a driver calls it
    CaptureStderr();
    EXPECT_TRUE(eqp->OnMessageReceive(0x10, bytes, 2));
    EXPECT_EQ(GetCapturedStderr(), "");

    int value = 0;
    ASSERT_TRUE(a->getAsInt(&value));
    EXPECT_EQ(value, 5);
    ASSERT_TRUE(b->getAsInt(&value));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(m->getMsgReceived(), 1);
    EXPECT_EQ(handler->getLastReceivedMessage(), m);
    EXPECT_TRUE(trace.waitFor("handler", ICD_EVENT_ONRECEIVEDMESSAGE));
}

TEST_F(HandlerTest, ReceiveOfUnknownIdIsRejectedSilently) {
    addMessage(0x10, "M", 8);
    unsigned char byte = 1;
    CaptureStderr();
    EXPECT_FALSE(handler->OnMessageReceive(0x11, &byte, 1));
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(handler->getLastReceivedMessage(), nullptr);
    drain();
    EXPECT_EQ(newHandlerEvents(), std::vector<unsigned int>{});
}

TEST_F(HandlerTest, ReceiveFailurePrintsItsReasonAndChangesNothing) {
    const unsigned int id = 0xFFFFFFF0u;  // printed unsigned
    auto* m = addMessage<FaultyMessage>(id, "F", 16);
    unsigned char good[] = {1, 2};
    ASSERT_TRUE(handler->OnMessageReceive(id, good, 2));
    drain();
    newHandlerEvents();

    struct Case {
        _icd_rawdata_error injected;
        unsigned short length;
        const char* reason;
    };
    const Case cases[] = {
        {ICD_RAWDATA__OK, 3, "wrong size"},  // length differs from the message's
        {ICD_RAWDATA__OK, 1, "wrong size"},
        {ICD_RAWDATA__STREAM_OVERFLOW, 2, "stream overflow"},
        {ICD_RAWDATA__STREAM_ENCODING, 2, "stream encoding"},
        {ICD_RAWDATA__WRONG_SIZE, 2, "wrong size"},
        {ICD_RAWDATA__PACK_FAILED, 2, "unknown"},
    };
    unsigned char bytes[] = {9, 9, 9};
    for (const Case& c : cases) {
        m->injected = c.injected;
        CaptureStderr();
        EXPECT_FALSE(handler->OnMessageReceive(id, bytes, c.length));
        EXPECT_EQ(GetCapturedStderr(), std::string("Error on recv: 4294967280 ( ") + c.reason + " )\n");
        // (The same failure again would be counted, not told.)
        CaptureStderr();
        handler->failureTally().tellCounts();
        GetCapturedStderr();
    }
    EXPECT_EQ(m->getMsgReceived(), 1);
    EXPECT_EQ(handler->getLastReceivedMessage(), m);
    drain();
    EXPECT_EQ(newHandlerEvents(), std::vector<unsigned int>{});  // no 2300 for a failure
}

TEST_F(HandlerTest, ConcurrentReceptionsAreSerialised) {
    ICDMessage* m = addMessage(1, "M", 16);
    auto* a = addField(m, 0, 8, "a", 0, 255);
    auto* b = addField(m, 8, 8, "b", 0, 255);
    constexpr int kEach = 300;
    auto receiver = [&](unsigned char value) {
        unsigned char bytes[] = {value, value};
        for (int i = 0; i < kEach; ++i) EXPECT_TRUE(handler->OnMessageReceive(1, bytes, 2));
    };
    std::thread one(receiver, 1), two(receiver, 2);
    one.join();
    two.join();
    EXPECT_EQ(m->getMsgReceived(), 2 * kEach);
    int va = 0, vb = 0;
    a->getAsInt(&va);
    b->getAsInt(&vb);
    EXPECT_EQ(va, vb);  // both fields come from the same reception
}

// ---------------------------------------------------------- event delivery

TEST_F(HandlerTest, ClockTicksReachOnlyHandlerUiObjectsBeforeTheFirstStart) {
    ICDMessage* m = addMessage(1, "M", 8);
    RecordingObject messageUi{"message", &trace};
    m->registerUiObject(&messageUi);

    handler->OnBusClock();
    drain();
    EXPECT_EQ(trace.whoTook(ICD_EVENT_ONBUSCLOCK), std::vector<std::string>{"handler"});

    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    handler->OnBusClock();
    drain();
    EXPECT_EQ(trace.whoTook(ICD_EVENT_ONBUSSTARTED), (std::vector<std::string>{"handler", "message"}));
    EXPECT_EQ(trace.whoTook(ICD_EVENT_ONBUSCLOCK), (std::vector<std::string>{"handler", "handler", "message"}));
    m->unregisterUiObject(&messageUi);
}

TEST_F(HandlerTest, OtherEventsReachEveryMessageInTableOrder) {
    ICDMessage* first = addMessage(2, "first", 8);
    ICDMessage* second = addMessage(1, "second", 8, false, /*isRequest=*/true);
    RecordingObject firstUi{"first", &trace}, secondUi{"second", &trace};
    first->registerUiObject(&firstUi);
    second->registerUiObject(&secondUi);

    handler->sendICDEvent(ICD_EVENT_UPDATEUI);
    drain();
    EXPECT_EQ(trace.whoTook(ICD_EVENT_UPDATEUI), (std::vector<std::string>{"handler", "first", "second"}));
    first->unregisterUiObject(&firstUi);
    second->unregisterUiObject(&secondUi);
}

TEST_F(HandlerTest, FirstStartCommitsEveryFieldFlushesAndClearsRequestsOnce) {
    // Built and given its value before it joins the handler, as the
    // description reader builds a message and sets a field's default.
    ICDMessage* aperiodic = makeMessage(1, "A", 16);
    auto* value = addField(aperiodic, 0, 8, "v", 0, 255);
    auto* minimum = addField(aperiodic, 8, 8, "m", 10, 200);  // never set: holds 10
    ASSERT_TRUE(value->set(5));
    aperiodic->touch();
    ASSERT_TRUE(handler->addMessage(aperiodic));
    ICDMessage* periodic = addMessage(2, "P", 8, /*periodic=*/true);
    ICDMessage* request = addMessage(3, "R", 8, false, /*isRequest=*/true);
    periodic->setRequested(true);
    request->setRequested(true);
    RecordingObject messageUi{"A", &trace};
    aperiodic->registerUiObject(&messageUi);

    ASSERT_TRUE(value->hasPendingChanges());
    ASSERT_FALSE(minimum->hasPendingChanges());
    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    drain();

    EXPECT_EQ(aperiodic->getCommittedBytes(), (std::vector<unsigned char>{5, 10}));  // pending or not
    EXPECT_FALSE(value->hasPendingChanges());  // flushed
    EXPECT_FALSE(aperiodic->hasChanges());
    EXPECT_FALSE(aperiodic->isRequested());
    EXPECT_FALSE(periodic->isRequested());
    EXPECT_FALSE(request->isRequested());
    EXPECT_EQ(trace.whoTook(ICD_EVENT_ONBUSSTARTED), (std::vector<std::string>{"handler", "A"}));

    // A later start only passes the event on.
    ASSERT_TRUE(value->set(9));
    periodic->setRequested(true);
    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    drain();
    EXPECT_EQ(aperiodic->getCommittedBytes(), (std::vector<unsigned char>{5, 10}));
    EXPECT_TRUE(value->hasPendingChanges());
    EXPECT_TRUE(periodic->isRequested());
    EXPECT_EQ(trace.whoTook(ICD_EVENT_ONBUSSTARTED), (std::vector<std::string>{"handler", "A", "handler", "A"}));
    aperiodic->unregisterUiObject(&messageUi);
}

// Values set once the messages belong to the handler, before the bus ever
// started, are the user's: set only, or set and committed while the bus was
// stopped, the first start leaves them owed to the next commit, and sends
// nothing itself. A value set only is not in the bytes: they keep the
// field's initial value until that commit.
TEST_F(HandlerTest, FirstStartLeavesTheUsersValuesToTheNextCommit) {
    ICDMessage* setOnly = addMessage(1, "S", 8);
    auto* s = addField(setOnly, 0, 8, "s", 2, 255);
    ICDMessage* committed = addMessage(2, "C", 8);
    auto* c = addField(committed, 0, 8, "c", 0, 255);
    ICDMessage* untouched = addMessage(3, "U", 8);
    addField(untouched, 0, 8, "u", 4, 255);

    ASSERT_TRUE(s->set(7));
    ASSERT_TRUE(c->set(3));
    committed->commitChanges();
    ASSERT_TRUE(committed->isRequested());
    ASSERT_FALSE(c->hasPendingChanges());
    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    drain();

    const struct {
        ICDMessage* message;
        unsigned char byte;
        bool owed;
        unsigned char committedByte;
    } rows[] = {{setOnly, 2, true, 7}, {committed, 3, true, 3}, {untouched, 4, false, 4}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.message->getName());
        EXPECT_EQ(r.message->getCommittedBytes(), std::vector<unsigned char>{r.byte});
        EXPECT_FALSE(r.message->isRequested());  // the start sends nothing
        EXPECT_EQ(r.message->getMessageField(0)->hasPendingChanges(), r.owed);
        EXPECT_TRUE(r.message->commitChanges());
        EXPECT_EQ(r.message->isRequested(), r.owed);  // due for the next transmit cycle
        EXPECT_EQ(r.message->getCommittedBytes(), std::vector<unsigned char>{r.committedByte});
    }
}

// The description's values are in the bytes before the first start: a
// revert then takes them back instead of the zeros of a fresh buffer, and
// the first start finds them there.
TEST_F(HandlerTest, ARevertBeforeTheFirstStartKeepsTheInitialValues) {
    // Built and given its default before it joins the handler, as the
    // description reader does.
    ICDMessage* message = makeMessage(1, "M", 16);
    auto* withDefault = addField(message, 0, 8, "u", 0, 255);
    auto* minimum = addField(message, 8, 8, "m", 10, 200);
    ASSERT_TRUE(withDefault->set(100));
    ASSERT_TRUE(handler->addMessage(message));
    EXPECT_EQ(message->getCommittedBytes(), (std::vector<unsigned char>{100, 10}));

    ASSERT_TRUE(minimum->set(50));
    handler->sendICDEvent(ICD_EVENT_REVERTCHANGES);
    drain();
    EXPECT_EQ(withDefault->get(), "100");
    EXPECT_EQ(minimum->get(), "10");
    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    drain();
    EXPECT_EQ(message->getCommittedBytes(), (std::vector<unsigned char>{100, 10}));
}

namespace {

// A field that takes values but cannot encode any.
class NeverPackingField : public ICDNumericMessageField<int> {
public:
    explicit NeverPackingField(const std::string& name) : ICDNumericMessageField<int>(0, 8, name, 0, 100, 1, 0, false) {}
    bool pack(ICDRawData*) override { return false; }
};

}  // namespace

TEST_F(HandlerTest, AnInitialValueThatCannotBeEncodedIsToldOnceAndTheOthersGoIn) {
    ICDMessage* message = addMessage(1, "M", 16);
    fields.push_back(std::make_unique<NeverPackingField>("broken"));
    ASSERT_TRUE(message->addMessageField(fields.back().get()));
    addField(message, 8, 8, "fine", 3, 200);

    CaptureStderr();
    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    drain();
    handler->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    drain();
    handler->commitInitialValues();
    EXPECT_EQ(GetCapturedStderr(),
              "ERROR:: interface 'Bench' message 'M' field 'broken': initial value '0' cannot be encoded\n");
    EXPECT_EQ(message->getCommittedBytes(), (std::vector<unsigned char>{0, 3}));
}

// A listener of the first start that commits a value of its own (an
// automation giving a field its start value, say) comes after the initial
// values: its value is committed and due, not made pending again by them.
TEST_F(HandlerTest, WhatAListenerOfTheFirstStartCommitsComesAfterTheInitialValues) {
    ICDMessage* message = addMessage(1, "M", 8);
    auto* field = addField(message, 0, 8, "u", 0, 255);
    RecordingObject listener{"listener", nullptr};
    listener.reaction = [&](unsigned int event, unsigned long) {
        if (event != ICD_EVENT_ONBUSSTARTED) return;
        field->set(90);
        message->commitSingleField(field);
    };
    handler->registerUiObject(&listener);
    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    drain();
    handler->unregisterUiObject(&listener);

    EXPECT_EQ(message->getCommittedBytes(), std::vector<unsigned char>{90});
    EXPECT_FALSE(field->hasPendingChanges());
    EXPECT_TRUE(message->takeRequest());  // the next transmit cycle sends it
}

namespace {

// A field whose encoding refuses every value and every reading, saying why.
class RefusingField : public ICDNumericMessageField<int> {
public:
    explicit RefusingField(const std::string& name) : ICDNumericMessageField<int>(0, 8, name, 0, 100, 1, 0, false) {}
    bool pack(ICDRawData*) override {
        ICDFailureReason::give("no value goes out");
        return false;
    }
    bool unpack(ICDRawData source) override { return decode(source).ok(); }
    Decoded decode(ICDRawData) override {
        ICDFailureReason::give("no reading comes in");
        return Decoded::of(false, false);
    }
};

}  // namespace

// A reception or a commit failing the same way on every frame is told once,
// whole (the interface, the message, the field and why), then counted; the
// counts are told when the bus stops, and the next failure is told again.
// A failure of another kind is told at once.
TEST_F(HandlerTest, AFailureThatRepeatsIsToldOnceAndCountedUntilTheStop) {
    ICDMessage* message = addMessage(5, "M", 16);
    fields.push_back(std::make_unique<RefusingField>("r"));
    ASSERT_TRUE(message->addMessageField(fields.back().get()));
    unsigned char bytes[] = {1, 2};
    const std::string unpackLine = "failed unpack r of interface 'Bench' message 'M': no reading comes in\n";
    const std::string recvLine = "Error on recv: 5 ( stream encoding )\n";
    const std::string commitLine =
        "ERROR:: interface 'Bench' message 'M': field 'r' could not encode its value: no value goes out\n"
        "failed to commit changes on  message M\n";

    CaptureStderr();
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(handler->OnMessageReceive(5, bytes, 2));
    for (int i = 0; i < 3; ++i) {
        fields.back()->set(std::string("7"));
        EXPECT_FALSE(message->commitChanges());
    }
    EXPECT_FALSE(handler->OnMessageReceive(5, bytes, 1));  // another reason
    EXPECT_EQ(GetCapturedStderr(), unpackLine + recvLine + commitLine + "Error on recv: 5 ( wrong size )\n");

    CaptureStderr();
    handler->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
    drain();
    EXPECT_FALSE(handler->OnMessageReceive(5, bytes, 2));
    EXPECT_EQ(GetCapturedStderr(),
              "failed unpack r of interface 'Bench' message 'M' 49 more times, told once (no reading comes in)\n"
              "Error on recv: 5 ( stream encoding ) on interface 'Bench': 49 more times, told once\n"
              "ERROR:: interface 'Bench' message 'M': field 'r' could not encode its value 2 more times, told once "
              "(no value goes out)\n" +
                  unpackLine + recvLine);
}

TEST_F(HandlerTest, BusErrorSeveritiesMapToTheirEvents) {
    IGenericBusEqp* eqp = handler.get();
    const struct {
        unsigned int severity;
        std::vector<unsigned int> events;
    } cases[] = {
        {BUS_ERROR_NONE, {ICD_EVENT_ONBUSERRORNONE}},
        {BUS_ERROR_LOW, {ICD_EVENT_ONBUSERRORLOW}},
        {BUS_ERROR_MEDIUM, {ICD_EVENT_ONBUSERRORMEDIUM}},
        {BUS_ERROR_HIGH, {ICD_EVENT_ONBUSERRORHIGH}},
        {4, {}},
        {0xFFFFFFFFu, {}},
    };
    for (const auto& c : cases) {
        const std::string text = "error " + std::to_string(c.severity);
        eqp->OnBusError(text, static_cast<_bus_error_severity>(c.severity));
        EXPECT_EQ(handler->getBusErrorNotitication(), text);  // kept even when nothing is raised
        drain();
        EXPECT_EQ(newHandlerEvents(), c.events) << c.severity;
    }
}

TEST_F(HandlerTest, StateRequestsMapToTheirEvents) {
    IGenericBusEqp* eqp = handler.get();
    const struct {
        unsigned int request;
        std::vector<unsigned int> events;
    } cases[] = {
        {STATE_REQUEST_RESUME, {ICD_EVENT_ONRESUMEREQUEST}},
        {STATE_REQUEST_STOP, {ICD_EVENT_ONSTOPREQUEST}},
        {STATE_REQUEST_SUSPEND, {ICD_EVENT_ONSUSPENDREQUEST}},
        {3, {}},
    };
    for (const auto& c : cases) {
        eqp->OnChangeStateRequest(static_cast<_eqp_state_request>(c.request));
        drain();
        EXPECT_EQ(newHandlerEvents(), c.events) << c.request;
    }
}

// Each bus error event reaches the consumers with the report of the error
// that raised it, however far behind the dispatcher is: errors dropped by
// a full queue or emptied from it by a bus stop leave the others' reports in
// place, and an event raised as a plain event carries the last text.
TEST_F(HandlerTest, EachBusErrorIsDeliveredWithItsOwnReport) {
    constexpr unsigned int kHold = 9001;  // the dispatcher waits at this one
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, release = false;
    std::vector<ICDBusErrorReport> delivered;
    handlerUi.reaction = [&](unsigned int event, unsigned long) {
        std::unique_lock<std::mutex> guard(lock);
        if (event >= ICD_EVENT_ONBUSERRORNONE && event <= ICD_EVENT_ONBUSERRORHIGH) {
            const ICDBusErrorReport& report = handler->busErrorInDelivery();
            EXPECT_EQ(report.severity, event - ICD_EVENT_ONBUSERRORNONE) << report.text;
            delivered.push_back(report);
        }
        if (event != kHold) return;
        held = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
        release = held = false;
    };
    std::atomic<std::int32_t> counter{0};
    handler->setBusErrorCounter([&] { return counter.load(); });
    auto hold = [&] {
        handler->sendICDEvent(kHold);
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return held; }));
    };
    auto letGo = [&] {
        {
            std::lock_guard<std::mutex> guard(lock);
            release = true;
        }
        changed.notify_all();
        drain();
    };
    auto text = [](int i) { return "E" + std::to_string(1000000 + i).substr(1); };
    // The driver's thread raises error i as it counts it.
    auto raise = [&](int from, int to, std::function<_bus_error_severity(int)> severity) {
        std::thread driver([&] {
            for (int i = from; i < to; ++i) {
                counter = i + 1;
                handler->OnBusError(text(i), severity(i));
            }
        });
        driver.join();
    };
    auto expectOwnReports = [&](std::vector<int> expected) {
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_EQ(delivered.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(delivered[k].text, text(expected[k])) << k;
            EXPECT_EQ(delivered[k].busErrors, expected[k] + 1) << k;
        }
        delivered.clear();
    };

    // A burst the dispatcher is not there for: all five, each its own.
    hold();
    raise(0, 5, [](int) { return BUS_ERROR_HIGH; });
    letGo();
    expectOwnReports({0, 1, 2, 3, 4});

    // Forty of every severity behind a held dispatcher: the queue drops the
    // others once 26 wait, the high ones all come, each with its own.
    hold();
    raise(5, 45, [](int i) { return static_cast<_bus_error_severity>(i % 4); });
    letGo();
    std::vector<int> kept;
    for (int i = 5; i < 45; ++i)
        if (i < 5 + 26 || i % 4 == BUS_ERROR_HIGH) kept.push_back(i);
    expectOwnReports(kept);

    // A bus stop empties the queue of the errors before it.
    hold();
    raise(45, 48, [](int) { return BUS_ERROR_HIGH; });
    handler->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
    raise(48, 50, [](int) { return BUS_ERROR_MEDIUM; });
    letGo();
    expectOwnReports({48, 49});

    // Raised as a plain event: the last text, the counter now.
    counter = 77;
    handler->sendICDEvent(ICD_EVENT_ONBUSERRORLOW);
    drain();
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(delivered.size(), 1u);
        if (!delivered.empty()) {
            EXPECT_EQ(delivered[0].text, text(49));
            EXPECT_EQ(delivered[0].busErrors, 77);
        }
    }
    // The reaction to the last fence may still be running on the
    // dispatcher thread, with this test's lock: no delivery may come once
    // the lock is gone.
    handler->stopDispatcher();
}

TEST_F(HandlerTest, BusErrorTextIsReadWholeWhileDriversWriteIt) {
    const std::string shortText = "short";
    const std::string longText(200, 'x');
    std::atomic<bool> done{false};
    std::thread driver([&] {
        for (int i = 0; i < 2000; ++i)
            handler->OnBusError(i % 2 ? longText : shortText, BUS_ERROR_HIGH);
        done = true;
    });
    while (!done) {
        const std::string seen = handler->getBusErrorNotitication();
        ASSERT_TRUE(seen.empty() || seen == shortText || seen == longText);
    }
    driver.join();
    EXPECT_EQ(handler->getBusErrorNotitication(), longText);
}

TEST_F(HandlerTest, LastSentListIsCopiedWhileTheDispatcherWritesIt) {
    ICDMessage* a = addMessage(1, "a", 8);
    ICDMessage* b = addMessage(2, "b", 8);
    // The bus UI object rewrites the list on the dispatcher thread at each
    // transmit cycle; readers elsewhere get whole copies.
    RecordingObject busUi{"bus", nullptr};
    std::atomic<int> cycles{0};
    busUi.reaction = [&](unsigned int event, unsigned long) {
        if (event != ICD_EVENT_SENDMESSAGES) return;
        handler->clearLastSentMessages();
        handler->appendLastSentMessage(a);
        handler->appendLastSentMessage(b);
        ++cycles;
    };
    handler->registerUiObject(&busUi);
    for (int i = 0; i < 200; ++i) {
        handler->sendICDEvent(ICD_EVENT_SENDMESSAGES);
        const std::vector<ICDMessage*> copy = handler->getLastSentMessages();
        ASSERT_LE(copy.size(), 2u);
        if (!copy.empty()) {
            ASSERT_EQ(copy[0], a);
        }
    }
    drain();
    EXPECT_EQ(cycles.load(), 200);
    EXPECT_EQ(handler->getLastSentMessages(), (std::vector<ICDMessage*>{a, b}));
    handler->unregisterUiObject(&busUi);
}

// A handler destroyed while its dispatcher delivers an event: the delivery
// completes over the message table before any member of the handler goes.
TEST(HandlerLifetime, DestructionWaitsForTheDeliveryInProgress) {
    Gate delivering, destroying;
    Trace trace;
    ICDMessage first(1, "first", 8, false, false), second(2, "second", 8, false, false);
    RecordingObject blocker{"first", &trace}, after{"second", &trace};
    blocker.reaction = [&](unsigned int event, unsigned long) {
        if (event != ICD_EVENT_UPDATEUI) return;
        delivering.open();
        destroying.wait();
    };

    struct SignallingHandler : Drevik {
        explicit SignallingHandler(Gate* gate) : Drevik("H"), _gate(gate) {}
        ~SignallingHandler() override { _gate->open(); }
        Gate* _gate;
    };
    auto* handler = new SignallingHandler(&destroying);
    ASSERT_TRUE(handler->addMessage(&first));
    ASSERT_TRUE(handler->addMessage(&second));
    first.registerUiObject(&blocker);
    second.registerUiObject(&after);

    handler->sendICDEvent(ICD_EVENT_UPDATEUI);
    ASSERT_TRUE(delivering.wait());
    delete handler;
    EXPECT_EQ(trace.whoTook(ICD_EVENT_UPDATEUI), (std::vector<std::string>{"first", "second"}));
    first.unregisterUiObject(&blocker);
    second.unregisterUiObject(&after);
}

// ----------------------------------------------------------- message table

TEST_F(HandlerTest, AddMessageRefusesDuplicatesAndKeepsTheTable) {
    ICDMessage* a = addMessage(1, "a", 8);
    ICDMessage* b = addMessage(2, "b", 8);
    ICDMessage sameId(1, "other", 8, false, false), sameName(3, "b", 8, false, false),
        noName(4, "", 8, false, false);

    EXPECT_FALSE(handler->addMessage(nullptr));
    EXPECT_FALSE(handler->addMessage(&sameId));
    EXPECT_FALSE(handler->addMessage(&sameName));
    EXPECT_FALSE(handler->addMessage(&noName));
    EXPECT_EQ(handler->size(), 2u);
    EXPECT_EQ(handler->getMessage(0), a);
    EXPECT_EQ(handler->getMessage(1), b);
    EXPECT_EQ(handler->getMessage(2), nullptr);
    EXPECT_EQ(handler->findMessage("b"), b);
    EXPECT_EQ(handler->findMessage("other"), nullptr);
    EXPECT_EQ(handler->findMessageById(1), a);
    EXPECT_EQ(handler->indexOf(b), 1);
    EXPECT_EQ(handler->indexOf(&sameId), -1);
    EXPECT_EQ(handler->indexOf(nullptr), -1);
    EXPECT_EQ(a->getParentItem(), static_cast<ICDUiAbstractObject*>(handler.get()));
    EXPECT_EQ(sameId.getParentItem(), nullptr);
}

TEST_F(HandlerTest, AddMessageRefusesALengthThatIsNoWholeNumberOfUnits) {
    ASSERT_TRUE(handler->setStreamFormat("word"));
    ICDMessage odd(1, "odd", 24, false, false);
    EXPECT_FALSE(handler->addMessage(&odd));
    EXPECT_EQ(handler->size(), 0u);
    addMessage(2, "even", 32);
}

TEST_F(HandlerTest, AddedMessagesTakeTheHandlersByteOrder) {
    ASSERT_TRUE(handler->setEndianness("bigendian"));
    ICDMessage* m = addMessage(1, "m", 16);
    auto* word = addField<unsigned short>(m, 0, 16, "w", 0, 0xFFFF);
    unsigned char bytes[] = {0x01, 0x02};
    ASSERT_TRUE(handler->OnMessageReceive(1, bytes, 2));
    unsigned short value = 0;
    ASSERT_TRUE(word->getAsUShort(&value));
    EXPECT_EQ(value, 0x0102);
}

TEST_F(HandlerTest, RemovalKeepsBothIndexesRight) {
    ICDMessage* a = addMessage(1, "a", 8);
    ICDMessage* b = addMessage(0x80000000u, "b", 8);
    ICDMessage* c = addMessage(3, "c", 8);

    EXPECT_FALSE(handler->removeMessage(3u));
    EXPECT_FALSE(handler->removeMessage(static_cast<ICDMessage*>(nullptr)));
    EXPECT_TRUE(handler->removeMessage(b));
    EXPECT_FALSE(handler->removeMessage(b));
    EXPECT_EQ(handler->findMessageById(0x80000000u), nullptr);
    EXPECT_EQ(handler->findMessageById(3), c);
    EXPECT_EQ(handler->indexOf(c), 1);
    EXPECT_TRUE(handler->removeMessage(0u));
    EXPECT_EQ(handler->findMessage("a"), nullptr);
    EXPECT_EQ(handler->getMessage(0), c);
    EXPECT_EQ(handler->size(), 1u);
    EXPECT_NE(a, nullptr);  // still alive: the handler never owned it
}

TEST_F(HandlerTest, ChangedMessagesComeInTableOrder) {
    ICDMessage* a = addMessage(1, "a", 8);
    addMessage(2, "b", 8);
    ICDMessage* c = addMessage(3, "c", 8);
    c->touch();
    a->touch();
    EXPECT_EQ(handler->getChangedMessages(), (std::vector<ICDMessage*>{a, c}));
}

TEST_F(HandlerTest, BusClockPeriodReachesPeriodicMessagesOnly) {
    ICDMessage* periodic = addMessage(1, "P", 8, true);
    addMessage(2, "A", 8);
    periodic->setUsPeriodTime(20000);
    CaptureStdout();
    handler->setBusClockPeriod(1000);
    EXPECT_EQ(GetCapturedStdout(), "[INFO] Message P setted as Periodic with 20 cycle\n");
    EXPECT_EQ(handler->getBusClockPeriod(), 1000u);

    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    for (int i = 0; i < 19; ++i) handler->OnBusClock();
    drain();
    EXPECT_FALSE(periodic->isRequested());
    handler->OnBusClock();
    drain();
    EXPECT_TRUE(periodic->isRequested());
}

// ---------------------------------------------------------------- keywords

TEST_F(HandlerTest, KeywordSettersAcceptTheirWordsInAnyCase) {
    EXPECT_TRUE(handler->setEndianness("BigEndian"));
    EXPECT_EQ(handler->GetEndianness(), ICD_ENDIANNESS__BIG);
    EXPECT_TRUE(handler->setEndianness("littleendian"));
    EXPECT_EQ(handler->GetEndianness(), ICD_ENDIANNESS__LITTLE);

    const std::pair<const char*, _icd_stream_format> formats[] = {
        {"WORD", ICD_STREAMFORMAT__WORD}, {"dword", ICD_STREAMFORMAT__DWORD}, {"Byte", ICD_STREAMFORMAT__BYTE}};
    for (const auto& f : formats) {
        EXPECT_TRUE(handler->setStreamFormat(f.first));
        EXPECT_EQ(handler->GetStreamFormat(), f.second);
    }

    const std::pair<const char*, int> layouts[] = {
        {"all_tab", 8012}, {"ALL_VERTICAL", 8013}, {"All_Horizontal", 8014}, {"by_iotype", 8015}};
    for (const auto& l : layouts) {
        EXPECT_TRUE(handler->setPreferredUiRapresentation(l.first));
        EXPECT_EQ(handler->getPreferredUiRapresentation(), l.second);
    }
    EXPECT_EQ(handler->getparseXMLError(), "");
}

TEST_F(HandlerTest, KeywordSettersRecordRefusedWords) {
    handler->setName("Nav Bus");  // records carry the current name
    const struct {
        std::function<bool(Drevik&, std::string)> setter;
        const char* word;
        const char* record;
    } cases[] = {
        {&Drevik::setEndianness, "BigEndian16",
         "Error parsing ICD Nav Bus\nDetail: endianness\nBigEndian16 is not in range [ bigendian, littleendian, ]"},
        {&Drevik::setStreamFormat, "qword",
         "Error parsing ICD Nav Bus\nDetail: streamformat\nqword is not in range [ byte, dword, word, ]"},
        {&Drevik::setPreferredUiRapresentation, "Grid",
         "Error parsing ICD Nav Bus\nDetail: ui\nGrid is not in range [ all_horizontal, all_tab, all_vertical, "
         "by_iotype, ]"},
        {&Drevik::setEndianness, "", "Error parsing ICD Nav Bus\nDetail: endianness\n is not in range [ bigendian, littleendian, ]"},
    };
    for (const auto& c : cases) {
        Drevik fresh("x");
        fresh.setName("Nav Bus");
        EXPECT_FALSE(c.setter(fresh, c.word));
        EXPECT_EQ(fresh.getparseXMLError(), c.record);
        EXPECT_EQ(fresh.GetEndianness(), ICD_ENDIANNESS__LITTLE);
        EXPECT_EQ(fresh.GetStreamFormat(), ICD_STREAMFORMAT__BYTE);
        EXPECT_EQ(fresh.getPreferredUiRapresentation(), 8000);
    }

    // A record that follows starts on the same line, right after the "]".
    ASSERT_TRUE(handler->setEndianness("bigendian"));
    EXPECT_FALSE(handler->setStreamFormat("nibble"));
    handler->appendparseXMLHandlerError("next");
    EXPECT_EQ(handler->getparseXMLError(),
              "Error parsing ICD Nav Bus\nDetail: streamformat\nnibble is not in range [ byte, dword, word, ]"
              "Error parsing ICD Nav Bus\nDetail: next\n");
    EXPECT_EQ(handler->GetEndianness(), ICD_ENDIANNESS__BIG);
}

TEST_F(HandlerTest, ErrorRecordsAccumulate) {
    handler->appendparseXMLHandlerError("root");
    handler->appendparseXMLMessageError("Speed", "Adding message");
    handler->appendparseXMLFieldError("Speed", "knots", "overlaps");
    EXPECT_EQ(handler->getparseXMLError(),
              "Error parsing ICD Bench\nDetail: root\n"
              "Error parsing ICD Bench\nICD Message: Speed\nDetail: Adding message\n"
              "Error parsing ICD Bench\nICD Message: Speed\nICD Field: knots\nDetail: overlaps\n");
}

TEST(HandlerStatics, LowerCaseAndBase10) {
    EXPECT_EQ(Drevik::s_tolower("MiXeD_Case 09\xC3\x89"), "mixed_case 09\xC3\x89");
    EXPECT_EQ(Drevik::s_tolower(""), "");
    EXPECT_EQ(Drevik::s_toBase10("0x1F"), "31");
    EXPECT_EQ(Drevik::s_toBase10("017"), "15");
    EXPECT_EQ(Drevik::s_toBase10("12"), "12");
}

// ------------------------------------------------------------ delivery cost

// A field kind with a delivery of its own: it acts on events even with no UI
// object registered, so the message must never pass it by.
class ActingField : public ICDNumericMessageField<int> {
public:
    ActingField(unsigned int start, const std::string& name, Trace* trace)
        : ICDNumericMessageField<int>(start, 8, name, 0, 255, 1, 0, false), _trace(trace) {}
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override {
        if (!ICDNumericMessageField<int>::consumeICDEvent(event, sequence)) return false;
        _trace->add(getName(), event, sequence);
        return true;
    }

private:
    Trace* _trace;
};

// Messages and fields that act on nothing are passed by; everybody who acts
// still takes the event once, in tree order, also an object registered by an
// earlier consumer during the same delivery, and for events the messages
// react to as well as for those they don't.
TEST_F(HandlerTest, EveryConsumerThatActsTakesTheEventInTreeOrder) {
    ICDMessage* m1 = addMessage(1, "m1", 32);
    ICDMessage* m2 = addMessage(2, "m2", 16);
    ICDMessage* m3 = addMessage(3, "m3", 16);
    auto* a = addField(m1, 0, 16, "a", 0, 100);
    addField(m1, 16, 16, "b", 0, 100);
    addField(m2, 0, 8, "c", 0, 100);
    auto acting = std::make_unique<ActingField>(8, "acting", &trace);
    ASSERT_TRUE(m2->addMessageField(acting.get()));
    auto* e = addField(m3, 0, 8, "e", 0, 100);

    RecordingObject aUi{"aUi", &trace}, m2Ui{"m2Ui", &trace}, eUi{"eUi", &trace};
    aUi.reaction = [&](unsigned int, unsigned long) { e->registerUiObject(&eUi); };
    a->registerUiObject(&aUi);
    m2->registerUiObject(&m2Ui);

    const std::vector<std::string> expected{"handler", "aUi", "m2Ui", "acting", "eUi"};
    for (unsigned int event : {ICD_EVENT_ONRECEIVEDMESSAGE, ICD_EVENT_COMMITCHANGES, ICD_EVENT_UPDATEUI}) {
        CaptureStdout();
        handler->sendICDEvent(event);
        handler->sendICDEvent(event);
        drain();
        EXPECT_EQ(GetCapturedStdout(), "") << event;  // nobody was offered an event twice
        std::vector<std::string> twice = expected;
        twice.insert(twice.end(), expected.begin(), expected.end());
        EXPECT_EQ(trace.whoTook(event), twice) << event;
    }
    a->unregisterUiObject(&aUi);
    m2->unregisterUiObject(&m2Ui);
    e->unregisterUiObject(&eUi);
    handler.reset();  // before the acting field goes
}

// UI objects come and go on other threads while the dispatcher delivers as
// fast as it can: an object is never called after unregisterUiObject has
// returned, never twice for one delivery, and objects that stay registered
// take every event.
TEST_F(HandlerTest, ObjectsComeAndGoOnOtherThreadsDuringSaturatedDelivery) {
    constexpr int kMessages = 8, kFields = 4, kCycles = 400;
    std::vector<ICDUiAbstractItem*> items{handler.get()};
    for (int m = 0; m < kMessages; ++m) {
        ICDMessage* message = addMessage(100 + m, "m" + std::to_string(m), 8 * kFields);
        items.push_back(message);
        for (int f = 0; f < kFields; ++f)
            items.push_back(addField(message, 8 * f, 8, "f" + std::to_string(f), 0, 255));
    }

    // Counts its deliveries and any breach of the two guarantees.
    struct Guard : ICDUiObject {
        bool consumeICDEvent(unsigned int event, unsigned long sequence) override {
            if (!ICDUiObject::consumeICDEvent(event, sequence)) twice.store(true);
            if (!live.load()) afterUnregister.store(true);
            taken.fetch_add(1);
            return true;
        }
        std::atomic<bool> live{false}, twice{false}, afterUnregister{false};
        std::atomic<long> taken{0};
    };
    Guard first, last;  // stay registered throughout, ahead of and behind everyone
    first.live = last.live = true;
    handler->registerUiObject(&first);
    items.back()->registerUiObject(&last);

    std::atomic<bool> stop{false};
    std::atomic<long> pushed{0};
    std::thread pusher([&] {
        while (!stop.load()) {
            // Keeps the queue full without letting it grow without bound.
            if (handler->waitingCount() < 200) {
                handler->sendICDEvent(ICD_EVENT_ONRECEIVEDMESSAGE);
                pushed.fetch_add(1);
            } else {
                std::this_thread::yield();
            }
        }
    });
    auto churn = [&](unsigned int seed) {
        bool ok = true;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            auto guard = std::make_unique<Guard>();
            ICDUiAbstractItem* item = items[(seed + 7 * cycle) % items.size()];
            guard->live = true;
            item->registerUiObject(guard.get());
            std::this_thread::yield();
            item->unregisterUiObject(guard.get());
            guard->live = false;
            std::this_thread::yield();
            ok = ok && !guard->twice.load() && !guard->afterUnregister.load();
        }
        return ok;
    };
    // Churn only once the delivery is saturated.
    const auto saturated = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pushed.load() == 0 && std::chrono::steady_clock::now() < saturated)
        std::this_thread::yield();
    bool ok1 = false, ok2 = false;
    std::thread churn1([&] { ok1 = churn(1); });
    std::thread churn2([&] { ok2 = churn(2); });
    churn1.join();
    churn2.join();
    stop.store(true);
    pusher.join();
    drain();

    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
    EXPECT_GT(pushed.load(), 0);
    EXPECT_FALSE(first.twice.load() || last.twice.load());
    // The fence that drain() waited for reaches both, like every event.
    // drain() may return while the last delivery is still walking the tree:
    // wait (bounded) until both have taken every event, then compare.
    const long expected = pushed.load() + 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((first.taken.load() < expected || last.taken.load() < expected) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(first.taken.load(), expected);
    EXPECT_EQ(last.taken.load(), first.taken.load());
    handler->unregisterUiObject(&first);
    items.back()->unregisterUiObject(&last);
}

// ------------------------------------------------------- declared interest

// A UI object that declared the events it acts on, recording what it takes
// into the trace; as a field's object it notes the field's value each time.
class Declared : public RecordingObject {
public:
    Declared(std::string name, Trace* trace, EventInterest interest, ICDGenericMessageField* field = nullptr)
        : RecordingObject(name, trace), _field(field) {
        reaction = [this](unsigned int event, unsigned long) {
            if (event != ICD_EVENT_UPDATEUI || !_field) return;
            int value = 0;
            _field->getAsInt(&value);
            seen.store(value);
            // A slow consumer: changes land while it is being delivered to.
            if (slow) std::this_thread::sleep_for(std::chrono::microseconds(200));
        };
        actOnlyOn(interest);
    }
    std::atomic<int> seen{-1};
    bool slow = false;

private:
    ICDGenericMessageField* _field;
};

// Objects are called for the events they declared and passed by for the
// others; an object that declared nothing still takes every event, in tree
// order with the others.
TEST_F(HandlerTest, DeclaredObjectsTakeOnlyTheirEvents) {
    ICDMessage* m1 = addMessage(1, "m1", 16);
    ICDMessage* m2 = addMessage(2, "m2", 16);
    auto* a = addField(m1, 0, 8, "a", 0, 100);
    auto* b = addField(m2, 0, 8, "b", 0, 100);
    Declared aUi{"aUi", &trace, ICDUiObject::interestIn(ICD_EVENT_ONRECEIVEDMESSAGE)};
    Declared m2Ui{"m2Ui", &trace, ICDUiObject::interestIn(ICD_EVENT_ONBUSCLOCK) |
                                      ICDUiObject::interestIn(ICD_EVENT_ONSENTMESSAGES)};
    RecordingObject bUi{"bUi", &trace};
    a->registerUiObject(&aUi);
    m2->registerUiObject(&m2Ui);
    b->registerUiObject(&bUi);

    const std::vector<std::pair<unsigned int, std::vector<std::string>>> cases{
        {ICD_EVENT_ONRECEIVEDMESSAGE, {"handler", "aUi", "bUi"}},
        {ICD_EVENT_ONSENTMESSAGES, {"handler", "m2Ui", "bUi"}},
        {ICD_EVENT_COMMITCHANGES, {"handler", "bUi"}},  // every message reacts to it
        {ICD_EVENT_ONBUSLOGSTARTED, {"handler", "bUi"}},
        {6543, {"handler", "bUi"}},  // a number without a name
    };
    for (const auto& [event, expected] : cases) {
        handler->sendICDEvent(event);
        drain();
        EXPECT_EQ(trace.whoTook(event), expected) << event;
    }
    a->unregisterUiObject(&aUi);
    m2->unregisterUiObject(&m2Ui);
    b->unregisterUiObject(&bUi);
}

// Objects that act only on their own message's receptions hear a reception
// event when their message counted one since the event last reached it: a
// reception of another message passes them by, one that failed to decode
// counts none, and a reception counted without an event of its own (a
// served request) is heard with the next event. Objects that act on every
// reception still hear each one.
TEST_F(HandlerTest, OwnReceptionObjectsHearTheirMessagesReceptionsOnly) {
    ICDMessage* m1 = addMessage(1, "m1", 16);
    ICDMessage* m2 = addMessage(2, "m2", 16);
    ICDMessage* m3 = addMessage(3, "m3", 16);
    auto* a = addField(m1, 0, 8, "a", 0, 100);
    auto* c = addField(m3, 0, 8, "c", 0, 100);
    const auto own = ICDUiObject::kReceptionOfItsMessage;
    Declared aOwn{"aOwn", &trace, own}, m2Own{"m2Own", &trace, own};
    Declared cEvery{"cEvery", &trace, ICDUiObject::interestIn(ICD_EVENT_ONRECEIVEDMESSAGE)};
    a->registerUiObject(&aOwn);
    m2->registerUiObject(&m2Own);
    c->registerUiObject(&cEvery);

    unsigned char bytes[] = {1, 2};
    auto receive = [&](unsigned int id) { return handler->OnMessageReceive(id, bytes, 2); };
    struct Case {
        const char* what;
        std::function<void()> reception;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"m1", [&] { ASSERT_TRUE(receive(1)); }, {"handler", "aOwn", "cEvery"}},
        {"m1 again", [&] { ASSERT_TRUE(receive(1)); }, {"handler", "aOwn", "cEvery"}},
        {"m2", [&] { ASSERT_TRUE(receive(2)); }, {"handler", "m2Own", "cEvery"}},
        {"m3", [&] { ASSERT_TRUE(receive(3)); }, {"handler", "cEvery"}},
        {"m1 of a wrong size, then m3",
         [&] {
             ASSERT_FALSE(handler->OnMessageReceive(1, bytes, 1));
             ASSERT_TRUE(receive(3));
         },
         {"handler", "cEvery"}},
        {"m1 counted alone, then m3",
         [&] {
             m1->updateMsgReceived();
             ASSERT_TRUE(receive(3));
         },
         {"handler", "aOwn", "cEvery"}},
    };
    CaptureStderr();  // the wrong size is told
    for (const Case& c : cases) {
        const std::size_t before = trace.whoTook(ICD_EVENT_ONRECEIVEDMESSAGE).size();
        c.reception();
        drain();
        const std::vector<std::string> all = trace.whoTook(ICD_EVENT_ONRECEIVEDMESSAGE);
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.expected)
            << c.what;
    }
    GetCapturedStderr();
    a->unregisterUiObject(&aOwn);
    m2->unregisterUiObject(&m2Own);
    c->unregisterUiObject(&cEvery);
}

namespace {

struct Holder : ICDUiObject {};

// Sends one refresh and waits until it has been delivered.
std::vector<std::string> refreshTakers(Drevik& handler, Trace& trace, const std::function<void()>& drain) {
    const std::size_t before = trace.whoTook(ICD_EVENT_UPDATEUI).size();
    handler.sendICDEvent(ICD_EVENT_UPDATEUI);
    drain();
    std::vector<std::string> all = trace.whoTook(ICD_EVENT_UPDATEUI);
    return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
}

}  // namespace

// Objects that take the refresh only on a change get it after whatever may
// change what their field shows, and after a change of the tree's shape;
// otherwise the refresh passes them by. Objects that take every refresh, on
// the same message or elsewhere, still get every one.
TEST_F(HandlerTest, RefreshOnChangeReachesWhatChanged) {
    ICDMessage* m1 = addMessage(1, "m1", 16);
    ICDMessage* m2 = addMessage(2, "m2", 16, false, /*isRequest=*/true);
    ICDMessage* m3 = addMessage(3, "m3", 8);
    auto* a = addField(m1, 0, 8, "a", 0, 100);
    auto* b = addField(m1, 8, 8, "b", 0, 100);
    auto* c = addField(m2, 0, 8, "c", 0, 100);
    auto* d = addField(m2, 8, 8, "d", 0, 100, /*readOnly=*/true);
    auto* e = addField(m3, 0, 8, "e", 0, 100);
    const auto onChange = ICDUiObject::kRefreshWhenShownChanged;
    Declared aUi{"aUi", &trace, onChange, a}, bUi{"bUi", &trace, onChange, b}, cUi{"cUi", &trace, onChange, c},
        dUi{"dUi", &trace, onChange, d}, eUi{"eUi", &trace, onChange, e};
    Declared everyTick{"everyTick", &trace, ICDUiObject::interestIn(ICD_EVENT_UPDATEUI)};
    a->registerUiObject(&aUi);
    b->registerUiObject(&bUi);
    c->registerUiObject(&cUi);
    d->registerUiObject(&dUi);
    e->registerUiObject(&eUi);
    e->registerUiObject(&everyTick);
    auto takers = [&] { return refreshTakers(*handler, trace, [this] { drain(); }); };
    const std::vector<std::string> all{"handler", "aUi", "bUi", "cUi", "dUi", "eUi", "everyTick"};
    const std::vector<std::string> idle{"handler", "eUi", "everyTick"};
    // Registered objects are shown their fields once; then only changes.
    EXPECT_EQ(takers(), all);
    EXPECT_EQ(takers(), idle);

    Holder holder;
    unsigned char bytes[] = {3, 4};
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"a set", [&] { ASSERT_TRUE(a->set(5)); }, {"handler", "aUi", "eUi", "everyTick"}},
        {"a set to its value", [&] { ASSERT_TRUE(a->set(5)); }, idle},
        {"a set and set back", [&] { ASSERT_TRUE(a->set(6)); ASSERT_TRUE(a->set(5)); },
         {"handler", "aUi", "eUi", "everyTick"}},
        {"two messages", [&] { ASSERT_TRUE(c->set(1)); ASSERT_TRUE(b->set(2)); },
         {"handler", "bUi", "cUi", "eUi", "everyTick"}},
        {"a reception", [&] { ASSERT_TRUE(handler->OnMessageReceive(2, bytes, 2)); },
         {"handler", "cUi", "dUi", "eUi", "everyTick"}},
        {"a reservation", [&] { ASSERT_TRUE(b->setReservationTo(&holder)); }, {"handler", "bUi", "eUi", "everyTick"}},
        {"a set while reserved", [&] { ASSERT_TRUE(b->set(9)); }, {"handler", "bUi", "eUi", "everyTick"}},
        {"a release", [&] { ASSERT_TRUE(b->releaseReservationTo(&holder)); },
         {"handler", "bUi", "eUi", "everyTick"}},
        {"a refused release", [&] { ASSERT_FALSE(b->releaseReservationTo(&holder)); }, idle},
        {"a set before a revert", [&] { ASSERT_TRUE(a->set(7)); }, {"handler", "aUi", "eUi", "everyTick"}},
        // Every pending field of a transmit message decoded again: m1's.
        {"a revert", [&] { handler->sendICDEvent(ICD_EVENT_REVERTCHANGES); },
         {"handler", "aUi", "bUi", "eUi", "everyTick"}},
        {"nothing", [] {}, idle},
        {"an object registered elsewhere", [&] { handler->registerUiObject(&holder); }, all},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(takers(), c.expected) << c.what;
    }
    // What the objects saw is what the fields held at each refresh.
    int value = 0;
    ASSERT_TRUE(a->getAsInt(&value));
    EXPECT_EQ(aUi.seen.load(), value);
    EXPECT_EQ(dUi.seen.load(), 4);
    handler->unregisterUiObject(&holder);
    for (auto [field, object] : std::vector<std::pair<ICDGenericMessageField*, ICDUiObject*>>{
             {a, &aUi}, {b, &bUi}, {c, &cUi}, {d, &dUi}, {e, &eUi}, {e, &everyTick}})
        field->unregisterUiObject(object);
}

// The listener hears of the first mark since the last refresh only: what
// makes a refresh worth asking for. A reception marks when it changes a
// value, once for its message; the same bytes again mark nothing.
TEST_F(HandlerTest, TheShownChangeListenerHearsTheFirstMarkSinceTheRefresh) {
    ICDMessage* m1 = addMessage(1, "m1", 16);
    ICDMessage* m2 = addMessage(2, "m2", 16, false, /*isRequest=*/true);
    auto* a = addField(m1, 0, 8, "a", 0, 100);
    addField(m2, 0, 8, "c", 0, 100);
    addField(m2, 8, 8, "d", 0, 100, /*readOnly=*/true);
    Declared watcher{"watcher", &trace, ICDUiObject::kRefreshWhenShownChanged, a};
    a->registerUiObject(&watcher);
    std::atomic<int> heard{0};
    handler->setShownChangeListener([&] { ++heard; });
    auto refresh = [&] {
        handler->sendICDEvent(ICD_EVENT_UPDATEUI);
        drain();
    };
    refresh();
    unsigned char bytes[] = {3, 4};
    struct Case {
        const char* what;
        std::function<void()> change;
        int heard;  // more than before
    };
    const std::vector<Case> cases{
        {"a set", [&] { ASSERT_TRUE(a->set(5)); }, 1},
        {"a reception", [&] { ASSERT_TRUE(handler->OnMessageReceive(2, bytes, 2)); }, 1},
        {"the same reception again", [&] { ASSERT_TRUE(handler->OnMessageReceive(2, bytes, 2)); }, 0},
        {"a set and a reception before one refresh", [&] {
             ASSERT_TRUE(a->set(6));
             bytes[0] = 9;
             ASSERT_TRUE(handler->OnMessageReceive(2, bytes, 2));
         }, 1},
        {"nothing", [] {}, 0},
    };
    for (const Case& c : cases) {
        const int before = heard.load();
        c.change();
        EXPECT_EQ(heard.load() - before, c.heard) << c.what;
        refresh();
    }
    handler->setShownChangeListener(nullptr);
    a->unregisterUiObject(&watcher);
}

// Decodes linearly, slowly: a reception takes a while between its start and
// the value it stores.
class SlowDecoding : public ICDDefaultTranscoder<int> {
public:
    SlowDecoding() : ICDDefaultTranscoder<int>(1, 0, "slow") {}
    bool decode(unsigned long long raw, int* value) override {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return ICDDefaultTranscoder<int>::decode(raw, value);
    }
    bool decode(long long raw, int* value) override {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return ICDDefaultTranscoder<int>::decode(raw, value);
    }
};

// Values move on other threads while refreshes run: the first refresh after
// the last change shows the last value, whatever the interleaving, every
// time. (A change marked before its value is written, or marks taken after
// the value is read, loses values here: the slow consumer and the slow
// decoding hold those windows open.)
TEST_F(HandlerTest, RefreshOnChangeNeverLosesTheLastChange) {
    ICDMessage* command = addMessage(1, "command", 8);
    ICDMessage* status = addMessage(2, "status", 8, false, /*isRequest=*/true);
    auto* set = addField(command, 0, 8, "set", 0, 255);
    auto* received = addField(status, 0, 8, "received", 0, 255, /*readOnly=*/true);
    Declared setUi{"setUi", nullptr, ICDUiObject::kRefreshWhenShownChanged, set};
    Declared receivedUi{"receivedUi", nullptr, ICDUiObject::kRefreshWhenShownChanged, received};
    SlowDecoding slowDecoding;
    ASSERT_TRUE(received->setEncodingFrom(&slowDecoding));
    setUi.slow = receivedUi.slow = true;
    set->registerUiObject(&setUi);
    received->registerUiObject(&receivedUi);
    for (int round = 0; round < 40; ++round) {
        std::atomic<bool> done{false};
        std::thread ticker([&] {
            while (!done.load()) {
                handler->sendICDEvent(ICD_EVENT_UPDATEUI);
                std::this_thread::yield();
            }
        });
        const int last = 100 + round % 2;
        for (int v = 1; v <= last; ++v) {
            unsigned char byte = static_cast<unsigned char>(v);
            ASSERT_TRUE(handler->OnMessageReceive(2, &byte, 1));
            ASSERT_TRUE(set->set(v));
            std::this_thread::sleep_for(std::chrono::microseconds(v % 7 * 30));
        }
        done.store(true);
        ticker.join();
        handler->sendICDEvent(ICD_EVENT_UPDATEUI);
        drain();
        ASSERT_EQ(setUi.seen.load(), last) << "round " << round;
        ASSERT_EQ(receivedUi.seen.load(), last) << "round " << round;
    }
    set->unregisterUiObject(&setUi);
    received->unregisterUiObject(&receivedUi);
}

}  // namespace

// ------------------------------------------------------ pending bookkeeping

namespace {

// A field whose encoding fails while `failing` is set.
class SwitchablePackField : public ICDNumericMessageField<int> {
public:
    SwitchablePackField(unsigned int start, const std::string& name)
        : ICDNumericMessageField<int>(start, 8, name, 0, 255, 1, 0, false) {}
    bool pack(ICDRawData* target) override { return !failing && ICDNumericMessageField<int>::pack(target); }
    bool failing = false;
};

}  // namespace

// The messages and the handler keep counts of pending fields, of changed
// messages and of owed frames instead of walking the fields: after every
// kind of change the fields' flags, the messages' changed flags and what the
// handler answers are those the fields themselves tell.
TEST_F(HandlerTest, PendingFlagsAndCountsFollowEveryKindOfChange) {
    ICDMessage* a = addMessage(1, "A", 16);
    ICDMessage* p = addMessage(2, "P", 16, /*periodic=*/true);
    ICDMessage* r = addMessage(3, "R", 16, false, /*isRequest=*/true);
    auto* a1 = addField(a, 0, 8, "a1", 0, 255);
    fields.push_back(std::make_unique<SwitchablePackField>(8, "a2"));
    auto* a2 = static_cast<SwitchablePackField*>(fields.back().get());
    ASSERT_TRUE(a->addMessageField(a2));
    auto* p1 = addField(p, 0, 8, "p1", 0, 255);
    auto* p2 = addField(p, 8, 8, "p2", 0, 255);
    auto* r1 = addField(r, 0, 8, "r1", 0, 255);
    auto* r2 = addField(r, 8, 8, "r2", 0, 255);
    const std::vector<ICDGenericMessageField*> all = {a1, a2, p1, p2, r1, r2};
    const std::vector<ICDMessage*> table = {a, p, r};
    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);  // the description's values are committed
    drain();
    Holder automation;

    struct Step {
        const char* what;
        std::function<void()> act;
        const char* pending;  // a1 a2 p1 p2 r1 r2
        const char* changed;  // A P R (hasChanges)
        bool interfacePending;  // a transmit message holds a pending field
    };
    unsigned char received[] = {1, 2};
    const Step steps[] = {
        {"a request message's field set", [&] { r1->set(5); }, "000010", "001", false},
        {"a transmit field set", [&] { a1->set(7); }, "100010", "101", true},
        {"commit", [&] { handler->sendICDEvent(ICD_EVENT_COMMITCHANGES); }, "000010", "101", false},
        {"a reserved field set: no field change raised",
         [&] {
             ASSERT_TRUE(p2->setReservationTo(&automation));
             p2->set(9);
         },
         "000110", "101", true},
        // Another message's field change makes P changed, as its field is pending.
        {"a field of another message set", [&] { a2->set(3); }, "010110", "111", true},
        {"an automation's single-field commit while another field of its message is pending",
         [&] {
             p1->set(11);
             EXPECT_TRUE(p->commitSingleField(p2));
         },
         "011010", "111", true},
        {"the other field's single-field commit", [&] { EXPECT_TRUE(p->commitSingleField(p1)); }, "010010", "111",
         true},
        // A's value stays pending; P had nothing pending: its commit clears its changed flag.
        {"a failed commit",
         [&] {
             a2->failing = true;
             CaptureStderr();
             handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
             drain();
             GetCapturedStderr();
             a2->failing = false;
         },
         "010010", "101", true},
        {"revert", [&] { handler->sendICDEvent(ICD_EVENT_REVERTCHANGES); }, "000010", "101", false},
        {"a reception", [&] { EXPECT_TRUE(handler->OnMessageReceive(3, received, 2)); }, "000000", "101", false},
        {"changes emulated", [&] { a->enulateChanges(); }, "100000", "101", true},
        {"changes flushed", [&] { a->flushChanges(); }, "000000", "001", false},
        {"a pending field removed",
         [&] {
             a2->set(4);
             drain();
             EXPECT_TRUE(a->removeMessageField(a2));
         },
         "010000", "101", false},
        {"the pending field added again", [&] { EXPECT_TRUE(a->addMessageField(a2)); }, "010000", "101", true},
        {"its commit", [&] { handler->sendICDEvent(ICD_EVENT_COMMITCHANGES); }, "000000", "101", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        drain();
        std::string pending, changed;
        for (ICDGenericMessageField* field : all) pending += field->hasPendingChanges() ? '1' : '0';
        for (ICDMessage* message : table) {
            changed += message->hasChanges() ? '1' : '0';
            bool anyField = false;
            for (unsigned int f = 0; f < message->size(); ++f)
                anyField = anyField || message->getMessageField(f)->hasPendingChanges();
            EXPECT_EQ(message->anyFieldPending(), anyField) << message->getName();
        }
        EXPECT_EQ(pending, step.pending);
        EXPECT_EQ(changed, step.changed);
        EXPECT_EQ(handler->anySetValuePending(), step.interfacePending);
    }
    p2->releaseReservationTo(&automation);

    // A frame the driver refused is owed until one is sent.
    EXPECT_FALSE(handler->anyMessageOwesFrame());
    p->keepChangesAfterFailedSend();
    EXPECT_TRUE(handler->anyMessageOwesFrame());
    EXPECT_TRUE(p->hasChanges());
    p->clearChangesAfterSend();
    EXPECT_FALSE(handler->anyMessageOwesFrame());
}

// Setters on several threads race commits of whole messages and of single
// fields: once they are all done, each message says it holds a pending field
// exactly when one of its fields is pending (never a field left pending
// that its message forgot, which a commit would then pass by, nor a mark
// left for a field already taken), the handler says the same, and the
// handler's commit then puts the last value of every field in the bytes.
TEST_F(HandlerTest, PendingMarksStayTrueWhileSettersRaceCommits) {
    constexpr int kSetters = 4, kFieldsEach = 4, kRounds = 12, kSets = 1000;
    // Thousands of events a round: counted, not recorded.
    struct FenceCount : ICDUiObject {
        bool consumeICDEvent(unsigned int event, unsigned long sequence) override {
            if (ICDUiObject::consumeICDEvent(event, sequence) && event == kFence) fences.fetch_add(1);
            return true;
        }
        std::atomic<int> fences{0};
    } fenceCount;
    handler->unregisterUiObject(&handlerUi);
    handler->registerUiObject(&fenceCount);
    auto drain = [&] {
        const int before = fenceCount.fences.load();
        handler->sendICDEvent(kFence);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (fenceCount.fences.load() == before && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(fenceCount.fences.load(), before) << "the handler did not drain its queue";
    };
    std::vector<ICDMessage*> table = {addMessage(1, "A", 64), addMessage(2, "B", 64)};
    std::vector<ICDNumericMessageField<int>*> all;
    for (int f = 0; f < kSetters * kFieldsEach; ++f)
        all.push_back(addField(table[f % 2], (f / 2) * 8, 8, "f" + std::to_string(f), 0, 255));
    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    drain();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::atomic<int> settersLeft{kSetters};
        std::vector<int> last(all.size(), 0);
        std::vector<std::thread> setters;
        for (int t = 0; t < kSetters; ++t) {
            setters.emplace_back([&, t] {
                for (int i = 0; i < kSets; ++i) {
                    const int f = t * kFieldsEach + i % kFieldsEach;
                    last[f] = 1 + (i + round) % 255;
                    all[f]->set(last[f]);
                    if (i % 97 == 0)
                        std::this_thread::yield();
                }
                settersLeft.fetch_sub(1);
            });
        }
        std::thread committer([&] {
            for (int i = 0; settersLeft.load() > 0; ++i) {
                ICDMessage* message = table[i % 2];
                if (i % 3 == 0)
                    message->commitSingleField(all[i % all.size()]);
                else if (i % 3 == 1 || handler->waitingCount() > 4)
                    message->commitChanges();
                else
                    handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);  // a few at a time
            }
        });
        for (std::thread& setter : setters) setter.join();
        committer.join();
        drain();
        bool anyPending = false;
        for (ICDMessage* message : table) {
            bool anyField = false;
            for (unsigned int f = 0; f < message->size(); ++f)
                anyField = anyField || message->getMessageField(f)->hasPendingChanges();
            EXPECT_EQ(message->anyFieldPending(), anyField) << message->getName();
            anyPending = anyPending || anyField;
        }
        EXPECT_EQ(handler->anyTransmitFieldPending(), anyPending);
        handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
        drain();
        EXPECT_FALSE(handler->anyTransmitFieldPending());
        for (std::size_t f = 0; f < all.size(); ++f) {
            ICDMessage* message = table[f % 2];
            EXPECT_FALSE(all[f]->hasPendingChanges()) << all[f]->getName();
            EXPECT_EQ(message->getCommittedBytes().at(f / 2), last[f]) << all[f]->getName();
        }
        if (HasFailure())
            break;
    }
    handler->unregisterUiObject(&fenceCount);
}

// Field changes and commits reach only the messages they change, but still
// every object that listens for them, on any message or field, in tree
// order; and each commit still commits every message holding pending
// values.
TEST_F(HandlerTest, FieldChangesAndCommitsReachEveryListener) {
    ICDMessage* a = addMessage(1, "A", 8);
    ICDMessage* quiet = addMessage(2, "Q", 8);
    ICDMessage* request = addMessage(3, "R", 8, false, /*isRequest=*/true);
    ICDMessage* b = addMessage(4, "B", 8);
    auto* a1 = addField(a, 0, 8, "a1", 0, 255);
    addField(quiet, 0, 8, "q1", 0, 255);
    auto* r1 = addField(request, 0, 8, "r1", 0, 255);
    auto* b1 = addField(b, 0, 8, "b1", 0, 255);
    RecordingObject quietUi{"Q", &trace}, requestUi{"R", &trace}, fieldUi{"r1", &trace};
    quiet->registerUiObject(&quietUi);
    request->registerUiObject(&requestUi);
    r1->registerUiObject(&fieldUi);
    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    drain();

    ASSERT_TRUE(b1->set(1));
    ASSERT_TRUE(a1->set(2));
    drain();
    // A request message refuses field changes; its fields still take them.
    EXPECT_EQ(trace.whoTook(ICD_EVENT_ONFIELDCHANGED),
              (std::vector<std::string>{"handler", "Q", "r1", "handler", "Q", "r1"}));
    EXPECT_TRUE(a->hasChanges());
    EXPECT_TRUE(b->hasChanges());
    EXPECT_FALSE(quiet->hasChanges());

    handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
    drain();
    EXPECT_EQ(trace.whoTook(ICD_EVENT_COMMITCHANGES), (std::vector<std::string>{"handler", "Q", "R", "r1"}));
    EXPECT_EQ(a->getCommittedBytes(), std::vector<unsigned char>{2});
    EXPECT_EQ(b->getCommittedBytes(), std::vector<unsigned char>{1});
    EXPECT_TRUE(a->isRequested());
    EXPECT_TRUE(b->isRequested());
    EXPECT_FALSE(quiet->isRequested());
    quiet->unregisterUiObject(&quietUi);
    request->unregisterUiObject(&requestUi);
    r1->unregisterUiObject(&fieldUi);
}
