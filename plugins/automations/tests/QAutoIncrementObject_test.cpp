// The ramp automation's dialog: its widgets by field, the text form of
// their values both ways, and what executing and stopping it does to the
// field.

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>

#include "AutoIncrementProducer.h"
#include "AutomationTestSupport.h"
#include "AutomationsDocument.h"
#include "ICDUiEnhancedAutoIncrementObject.h"
#include "QAutoIncrementObject.h"
#include "SpinBoxValues.h"

namespace {

using namespace autotest;

// Drives the ramp dialog along its two routes: values go in through its boxes or as text, and
// executing turns them into an engine that reserves the field. The fixture builds a fresh dialog
// on a named field of Tx for each check, so edits of one dialog do not reach the next. The fields
// are looked up again by name and keep their reservation outside the dialog, so a test that
// executes must also stop the engine or destroy the dialog before it ends.
class RampDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        iface();  // read before any test captures standard output
    }
    std::unique_ptr<QAutoIncrementObject> dialogFor(const char* name)
    {
        return std::make_unique<QAutoIncrementObject>(message("Tx"), field("Tx", name), nullptr);
    }
};

struct BoxSpec {
    double min, max, value, step;
    int decimals;
};

// Compares the doubles exactly, without a tolerance, so a box that rounded a bound or a step to
// too few decimals fails here. The text in `what` tells which of the three boxes failed.
void expectBox(QDoubleSpinBox* box, const BoxSpec& s, const char* what)
{
    EXPECT_EQ(box->minimum(), s.min) << what;
    EXPECT_EQ(box->maximum(), s.max) << what;
    EXPECT_EQ(box->value(), s.value) << what;
    EXPECT_EQ(box->singleStep(), s.step) << what;
    EXPECT_EQ(box->decimals(), s.decimals) << what;
}

TEST_F(RampDialog, WidgetsFollowTheFieldsRangeBoundsAndWeight)
{
    struct Case {
        const char* field;
        BoxSpec start, stop, step;
    };
    // The value columns of Start and Stop are the two ends of the field's range, and the step
    // starts at the weight: 0.01 for real. The bounds of real are those of a signed 32-bit number
    // times that weight, -2147483648 * 0.01 = -21474836.48.
    const std::vector<Case> cases = {
        // unsigned: the step goes from minus the range maximum to it
        {"word", {0, 65535, 0, 1, 0}, {0, 65535, 65535, 1, 0}, {-65535, 65535, 1, 1, 0}},
        // signed 32-bit: the step takes the field's range
        {"wide", {-2147483648.0, 2147483647.0, -10, 1, 0}, {-2147483648.0, 2147483647.0, 1234567, 1, 0},
         {-10, 1234567, 1, 1, 0}},
        // double: two decimals, the weight as step
        {"real", {-21474836.48, 21474836.47, -50, 0.01, 2}, {-21474836.48, 21474836.47, 10000, 0.01, 2},
         {-50, 10000, 0.01, 0.01, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        auto dialog = dialogFor(c.field);
        // Checks the field before the boxes, so that an interface read wrongly is not taken for a
        // fault of the dialog.
        ASSERT_DOUBLE_EQ(field("Tx", c.field)->getBoundMin(), c.start.min);
        expectBox(dialog->startBox(), c.start, "start");
        expectBox(dialog->stopBox(), c.stop, "stop");
        expectBox(dialog->stepBox(), c.step, "step");
        EXPECT_EQ(dialog->cyclesBox()->minimum(), 0);
        EXPECT_EQ(dialog->cyclesBox()->maximum(), 2147483647);
        EXPECT_EQ(dialog->cyclesBox()->value(), 1);
        // Filling the boxes with their start values while the dialog is built must not count as an
        // edit.
        EXPECT_FALSE(dialog->isChanged());
        EXPECT_EQ(dialog->name(), "AutoIncrement");
        QStringList labels;
        for (const auto& a : dialog->attributes())
            labels << a.label;
        EXPECT_EQ(labels, (QStringList{"Start", "Stop", "Step", "Clock cycles"}));
    }
}

TEST_F(RampDialog, ValuesAsTextBothWays)
{
    auto dialog = dialogFor("wide");
    QLineEdit stranger;
    struct Case {
        QWidget* widget;
        QString text;
        bool read;
        QString written;  // valueof afterwards
    };
    // The rows run in order on one dialog, which shows what a refused text does: Start holds 12345
    // from the first row, and "abc" leaves it at 0, not at 12345. In the same way the cycles go
    // from 250 to 0 on "2.5", as a count takes no fraction in this text form.
    const std::vector<Case> cases = {
        {dialog->startBox(), "12345", true, "12345"},
        {dialog->stopBox(), "1234567", true, "1234567"},  // every digit
        {dialog->stopBox(), "1.23457e+06", true, "1234570"},  // as files written before hold it
        {dialog->stepBox(), "-3", true, "-3"},
        {dialog->startBox(), "abc", false, "0"},
        {dialog->cyclesBox(), "250", true, "250"},
        {dialog->cyclesBox(), "2.5", false, "0"},
        {&stranger, "7", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dialog->setValueof(c.widget, c.text), c.read) << c.text.toStdString();
        EXPECT_EQ(dialog->valueof(c.widget), c.written) << c.text.toStdString();
    }
    // A widget that is none of the dialog's attributes is refused and left untouched, and its
    // value reads as an empty text.
    EXPECT_EQ(stranger.text(), "");

    auto real = dialogFor("real");
    EXPECT_TRUE(real->setValueof(real->startBox(), "0.5"));
    EXPECT_EQ(real->valueof(real->startBox()), "0.5");
    EXPECT_TRUE(real->isChanged());
}

TEST_F(RampDialog, DecimalsOfTheShortestExactText)
{
    // Counts the digits after the point once the shortest text that reads back the same double is
    // written out without an exponent: 1.5e-7 is 0.00000015, so 8, and 0.1 + 0.2 is
    // 0.30000000000000004, so 17. Large values such as 1e300 need none.
    const std::vector<std::pair<double, int>> cases = {
        {0, 0},      {12345, 0},    {0.001, 3},    {-0.01, 2},      {0.1 + 0.2, 17},
        {1.5e-7, 8}, {1e300, 0},    {9999.995, 3}, {12345.678901234567, 12},
    };
    for (const auto& [value, decimals] : cases)
        EXPECT_EQ(SpinBoxValues::decimalsOf(value), decimals) << value;
}

// The boxes start with the decimals the field's weight needs, and take a
// value read from a file as it is: more decimals, a wider range.
TEST_F(RampDialog, BoxesHoldTheWeightAndEveryValueReadExactly)
{
    auto fine = dialogFor("fine");  // a double field of weight 0.001
    EXPECT_EQ(fine->stepBox()->value(), 0.001);
    EXPECT_EQ(fine->stepBox()->decimals(), 3);
    EXPECT_EQ(fine->startBox()->singleStep(), 0.001);

    auto wide = dialogFor("wide");  // an int field
    struct Case {
        QAutoIncrementObject* dialog;
        QWidget* widget;
        const char* text;
        bool read;
        double value;
    };
    // Start of wide takes -3000000000 although its box begins at -2147483648, so reading must
    // widen the box first or the value would be clamped. The cycles are held in an int, whose
    // maximum is 2147483647, so 3000000000 is refused and leaves 0.
    const std::vector<Case> cases = {
        {fine.get(), fine->startBox(), "0.30000000000000004", true, 0.1 + 0.2},  // beyond the field's bounds too
        {fine.get(), fine->stopBox(), "0.0625", true, 0.0625},
        {fine.get(), fine->stepBox(), "-1.25e-5", true, -1.25e-5},
        {wide.get(), wide->stopBox(), "1234567.5", true, 1234567.5},
        {wide.get(), wide->startBox(), "-3000000000", true, -3000000000.0},
        {wide.get(), wide->cyclesBox(), "1234567", true, 1234567},
        {wide.get(), wide->cyclesBox(), "3000000000", false, 0},  // more than the engine takes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QAutoIncrementObject* dialog = c.dialog;
        EXPECT_EQ(dialog->setValueof(c.widget, c.text), c.read);
        EXPECT_EQ(dialog->valueof(c.widget), c.read ? AutomationsDocument::number(c.value) : QString("0"));
        // Accepting comes before the boxes are compared, so the value must also survive being
        // taken over. With the three decimals that fine starts with, a box could not hold 0.0625.
        dialog->onAccepted();
        // The cycles box is the one QSpinBox among the rows, hence the second branch; its refused
        // row expects 0.
        if (auto* box = qobject_cast<QDoubleSpinBox*>(c.widget))
            EXPECT_EQ(box->value(), c.value);
        else
            EXPECT_EQ(static_cast<QSpinBox*>(c.widget)->value(), static_cast<int>(c.value));
    }
}

TEST_F(RampDialog, CancelOnANeverAppliedDialogShowsTheInitialValues)
{
    auto dialog = dialogFor("word");
    dialog->startBox()->setValue(10);
    dialog->stopBox()->setValue(20);
    dialog->stepBox()->setValue(2);
    dialog->cyclesBox()->setValue(4);
    // No accept has happened yet, so the values to go back to are those the dialog was built with,
    // not zeros: Stop returns to 65535 and Step to 1.
    dialog->onRejected();
    EXPECT_EQ(dialog->startBox()->value(), 0);
    EXPECT_EQ(dialog->stopBox()->value(), 65535);
    EXPECT_EQ(dialog->stepBox()->value(), 1);
    EXPECT_EQ(dialog->cyclesBox()->value(), 1);
}

TEST_F(RampDialog, ExecuteRunsAnEngineOnlyWhileEnabledAndStopReleasesTheField)
{
    ICDGenericMessageField* level = field("Tx", "level");
    auto dialog = dialogFor("level");
    dialog->setAutomationEnabled(true);
    dialog->onExecute();
    ASSERT_NE(dialog->engine(), nullptr);
    EXPECT_EQ(dialog->engine()->drivenField(), level);
    EXPECT_TRUE(level->isReserved());
    // Executing leaves the dialog unchanged in the sense of isChanged, although a value set in a
    // box counts as an edit until then.
    EXPECT_FALSE(dialog->isChanged());

    // Executing again replaces the engine (the old one lets the field go first).
    dialog->startBox()->setValue(3);
    dialog->onExecute();
    ASSERT_NE(dialog->engine(), nullptr);
    EXPECT_EQ(dialog->engine()->drivenField(), level);

    // Stopping must both drop the engine and give the reservation back; a field left reserved
    // would stay so for whoever uses it next.
    dialog->onStop();
    EXPECT_EQ(dialog->engine(), nullptr);
    EXPECT_FALSE(level->isReserved());

    dialog->setAutomationEnabled(false);
    // Executing while disabled makes no engine, yet the edit of Start made above no longer counts
    // as a change.
    dialog->onExecute();
    EXPECT_EQ(dialog->engine(), nullptr);
    EXPECT_FALSE(dialog->isChanged());

    dialog->setAutomationEnabled(true);
    dialog->onExecute();
    EXPECT_TRUE(level->isReserved());
    dialog.reset();  // destruction stops the engine
    EXPECT_FALSE(level->isReserved());
}

TEST_F(RampDialog, ProducerMakesTheKindForValidFieldsOnly)
{
    EXPECT_FALSE(_autoincrementProducer.isDecorator());
    EXPECT_EQ(_autoincrementProducer._name, "AutoIncrement");
    // The caller owns what make_new returns, so it goes straight into a unique_ptr.
    std::unique_ptr<QAutomationObject> made(
        _autoincrementProducer.make_new(iface().handler.get(), message("Tx"), field("Tx", "word"), nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<QAutoIncrementObject*>(made.get()), nullptr);
    // Three refusals, each answered with null: a field the ramp does not take, no field at all,
    // and a field of Report. The handler is null in these calls, so the refusal must come without
    // using it.
    EXPECT_EQ(_autoincrementProducer.make_new(nullptr, message("Tx"), field("Tx", "flag"), nullptr), nullptr);
    EXPECT_EQ(_autoincrementProducer.make_new(nullptr, message("Tx"), nullptr, nullptr), nullptr);
    EXPECT_EQ(_autoincrementProducer.make_new(nullptr, message("Report"), field("Report", "level"), nullptr),
              nullptr);
}

}  // namespace
