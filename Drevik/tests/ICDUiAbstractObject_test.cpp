/*
 * Checks the base behaviour of a UI object with no window behind it: which events it accepts, and
 * what its name, representation code and parent are before and after being set. Acceptance depends
 * on the last sequence number taken for the same event, so the first test drives a single consumer
 * through an ordered table.
 */
#include "ICDUiObject.h"

#include <gtest/gtest.h>

#include "ICDEvents.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

struct ConsumeStep {
    unsigned int event;
    unsigned long sequence;
    bool taken;
    // Empty when the event is taken, since acceptance prints nothing.
    const char* printed;  // the line written on standard output, if any
};

// One consumer fed the steps in order.
TEST(ICDUiAbstractObject, TakesEachEventOncePerSequenceNumber) {
    // Order matters, as each row relies on the state left by earlier ones: after 5 is taken, 5 and
    // 4 are both refused, and the refused 4 still prints 5 as the number held.
    const ConsumeStep steps[] = {
        {ICD_EVENT_ONBUSCLOCK, 5, true, ""},
        {ICD_EVENT_ONBUSCLOCK, 5, false, "1001 already consumed... (5 > 5)\n"},
        {ICD_EVENT_ONBUSCLOCK, 4, false, "1001 already consumed... (5 > 4)\n"},
        {ICD_EVENT_ONBUSCLOCK, 6, true, ""},
        {ICD_EVENT_UPDATEUI, 5, true, ""},  // other numbers are independent
        {ICD_EVENT_UPDATEUI, 3, false, "3000 already consumed... (5 > 3)\n"},
        {ICD_EVENT_ONBUSCLOCK, 4000000000UL, true, ""},  // beyond 32 bits: no wrap
        {ICD_EVENT_ONBUSCLOCK, 4000000001UL, true, ""},
    };
    ICDUiObject consumer;
    for (const ConsumeStep& step : steps) {
        // Captured anew for each step, so a line is matched to the step that printed it.
        CaptureStdout();
        const bool taken = consumer.consumeICDEvent(step.event, step.sequence);
        EXPECT_EQ(GetCapturedStdout(), step.printed) << step.event << "/" << step.sequence;
        EXPECT_EQ(taken, step.taken) << step.event << "/" << step.sequence;
    }
}

TEST(ICDUiAbstractObject, DefaultsOfAPlainUiObject) {
    ICDUiObject object;
    EXPECT_EQ(object.getAbstractObjectName(), "");
    EXPECT_EQ(object.getPreferredUiRapresentation(), 8000);
    // A refused representation must leave the code at 8000.
    EXPECT_FALSE(object.setPreferredUiRapresentation("spinbox"));
    EXPECT_EQ(object.getPreferredUiRapresentation(), 8000);
    EXPECT_FALSE(object.connectUi());
    EXPECT_EQ(object.getParentItem(), nullptr);
    object.raiseICDEvent(ICD_EVENT_UPDATEUI);  // does nothing

    ICDUiObject parent;
    object.setParentItem(&parent);
    EXPECT_EQ(object.getParentItem(), &parent);
}

namespace {
// Derived classes set the name and the code directly.
class NamedObject : public ICDUiObject {
public:
    // The base constructor has already run, so these assignments replace its defaults.
    NamedObject() {
        _abstract_object_name = "panel";
        _preferred_ui_representation = 8012;
    }
};
}  // namespace

TEST(ICDUiAbstractObject, DerivedClassesSetNameAndRepresentation) {
    NamedObject object;
    EXPECT_EQ(object.getAbstractObjectName(), "panel");
    EXPECT_EQ(object.getPreferredUiRapresentation(), 8012);
}
