// The dialog base of every automation: its form, what it shows of its
// target, Apply and Cancel (clicked, or Return, Enter and Escape), the
// enabled property, writing and reading its attributes, and what its number
// boxes show.

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AutomationTestSupport.h"
#include "AutomationsDocument.h"
#include "KindsInterface.h"
#include "QAutoIncrementObject.h"
#include "QLoopObject.h"
#include "QPulseObject.h"
#include "QTriggerObject.h"
#include "Ui_QAutomationObject.h"
#include "xmlparser.h"

namespace {

using namespace autotest;

// Tests what the automation dialogs share, using ramp, pulse, loop and trigger dialogs and a fake
// one. Values travel from a box to the dialog's settings on Apply, back to the box on Cancel or
// reopening, and to and from XML through pack and unpack. The first tests call widgets and slots
// directly, while those of the derived fixture send keys and clicks to a shown, active window,
// because there focus decides who gets a key and when an entry ends. Interfaces are loaded once
// and shared, and each case builds its own dialog.
class DialogBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        iface();  // read before any test captures standard output
    }
    // QDialogButtonBox returns null for a standard button it does not have; the form has Apply and
    // Cancel.
    QAbstractButton* button(QAutomationObject* a, QDialogButtonBox::StandardButton which)
    {
        return a->form()->tail->button(which);
    }
};

TEST_F(DialogBase, FormHasItsNamedPartsAndSettings)
{
    QAutoIncrementObject dialog(message("Tx"), field("Tx", "word"), nullptr);
    struct Part {
        const char* name;
        const char* className;
    };
    // Parts are found by object name, at whatever depth, layouts included. The class name is
    // compared exactly, so replacing a part with a subclass that has its own meta-object fails
    // here too.
    const std::vector<Part> parts = {
        {"verticalLayout", "QVBoxLayout"}, {"scrollArea", "QScrollArea"},   {"widget", "QWidget"},
        {"headerLayout", "QVBoxLayout"},   {"helpTextEdit", "QPlainTextEdit"}, {"sub_message", "QWidget"},
        {"formLayout", "QFormLayout"},     {"label", "QLabel"},             {"label_msg_descr", "QLabel"},
        {"sub_field", "QWidget"},          {"formLayout_3", "QFormLayout"}, {"label_2", "QLabel"},
        {"label_field_descr", "QLabel"},   {"label_3", "QLabel"},           {"label_type_descr", "QLabel"},
        {"label_5", "QLabel"},             {"label_range_descr", "QLabel"}, {"body", "QWidget"},
        {"tail", "QDialogButtonBox"},
    };
    for (const Part& p : parts) {
        QObject* o = dialog.findChild<QObject*>(p.name);
        ASSERT_NE(o, nullptr) << p.name;
        EXPECT_STREQ(o->metaObject()->className(), p.className) << p.name;
    }
    auto text = [&](const char* name) { return dialog.findChild<QLabel*>(name)->text(); };
    EXPECT_EQ(text("label"), "Message");
    EXPECT_EQ(text("label_msg_descr"), "Tx");
    EXPECT_EQ(text("label_2"), "Field");
    EXPECT_EQ(text("label_field_descr"), "word");
    EXPECT_EQ(text("label_3"), "Type");
    EXPECT_EQ(text("label_type_descr"), "ushort");
    EXPECT_EQ(text("label_5"), "Range");
    EXPECT_EQ(dialog.windowTitle(), "Configure Automations");
    EXPECT_EQ(dialog.objectName(), "QAutomationObject");

    auto* help = dialog.findChild<QPlainTextEdit*>("helpTextEdit");
    EXPECT_TRUE(help->isReadOnly());
    EXPECT_EQ(help->maximumHeight(), 80);
    EXPECT_EQ(help->frameShape(), QFrame::Box);
    EXPECT_EQ(help->styleSheet(),
              "background-color: rgba(255, 255, 127, 127);\nfont-style: italic;\nborder-radius: 5px;\n");
    EXPECT_TRUE(help->toPlainText().startsWith("It returns an automation object able to produce"));
    // Five line breaks make six lines of help, more than may fit the height of 80, so the cursor
    // has to stand at 0 for the text to be shown from its start.
    EXPECT_EQ(help->toPlainText().count('\n'), 5);
    EXPECT_EQ(help->textCursor().position(), 0);
    EXPECT_TRUE(dialog.findChild<QScrollArea*>("scrollArea")->widgetResizable());

    auto* header = dialog.findChild<QVBoxLayout*>("headerLayout");
    // The fourth item gets seven parts of the ten that stretch shares out, the others one each.
    // The order of the items matters, as the stretch belongs to a position in the layout.
    ASSERT_EQ(header->count(), 4);
    EXPECT_EQ(QList<int>({header->stretch(0), header->stretch(1), header->stretch(2), header->stretch(3)}),
              QList<int>({1, 1, 1, 7}));
    EXPECT_EQ(dialog.findChild<QDialogButtonBox*>("tail")->standardButtons(),
              QDialogButtonBox::Apply | QDialogButtonBox::Cancel);

    // The body holds one row per attribute, in order.
    auto* rows = qobject_cast<QFormLayout*>(dialog.findChild<QWidget*>("body")->layout());
    // The rows are compared with attributes() by index, and the field by its pointer: the form
    // must hold the very widget the attribute names, or edits would not reach what valueof reads.
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->rowCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(static_cast<QLabel*>(rows->itemAt(i, QFormLayout::LabelRole)->widget())->text(),
                  dialog.attributes()[i].label);
        EXPECT_EQ(rows->itemAt(i, QFormLayout::FieldRole)->widget(), dialog.attributes()[i].widget);
    }
}

TEST_F(DialogBase, MessageAutomationHidesFieldTypeAndRange)
{
    // A null field makes this an automation of the whole message, so there is nothing to show as
    // field, type or range.
    FakeAutomation dialog("Counter", true, message("Tx"), nullptr);
    auto* header = dialog.findChild<QVBoxLayout*>("headerLayout");
    QWidget* fieldPart = dialog.findChild<QWidget*>("sub_field");
    // The dialog is never shown here, so isVisible would be false for each part. isHidden tells
    // apart a part hidden on purpose from one whose window is not open yet.
    EXPECT_TRUE(fieldPart->isHidden());
    // Hiding is not enough: the part must also have left the layout, for which indexOf answers -1.
    EXPECT_EQ(header->indexOf(fieldPart), -1);
    EXPECT_FALSE(dialog.findChild<QWidget*>("sub_message")->isHidden());
    EXPECT_EQ(dialog.findChild<QLabel*>("label_msg_descr")->text(), "Tx");
}

TEST_F(DialogBase, RangeIsWrittenWithSixSignificantDigitsWhenTheFieldHasOne)
{
    // With six significant digits the upper end 1234567 of wide becomes 1.23457e+06. This text is
    // for reading only; the value in the Stop box keeps each digit.
    const std::vector<std::pair<const char*, QString>> cases = {
        {"word", "Min: 0, Max: 65535"},
        {"fine", "Min: 0, Max: 0.125"},
        {"wide", "Min: -10, Max: 1.23457e+06"},
        {"flag", "Min: 0, Max: 1"},
        {"label", ""},  // a string has no range
    };
    for (const auto& [name, range] : cases) {
        FakeAutomation dialog("Counter", true, message("Tx"), field("Tx", name));
        EXPECT_EQ(dialog.findChild<QLabel*>("label_range_descr")->text(), range) << name;
    }
}

TEST_F(DialogBase, ApplyTakesTheEditsOverAndReopeningShowsThem)
{
    QAutoIncrementObject dialog(message("Tx"), field("Tx", "word"), nullptr);
    dialog.show();
    dialog.startBox()->setValue(5);
    dialog.cyclesBox()->setValue(3);
    // Apply closes the dialog as well as taking the values over, and the edits still count as a
    // change afterwards.
    button(&dialog, QDialogButtonBox::Apply)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.isChanged());

    dialog.show();
    EXPECT_EQ(dialog.startBox()->value(), 5);
    EXPECT_EQ(dialog.cyclesBox()->value(), 3);
    // What Apply took over is what Cancel now puts back.
    dialog.startBox()->setValue(9);
    // Cancel goes back to the last applied value: Start was built with 0, applied as 5 and edited
    // to 9, so 5 comes back.
    button(&dialog, QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dialog.startBox()->value(), 5);
}

TEST_F(DialogBase, CancelRestoresTheSettingsAndTheEditStillCounts)
{
    QAutoIncrementObject dialog(message("Tx"), field("Tx", "word"), nullptr);
    EXPECT_FALSE(dialog.isChanged());
    dialog.show();
    dialog.stopBox()->setValue(7);
    button(&dialog, QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.stopBox()->value(), 65535);
    // The value is back at 65535, yet the dialog stays marked as changed: the edit sets the mark
    // and Cancel does not take it away.
    EXPECT_TRUE(dialog.isChanged());
}

TEST_F(DialogBase, EnabledPropertyAnnouncesOnlyChanges)
{
    FakeAutomation dialog("Counter", true, message("Tx"), field("Tx", "word"));
    QSignalSpy spy(&dialog, SIGNAL(enabledChanged()));
    // The property is looked up through the meta-object because its notify signal is part of what
    // is checked: code that binds to the property depends on that signal's name.
    const QMetaProperty property =
        dialog.metaObject()->property(dialog.metaObject()->indexOfProperty("_enabled"));
    ASSERT_TRUE(property.isValid());
    EXPECT_EQ(property.notifySignal().name(), "enabledChanged");

    // The automation starts disabled, so writing false changes nothing: setProperty succeeds, but
    // no signal is sent and no change is noted.
    EXPECT_TRUE(dialog.setProperty("_enabled", false));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(dialog.isChanged());
    EXPECT_TRUE(dialog.setProperty("_enabled", true));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(dialog.isChanged());
    EXPECT_TRUE(dialog.property("_enabled").toBool());
    // Writing the same value a second time leaves the count at 1.
    dialog.setProperty("_enabled", true);
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(DialogBase, AttributeWithoutLabelIsNeitherWrittenNorRequired)
{
    FakeAutomation dialog("Counter", true, message("Tx"), field("Tx", "word"));
    // The first and third edits are filled and the second is left empty, so one run shows a value,
    // an empty value and an attribute without a label.
    dialog.edit(0)->setText("3");
    dialog.edit(2)->setText("not saved");
    rapidxml::xml_document<> doc;
    // The node is made for this document but comes back without a parent; the caller decides where
    // to append it. A rapidxml node lives in its document's memory, so doc must outlive it.
    rapidxml::xml_node<>* attributes = dialog.pack(&doc);
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->parent(), nullptr);
    // pack accepts the edits before it writes, so the file gets what the boxes show even if Apply
    // was never clicked. The attribute without a label is missing from this list too.
    EXPECT_EQ(dialog.accepted, (QStringList{"3", ""}));  // taken over before writing
    doc.append_node(attributes);
    EXPECT_EQ(AutomationsDocument::toText(doc),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<Attributes>\n"
              "\t<Attribute Name=\"Count\">3</Attribute>\n"
              "\t<Attribute Name=\"Mode\"/>\n"
              "</Attributes>\n\n");  // the printer ends a document with an empty line

    ICDUtils::XMLParser parser;
    ASSERT_TRUE(parser.fromstring("<ICDObject><Attributes><Attribute Name='Count'>4</Attribute>"
                                  "<Attribute Name='Mode'>x</Attribute></Attributes></ICDObject>"));
    // The record has no entry for the third edit. Reading still succeeds, and that edit keeps the
    // text it had.
    EXPECT_TRUE(dialog.unpack(AutomationsDocument::rootOf(parser._doc)));
    EXPECT_EQ(dialog.edit(0)->text(), "4");
    EXPECT_EQ(dialog.edit(2)->text(), "not saved");
}

// The number boxes of the dialogs, typed into with real keys: nothing is
// read while the text is typed; Return reads it whole, as setField reads it
// for the field the automation drives (a Step of an unsigned field also
// steps down), a count as an int field reads it. A refused text is told
// beside the box, which keeps its value.
TEST_F(DialogBase, NumberBoxesReadTheirWholeTextAsTheirFieldDoes)
{
    // loadOnce loads anew at each call and never frees the result; the static reference is what
    // keeps this test to one load, even when it is repeated.
    static LoadedInterface& typed = kindstest::loadOnce("typed.xml");
    ICDMessage* message = typed.message("Typed");
    // Tells how the expected result is found. AsField is also compared with the field's own set;
    // AsStep and AsCount are not, as they follow other rules: u8 refuses -1 as Start but takes -5
    // as Step, and a count is read as an int whatever the field is.
    enum Reads { AsField, AsStep, AsCount };
    struct Case {
        const char* kind;
        const char* field;
        const char* label;
        Reads reads;
        const char* text;
        bool taken;
        double value;  // when taken
    };
    // Both sides of each limit are tried: -128 and -129, 127 exceeded by 128, 255 and 256, and
    // 2147483648, one more than an int holds. A fraction typed for an integer is cut, 2.5 to 2,
    // whereas ratio keeps 0.125. A decimal comma and an empty text are refused.
    const std::vector<Case> cases = {
        {"Pulse", "s8", "Steady", AsField, "2.5", true, 2},
        {"Pulse", "s8", "Steady", AsField, "-128", true, -128},
        {"Pulse", "s8", "Steady", AsField, "-129", false, 0},
        {"Pulse", "s8", "Steady", AsField, "128", false, 0},
        {"Pulse", "s8", "Steady", AsField, "1e2", true, 100},
        {"Pulse", "s8", "Steady", AsField, "", false, 0},
        {"Pulse", "s8", "Clock cycles", AsCount, "-1", false, 0},
        {"Pulse", "s8", "Clock cycles", AsCount, "1e2", true, 100},
        {"Pulse", "s8", "Clock cycles", AsCount, "2.5", true, 2},
        {"Pulse", "s8", "Clock cycles", AsCount, "2147483648", false, 0},
        {"AutoIncrement", "u8", "Start", AsField, "300", false, 0},
        {"AutoIncrement", "u8", "Start", AsField, "256", false, 0},
        {"AutoIncrement", "u8", "Start", AsField, "255", true, 255},
        {"AutoIncrement", "u8", "Start", AsField, "-1", false, 0},
        {"AutoIncrement", "u8", "Start", AsField, "2.5", true, 2},
        {"AutoIncrement", "u8", "Stop", AsField, "", false, 0},
        {"AutoIncrement", "u8", "Stop", AsField, "1e2", true, 100},
        {"AutoIncrement", "u8", "Step", AsStep, "1e2", true, 100},
        {"AutoIncrement", "u8", "Step", AsStep, "-5", true, -5},
        {"AutoIncrement", "u8", "Step", AsStep, "256", false, 0},
        {"AutoIncrement", "ratio", "Start", AsField, "0.125", true, 0.125},
        {"AutoIncrement", "ratio", "Start", AsField, "1,5", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.field + " " + c.label + " \"" + c.text + "\"");
        ICDGenericMessageField* field = typed.field("Typed", c.field);
        std::unique_ptr<QAutomationObject> dialog;
        if (std::string(c.kind) == "Pulse")
            dialog = std::make_unique<QPulseObject>(message, field, nullptr);
        else
            dialog = std::make_unique<QAutoIncrementObject>(message, field, nullptr);
        QAbstractSpinBox* box = nullptr;
        // The box stays null when no attribute has the label or its widget is no spin box, and the
        // assertion below stops the test before it is used.
        for (const auto& attribute : dialog->attributes())
            if (attribute.label == c.label)
                box = qobject_cast<QAbstractSpinBox*>(attribute.widget);
        ASSERT_NE(box, nullptr);
        const QString before = dialog->valueof(box);

        // The keys are sent to the box itself, so the dialog need not be shown or have the focus.
        // Selecting and deleting first makes the typed text the whole entry, and leaves the box
        // empty for the rows with an empty text.
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, c.text);
        // Even text that will be refused must reach the box whole. A validator that dropped
        // characters could turn a refused "300" into an accepted "30".
        EXPECT_EQ(box->text(), c.text) << "every key stays";
        EXPECT_EQ(dialog->valueof(box), before) << "nothing read while typing";
        QTest::keyClick(box, Qt::Key_Return);

        // What setField makes of the same text on the same field.
        if (c.reads == AsField) {
            // Sets the shared field to the same text and expects the same verdict as the box gave,
            // so a change to how fields read text shows up here as a difference.
            EXPECT_EQ(field->set(c.text), c.taken);
            double held = 0;
            // getAsDouble tells by its result whether it filled `held`, so the number is compared
            // only when it did.
            if (c.taken && field->getAsDouble(&held)) {
                EXPECT_EQ(held, c.value);
            }
            if (c.taken) {
                EXPECT_EQ(dialog->valueof(box).toStdString(), field->get()) << "the value setField gives";
            }
        }
        if (c.taken) {
            EXPECT_EQ(dialog->valueof(box), AutomationsDocument::number(c.value));
            // The text may differ from what was typed, as 1e2 can be shown as 100, so the number
            // is compared. The C locale is used because the boxes write a decimal point.
            EXPECT_EQ(QLocale::c().toDouble(box->text()), c.value) << "the box shows its value";
        } else {
            // A refusal leaves three traces: the value from before, the refused text in a property
            // of the box, and the old value shown again. This differs from setValueof, where a
            // refused text leaves 0.
            EXPECT_EQ(dialog->valueof(box), before);
            EXPECT_EQ(box->property("refusedEntry").toString(), c.text);
            EXPECT_NE(box->text(), c.text) << "the box shows its value again";
        }
    }
}

// Apply reads an entry still being typed before it takes the values.
TEST_F(DialogBase, ApplyReadsTheEntryBeingTyped)
{
    static LoadedInterface& typed = kindstest::loadOnce("typed.xml");
    QPulseObject pulse(typed.message("Typed"), typed.field("Typed", "s8"), nullptr);
    pulse.steadyNumber()->selectAll();
    QTest::keyClick(pulse.steadyNumber(), Qt::Key_Delete);
    QTest::keyClicks(pulse.steadyNumber(), "-7");
    // The slot is called directly, so the focus does not move and no key ends the entry. Apply
    // itself has to read the "-7" still standing in the box, or the old value would be taken over.
    pulse.onClicked(pulse.form()->tail->button(QDialogButtonBox::Apply));
    EXPECT_EQ(pulse.steadyNumber()->value(), -7);
    EXPECT_EQ(pulse.valueof(pulse.steadyNumber()), "-7");
}

// The dialogs as a user drives them with keys and clicks: Return and Enter
// apply what was typed, Escape throws it away; an entry refused at the end
// of its edit, however the edit ends, is told beside its box, and an Apply
// (a click or Return) after it applies nothing and leaves the dialog open;
// the next Apply takes the values shown.
class DialogKeys : public DialogBase {
protected:
    enum Act { Type, Tab, ClickBox, Return, KeypadEnter, Escape, ClickApply, Down };
    // The defaults let a gesture without a target be written as {Tab} or {Return}.
    struct Step {
        Act act;
        const char* label = "";  // the attribute acted on (Type, ClickBox)
        const char* text = "";   // typed (Type)
    };

    static QWidget* widgetOf(QAutomationObject* dialog, const QString& label)
    {
        for (const auto& attribute : dialog->attributes())
            if (attribute.label == label)
                return attribute.widget;
        // Uses ADD_FAILURE because the ASSERT macros return without a value and so fit only void
        // functions.
        ADD_FAILURE() << "no attribute " << label.toStdString();
        return nullptr;
    }
    static void showActive(QAutomationObject* dialog)
    {
        dialog->show();
        // Without an active window focusWidget is null and keys have no target, so the wait must
        // succeed before the first gesture.
        QApplication::setActiveWindow(dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    }
    // Keys go where the focus is, as the user's do.
    static void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Looks the focus up again for each key, since the gesture before may have moved it.
        // Sending Return to a fixed box would miss the case where Tab has already left it.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, k, modifiers);
    }
    void act(QAutomationObject* dialog, const Step& step)
    {
        switch (step.act) {
        case Type: {
            auto* box = qobject_cast<QAbstractSpinBox*>(widgetOf(dialog, step.label));
            ASSERT_NE(box, nullptr);
            // The click moves the focus as a user would, which also ends an entry still open in
            // another box. The next line makes sure it arrived, because key presses sent straight
            // to the box would work without it.
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
            ASSERT_EQ(QApplication::focusWidget(), box);
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Delete);
            // The entry is left unfinished here; the next step decides how it ends, by Tab,
            // Return, Escape or a click elsewhere.
            QTest::keyClicks(box, step.text);
            break;
        }
        case Tab: key(Qt::Key_Tab); break;
        case ClickBox: {
            QWidget* box = widgetOf(dialog, step.label);
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
            break;
        }
        case Return: key(Qt::Key_Return); break;
        // Enter on the keypad is a key of its own in Qt, not Key_Return with a modifier, so the
        // dialog has to handle both.
        case KeypadEnter: key(Qt::Key_Enter, Qt::KeypadModifier); break;
        case Escape: key(Qt::Key_Escape); break;
        // A real click, unlike a call of the slot, can take the focus from the box first, so a
        // refused entry may be told before Apply runs.
        case ClickApply: QTest::mouseClick(button(dialog, QDialogButtonBox::Apply), Qt::LeftButton); break;
        case Down: key(Qt::Key_Down); break;
        }
        // Whatever the gesture posted runs before the next one.
        QCoreApplication::processEvents();
    }
    // The tool tip shown once what is posted has run; empty when none.
    static QString tipShown()
    {
        // The tip may be raised by a posted event, so the queue is emptied before looking.
        QCoreApplication::processEvents();
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
    // No tool tip of an earlier case is left (one hides after a moment).
    static void noTip()
    {
        QToolTip::hideText();
        QElapsedTimer waited;
        waited.start();
        // hideText does not hide at once, so the wait polls every 20 ms for up to 5 s. Without it
        // a tip of the previous case could pass for one of this case.
        while (QToolTip::isVisible() && waited.elapsed() < 5000)
            QTest::qWait(20);
        ASSERT_FALSE(QToolTip::isVisible());
    }
};

TEST_F(DialogKeys, ReturnAndEnterApplyEscapeCancelsAndARefusedEntryIsToldAndAppliesNothing)
{
    enum Kind { Ramp, Loop, Trigger };
    struct Case {
        const char* what;
        Kind kind;
        std::vector<Step> steps;
        bool open;                                           // the dialog after the steps
        std::vector<std::pair<const char*, QString>> shown;  // reopened: label, valueof
        QString told;                                        // the tool tip shown after the steps
    };
    // 1e9 lies beyond the upper bound of real, 21474836.47, and Start holds -50 when the dialog is
    // built. The message names the text, the box and the value kept.
    const QString refused = "\"1e9\" is refused: Start keeps -50";
    // Stop shows how far a refusal reaches. After "20" in Stop and "1e9" in Start, the first Apply
    // takes nothing, so Escape and reopening give 10000 again. A second Apply takes what the boxes
    // show then: Start -50 and Stop 20. With Tab in between, the Apply after it is still the first
    // one and is held back too. A valid new entry in Start lifts the refusal, so Return applies 7
    // at once.
    const std::vector<Case> cases = {
        {"Return applies the entry", Ramp, {{Type, "Start", "12.5"}, {Return}}, false,
         {{"Start", "12.5"}, {"Stop", "10000"}}, ""},
        {"Tab, another entry, Return apply both", Ramp,
         {{Type, "Start", "12.5"}, {Tab}, {Type, "Stop", "20"}, {Return}}, false,
         {{"Start", "12.5"}, {"Stop", "20"}}, ""},
        {"Tab then Return", Ramp, {{Type, "Stop", "20"}, {Tab}, {Return}}, false, {{"Stop", "20"}}, ""},
        {"keypad Enter applies", Loop, {{Type, "Clock cycles", "33"}, {KeypadEnter}}, false,
         {{"Clock cycles", "33"}}, ""},
        // The other messages in table order: Poll, Report, Tx, TxPeriodic.
        {"Return applies a choice", Trigger, {{Down}, {Return}}, false, {{"Trigger Message", "Report"}}, ""},
        {"Escape cancels every entry", Ramp, {{Type, "Start", "12.5"}, {Tab}, {Type, "Stop", "20"}, {Escape}},
         false, {{"Start", "-50"}, {"Stop", "10000"}}, ""},
        {"refused, then Tab", Ramp, {{Type, "Stop", "20"}, {Type, "Start", "1e9"}, {Tab}}, true,
         {{"Start", "-50"}, {"Stop", "10000"}}, refused},
        {"refused, then a click on another box", Ramp, {{Type, "Start", "1e9"}, {ClickBox, "Stop"}}, true,
         {{"Start", "-50"}}, refused},
        {"refused, then Apply", Ramp, {{Type, "Stop", "20"}, {Type, "Start", "1e9"}, {ClickApply}}, true,
         {{"Start", "-50"}, {"Stop", "10000"}}, refused},
        {"refused, then Return", Ramp, {{Type, "Stop", "20"}, {Type, "Start", "1e9"}, {Return}}, true,
         {{"Start", "-50"}, {"Stop", "10000"}}, refused},
        {"refused, told at Tab, then Apply", Ramp, {{Type, "Stop", "20"}, {Type, "Start", "1e9"}, {Tab}, {ClickApply}},
         true, {{"Start", "-50"}, {"Stop", "10000"}}, refused},
        {"refused, Apply, Apply again takes the values shown", Ramp,
         {{Type, "Stop", "20"}, {Type, "Start", "1e9"}, {Return}, {ClickApply}}, false,
         {{"Start", "-50"}, {"Stop", "20"}}, ""},
        {"refused, then mended", Ramp, {{Type, "Start", "1e9"}, {Tab}, {Type, "Start", "7"}, {Return}}, false,
         {{"Start", "7"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Tool tips belong to the application, not to a dialog, so they outlive the dialog of the
        // case before.
        noTip();
        std::unique_ptr<QAutomationObject> dialog;
        if (c.kind == Ramp)
            dialog = std::make_unique<QAutoIncrementObject>(message("Tx"), field("Tx", "real"), nullptr);
        else if (c.kind == Loop)
            dialog = std::make_unique<QLoopObject>(kindstest::kinds().message("Tx"), nullptr);
        else
            dialog = std::make_unique<QTriggerObject>(kindstest::kinds().handler.get(),
                                                      kindstest::kinds().message("Other"), nullptr);
        showActive(dialog.get());
        // The choice gets its focus here because the trigger's steps are keys alone. One Down then
        // moves from Poll, the first message, to Report.
        if (c.kind == Trigger)
            widgetOf(dialog.get(), "Trigger Message")->setFocus();
        for (const Step& step : c.steps)
            act(dialog.get(), step);

        // The state after the steps is read before the Escape below, which closes a dialog that is
        // still open.
        EXPECT_EQ(dialog->isVisible(), c.open);
        EXPECT_EQ(tipShown(), c.told);
        if (dialog->isVisible())
            key(Qt::Key_Escape);
        ASSERT_FALSE(dialog->isVisible());
        // Reopening fills the boxes from the settings, so what is compared is what was really
        // applied and not leftovers of an edit.
        showActive(dialog.get());
        for (const auto& [label, value] : c.shown)
            EXPECT_EQ(dialog->valueof(widgetOf(dialog.get(), label)), value) << label;
        dialog->close();
    }
}

// A ramp's box shows the fewest characters that read back the value it
// holds, as its field shows a number (a float field's value as a float),
// whatever it held before; the file keeps the value as a double.
TEST_F(DialogKeys, BoxesShowTheShortestTextOfTheirValue)
{
    static LoadedInterface& reals = kindstest::loadOnce("reals.xml");
    struct Case {
        const char* field;
        const char* file;  // read from the file first, when not null
        std::vector<const char*> typed;  // then typed into Start, each ended with Tab
        QString shown;
        QString saved;  // valueof
    };
    // A typed value passes through the field's type, one from the file does not. In single,
    // 16777217 is 2^24 + 1, which a float cannot hold, so it becomes 16777216. A typed -0.1 is
    // shown as that but saved as -0.10000000149011612, the double equal to the nearest float,
    // whereas 0.1 from the file stays 0.1. The rows with 1e-320 first check that the many decimals
    // it needs do not stay on in the next value's text.
    const std::vector<Case> cases = {
        {"double", nullptr, {"1e-320"}, "1e-320", "1e-320"},
        {"double", nullptr, {"1e-320", "-0.1"}, "-0.1", "-0.1"},
        {"double", nullptr, {"0.30000000000000004"}, "0.30000000000000004", "0.30000000000000004"},
        {"double", "1.2345678901234568e+29", {}, "1.2345678901234568e+29", "1.2345678901234568e+29"},
        {"double", "1e-320", {"2.5"}, "2.5", "2.5"},
        {"single", nullptr, {"1e-320", "-0.1"}, "-0.1", "-0.10000000149011612"},
        {"single", nullptr, {"16777217"}, "16777216", "16777216"},
        {"single", nullptr, {"3.4028235e38"}, "3.4028235e+38", "3.4028234663852886e+38"},
        {"single", nullptr, {"1e-45"}, "1e-45", "1.401298464324817e-45"},
        {"single", "1.2345678901234568e+29", {}, "1.2345678901234568e+29", "1.2345678901234568e+29"},
        {"single", "0.1", {}, "0.1", "0.1"},  // no float: shown as the double it is
        {"count", nullptr, {"-2000000000"}, "-2000000000", "-2e+09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + (c.file ? c.file : "") + " " +
                     (c.typed.empty() ? "" : c.typed.back()));
        QAutoIncrementObject dialog(reals.message("Ramp"), reals.field("Ramp", c.field), nullptr);
        QDoubleSpinBox* start = dialog.startBox();
        // The file's value goes in before the dialog is shown, as a later edit has to replace it:
        // 1e-320 from the file, then 2.5 typed, shows 2.5.
        if (c.file)
            ASSERT_TRUE(dialog.setValueof(start, c.file));
        showActive(&dialog);
        for (const char* text : c.typed) {
            act(&dialog, {Type, "Start", text});
            // Tab ends the entry without applying it, so both the text shown and valueof come from
            // the box as it stands, and the next entry starts with a click back into Start.
            act(&dialog, {Tab});
        }
        EXPECT_EQ(start->text().toStdString(), c.shown.toStdString());
        // The shown and the saved text may differ in form for one value: count shows -2000000000
        // in full, while the file gets -2e+09.
        EXPECT_EQ(dialog.valueof(start).toStdString(), c.saved.toStdString());
        dialog.close();
    }
}

}  // namespace
