// The trigger engine through a real dispatcher and a recording bus: a send
// or reception of the source serves the target once, whatever the kinds of
// the two messages.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineBench.h"
#include "ICDUiTriggerObject.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

class TriggerEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bench.loaded) << bench.iface.handler->getparseXMLError();
        bench.busStarted();
    }
    std::unique_ptr<ICDUiTriggerObject> trigger(const char* source, const char* target, std::string* out = nullptr) {
        CaptureStdout();
        auto engine = std::make_unique<ICDUiTriggerObject>(bench.message(source), bench.message(target));
        const std::string text = GetCapturedStdout();
        if (out) *out = text;
        return engine;
    }
    // The source goes by: a transmit source is sent by a transmit cycle, a
    // request-type source is received from the bus.
    void sourceGoesBy(ICDMessage* source) {
        if (source->isRequestType()) {
            unsigned char byte = 1;
            ASSERT_TRUE(bench.iface.handler->OnMessageReceive(source->getId(), &byte, 1));
        } else {
            source->setRequested(true);
            bench.send(ICD_EVENT_SENDMESSAGES);
        }
        bench.settle();
    }

    EngineBench bench{"engines.xml"};
};

TEST_F(TriggerEngine, EachPassOfTheSourceServesTheTargetOnce) {
    struct Case {
        const char* source;
        const char* target;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"Tx", "Other", "ICDUiTriggerObject:: from Tx to Other event ICD_EVENT_ONSENTMESSAGES\n"},
        {"Report", "Other", "ICDUiTriggerObject:: from Report to Other event ICD_EVENT_ONRECEIVEDMESSAGE\n"},
        {"Tx", "Poll", "ICDUiTriggerObject:: from Tx to Poll event ICD_EVENT_ONSENTMESSAGES\n"},
        {"Report", "Poll", "ICDUiTriggerObject:: from Report to Poll event ICD_EVENT_ONRECEIVEDMESSAGE\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
        ICDMessage* source = bench.message(c.source);
        ICDMessage* target = bench.message(c.target);
        // Passes before the automation ran do not count.
        sourceGoesBy(source);
        std::string line;
        auto engine = trigger(c.source, c.target, &line);
        EXPECT_EQ(line, c.line);
        const std::size_t requests = bench.count(ICD_EVENT_SENDREQUESTS);
        const std::size_t served = bench.sendsOf(static_cast<int>(target->getId()));
        for (int pass = 1; pass <= 2; ++pass) {
            sourceGoesBy(source);
            // A request-type target is requested from the bus by a request
            // cycle (the recording driver gets an empty send).
            EXPECT_EQ(bench.sendsOf(static_cast<int>(target->getId())), served + pass);
            EXPECT_EQ(bench.count(ICD_EVENT_SENDREQUESTS), requests + (target->isRequestType() ? pass : 0));
        }
        // Another message going by does not fire it.
        sourceGoesBy(bench.message("TxPeriodic"));
        EXPECT_EQ(bench.sendsOf(static_cast<int>(target->getId())), served + 2);
        engine.reset();
        bench.settle();
    }
}

TEST_F(TriggerEngine, SeveralSendsBetweenTwoChecksFireOnce) {
    ICDMessage* tx = bench.message("Tx");
    auto engine = trigger("Tx", "Other");
    // Sent three times by someone else, then one transmit cycle's 2101.
    tx->updateMsgSent();
    tx->updateMsgSent();
    tx->updateMsgSent();
    const std::size_t transmits = bench.count(ICD_EVENT_SENDMESSAGES);
    bench.send(ICD_EVENT_ONSENTMESSAGES);
    bench.settle();
    EXPECT_EQ(bench.sendsOf(4), 1u);
    EXPECT_EQ(bench.count(ICD_EVENT_SENDMESSAGES), transmits + 1);
}

TEST_F(TriggerEngine, CounterWrapDoesNotFire) {
    struct Case {
        std::uint32_t last, now;
        bool fires;
    };
    const std::vector<Case> cases = {
        {3, 4, true}, {3, 9, true}, {4, 4, false}, {0x7fffffff, 0, false}, {0, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ICDUiTriggerObject::firesOn(c.last, c.now), c.fires) << c.last << " -> " << c.now;
}

TEST_F(TriggerEngine, PeriodicTargetIsTouchedButNotRequested) {
    ICDMessage* periodic = bench.message("TxPeriodic");
    auto engine = trigger("Tx", "TxPeriodic");
    periodic->flushChanges();
    sourceGoesBy(bench.message("Tx"));
    EXPECT_TRUE(periodic->hasChanges());
    EXPECT_FALSE(periodic->isRequested());
    EXPECT_EQ(bench.sendsOf(2), 0u);
}

TEST_F(TriggerEngine, WithoutASourceOrATargetItIsInert) {
    ICDMessage* tx = bench.message("Tx");
    const std::size_t registered = tx->getUiObjectCount();
    std::string line;
    auto noTarget = trigger("Tx", "absent", &line);
    EXPECT_EQ(line, "");
    EXPECT_EQ(tx->getUiObjectCount(), registered);
    EXPECT_FALSE(noTarget->consumeICDEvent(ICD_EVENT_ONSENTMESSAGES, 1));
    ICDUiTriggerObject noSource(nullptr, tx);
    EXPECT_FALSE(noSource.consumeICDEvent(ICD_EVENT_ONSENTMESSAGES, 1));
}

}  // namespace
