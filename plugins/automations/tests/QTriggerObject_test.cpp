// The trigger automation's dialog and producer: the list of the handler's
// other messages, the target named in the file both ways, and the engine it
// runs.

#include <QComboBox>

#include <gtest/gtest.h>

#include <memory>

#include "AutomationTestSupport.h"
#include "ICDEvents.h"
#include "ICDUiTriggerObject.h"
#include "KindsInterface.h"
#include "QTriggerObject.h"
#include "TriggerProducer.h"
#include "Ui_QAutomationObject.h"

namespace {

using kindstest::kinds;
using kindstest::single;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Builds trigger dialogs for a source message and checks which targets they offer, how a target is
// chosen by name, and what executing, cancelling and stopping do to the engine. The accepted
// target starts as the first listed message and moves to the selected one on execute; cancel
// returns the list to it. Most tests use the messages of kinds(), while single() supplies a
// handler whose one message has nothing to trigger.
class TriggerDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        autotest::app();
        kinds();
        single();
    }
    std::unique_ptr<QTriggerObject> dialogFor(const char* source)
    {
        // The dialog gets a plain pointer, so the handler stays owned by kinds() and has to
        // outlive it.
        return std::make_unique<QTriggerObject>(kinds().handler.get(), kinds().message(source), nullptr);
    }
};

TEST_F(TriggerDialog, ListsTheOtherMessagesInTableOrder)
{
    auto dialog = dialogFor("Other");
    QComboBox* box = dialog->messageBox();
    QStringList expected;
    // Only the source itself is left out, so a message can never be its own target.
    for (const std::string& name : kinds().messageNames())
        if (name != "Other")
            expected << QString::fromStdString(name);
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items << box->itemText(i);
        // Each item carries its message pointer as data; value() would give null if something else
        // were stored.
        EXPECT_EQ(box->itemData(i).value<ICDMessage*>(), kinds().message(box->itemText(i).toStdString()));
    }
    EXPECT_EQ(items, expected);
    EXPECT_EQ(items.size(), 4);
    EXPECT_EQ(box->currentIndex(), 0);
    // The first item is already accepted on construction, before any execute.
    EXPECT_EQ(dialog->acceptedTarget(), kinds().message(expected.first().toStdString()));
    // Looking the type up by name works only once it is registered under exactly this text.
    EXPECT_EQ(QMetaType::type("ICDMessage*"), qMetaTypeId<ICDMessage*>());
    ASSERT_EQ(dialog->attributes().size(), 1);
    EXPECT_EQ(dialog->attributes()[0].label, "Trigger Message");
    EXPECT_EQ(dialog->name(), "Trigger");
}

TEST_F(TriggerDialog, TargetNamedExactlyOrRefused)
{
    struct Case {
        const char* text;
        bool read;
        const char* current;
    };
    // Matching is by exact case, so "poll" fails. "Other" is a real message but the source of this
    // dialog, so it is not in the list and is refused like an absent name.
    const std::vector<Case> cases = {
        {"Poll", true, "Poll"}, {"poll", false, "Tx"}, {"Absent", false, "Tx"}, {"Other", false, "Tx"},
    };
    for (const Case& c : cases) {
        auto dialog = dialogFor("Other");
        // Gives every row the same known selection, so a refusal shows as "Tx" being kept.
        dialog->messageBox()->setCurrentText("Tx");
        EXPECT_EQ(dialog->setValueof(dialog->messageBox(), c.text), c.read) << c.text;
        EXPECT_EQ(dialog->valueof(dialog->messageBox()), c.current) << c.text;
    }
}

TEST_F(TriggerDialog, ExecutingServesTheAcceptedTargetAndCancelGoesBackToIt)
{
    auto dialog = dialogFor("Tx");
    EXPECT_FALSE(dialog->isChanged());
    QComboBox* box = dialog->messageBox();
    // The dialog starts on index 0, so the last item is certain to be a real change.
    const QString last = box->itemText(box->count() - 1);
    box->setCurrentText(last);  // an edit
    EXPECT_TRUE(dialog->isChanged());

    dialog->setAutomationEnabled(true);
    // The capture encloses onExecute alone because its output is compared whole, newline included.
    CaptureStdout();
    dialog->onExecute();
    EXPECT_EQ(GetCapturedStdout(),
              "ICDUiTriggerObject:: from Tx to " + last.toStdString() + " event ICD_EVENT_ONSENTMESSAGES\n");
    EXPECT_FALSE(dialog->isChanged());
    ASSERT_NE(dialog->engine(), nullptr);
    EXPECT_EQ(dialog->engine()->watchedEvent(), ICD_EVENT_ONSENTMESSAGES);
    EXPECT_EQ(dialog->acceptedTarget(), kinds().message(last.toStdString()));

    // Moves away from the accepted item so that onRejected has something to undo; it must return
    // to the executed target, not to the initial one.
    box->setCurrentIndex(0);
    dialog->onRejected();
    EXPECT_EQ(box->currentText(), last);
    dialog->onStop();
    EXPECT_EQ(dialog->engine(), nullptr);
}

TEST_F(TriggerDialog, AHandlerWithOneMessageGivesNoAttributeAndAnInertEngine)
{
    QTriggerObject dialog(single().handler.get(), single().message("Alone"), nullptr);
    EXPECT_TRUE(dialog.attributes().isEmpty());
    EXPECT_EQ(dialog.form()->body->layout(), nullptr);
    EXPECT_EQ(dialog.acceptedTarget(), nullptr);
    // Taken before executing, so that the equal count afterwards shows the engine did not register
    // itself with the message.
    const std::size_t registered = single().message("Alone")->getUiObjectCount();
    dialog.setAutomationEnabled(true);
    CaptureStdout();
    dialog.onExecute();
    EXPECT_EQ(GetCapturedStdout(), "");
    // The engine is still created without a target; it prints nothing, and it declines the event
    // when handed one directly.
    ASSERT_NE(dialog.engine(), nullptr);
    EXPECT_EQ(single().message("Alone")->getUiObjectCount(), registered);
    EXPECT_FALSE(dialog.engine()->consumeICDEvent(ICD_EVENT_ONSENTMESSAGES, 1));
}

TEST_F(TriggerDialog, ProducerTakesAnyWholeMessage)
{
    EXPECT_FALSE(_triggerProducer.isDecorator());
    // Being periodic is no obstacle here, unlike for the loop producer.
    EXPECT_TRUE(_triggerProducer.isValid(kinds().message("TxPeriodic"), ""));
    EXPECT_TRUE(_triggerProducer.isValid(kinds().message("Report"), ""));
    EXPECT_FALSE(_triggerProducer.isValid(kinds().message("Tx"), "level"));
    EXPECT_FALSE(_triggerProducer.isValid(nullptr, ""));
    std::unique_ptr<QAutomationObject> made(
        _triggerProducer.make_new(kinds().handler.get(), kinds().message("Tx"), nullptr, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name(), "Trigger");
}

}  // namespace
