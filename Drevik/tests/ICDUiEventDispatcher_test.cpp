#include "ICDUiEventDispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <vector>

#include "ICDEvents.h"
#include "StubEventTree.h"

using namespace stub;

namespace {
constexpr unsigned int kHold = 9999;  // the test dispatcher blocks on this one
constexpr unsigned int kFiller = ICD_EVENT_ONFIELDCHANGED;

// Records (event, sequence) of every delivery. Delivering kHold blocks until
// the test opens the gate, so the test can fill and inspect the queue while
// the thread cannot drain it.
class TestDispatcher : public ICDUiEventDispatcher {
public:
    ~TestDispatcher() { stopDispatcher(); }

    void processICDEvent(unsigned int event) override {
        const unsigned long sequence = dispatchICDEvent(event);
        if (event == kHold) {
            holding.open();
            EXPECT_TRUE(release.wait());
        }
        if (reaction) reaction(event, sequence);
        trace.add("d", event, sequence);
    }

    // Parks the thread inside a delivery; the queue is then the test's alone.
    void hold() {
        pushICDEvent(kHold);
        ASSERT_TRUE(holding.wait());
    }

    std::vector<unsigned int> drainByHand() {
        std::vector<unsigned int> events;
        while (unsigned int event = popICDEvent()) events.push_back(event);
        return events;
    }

    Trace trace;
    Gate holding, release;
    Reaction reaction;
};

struct DropCase {
    unsigned int event;
    std::size_t alreadyQueued;
    bool queued;
};

class QueuePolicyTest : public ::testing::TestWithParam<DropCase> {};
}  // namespace

TEST_P(QueuePolicyTest, DropsFrequentEventsOnlyWhenTooManyWait) {
    const DropCase& c = GetParam();
    TestDispatcher dispatcher;
    dispatcher.hold();
    for (std::size_t i = 0; i < c.alreadyQueued; ++i) dispatcher.pushICDEvent(kFiller);
    ASSERT_EQ(dispatcher.waitingCount(), c.alreadyQueued);
    dispatcher.pushICDEvent(c.event);
    EXPECT_EQ(dispatcher.waitingCount(), c.alreadyQueued + (c.queued ? 1 : 0));
    // Whatever was dropped, events that are never dropped still queue.
    dispatcher.pushICDEvent(kFiller);
    EXPECT_EQ(dispatcher.waitingCount(), c.alreadyQueued + (c.queued ? 2 : 1));
    dispatcher.release.open();
}

INSTANTIATE_TEST_SUITE_P(
    Table, QueuePolicyTest,
    ::testing::Values(DropCase{ICD_EVENT_ONBUSCLOCK, 255, true}, DropCase{ICD_EVENT_ONBUSCLOCK, 256, false},
                      DropCase{ICD_EVENT_UPDATEUI, 255, true}, DropCase{ICD_EVENT_UPDATEUI, 256, true},
                      DropCase{ICD_EVENT_ONBUSERRORNONE, 25, true}, DropCase{ICD_EVENT_ONBUSERRORNONE, 26, false},
                      DropCase{ICD_EVENT_ONBUSERRORLOW, 25, true}, DropCase{ICD_EVENT_ONBUSERRORLOW, 26, false},
                      DropCase{ICD_EVENT_ONBUSERRORMEDIUM, 25, true},
                      DropCase{ICD_EVENT_ONBUSERRORMEDIUM, 26, false},
                      DropCase{ICD_EVENT_ONBUSERRORHIGH, 26, true}, DropCase{ICD_EVENT_ONBUSERRORHIGH, 300, true},
                      DropCase{ICD_EVENT_ONFIELDCHANGED, 300, true}, DropCase{12345, 300, true}),
    [](const ::testing::TestParamInfo<DropCase>& info) {
        return "event" + std::to_string(info.param.event) + "_after" + std::to_string(info.param.alreadyQueued);
    });

// A refresh request reads the fields as they are when it is delivered, so
// behind a flood of waiting events (receptions faster than the consumers)
// it goes to the front instead of being dropped: one at a time, the next
// dropped while it waits. Up to 255 waiting, it queues in order as any
// event; and a bus start or stop empties it with the rest.
TEST(ICDUiEventDispatcher, ARefreshRequestGoesAheadOfAFloodOneAtATime) {
    TestDispatcher dispatcher;
    dispatcher.hold();
    for (std::size_t i = 0; i < 300; ++i) dispatcher.pushICDEvent(kFiller);
    dispatcher.pushICDEvent(ICD_EVENT_UPDATEUI);
    dispatcher.pushICDEvent(ICD_EVENT_UPDATEUI);  // one waits already: dropped
    EXPECT_EQ(dispatcher.waitingCount(), 301u);
    EXPECT_EQ(dispatcher.popICDEvent(), ICD_EVENT_UPDATEUI);
    EXPECT_EQ(dispatcher.popICDEvent(), kFiller);
    // Taken: the next one goes ahead again.
    dispatcher.pushICDEvent(ICD_EVENT_UPDATEUI);
    EXPECT_EQ(dispatcher.popICDEvent(), ICD_EVENT_UPDATEUI);

    // A bus stop empties the queue and forgets the refresh waiting ahead.
    dispatcher.pushICDEvent(ICD_EVENT_UPDATEUI);
    dispatcher.pushICDEvent(ICD_EVENT_ONBUSSTOPPED);
    EXPECT_EQ(dispatcher.drainByHand(), std::vector<unsigned int>{ICD_EVENT_ONBUSSTOPPED});

    // In order while few wait; a refresh already waiting there keeps the one
    // behind a flood from going ahead, and is delivered in its turn.
    dispatcher.pushICDEvent(kFiller);
    dispatcher.pushICDEvent(ICD_EVENT_UPDATEUI);
    for (std::size_t i = 0; i < 300; ++i) dispatcher.pushICDEvent(kFiller);
    dispatcher.pushICDEvent(ICD_EVENT_UPDATEUI);
    const std::vector<unsigned int> drained = dispatcher.drainByHand();
    ASSERT_EQ(drained.size(), 302u);
    EXPECT_EQ(drained[0], kFiller);
    EXPECT_EQ(drained[1], ICD_EVENT_UPDATEUI);
    EXPECT_EQ(std::count(drained.begin(), drained.end(), ICD_EVENT_UPDATEUI), 1);
    dispatcher.release.open();
}

// Clock ticks dropped from a full queue: the first is told, all are
// counted, and the bus's stop tells how many its run lost.
TEST(ICDUiEventDispatcher, DroppedClockTicksAreToldOnceThenCounted) {
    TestDispatcher dispatcher;
    dispatcher.hold();
    for (std::size_t i = 0; i < 256; ++i) dispatcher.pushICDEvent(kFiller);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) dispatcher.pushICDEvent(ICD_EVENT_ONBUSCLOCK);
    dispatcher.pushICDEvent(ICD_EVENT_UPDATEUI);  // not a tick: never counted
    dispatcher.pushICDEvent(ICD_EVENT_ONBUSSTOPPED);
    dispatcher.pushICDEvent(ICD_EVENT_ONBUSSTARTED);
    dispatcher.pushICDEvent(ICD_EVENT_ONBUSSTOPPED);  // a run that lost none
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING:: bus clock ticks are dropped: more than 255 events wait for the interface's consumers; the "
              "ticks dropped are counted\n"
              "WARNING:: 3 bus clock ticks were dropped while the bus ran\n");
    EXPECT_EQ(dispatcher.clockTicksDropped(), 3u);
    dispatcher.release.open();
}

// Fences and reverts stay, in their order, ahead of the start or stop.
TEST(ICDUiEventDispatcher, BusStartAndStopEmptyTheQueueButKeepFencesAndReverts) {
    for (unsigned int busEvent : {ICD_EVENT_ONBUSSTARTED, ICD_EVENT_ONBUSSTOPPED}) {
        TestDispatcher dispatcher;
        dispatcher.hold();
        for (int i = 0; i < 10; ++i) dispatcher.pushICDEvent(kFiller);
        dispatcher.pushICDEvent(busEvent);
        EXPECT_EQ(dispatcher.drainByHand(), (std::vector<unsigned int>{busEvent}));

        for (unsigned int e : {ICD_EVENT_COMMITCHANGES, ICD_EVENT_REVERTCHANGES, ICD_EVENT_COMMITSYNC,
                               ICD_EVENT_SENDMESSAGES, ICD_EVENT_ONCHANGESREVERTED, ICD_EVENT_COMMITSYNC,
                               ICD_EVENT_REVERTCHANGES, ICD_EVENT_UPDATEUI})
            dispatcher.pushICDEvent(e);
        dispatcher.pushICDEvent(busEvent);
        EXPECT_EQ(dispatcher.drainByHand(),
                  (std::vector<unsigned int>{ICD_EVENT_REVERTCHANGES, ICD_EVENT_COMMITSYNC, ICD_EVENT_COMMITSYNC,
                                             ICD_EVENT_REVERTCHANGES, busEvent}));
        dispatcher.release.open();
    }
}

// A reception waiting when the bus's start is queued came from the running
// bus: the start keeps it, ahead of it, with what queued after it in its
// order. A stop drops the receptions of the run it ends.
TEST(ICDUiEventDispatcher, ABusStartKeepsTheReceptionsOfItsRunBehindIt) {
    const unsigned int received = ICD_EVENT_ONRECEIVEDMESSAGE;
    const std::vector<unsigned int> queued{ICD_EVENT_COMMITSYNC, kFiller, received, ICD_EVENT_UPDATEUI,
                                           ICD_EVENT_COMMITSYNC, received};
    const std::vector<std::pair<unsigned int, std::vector<unsigned int>>> cases{
        {ICD_EVENT_ONBUSSTARTED,
         {ICD_EVENT_COMMITSYNC, ICD_EVENT_ONBUSSTARTED, received, ICD_EVENT_COMMITSYNC, received}},
        {ICD_EVENT_ONBUSSTOPPED, {ICD_EVENT_COMMITSYNC, ICD_EVENT_COMMITSYNC, ICD_EVENT_ONBUSSTOPPED}},
    };
    for (const auto& [busEvent, expected] : cases) {
        TestDispatcher dispatcher;
        dispatcher.hold();
        for (unsigned int e : queued) dispatcher.pushICDEvent(e);
        dispatcher.pushICDEvent(busEvent);
        EXPECT_EQ(dispatcher.drainByHand(), expected) << busEvent;
        dispatcher.release.open();
    }
}

// A bus start or stop counts one interruption whether or not it emptied
// anything; a consumer counts its own.
TEST(ICDUiEventDispatcher, BusStartsAndStopsCountAsInterruptions) {
    TestDispatcher dispatcher;
    dispatcher.hold();
    EXPECT_EQ(dispatcher.busInterruptions(), 0u);
    dispatcher.pushICDEvent(ICD_EVENT_ONBUSSTOPPED);
    dispatcher.pushICDEvent(ICD_EVENT_ONBUSSTARTED);
    dispatcher.pushICDEvent(kFiller);
    dispatcher.pushICDEvent(ICD_EVENT_COMMITSYNC);
    EXPECT_EQ(dispatcher.busInterruptions(), 2u);
    dispatcher.countBusInterruption();
    EXPECT_EQ(dispatcher.busInterruptions(), 3u);
    dispatcher.release.open();
}

// Fences are numbered in queue order, whoever queues them, and each is known
// by its number while it is delivered, also after a bus stop kept it and
// after fences were discarded unseen.
TEST(ICDUiEventDispatcher, FencesAreKnownByTheirNumberWhenDelivered) {
    TestDispatcher dispatcher;
    std::vector<std::uint64_t> delivered;  // dispatcher thread only, read after the fence below
    dispatcher.reaction = [&](unsigned int event, unsigned long) {
        if (event == ICD_EVENT_COMMITSYNC) delivered.push_back(dispatcher.fenceInDelivery());
    };
    dispatcher.hold();
    dispatcher.pushICDEvent(ICD_EVENT_COMMITSYNC);           // 1, somebody else's
    EXPECT_EQ(dispatcher.queueFence(), 2u);
    dispatcher.pushICDEvent(kFiller);
    EXPECT_EQ(dispatcher.queueFence(), 3u);
    dispatcher.pushICDEvent(ICD_EVENT_ONBUSSTOPPED);         // keeps the fences
    EXPECT_EQ(dispatcher.drainByHand(),
              (std::vector<unsigned int>{ICD_EVENT_COMMITSYNC, ICD_EVENT_COMMITSYNC, ICD_EVENT_COMMITSYNC,
                                         ICD_EVENT_ONBUSSTOPPED}));
    EXPECT_EQ(dispatcher.fenceInDelivery(), 3u);
    EXPECT_EQ(dispatcher.queueFence(), 4u);
    dispatcher.pushICDEvent(ICD_EVENT_COMMITSYNC);           // 5
    dispatcher.discardQueuedEvents();
    EXPECT_EQ(dispatcher.queueFence(), 6u);
    dispatcher.pushICDEvent(ICD_EVENT_COMMITSYNC);           // 7
    dispatcher.release.open();
    ASSERT_TRUE(dispatcher.trace.waitUntil(
        [](const std::vector<Visit>& visits) {
            std::size_t fences = 0;
            for (const Visit& v : visits) fences += v.event == ICD_EVENT_COMMITSYNC;
            return fences == 2;
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(delivered, (std::vector<std::uint64_t>{6, 7}));
}

TEST(ICDUiEventDispatcher, SuspendRequestGoesToTheFront) {
    TestDispatcher dispatcher;
    dispatcher.hold();
    dispatcher.pushICDEvent(ICD_EVENT_SENDMESSAGES);
    dispatcher.pushICDEvent(ICD_EVENT_ONSUSPENDREQUEST);
    dispatcher.pushICDEvent(ICD_EVENT_ONSUSPENDREQUEST);
    EXPECT_EQ(dispatcher.drainByHand(), (std::vector<unsigned int>{ICD_EVENT_ONSUSPENDREQUEST,
                                                                   ICD_EVENT_ONSUSPENDREQUEST,
                                                                   ICD_EVENT_SENDMESSAGES}));
    EXPECT_EQ(dispatcher.popICDEvent(), 0u);  // empty
    EXPECT_TRUE(dispatcher.isEmpty());
    dispatcher.release.open();
}

TEST(ICDUiEventDispatcher, DiscardForgetsQueuedEventsWithoutDeliveringThem) {
    TestDispatcher dispatcher;
    dispatcher.hold();
    dispatcher.pushICDEvent(ICD_EVENT_COMMITCHANGES);
    dispatcher.pushICDEvent(ICD_EVENT_UPDATEUI);
    dispatcher.discardQueuedEvents();
    EXPECT_TRUE(dispatcher.isEmpty());
    dispatcher.pushICDEvent(ICD_EVENT_SENDMESSAGES);
    dispatcher.release.open();
    ASSERT_TRUE(dispatcher.trace.waitFor("d", ICD_EVENT_SENDMESSAGES));
    EXPECT_EQ(dispatcher.trace.visits(),
              (std::vector<Visit>{{"d", kHold, 1, {}}, {"d", ICD_EVENT_SENDMESSAGES, 2, {}}}));
}

// Numbering: one more per delivered event. Dropped events and event 0 take
// no number; events raised during a delivery come after those already queued.
TEST(ICDUiEventDispatcher, NumbersDeliveredEventsInQueueOrder) {
    TestDispatcher dispatcher;
    const std::thread::id testThread = std::this_thread::get_id();
    dispatcher.reaction = [&](unsigned int event, unsigned long) {
        if (event == ICD_EVENT_COMMITCHANGES) dispatcher.pushICDEvent(ICD_EVENT_ONCHANGESCOMMITTED);
    };
    dispatcher.hold();
    dispatcher.pushICDEvent(ICD_EVENT_COMMITCHANGES);
    dispatcher.pushICDEvent(0);
    dispatcher.pushICDEvent(ICD_EVENT_SENDMESSAGES);
    for (int i = 0; i < 24; ++i) dispatcher.pushICDEvent(kFiller);
    dispatcher.pushICDEvent(ICD_EVENT_ONBUSERRORLOW);  // 27 waiting before it: dropped
    dispatcher.release.open();
    ASSERT_TRUE(dispatcher.trace.waitFor("d", ICD_EVENT_ONCHANGESCOMMITTED));

    const std::vector<Visit> visits = dispatcher.trace.visits();
    ASSERT_EQ(visits.size(), 1u + 1 + 1 + 24 + 1);
    for (std::size_t i = 0; i < visits.size(); ++i) {
        EXPECT_EQ(visits[i].sequence, i + 1);
        EXPECT_NE(visits[i].thread, testThread);
        EXPECT_NE(visits[i].event, ICD_EVENT_ONBUSERRORLOW);
    }
    EXPECT_EQ(visits[1].event, ICD_EVENT_COMMITCHANGES);
    EXPECT_EQ(visits[2].event, ICD_EVENT_SENDMESSAGES);
    EXPECT_EQ(visits.back().event, ICD_EVENT_ONCHANGESCOMMITTED);
}

TEST(ICDUiEventDispatcher, DestroyingAnIdleDispatcherReturnsPromptly) {
    auto dispatcher = std::make_shared<TestDispatcher>();
    dispatcher->pushICDEvent(ICD_EVENT_UPDATEUI);
    ASSERT_TRUE(dispatcher->trace.waitFor("d", ICD_EVENT_UPDATEUI));
    // Destroyed on a thread of its own, so that a hang fails the test
    // instead of stopping it.
    auto destroyed = std::make_shared<std::promise<void>>();
    std::future<void> done = destroyed->get_future();
    std::thread([d = std::move(dispatcher), destroyed]() mutable {
        d.reset();
        destroyed->set_value();
    }).detach();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(ICDUiEventDispatcher, StopRunsTwiceHarmlessly) {
    TestDispatcher dispatcher;
    dispatcher.stopDispatcher();
    dispatcher.stopDispatcher();
    dispatcher.pushICDEvent(ICD_EVENT_UPDATEUI);  // queued, never delivered
    EXPECT_EQ(dispatcher.waitingCount(), 1u);
}

// A stop with a bound leaves a delivery that has not ended by then: it
// answers false once the bound has passed, the delivery ends by itself
// later, and nothing queued behind it is delivered. An idle dispatcher stops
// within the bound as stopDispatcher() does.
TEST(ICDUiEventDispatcher, AStopWithABoundLeavesADeliveryThatDoesNotEnd) {
    TestDispatcher dispatcher;
    dispatcher.hold();
    dispatcher.pushICDEvent(ICD_EVENT_UPDATEUI);
    EXPECT_FALSE(dispatcher.stopDispatcher(std::chrono::milliseconds(50)));
    dispatcher.release.open();
    ASSERT_TRUE(dispatcher.trace.waitFor("d", kHold));
    // The thread left behind ends by itself; the dispatcher outlives it.
    EXPECT_TRUE(dispatcher.stopDispatcher(std::chrono::seconds(10)));
    EXPECT_TRUE(dispatcher.trace.whoTook(ICD_EVENT_UPDATEUI).empty());

    TestDispatcher idle;
    EXPECT_TRUE(idle.stopDispatcher(std::chrono::seconds(10)));
    idle.stopDispatcher();
}
