// The loop engine driven by clock events through a real dispatcher: the
// period it gives its message, the ticks at which the message goes out on
// the bus (also across a bus stop and start), a request-type message, and
// the message it leaves behind.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineBench.h"
#include "ICDUiLoopObject.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

constexpr int kTx = 1;
constexpr std::uint32_t k20ms = 20000;

class LoopEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bench.loaded) << bench.iface.handler->getparseXMLError();
        bench.busStarted();
    }
    // Silences the message's "[INFO] Message" lines.
    std::unique_ptr<ICDUiLoopObject> loop(const char* message, int cycles) {
        CaptureStdout();
        auto engine = std::make_unique<ICDUiLoopObject>(bench.message(message), cycles);
        GetCapturedStdout();
        return engine;
    }
    using Sends = std::vector<std::size_t>;
    Sends sendsPerBatch(int id, const std::vector<int>& batches) {
        CaptureStdout();
        Sends sends = bench.sendsPerBatch(id, batches);
        GetCapturedStdout();
        return sends;
    }

    EngineBench bench{"engines.xml"};
};

TEST_F(LoopEngine, GivesTheMessageAPeriodOfItsCycles) {
    struct Case {
        const char* title;
        int cycles;
        std::uint32_t clock;  // the handler's; 0x7fffffff: not known
        unsigned long period;
        bool periodic;
    };
    const std::vector<Case> cases = {
        {"one cycle, clock not known: 100 us", 1, 0x7fffffff, 100, true},
        {"zero cycles leave the message aperiodic", 0, 0x7fffffff, 0, false},
        {"100000 cycles, clock not known: 10 s", 100000, 0x7fffffff, 10000000, true},
        {"10 cycles of a 20 ms clock", 10, k20ms, 200000, true},
        {"1,000 cycles of a 20 ms clock", 1000, k20ms, 20000000, true},
        {"100000 cycles of a 10 s clock stay below 0xFFFFFFFF", 100000, 10000000, 0xFFFFFFFEu, true},
    };
    ICDMessage* tx = bench.message("Tx");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        bench.iface.handler->setBusClockPeriod(c.clock);
        auto engine = loop("Tx", c.cycles);
        EXPECT_EQ(tx->getUsPeriodTime(), c.period);
        EXPECT_EQ(tx->isPeriodic(), c.periodic);
        engine.reset();
        EXPECT_FALSE(tx->isPeriodic());
    }
    EXPECT_EQ(ICDUiLoopObject::periodFor(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFEu);
}

TEST_F(LoopEngine, MessageGoesOutOnceEveryNTicks) {
    struct Case {
        const char* title;
        int cycles;
        std::uint32_t clock;
        std::vector<int> batches;  // ticks
        Sends sends;               // in each batch
    };
    const std::vector<Case> cases = {
        // First, while the message was never told a clock: once it knows
        // one, a handler that later answers "no clock" leaves the message's
        // known clock in place, and the stand-in period of 10 x 100 us,
        // shorter than that clock, would send it on every tick.
        {"10 cycles, clock not known", 10, 0x7fffffff, {9, 1, 9, 1, 1}, {0, 1, 0, 1, 0}},
        {"one cycle: every tick", 1, k20ms, {1, 1, 1}, {1, 1, 1}},
        {"10 cycles of a 20 ms clock", 10, k20ms, {9, 1, 9, 1, 5}, {0, 1, 0, 1, 0}},
        // A period of 1,000 x 100 us would make the message send itself
        // every 5 ticks of a 20 ms clock.
        {"1,000 cycles of a 20 ms clock", 1000, k20ms, {999, 1, 999, 1}, {0, 1, 0, 1}},
        {"zero cycles never send", 0, k20ms, {12}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        bench.iface.handler->setBusClockPeriod(c.clock);
        auto engine = loop("Tx", c.cycles);
        // The message is due at the engine's ticks only, also when made
        // while ticks have already gone by.
        EXPECT_EQ(sendsPerBatch(kTx, c.batches), c.sends);
        engine.reset();
        bench.settle();
    }
}

TEST_F(LoopEngine, KeepsItsPaceAcrossABusStopAndStart) {
    bench.iface.handler->setBusClockPeriod(k20ms);
    auto engine = loop("Tx", 10);
    EXPECT_EQ(sendsPerBatch(kTx, {9, 1, 4}), (Sends{0, 1, 0}));
    bench.busStopped();
    bench.busStarted();
    // Both counts start again with the bus: one send, 10 ticks after it.
    EXPECT_EQ(sendsPerBatch(kTx, {9, 1, 9, 1}), (Sends{0, 1, 0, 1}));
}

TEST_F(LoopEngine, RequestTypeMessageIsRequestedAndRefreshedNeverSent) {
    bench.iface.handler->setBusClockPeriod(k20ms);
    ICDMessage* report = bench.message("Report");
    auto engine = loop("Report", 3);
    const std::size_t refreshes = bench.count(ICD_EVENT_UPDATEUI);
    const std::size_t transmits = bench.count(ICD_EVENT_SENDMESSAGES);
    CaptureStdout();
    bench.tick();
    bench.tick();
    EXPECT_FALSE(report->isRequested());
    EXPECT_EQ(bench.count(ICD_EVENT_UPDATEUI), refreshes);
    bench.tick();
    GetCapturedStdout();
    EXPECT_TRUE(report->isRequested());
    EXPECT_GT(bench.count(ICD_EVENT_UPDATEUI), refreshes);
    EXPECT_EQ(bench.count(ICD_EVENT_SENDMESSAGES), transmits);
    EXPECT_EQ(bench.count(ICD_EVENT_SENDREQUESTS), 0u);
}

TEST_F(LoopEngine, StoppedLoopLeavesAnAperiodicMessageWhoseCommitsGoOut) {
    bench.iface.handler->setBusClockPeriod(k20ms);
    ICDMessage* tx = bench.message("Tx");
    auto engine = loop("Tx", 5);
    const std::size_t registered = tx->getUiObjectCount();
    const std::size_t refreshes = bench.count(ICD_EVENT_UPDATEUI);
    sendsPerBatch(kTx, {6});
    engine.reset();
    EXPECT_EQ(tx->getUiObjectCount(), registered - 1);
    EXPECT_FALSE(tx->isPeriodic());
    bench.settle();
    EXPECT_EQ(bench.count(ICD_EVENT_UPDATEUI), refreshes + 1);

    // No more sends by themselves ...
    const std::size_t sends = bench.sendsOf(kTx);
    EXPECT_EQ(sendsPerBatch(kTx, {12}), Sends{0});
    // ... and a commit reaches the bus.
    ASSERT_TRUE(bench.field("Tx", "level")->set(std::string("42")));
    tx->commitChanges();
    EXPECT_TRUE(tx->isRequested());
    bench.send(ICD_EVENT_SENDMESSAGES);
    bench.settle();
    ASSERT_EQ(bench.sendsOf(kTx), sends + 1);
    EXPECT_EQ(bench.lastBytesOf(kTx).at(0), 42);
}

TEST_F(LoopEngine, WithoutAMessageItIsInert) {
    ICDUiLoopObject engine(nullptr, 1);
    EXPECT_FALSE(engine.consumeICDEvent(ICD_EVENT_ONBUSCLOCK, 1));
}

}  // namespace
