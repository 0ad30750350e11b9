// The buzzer automation's dialog and producer: its widgets, the text form of
// their values both ways, edits, Cancel, and the engine it runs.

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "AutomationTestSupport.h"
#include "BuzzerProducer.h"
#include "ICDEvents.h"
#include "ICDUiBuzzerObject.h"
#include "KindsInterface.h"
#include "QBuzzerObject.h"

namespace {

using kindstest::kinds;

// Each test builds its dialogs here from a message name and a field name, so it starts with
// settings nobody has touched. Nothing is kept in the fixture itself; a test owns the dialogs it
// makes.
class BuzzerDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both results are dropped, because the calls are only wanted before the first dialog. Qt
        // needs an application object before a widget can be constructed.
        autotest::app();
        kinds();
    }
    std::unique_ptr<QBuzzerObject> dialogFor(const char* message, const char* field)
    {
        // The null parent leaves the unique_ptr as sole owner; a Qt parent would delete the dialog
        // a second time.
        return std::make_unique<QBuzzerObject>(kinds().message(message), kinds().field(message, field), nullptr);
    }
};

TEST_F(BuzzerDialog, WidgetsInFileOrderAndTheWatchedEvent)
{
    auto dialog = dialogFor("Tx", "level");
    EXPECT_EQ(dialog->name(), "Buzzer");
    QStringList labels;
    for (const QAutomationObject::Attribute& a : dialog->attributes())
        labels << a.label;
    EXPECT_EQ(labels, (QStringList{"expression", "stylesheet", "frequency", "duration (ms)", "trigger"}));
    EXPECT_EQ(dialog->frequencyBox()->maximum(), 22000);
    EXPECT_EQ(dialog->durationBox()->maximum(), 10000);
    EXPECT_EQ(dialog->triggerBox()->count(), 2);
    EXPECT_EQ(dialog->triggerBox()->itemText(0), "on front");
    // The value of an entry is its item data, not its index, and the two run opposite: index 0
    // carries 1 and index 1 carries 0. A fresh dialog stands on index 0 and so reads "1".
    EXPECT_EQ(dialog->triggerBox()->itemData(0).toInt(), 1);
    EXPECT_EQ(dialog->triggerBox()->itemText(1), "on level");
    EXPECT_EQ(dialog->triggerBox()->itemData(1).toInt(), 0);
    EXPECT_EQ(dialog->valueof(dialog->triggerBox()), "1");
    EXPECT_FALSE(dialog->isChanged());

    EXPECT_EQ(dialog->watchedEvent(), ICD_EVENT_ONSENTMESSAGES);
    EXPECT_EQ(dialogFor("Report", "level")->watchedEvent(), ICD_EVENT_ONRECEIVEDMESSAGE);
}

TEST_F(BuzzerDialog, ValueTextsBothWays)
{
    auto d = dialogFor("Tx", "level");
    struct Case {
        QWidget* widget;
        const char* text;
        bool read;
        const char* shown;
    };
    // The rows run in order on one dialog, so a refused text shows what was there before it. The
    // trigger takes "0", refuses "2" and still reads "0"; the duration refuses "x" and keeps its
    // initial 0.
    const std::vector<Case> cases = {
        {d->frequencyBox(), "440", true, "440"},
        {d->durationBox(), "x", false, "0"},
        {d->expressionBox(), "val > 1\nand True", true, "val > 1\nand True"},
        {d->styleSheetBox(), "color: red", true, "color: red"},
        {d->triggerBox(), "0", true, "0"},
        {d->triggerBox(), "2", false, "0"},
        {d->triggerBox(), "1", true, "1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d->setValueof(c.widget, c.text), c.read) << c.text;
        EXPECT_EQ(d->valueof(c.widget), c.shown) << c.text;
    }
    // A widget that is not one of the dialog's is refused when written and gives an empty text
    // when read.
    QLineEdit stranger;
    EXPECT_FALSE(d->setValueof(&stranger, "1"));
    EXPECT_EQ(d->valueof(&stranger), "");
}

TEST_F(BuzzerDialog, EveryWidgetsEditMarksItChanged)
{
    // Each edit moves away from the starting value, such as 0 to 5 or index 0 to 1, because Qt's
    // spin and combo boxes signal a change only when the value really differs.
    const std::vector<std::pair<const char*, std::function<void(QBuzzerObject*)>>> edits = {
        {"expression", [](QBuzzerObject* d) { d->expressionBox()->setPlainText("val"); }},
        {"stylesheet", [](QBuzzerObject* d) { d->styleSheetBox()->setText("color: red"); }},
        {"frequency", [](QBuzzerObject* d) { d->frequencyBox()->setValue(5); }},
        {"duration", [](QBuzzerObject* d) { d->durationBox()->setValue(5); }},
        {"trigger", [](QBuzzerObject* d) { d->triggerBox()->setCurrentIndex(1); }},
    };
    for (const auto& edit : edits) {
        // A new dialog for each edit, so a flag raised by one widget cannot hide another that
        // fails to raise it.
        auto dialog = dialogFor("Tx", "level");
        edit.second(dialog.get());
        EXPECT_TRUE(dialog->isChanged()) << edit.first;
    }
}

TEST_F(BuzzerDialog, ExecutingRunsTheAcceptedSettingsAndCancelPutsThemBack)
{
    auto dialog = dialogFor("Tx", "level");
    dialog->expressionBox()->setPlainText("val > 3");
    dialog->triggerBox()->setCurrentIndex(1);
    // Executing accepts the edits even when the automation is off: no engine is made, yet the
    // dialog no longer counts as changed.
    dialog->onExecute();  // disabled
    EXPECT_EQ(dialog->engine(), nullptr);
    EXPECT_FALSE(dialog->isChanged());

    dialog->setAutomationEnabled(true);
    dialog->onExecute();
    ASSERT_NE(dialog->engine(), nullptr);
    EXPECT_EQ(dialog->engine()->watchedField(), kinds().field("Tx", "level"));
    EXPECT_FALSE(kinds().field("Tx", "level")->isReserved());  // a buzzer never holds the field

    dialog->expressionBox()->setPlainText("other");
    dialog->triggerBox()->setCurrentIndex(0);
    dialog->frequencyBox()->setValue(99);
    // Cancel returns to the state of the last execute, not to the last edit. The trigger goes back
    // to index 1, which reads "0", and the frequency drops from 99 to the 0 it had when the buzzer
    // ran.
    dialog->onRejected();
    EXPECT_EQ(dialog->expressionBox()->toPlainText(), "val > 3");
    EXPECT_EQ(dialog->valueof(dialog->triggerBox()), "0");
    EXPECT_EQ(dialog->frequencyBox()->value(), 0);
    dialog->onStop();
    EXPECT_EQ(dialog->engine(), nullptr);
}

TEST_F(BuzzerDialog, ProducerDecoratesAnyField)
{
    EXPECT_TRUE(_buzzerProducer.isDecorator());
    EXPECT_TRUE(_buzzerProducer.isValid(kinds().message("Report"), "level"));
    EXPECT_TRUE(_buzzerProducer.isValid(kinds().message("Tx"), "text"));
    // The producer needs a field: an empty field name is not valid, and a null field makes no
    // object.
    EXPECT_FALSE(_buzzerProducer.isValid(kinds().message("Tx"), ""));
    EXPECT_EQ(_buzzerProducer.make_new(nullptr, kinds().message("Tx"), nullptr, nullptr), nullptr);
    std::unique_ptr<QAutomationObject> made(
        _buzzerProducer.make_new(nullptr, kinds().message("Tx"), kinds().field("Tx", "real"), nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name(), "Buzzer");
    EXPECT_EQ(eval(nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
