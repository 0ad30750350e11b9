#include "ICDUiHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>

#include "ICDEvents.h"
#include "StubEventTree.h"

using namespace stub;

namespace {
// handler (UI objects h1, h2)
//   m1 transmit (UI object m1.ui): f1 (UI object f1.ui), f2
//   m2 request  (UI object m2.ui): g1
class TreeTest : public ::testing::Test {
protected:
    Trace trace;
    RecordingObject h1{"h1", &trace}, h2{"h2", &trace}, m1ui{"m1.ui", &trace}, f1ui{"f1.ui", &trace},
        m2ui{"m2.ui", &trace};
    StubField f1{"f1", &trace}, f2{"f2", &trace}, g1{"g1", &trace};
    StubMessage m1{"m1", &trace, false}, m2{"m2", &trace, true};
    std::unique_ptr<StubHandler> handler = std::make_unique<StubHandler>(&trace);

    void SetUp() override {
        handler->registerUiObject(&h1);
        handler->registerUiObject(&h2);
        handler->addMessage(&m1);
        handler->addMessage(&m2);
        m1.registerUiObject(&m1ui);
        m2.registerUiObject(&m2ui);
        m1.addField(&f1);
        m1.addField(&f2);
        m2.addField(&g1);
        f1.registerUiObject(&f1ui);
    }
    void TearDown() override { handler.reset(); }
};
}  // namespace

TEST_F(TreeTest, RaisedEventClimbsAndIsDeliveredDownInTreeOrder) {
    f1.sendICDEvent(ICD_EVENT_COMMITCHANGES);  // field -> message -> handler -> queue
    ASSERT_TRUE(trace.waitFor("m2", ICD_EVENT_COMMITCHANGES));
    const std::vector<Visit> visits = trace.visits();
    std::vector<std::string> order;
    for (const Visit& v : visits) {
        order.push_back(v.who);
        EXPECT_EQ(v.sequence, 1u);
        EXPECT_NE(v.thread, std::this_thread::get_id());  // on the dispatcher thread
        EXPECT_EQ(v.thread, visits.front().thread);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"h1", "h2", "handler", "m1.ui", "f1.ui", "f1", "f2", "m1", "m2.ui",
                                               "g1", "m2"}));
}

TEST_F(TreeTest, RequestMessageKeepsFieldChangesAndSendsFromItsUiObjects) {
    g1.sendICDEvent(ICD_EVENT_ONFIELDCHANGED);
    handler->sendICDEvent(ICD_EVENT_SENDMESSAGES);
    ASSERT_TRUE(trace.waitFor("m2", ICD_EVENT_SENDMESSAGES));
    for (unsigned int event : {ICD_EVENT_ONFIELDCHANGED, ICD_EVENT_SENDMESSAGES}) {
        EXPECT_EQ(trace.whoTook(event), (std::vector<std::string>{"h1", "h2", "handler", "m1.ui", "f1.ui", "f1",
                                                                  "f2", "m1", "g1", "m2"}))
            << event;
    }
    EXPECT_TRUE(g1.hasPendingChanges());
}

TEST_F(TreeTest, ReservedFieldChangeIsNotQueued) {
    ICDUiObject holder;
    ASSERT_TRUE(f2.setReservationTo(&holder));
    f2.sendICDEvent(ICD_EVENT_ONFIELDCHANGED);
    EXPECT_TRUE(f2.hasPendingChanges());
    handler->sendICDEvent(ICD_EVENT_UPDATEUI);  // a marker behind it
    ASSERT_TRUE(trace.waitFor("m2", ICD_EVENT_UPDATEUI));
    EXPECT_TRUE(trace.whoTook(ICD_EVENT_ONFIELDCHANGED).empty());
    ASSERT_TRUE(f2.releaseReservationTo(&holder));
    f2.sendICDEvent(ICD_EVENT_ONFIELDCHANGED);
    EXPECT_TRUE(trace.waitFor("f2", ICD_EVENT_ONFIELDCHANGED));
}

// Events raised from several threads at once: each is numbered once, in the
// order it was queued, delivered once to every consumer on the one
// dispatcher thread; each raising thread's events keep their order.
TEST_F(TreeTest, EventsFromSeveralThreadsAreNumberedAndDeliveredOnce) {
    constexpr unsigned int kThreads = 4, kPerThread = 150;
    StubField* leaves[kThreads] = {&f1, &f2, &g1, &f1};
    std::vector<std::thread> raisers;
    Gate go;
    for (unsigned int t = 0; t < kThreads; ++t) {
        raisers.emplace_back([&, t] {
            ASSERT_TRUE(go.wait());
            for (unsigned int i = 0; i < kPerThread; ++i) {
                const unsigned int event = 10000 + t * 1000 + i;  // never dropped, never filtered
                if (i % 2) leaves[t]->sendICDEvent(event); else handler->sendICDEvent(event);
            }
        });
    }
    go.open();
    for (auto& r : raisers) r.join();
    const std::size_t consumers = 11;
    ASSERT_TRUE(trace.waitUntil([&](const std::vector<Visit>& v) { return v.size() == kThreads * kPerThread * consumers; }));

    std::map<std::string, std::vector<Visit>> byConsumer;
    std::set<std::thread::id> threads;
    for (const Visit& v : trace.visits()) {
        byConsumer[v.who].push_back(v);
        threads.insert(v.thread);
    }
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    ASSERT_EQ(byConsumer.size(), consumers);
    for (const auto& [who, visits] : byConsumer) {
        ASSERT_EQ(visits.size(), kThreads * kPerThread) << who;
        unsigned int next[kThreads] = {};
        for (std::size_t i = 0; i < visits.size(); ++i) {
            EXPECT_EQ(visits[i].sequence, i + 1) << who;  // 1, 2, 3 ... no gap, no repeat
            const unsigned int t = (visits[i].event - 10000) / 1000;
            EXPECT_EQ(visits[i].event, 10000 + t * 1000 + next[t]) << who;  // per-thread order kept
            ++next[t];
        }
    }
    // Every consumer saw the same event under the same number.
    for (const auto& [who, visits] : byConsumer)
        for (std::size_t i = 0; i < visits.size(); ++i)
            EXPECT_EQ(visits[i].event, byConsumer["handler"][i].event) << who;
}

// The commit road: a thread raises commit, transmit cycle and the fence and
// waits for the fence; the bus stops in between. The fence must still come.
TEST_F(TreeTest, FenceSurvivesABusStopQueuedBeforeIt) {
    Gate inCommit, releaseCommit, queued, fenceSeen;
    h1.reaction = [&](unsigned int event, unsigned long) {
        if (event == ICD_EVENT_COMMITCHANGES) {
            inCommit.open();
            EXPECT_TRUE(releaseCommit.wait());
        }
        if (event == ICD_EVENT_COMMITSYNC) fenceSeen.open();
    };
    std::thread committer([&] {
        handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
        handler->sendICDEvent(ICD_EVENT_SENDMESSAGES);
        handler->sendICDEvent(ICD_EVENT_COMMITSYNC);
        queued.open();
        EXPECT_TRUE(fenceSeen.wait());
    });
    ASSERT_TRUE(inCommit.wait());
    // The transmit cycle and the fence wait behind the commit being
    // delivered; now the bus stops.
    ASSERT_TRUE(queued.wait());
    ASSERT_EQ(handler->waitingCount(), 2u);
    handler->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
    releaseCommit.open();
    committer.join();
    ASSERT_TRUE(trace.waitFor("m2", ICD_EVENT_ONBUSSTOPPED));
    EXPECT_TRUE(trace.whoTook(ICD_EVENT_SENDMESSAGES).empty());  // flushed by the stop
    std::vector<unsigned int> handlerEvents;
    for (const Visit& v : trace.visits())
        if (v.who == "handler") handlerEvents.push_back(v.event);
    EXPECT_EQ(handlerEvents,
              (std::vector<unsigned int>{ICD_EVENT_COMMITCHANGES, ICD_EVENT_COMMITSYNC, ICD_EVENT_ONBUSSTOPPED}));
}

// Destroying a handler while its thread is busy delivering into members of
// the derived handler: the thread is stopped before any of them goes.
TEST(ICDUiHandler, DestroyedWhileDeliveringTouchesNoDestroyedMember) {
    for (int round = 0; round < 20; ++round) {
        auto handler = std::make_unique<StubHandler>(nullptr);
        std::vector<std::unique_ptr<StubMessage>> messages;
        for (int i = 0; i < 20; ++i) {
            messages.push_back(std::make_unique<StubMessage>("m", nullptr));
            handler->addMessage(messages.back().get());
        }
        std::atomic<unsigned long> seen{0};
        handler->reaction = [&](unsigned int, unsigned long) { ++seen; };
        for (int i = 0; i < 200; ++i) handler->sendICDEvent(20000 + i);
        handler.reset();  // ASan/TSan flag any use of the handler's members after this
        EXPECT_LE(seen.load(), 200u);
    }
}

// Registering and unregistering from other threads while the dispatcher
// delivers: no corruption, and once unregister has returned the object is
// never called again, so it can be destroyed at once.
namespace {
// Counts calls that arrive after it was unregistered.
class Probe : public ICDUiObject {
public:
    explicit Probe(std::atomic<int>* lateCalls) : _late_calls(lateCalls) {}
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override {
        if (!ICDUiObject::consumeICDEvent(event, sequence)) return false;
        if (gone.load()) ++*_late_calls;
        called.open();
        return true;
    }
    std::atomic<bool> gone{false};
    Gate called;

private:
    std::atomic<int>* _late_calls;
};
}  // namespace

TEST(ICDUiHandler, RegistrationChurnDuringDeliveryIsSafe) {
    std::atomic<int> lateCalls{0};

    StubField field("f", nullptr);
    StubMessage message("m", nullptr);
    StubHandler handler(nullptr);
    message.addField(&field);
    handler.addMessage(&message);
    ICDUiAbstractItem* items[] = {&handler, &message, &field};

    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        while (!stop.load()) field.sendICDEvent(ICD_EVENT_UPDATEUI);  // bounded: dropped past 255
    });
    // Objects that unregister themselves on the dispatcher thread meanwhile.
    RecordingObject selfRemover("self", nullptr);
    selfRemover.reaction = [&](unsigned int, unsigned long) { message.unregisterUiObject(&selfRemover); };

    auto churn = [&](unsigned int seed) {
        for (unsigned int round = 0; round < 150; ++round) {
            ICDUiAbstractItem* item = items[(seed + round) % 3];
            auto probe = std::make_unique<Probe>(&lateCalls);
            item->registerUiObject(probe.get());
            ASSERT_TRUE(probe->called.wait());
            item->unregisterUiObject(probe.get());
            probe->gone = true;
            message.registerUiObject(&selfRemover);
        }
    };
    std::thread churnA(churn, 0), churnB(churn, 1);
    churnA.join();
    churnB.join();
    stop = true;
    pusher.join();
    handler.stopDispatcher();
    EXPECT_EQ(lateCalls.load(), 0);
    EXPECT_EQ(field.getUiObjectCount(), 0u);
    EXPECT_EQ(handler.getUiObjectCount(), 0u);
}
