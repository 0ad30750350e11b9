// The loop automation's dialog and producer: its one attribute, the text
// form of its value both ways, and what executing and stopping it does to
// the message.

#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>

#include "AutomationTestSupport.h"
#include "ICDUiLoopObject.h"
#include "KindsInterface.h"
#include "LoopProducer.h"
#include "QLoopObject.h"

namespace {

using kindstest::kinds;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Builds loop dialogs on the Tx message, drives their spin box and slots directly, and checks the
// box, the engine and the message against each other. Within a test, tx() gives the same message
// the dialog was built on, which is how the effect of executing and stopping becomes visible. A
// started loop changes that message, so the test that starts one also stops it.
class LoopDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before any widget is constructed, so this comes ahead of
        // the dialogs the tests build.
        autotest::app();
        kinds();
    }
    ICDMessage* tx() { return kinds().message("Tx"); }
};

TEST_F(LoopDialog, HasOneCyclesBoxAndNoFieldRows)
{
    QLoopObject dialog(tx(), nullptr);
    EXPECT_EQ(dialog.name(), "Loop");
    // An assertion, since the next lines index the first attribute and would read past the end of
    // an empty list.
    ASSERT_EQ(dialog.attributes().size(), 1);
    EXPECT_EQ(dialog.attributes()[0].label, "Clock cycles");
    EXPECT_EQ(dialog.attributes()[0].widget, dialog.cyclesBox());
    EXPECT_EQ(dialog.cyclesBox()->minimum(), 0);
    EXPECT_EQ(dialog.cyclesBox()->maximum(), 2147483647);  // any count the engine takes
    EXPECT_EQ(dialog.cyclesBox()->value(), 1);
    EXPECT_EQ(dialog.field(), nullptr);
    EXPECT_FALSE(dialog.isChanged());
}

TEST_F(LoopDialog, ValueTextsBothWays)
{
    struct Case {
        const char* text;
        bool read;
        int value;
    };
    // "x" reports failure and still leaves 0 in the box. "-1" lies under the starting minimum of
    // 0, yet must read back as -1, so setValueof may not let the box's range cut a value down.
    const std::vector<Case> cases = {{"250", true, 250}, {"0", true, 0}, {"x", false, 0}, {"200000", true, 200000},
                                      {"2147483647", true, 2147483647}, {"-1", true, -1}};  // never clamped
    for (const Case& c : cases) {
        // A new dialog for each row, so every case starts from an unedited value of 1.
        QLoopObject dialog(tx(), nullptr);
        EXPECT_EQ(dialog.setValueof(dialog.cyclesBox(), c.text), c.read) << c.text;
        EXPECT_EQ(dialog.cyclesBox()->value(), c.value) << c.text;
        EXPECT_EQ(dialog.valueof(dialog.cyclesBox()), QString::number(c.value)) << c.text;
        // A text that does not read still sets the box (to 0), an edit.
        EXPECT_EQ(dialog.isChanged(), c.read || c.value != 1) << c.text;
    }
    QLoopObject dialog(tx(), nullptr);
    // A spin box that is not the dialog's own: being of the right type is not enough to be read or
    // written.
    QSpinBox stranger;
    EXPECT_FALSE(dialog.setValueof(&stranger, "5"));
    EXPECT_EQ(dialog.valueof(&stranger), "");
}

TEST_F(LoopDialog, ExecutingRunsTheAcceptedCyclesAndStoppingGivesTheMessageBack)
{
    QLoopObject dialog(tx(), nullptr);
    dialog.cyclesBox()->setValue(7);  // an edit
    EXPECT_TRUE(dialog.isChanged());

    dialog.onExecute();  // disabled: nothing runs
    EXPECT_EQ(dialog.engine(), nullptr);
    // Executing accepts the edited 7 even while disabled; only the engine is held back.
    EXPECT_FALSE(dialog.isChanged());

    dialog.setAutomationEnabled(true);
    CaptureStdout();
    dialog.onExecute();
    // The text is dropped unchecked; capturing merely keeps it out of the test's output.
    GetCapturedStdout();
    ASSERT_NE(dialog.engine(), nullptr);
    EXPECT_TRUE(tx()->isPeriodic());
    EXPECT_EQ(tx()->getUsPeriodTime(), 700u);  // 7 cycles of 100 us: no clock known
    // The running loop has made Tx periodic, and the producer refuses periodic messages, so no
    // second loop can be put on it.
    EXPECT_FALSE(_loopProducer.isValid(tx(), ""));

    dialog.cyclesBox()->setValue(9);
    // 9 was never executed, so the value to go back to is the 7 accepted by onExecute.
    dialog.onRejected();  // Cancel: the accepted 7 again
    EXPECT_EQ(dialog.cyclesBox()->value(), 7);

    dialog.onStop();
    EXPECT_EQ(dialog.engine(), nullptr);
    EXPECT_FALSE(tx()->isPeriodic());
    EXPECT_TRUE(_loopProducer.isValid(tx(), ""));
}

TEST_F(LoopDialog, ProducerTakesAperiodicWholeMessagesOnly)
{
    struct Case {
        const char* message;
        const char* field;
        bool valid;
    };
    // Being periodic or naming a field is enough for a refusal; Report passes here although the
    // pulse producer turns it down.
    const std::vector<Case> cases = {
        {"Tx", "", true}, {"Report", "", true}, {"TxPeriodic", "", false}, {"Tx", "level", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_loopProducer.isValid(kinds().message(c.message), c.field), c.valid) << c.message << "/" << c.field;
    EXPECT_FALSE(_loopProducer.isValid(nullptr, ""));
    EXPECT_FALSE(_loopProducer.isDecorator());

    // The caller owns what make_new returns, hence the unique_ptr.
    std::unique_ptr<QAutomationObject> made(_loopProducer.make_new(nullptr, tx(), nullptr, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name(), "Loop");
    EXPECT_EQ(_loopProducer.make_new(nullptr, tx(), kinds().field("Tx", "level"), nullptr), nullptr);
}

}  // namespace
