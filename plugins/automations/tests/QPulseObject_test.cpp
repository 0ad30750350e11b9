// The pulse automation's dialog and producer: the steady widget by field,
// the text form of the values both ways, Cancel, and the engine it runs.

#include <QComboBox>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>

#include "AutomationTestSupport.h"
#include "ICDUiPulseObject.h"
#include "KindsInterface.h"
#include "PulseProducer.h"
#include "QPulseObject.h"

namespace {

using kindstest::kinds;

// Builds pulse dialogs on different fields of Tx and checks that the field decides the steady
// widget: a number box, or a list for an enumeration. Values then go through the dialog as text,
// as direct widget edits, and through execute, cancel and stop. Exactly one of steadyNumber() and
// steadyList() is non-null, so tests ask for the one that fits their field or take the widget from
// attributes().
class PulseDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        autotest::app();
        kinds();
    }
    // The dialog has no parent widget, so the returned pointer is its sole owner.
    std::unique_ptr<QPulseObject> dialogFor(const char* field)
    {
        return std::make_unique<QPulseObject>(kinds().message("Tx"), kinds().field("Tx", field), nullptr);
    }
};

TEST_F(PulseDialog, SteadyWidgetFollowsTheField)
{
    struct Case {
        const char* field;
        int min, max, step;
    };
    // The range comes from the field: 16 bits give 65535 unsigned and -32768 to 32767 signed. The
    // boolean "flag" gets a number box from 0 to 1, not a list.
    const std::vector<Case> cases = {
        {"level", 0, 255, 1},
        {"flag", 0, 1, 1},
        {"count", 0, 65535, 1},
        {"small", -32768, 32767, 1},
        // Bounds beyond a signed 32-bit integer stop at its largest value.
        {"total", 0, 2147483647, 1},
    };
    for (const Case& c : cases) {
        auto dialog = dialogFor(c.field);
        ASSERT_EQ(dialog->steadyList(), nullptr) << c.field;
        QSpinBox* box = dialog->steadyNumber();
        ASSERT_NE(box, nullptr) << c.field;
        EXPECT_EQ(box->minimum(), c.min) << c.field;
        EXPECT_EQ(box->maximum(), c.max) << c.field;
        EXPECT_EQ(box->singleStep(), c.step) << c.field;
        // The box starts at 0 unless the minimum is higher. For "small" that is max(0, -32768) =
        // 0, so a negative minimum does not become the starting value.
        EXPECT_EQ(box->value(), std::max(0, c.min)) << c.field;
        // The order matters too: the steady attribute comes first, and the executing test below
        // takes its widget from index 0.
        ASSERT_EQ(dialog->attributes().size(), 2);
        EXPECT_EQ(dialog->attributes()[0].label, "Steady");
        EXPECT_EQ(dialog->attributes()[1].label, "Clock cycles");
        EXPECT_EQ(dialog->cyclesBox()->maximum(), 2147483647);
        EXPECT_EQ(dialog->cyclesBox()->value(), 1);
    }

    auto enumeration = dialogFor("mode");
    ASSERT_EQ(enumeration->steadyNumber(), nullptr);
    QComboBox* list = enumeration->steadyList();
    ASSERT_NE(list, nullptr);
    QStringList names;
    // The expected items follow the field's own order, so the comparison below fails on a
    // reordered list as well as on a missing name.
    for (const std::string& name : kinds().field("Tx", "mode")->getAll())
        names << QString::fromStdString(name);
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    EXPECT_EQ(items, names);
    // Without a fixed count, two empty lists would compare equal and pass.
    EXPECT_EQ(items.size(), 3);
    EXPECT_EQ(list->currentText(), names.first());
}

TEST_F(PulseDialog, ValueTextsBothWays)
{
    auto number = dialogFor("level");
    auto list = dialogFor("mode");
    struct Case {
        QPulseObject* dialog;
        QWidget* widget;
        const char* text;
        bool read;
        const char* shown;
    };
    // The rows run in order on two shared dialogs, so each starts from what the row before left. A
    // bad number turns the 7 into 0, while a bad list text keeps "fault", which is there only
    // because an earlier row selected it. The last row shows that the list still accepts a valid
    // name after two refusals.
    const std::vector<Case> cases = {
        {number.get(), number->steadyNumber(), "7", true, "7"},
        {number.get(), number->steadyNumber(), "seven", false, "0"},
        {number.get(), number->cyclesBox(), "12", true, "12"},
        {list.get(), list->steadyList(), "fault", true, "fault"},
        // No item of that text, case included: refused, nothing is selected.
        {list.get(), list->steadyList(), "absent", false, "fault"},
        {list.get(), list->steadyList(), "RUN", false, "fault"},
        {list.get(), list->steadyList(), "run", true, "run"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.dialog->setValueof(c.widget, c.text), c.read) << c.text;
        EXPECT_EQ(c.dialog->valueof(c.widget), c.shown) << c.text;
    }
    // Belongs to neither dialog, so it must be refused although its type matches the steady box.
    QSpinBox stranger;
    EXPECT_FALSE(number->setValueof(&stranger, "1"));
    EXPECT_EQ(number->valueof(&stranger), "");
}

TEST_F(PulseDialog, EditsMarkItChangedAndExecutingRunsTheAcceptedSteadyValue)
{
    struct Case {
        const char* field;
        const char* steady;  // put into the steady widget
        std::string engineSteady;
    };
    // The engine holds the steady value as text in the field's own terms: digits for "level",
    // "false" or "true" for 0 or 1 of "flag", and the item's name for "mode".
    const std::vector<Case> cases = {
        {"level", "5", "5"}, {"flag", "0", "false"}, {"flag", "1", "true"}, {"mode", "run", "run"},
    };
    for (const Case& c : cases) {
        auto dialog = dialogFor(c.field);
        EXPECT_FALSE(dialog->isChanged());
        QWidget* steady = dialog->attributes()[0].widget;
        // The cast gives null for anything but a list, and the only other steady widget is the
        // spin box, which makes the static cast below valid.
        if (auto* list = qobject_cast<QComboBox*>(steady))
            list->setCurrentText(c.steady);  // an edit
        else
            static_cast<QSpinBox*>(steady)->setValue(QString(c.steady).toInt());
        // Needed for the changed check: "flag" with "0" puts in the value the box already has, so
        // there the cycles going from 1 to 3 are the only edit.
        dialog->cyclesBox()->setValue(3);
        EXPECT_TRUE(dialog->isChanged()) << c.field;

        dialog->setAutomationEnabled(true);
        dialog->onExecute();
        // Executing makes the edited values the accepted ones, so nothing counts as changed any
        // more.
        EXPECT_FALSE(dialog->isChanged()) << c.field;
        ASSERT_NE(dialog->engine(), nullptr);
        EXPECT_EQ(dialog->engine()->steady(), c.engineSteady) << c.field;
        EXPECT_EQ(dialog->engine()->watchedField(), kinds().field("Tx", c.field));
        // Stopping drops the engine, so everything asked of it has to come before this line.
        dialog->onStop();
        EXPECT_EQ(dialog->engine(), nullptr);
    }
}

TEST_F(PulseDialog, CancelOnANeverAppliedDialogPutsTheInitialValuesBack)
{
    auto number = dialogFor("level");
    number->steadyNumber()->setValue(9);
    number->cyclesBox()->setValue(8);
    // Nothing was executed, so there are no accepted values but those from construction: 9 goes
    // back to 0 and 8 to 1.
    number->onRejected();
    EXPECT_EQ(number->steadyNumber()->value(), 0);
    EXPECT_EQ(number->cyclesBox()->value(), 1);

    auto list = dialogFor("mode");
    const QString first = list->steadyList()->itemText(0);
    // The last of the three items, so that Cancel has a selection to undo.
    list->steadyList()->setCurrentIndex(2);
    list->onRejected();
    EXPECT_EQ(list->steadyList()->currentText(), first);
}

TEST_F(PulseDialog, ProducerTakesBooleanAndIntegerFieldsOfTransmitMessages)
{
    ICDMessage* tx = kinds().message("Tx");
    EXPECT_FALSE(_pulseProducer.isDecorator());
    // An enumeration counts as an integer field here, while "real" does not.
    EXPECT_TRUE(_pulseProducer.isValid(tx, "mode"));
    EXPECT_FALSE(_pulseProducer.isValid(tx, "real"));
    EXPECT_FALSE(_pulseProducer.isValid(kinds().message("Report"), "level"));
    // A pulse needs a field: a null one gives no object, the reverse of the loop and trigger
    // producers, which work on whole messages.
    EXPECT_EQ(_pulseProducer.make_new(nullptr, tx, nullptr, nullptr), nullptr);
    EXPECT_EQ(_pulseProducer.make_new(nullptr, tx, kinds().field("Tx", "text"), nullptr), nullptr);
    std::unique_ptr<QAutomationObject> made(_pulseProducer.make_new(nullptr, tx, kinds().field("Tx", "count"), nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name(), "Pulse");
}

}  // namespace
