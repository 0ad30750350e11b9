// The tool tip of a junction's value widget: what the inputs hold after a
// commit round, built on the dispatcher's thread and set on the GUI thread.

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "AutomationTestSupport.h"
#include "ICDEvents.h"
#include "ICDNumericMessageField.h"
#include "JuntionToolTip.h"

namespace {

struct Inputs {
    ICDNumericMessageField<unsigned short> a{0, 8, "a", 0, 255, 1, 0, false};
    ICDNumericMessageField<double> b{8, 8, "b", 0, 100, 0.5, 0, false};
    QList<ICDGenericMessageField*> list() { return {&a, &b}; }
};

// Delivers one event on another thread, as the dispatcher does.
bool deliver(JuntionToolTip& tip, unsigned int event, unsigned long sequence)
{
    bool taken = false;
    std::thread([&] { taken = tip.consumeICDEvent(event, sequence); }).join();
    return taken;
}

void settle() { QCoreApplication::processEvents(); }

TEST(JunctionToolTip, ShowsTheInputsAfterACommitRoundOnTheGuiThread)
{
    autotest::app();
    Inputs in;
    in.a.set("1");
    in.b.set("2.5");
    QLabel label;
    JuntionToolTip tip(&label, in.list());
    EXPECT_EQ(tip.widget(), &label);

    EXPECT_TRUE(deliver(tip, ICD_EVENT_ONCHANGESCOMMITTED, 1));
    EXPECT_EQ(label.toolTip(), "");  // not before the GUI thread takes it
    settle();
    EXPECT_EQ(label.toolTip(), "a = 1\nb = 2.5\n");

    struct Case {
        unsigned int event;
        unsigned long sequence;
        bool taken;
        const char* tip;
    };
    in.a.set("7");
    const std::vector<Case> cases = {
        {ICD_EVENT_ONCHANGESCOMMITTED, 1, false, "a = 1\nb = 2.5\n"},  // seen already
        {ICD_EVENT_UPDATEUI, 2, true, "a = 1\nb = 2.5\n"},
        {ICD_EVENT_ONRECEIVEDMESSAGE, 3, true, "a = 1\nb = 2.5\n"},
        {ICD_EVENT_ONCHANGESCOMMITTED, 4, true, "a = 7\nb = 2.5\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deliver(tip, c.event, c.sequence), c.taken) << c.event << "/" << c.sequence;
        settle();
        EXPECT_EQ(label.toolTip(), c.tip) << c.event << "/" << c.sequence;
    }
    EXPECT_EQ(JuntionToolTip::textOf({}), "");
}

TEST(JunctionToolTip, NothingHappensOnceTheWidgetIsGone)
{
    autotest::app();
    Inputs in;
    auto label = std::make_unique<QLabel>();
    JuntionToolTip tip(label.get(), in.list());
    EXPECT_TRUE(deliver(tip, ICD_EVENT_ONCHANGESCOMMITTED, 1));
    label.reset();  // before the queued text arrives
    settle();
    EXPECT_TRUE(deliver(tip, ICD_EVENT_ONCHANGESCOMMITTED, 2));
    settle();
    EXPECT_EQ(tip.widget(), nullptr);
}

}  // namespace
