/*
 * Checks how a message treats field changes and send events depending on its request flag. A
 * request message declines both for itself and its UI objects, while the stub still hands them to
 * the fields; a transmit message takes them like other events. Delivery is called directly on the
 * test thread, so the trace order is deterministic.
 */
#include "ICDUiMessage.h"

#include <gtest/gtest.h>

#include "ICDEvents.h"
#include "StubEventTree.h"

using namespace stub;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {
class RequestMessage : public StubMessage {
public:
    RequestMessage(Trace* trace, bool isRequest) : StubMessage("m", trace, isRequest) {}
    // Reads the base's protected record, which the trace cannot show because the stub logs itself
    // even when the base declines.
    bool recorded(unsigned int event) const { return _consumed.count(event) != 0; }
};
}  // namespace

TEST(ICDUiMessage, RequestMessageKeepsFieldChangesAndSendsFromItsUiObjects) {
    Trace trace;
    RequestMessage message(&trace, true);
    StubField field("f", &trace);
    RecordingObject ui("ui", &trace);
    message.addField(&field);
    message.registerUiObject(&ui);
    EXPECT_TRUE(message.isRequestType());

    for (unsigned int event : {ICD_EVENT_ONFIELDCHANGED, ICD_EVENT_SENDMESSAGES}) {
        CaptureStdout();
        // The qualified call skips the stub's override, so no field is visited and nothing is
        // traced for sequence 1.
        EXPECT_FALSE(message.ICDUiMessage::consumeICDEvent(event, 1));
        EXPECT_FALSE(message.ICDUiMessage::consumeICDEvent(event, 1));  // no check ran: nothing printed
        EXPECT_EQ(GetCapturedStdout(), "");
        EXPECT_FALSE(message.recorded(event));
        // Its fields still take them through the message.
        EXPECT_FALSE(message.consumeICDEvent(event, 2));
        // The missing "ui" shows that the base declined before reaching its UI objects.
        EXPECT_EQ(trace.whoTook(event), (std::vector<std::string>{"f", "m"}));
    }
    // Everything else is the item delivery.
    EXPECT_TRUE(message.consumeICDEvent(ICD_EVENT_UPDATEUI, 3));
    EXPECT_EQ(trace.whoTook(ICD_EVENT_UPDATEUI), (std::vector<std::string>{"ui", "f", "m"}));
    EXPECT_TRUE(message.recorded(ICD_EVENT_UPDATEUI));
}

TEST(ICDUiMessage, TransmitMessageTakesThemLikeAnyEvent) {
    Trace trace;
    RequestMessage message(&trace, false);
    RecordingObject ui("ui", &trace);
    message.registerUiObject(&ui);
    EXPECT_FALSE(message.isRequestType());
    EXPECT_TRUE(message.consumeICDEvent(ICD_EVENT_ONFIELDCHANGED, 1));
    // Sequence 1 can be reused here because consumption is recorded per event number.
    EXPECT_TRUE(message.consumeICDEvent(ICD_EVENT_SENDMESSAGES, 1));
    EXPECT_EQ(trace.whoTook(ICD_EVENT_ONFIELDCHANGED), (std::vector<std::string>{"ui", "m"}));
    EXPECT_EQ(trace.whoTook(ICD_EVENT_SENDMESSAGES), (std::vector<std::string>{"ui", "m"}));
}
