#include "ICDUiAbstractItem.h"

#include <gtest/gtest.h>

#include <atomic>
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
