#include "ICDUiAbstractItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "ICDEvents.h"
#include "StubEventTree.h"

using namespace stub;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {
// An item that records what is raised into it.
class RecordingParent : public ICDUiAbstractItem {
public:
    void raiseICDEvent(unsigned int event) override { raised.push_back(event); }
    std::vector<unsigned int> raised;
};

class ItemTest : public ::testing::Test {
protected:
    Trace trace;
    ICDUiAbstractItem item;
    RecordingObject a{"a", &trace}, b{"b", &trace}, c{"c", &trace};
};
}  // namespace

TEST_F(ItemTest, DeliversToRegisteredObjectsInRegistrationOrder) {
    item.registerUiObject(&b);
    item.registerUiObject(&a);
    item.registerUiObject(&b);  // once only
    EXPECT_EQ(item.getUiObjectCount(), 2u);
    EXPECT_EQ(item._ui_objects.size(), 2u);

    EXPECT_TRUE(item.consumeICDEvent(ICD_EVENT_UPDATEUI, 1));
    EXPECT_EQ(trace.whoTook(ICD_EVENT_UPDATEUI), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(b.getParentItem(), nullptr);  // registration leaves the parent alone
}

TEST_F(ItemTest, RefusedEventReachesNoObject) {
    item.registerUiObject(&a);
    EXPECT_TRUE(item.consumeICDEvent(ICD_EVENT_UPDATEUI, 3));
    CaptureStdout();
    EXPECT_FALSE(item.consumeICDEvent(ICD_EVENT_UPDATEUI, 3));
    EXPECT_EQ(GetCapturedStdout(), "3000 already consumed... (3 > 3)\n");
    EXPECT_EQ(trace.visits().size(), 1u);
}

TEST_F(ItemTest, GetUiObjectByPosition) {
    item.registerUiObject(&a);
    item.registerUiObject(&b);
    EXPECT_EQ(item.getUiObject(0), &a);
    EXPECT_EQ(item.getUiObject(1), &b);
    EXPECT_EQ(item.getUiObject(2), nullptr);
}

TEST_F(ItemTest, UnregisterRemovesOnlyWhatIsRegistered) {
    item.registerUiObject(&a);
    item.registerUiObject(&b);
    item.unregisterUiObject(&c);  // not registered: nothing
    item.unregisterUiObject(&a);
    EXPECT_EQ(item.getUiObjectCount(), 1u);
    EXPECT_EQ(item.getUiObject(0), &b);
    item.consumeICDEvent(ICD_EVENT_UPDATEUI, 1);
    EXPECT_EQ(trace.whoTook(ICD_EVENT_UPDATEUI), (std::vector<std::string>{"b"}));
}

TEST_F(ItemTest, RaiseAndSendGoToTheParentOrNowhere) {
    item.raiseICDEvent(ICD_EVENT_UPDATEUI);  // no parent: dropped silently
    item.sendICDEvent(ICD_EVENT_UPDATEUI);
    RecordingParent parent;
    item.setParentItem(&parent);
    item.raiseICDEvent(ICD_EVENT_COMMITCHANGES);
    item.sendICDEvent(ICD_EVENT_SENDMESSAGES);
    EXPECT_EQ(parent.raised, (std::vector<unsigned int>{ICD_EVENT_COMMITCHANGES, ICD_EVENT_SENDMESSAGES}));
    EXPECT_EQ(item.getDefaultUi(), "");
}

// Changes made by the objects themselves during a walk, on the walking thread.
TEST_F(ItemTest, ObjectAppendedDuringAWalkIsReachedInTheSameWalk) {
    item.registerUiObject(&a);
    a.reaction = [&](unsigned int, unsigned long) { item.registerUiObject(&b); };
    item.consumeICDEvent(ICD_EVENT_UPDATEUI, 1);
    EXPECT_EQ(trace.whoTook(ICD_EVENT_UPDATEUI), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ItemTest, ObjectUnregisteringItselfSkipsNobody) {
    item.registerUiObject(&a);
    item.registerUiObject(&b);
    item.registerUiObject(&c);
    b.reaction = [&](unsigned int, unsigned long) { item.unregisterUiObject(&b); };  // never blocks
    item.consumeICDEvent(ICD_EVENT_UPDATEUI, 1);
    item.consumeICDEvent(ICD_EVENT_UPDATEUI, 2);
    EXPECT_EQ(trace.whoTook(ICD_EVENT_UPDATEUI), (std::vector<std::string>{"a", "b", "c", "a", "c"}));
}

TEST_F(ItemTest, UnregisteringAnEarlierObjectSkipsNobody) {
    item.registerUiObject(&a);
    item.registerUiObject(&b);
    item.registerUiObject(&c);
    b.reaction = [&](unsigned int, unsigned long) { item.unregisterUiObject(&a); };
    item.consumeICDEvent(ICD_EVENT_UPDATEUI, 1);
    EXPECT_EQ(trace.whoTook(ICD_EVENT_UPDATEUI), (std::vector<std::string>{"a", "b", "c"}));
}

// The same change made by another thread while the walk is inside b.
TEST_F(ItemTest, UnregisteringAnEarlierObjectFromAnotherThreadSkipsNobody) {
    Gate inside, release;
    item.registerUiObject(&a);
    item.registerUiObject(&b);
    item.registerUiObject(&c);
    b.reaction = [&](unsigned int, unsigned long) {
        inside.open();
        EXPECT_TRUE(release.wait());
    };
    std::thread walker([&] { item.consumeICDEvent(ICD_EVENT_UPDATEUI, 1); });
    ASSERT_TRUE(inside.wait());
    item.unregisterUiObject(&a);  // a is not being called: returns at once
    release.open();
    walker.join();
    EXPECT_EQ(trace.whoTook(ICD_EVENT_UPDATEUI), (std::vector<std::string>{"a", "b", "c"}));
}

// Unregistering an object the walk has not reached yet waits for nothing,
// not even for the call in progress to another object, and the walk does
// not call it.
TEST_F(ItemTest, UnregisteringALaterObjectFromAnotherThreadWaitsForNothing) {
    Gate inside, release;
    item.registerUiObject(&a);
    item.registerUiObject(&b);
    item.registerUiObject(&c);
    item.consumeICDEvent(ICD_EVENT_UPDATEUI, 1);  // the usual walk, list unchanged since
    b.reaction = [&](unsigned int, unsigned long sequence) {
        if (sequence != 2) return;
        inside.open();
        EXPECT_TRUE(release.wait());
    };
    std::thread walker([&] { item.consumeICDEvent(ICD_EVENT_UPDATEUI, 2); });
    ASSERT_TRUE(inside.wait());
    Gate done;
    std::thread remover([&] {
        item.unregisterUiObject(&c);
        done.open();
    });
    EXPECT_TRUE(done.wait());  // while b is still being called
    release.open();
    remover.join();
    walker.join();
    EXPECT_EQ(trace.whoTook(ICD_EVENT_UPDATEUI), (std::vector<std::string>{"a", "b", "c", "a", "b"}));
}

TEST_F(ItemTest, UnregisterFromAnotherThreadWaitsForTheCallInProgress) {
    Gate inside, release;
    std::atomic<bool> unregistered{false};
    std::atomic<bool> returnedBeforeUnregister{false};
    item.registerUiObject(&a);
    item.registerUiObject(&b);
    a.reaction = [&](unsigned int, unsigned long) {
        inside.open();
        EXPECT_TRUE(release.wait());
        returnedBeforeUnregister = !unregistered.load();
    };
    std::thread walker([&] { item.consumeICDEvent(ICD_EVENT_UPDATEUI, 1); });
    ASSERT_TRUE(inside.wait());

    Gate done;
    std::thread remover([&] {
        item.unregisterUiObject(&a);
        unregistered = true;
        done.open();
    });
    // While a is being called, unregistering it must not return.
    EXPECT_FALSE(done.wait(std::chrono::milliseconds(200)));
    release.open();
    EXPECT_TRUE(done.wait());
    remover.join();
    walker.join();
    EXPECT_TRUE(returnedBeforeUnregister);
    EXPECT_EQ(trace.whoTook(ICD_EVENT_UPDATEUI), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ItemTest, RegisteredNullIsNeverCalled) {
    item.registerUiObject(nullptr);
    item.registerUiObject(&a);
    EXPECT_EQ(item.getUiObjectCount(), 2u);
    EXPECT_TRUE(item.consumeICDEvent(ICD_EVENT_UPDATEUI, 1));
    EXPECT_EQ(trace.whoTook(ICD_EVENT_UPDATEUI), (std::vector<std::string>{"a"}));
}

// The walk of the registered objects on its own: the item's once-per-sequence
// check serves one delivering thread, this walk may run on several.
struct WalkableItem : ICDUiAbstractItem {
    using ICDUiAbstractItem::deliverToUiObjects;
};

// Two threads walk the same item at once (one through the walk slot, the
// other locked, whichever comes second) while two more register and
// unregister objects on it: no object is called after its unregistration
// returned, none twice for one event, and the objects that stay take every
// event of both walkers.
TEST(ItemWalks, ObjectsComeAndGoWhileTwoThreadsWalk) {
    constexpr unsigned int kFirstEvent = 7001;  // one event number per walker
    struct Guard : ICDUiObject {
        bool consumeICDEvent(unsigned int event, unsigned long sequence) override {
            const unsigned int walker = event - kFirstEvent;
            if (last[walker].exchange(sequence) >= sequence) twice.store(true);
            if (!live.load()) afterUnregister.store(true);
            taken[walker].fetch_add(1);
            return true;
        }
        std::atomic<unsigned long> last[2] = {{0}, {0}};
        std::atomic<long> taken[2] = {{0}, {0}};
        std::atomic<bool> live{true}, twice{false}, afterUnregister{false};
    };
    WalkableItem item;
    Guard first, second;
    item.registerUiObject(&first);
    item.registerUiObject(&second);

    std::atomic<bool> stop{false};
    std::atomic<long> walks[2] = {{0}, {0}};
    auto walk = [&](unsigned int walker) {
        unsigned long sequence = 0;
        while (!stop.load()) {
            item.deliverToUiObjects(kFirstEvent + walker, ++sequence);
            walks[walker].fetch_add(1);
        }
    };
    std::thread walker0(walk, 0u), walker1(walk, 1u);
    auto churn = [&] {
        bool ok = true;
        for (int cycle = 0; cycle < 300 && ok; ++cycle) {
            auto guard = std::make_unique<Guard>();
            item.registerUiObject(guard.get());
            // Unregistered only once it is being walked over.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (guard->taken[0].load() + guard->taken[1].load() == 0 &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            ok = guard->taken[0].load() + guard->taken[1].load() != 0;
            item.unregisterUiObject(guard.get());
            guard->live.store(false);
            // A few more walks pass by before the guard goes.
            const long seen = walks[0].load() + walks[1].load();
            while (walks[0].load() + walks[1].load() < seen + 4 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            ok = ok && !guard->twice.load() && !guard->afterUnregister.load();
        }
        return ok;
    };
    bool ok1 = false, ok2 = false;
    std::thread churn1([&] { ok1 = churn(); }), churn2([&] { ok2 = churn(); });
    churn1.join();
    churn2.join();
    stop.store(true);
    walker0.join();
    walker1.join();

    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
    EXPECT_FALSE(first.twice.load() || second.twice.load());
    for (unsigned int walker = 0; walker < 2; ++walker) {
        EXPECT_EQ(first.taken[walker].load(), walks[walker].load());
        EXPECT_EQ(second.taken[walker].load(), walks[walker].load());
    }
}

// Objects of one class are told apart from the rest while another thread
// registers, unregisters and destroys objects of another class (as a
// plug-in reserving a field does): the ones asked for come back in
// registration order, and a destroyed object is never looked at (the
// sanitizers see a use after free where a pointer is taken first and its
// class asked after).
TEST(ItemObjectsOf, FoundUnderTheLockWhileOthersComeAndGo) {
    struct Kept : ICDUiObject {};
    struct Passing : ICDUiObject {};
    ICDUiAbstractItem item;
    Kept first, second;
    item.registerUiObject(&first);
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop.load()) {
            auto passing = std::make_unique<Passing>();
            item.registerUiObject(passing.get());
            item.unregisterUiObject(passing.get());
        }
    });
    item.registerUiObject(&second);
    bool right = true;
    for (int round = 0; round < 20000 && right; ++round)
        right = item.uiObjectsOf<Kept>() == std::vector<Kept*>{&first, &second};
    stop.store(true);
    churn.join();
    EXPECT_TRUE(right);
    EXPECT_TRUE(item.uiObjectsOf<Passing>().empty());
}
