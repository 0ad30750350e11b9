/*
 * Checks how a message field arbitrates its reservation, marks changes pending and passes events
 * to its parent. The fixture hangs the field under a parent that only logs what is raised to it,
 * so each test sees the upward path without a handler or dispatcher thread. Two plain UI objects
 * serve as rival holders; only their addresses matter.
 */
#include "ICDUiGenericMessageField.h"

#include <gtest/gtest.h>

#include "ICDEvents.h"
#include "ICDUiMask.h"
#include "StubEventTree.h"

using namespace stub;

namespace {
class RecordingMessageParent : public ICDUiAbstractItem {
public:
    void raiseICDEvent(unsigned int event) override { raised.push_back(event); }
    std::vector<unsigned int> raised;
};

class FieldTest : public ::testing::Test {
protected:
    RecordingMessageParent message;
    StubField field{"f", nullptr};
    ICDUiObject a, b;
    // Without this link raised events would reach no parent and the log would stay empty.
    void SetUp() override { field.setParentItem(&message); }
};
}  // namespace

TEST_F(FieldTest, ReservationIsHeldByOneHolderAtATime) {
    EXPECT_FALSE(field.isReserved());
    EXPECT_TRUE(field.setReservationTo(&a));
    EXPECT_FALSE(field.setReservationTo(&b));
    EXPECT_FALSE(field.releaseReservationTo(&b));
    EXPECT_TRUE(field.isReserved());
    EXPECT_FALSE(field.setReservationTo(&b));  // still a's
    EXPECT_FALSE(field.releaseReservationTo(nullptr));
    EXPECT_TRUE(field.releaseReservationTo(&a));
    EXPECT_FALSE(field.isReserved());
    // The field is free by now, so even the former holder is refused: a release must name the
    // current holder.
    EXPECT_FALSE(field.releaseReservationTo(&a));
    EXPECT_TRUE(field.setReservationTo(&b));  // free again
}

TEST_F(FieldTest, NullHolderLeavesAFreeFieldFree) {
    EXPECT_TRUE(field.setReservationTo(nullptr));
    EXPECT_FALSE(field.isReserved());
    // Succeeds because the free field has no holder to mismatch; the same null call fails while a
    // holds the field.
    EXPECT_TRUE(field.releaseReservationTo(nullptr));
    EXPECT_FALSE(field.isReserved());
}

TEST_F(FieldTest, ReservedFieldKeepsItsChangePending) {
    ASSERT_TRUE(field.setReservationTo(&a));
    field.sendICDEvent(ICD_EVENT_ONFIELDCHANGED);
    EXPECT_TRUE(field.hasPendingChanges());
    EXPECT_TRUE(message.raised.empty());

    // Other events still travel up while reserved.
    field.sendICDEvent(ICD_EVENT_UPDATEUI);
    EXPECT_EQ(message.raised, (std::vector<unsigned int>{ICD_EVENT_UPDATEUI}));

    // Clears the mark left by the held-back change, so the later check proves that a new change
    // sets it again.
    field.flushPendingChanges();
    EXPECT_FALSE(field.hasPendingChanges());
    ASSERT_TRUE(field.releaseReservationTo(&a));
    field.sendICDEvent(ICD_EVENT_ONFIELDCHANGED);
    EXPECT_TRUE(field.hasPendingChanges());
    // The change appears once: neither the flush nor the release replays the one raised during the
    // reservation.
    EXPECT_EQ(message.raised, (std::vector<unsigned int>{ICD_EVENT_UPDATEUI, ICD_EVENT_ONFIELDCHANGED}));
}

TEST_F(FieldTest, OnlyFieldChangedMarksPending) {
    field.sendICDEvent(ICD_EVENT_SENDMESSAGES);
    EXPECT_FALSE(field.hasPendingChanges());
    field.sendICDEvent(ICD_EVENT_ONFIELDCHANGED);
    EXPECT_TRUE(field.hasPendingChanges());
}

TEST(ICDUiGenericMessageField, WithoutParentEventsGoNowhere) {
    StubField field{"f", nullptr};
    field.sendICDEvent(ICD_EVENT_SENDMESSAGES);
    field.sendICDEvent(ICD_EVENT_ONFIELDCHANGED);
    EXPECT_TRUE(field.hasPendingChanges());
}

TEST(ICDUiGenericMessageField, FlagsAndWidgetMask) {
    StubField writable{"w", nullptr, false}, readOnly{"r", nullptr, true};
    EXPECT_FALSE(writable.isReadOnly());
    EXPECT_TRUE(readOnly.isReadOnly());
    EXPECT_FALSE(writable.hasPendingChanges());
    EXPECT_EQ(writable.getSupportedUiMask(), MASK_LABEL);
    // 0x802 sets bits 0x800 and 0x002; OR-ing keeps the label bit already there.
    writable.orMask(0x802);  // what a string field adds
    EXPECT_EQ(writable.getSupportedUiMask(), MASK_LABEL | MASK_ENTRY | MASK_TEXTAREA);
}
