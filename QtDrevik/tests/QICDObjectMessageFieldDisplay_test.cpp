// Field binder, display side: what each widget kind shows, when widgets are
// written, range colouring, tool tips, and refreshes that arrive on the
// handler's dispatcher thread.

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "BinderTestSupport.h"
#include "ICDEvents.h"
#include "ICDNumericMessageField.h"
#include "ICDUiHandler.h"
#include "QICDObjectMessageField.h"
#include "QtTestText.h"
#include "QueuedCallCounter.h"

using namespace bindertest;

namespace {

const QString kDisplayOutOfRange = "     *:enabled {font-weight: bold; color: rgb(255, 0, 0); }";

class Display : public ::testing::Test {
protected:
    void SetUp() override { app(); }
};

// A receive field as a received message leaves it.
void receive(ICDGenericMessageField* field, std::vector<unsigned char> bytes)
{
    ICDRawData raw;
    raw.data = bytes.data();
    raw.length = bytes.size();
    ASSERT_TRUE(field->unpack(raw));
}

}  // namespace

TEST_F(Display, EachWidgetKindShowsTheValueItsOwnWay)
{
    auto number = makeField(Kind::Short, false);
    QICDObjectMessageField numberBinder(number.get(), nullptr);
    QLabel label;
    QLineEdit edit;
    QSpinBox spin;
    QProgressBar bar;
    QDoubleSpinBox dspin;
    numberBinder.setUiList({&label, &edit, &spin, &bar, &dspin});
    ASSERT_TRUE(numberBinder.connectUi());
    ASSERT_TRUE(number->set(std::string("42")));
    numberBinder.updateUi();
    EXPECT_EQ(label.text(), "42");
    EXPECT_EQ(edit.text(), "42");
    EXPECT_EQ(spin.value(), 42);
    EXPECT_EQ(bar.value(), 42);
    EXPECT_EQ(dspin.value(), 42.0);

    auto mode = makeField(Kind::Enum, false);
    QICDObjectMessageField modeBinder(mode.get(), nullptr);
    QDial dial;
    QSlider slider;
    QComboBox combo;
    QListWidget list;
    modeBinder.setUiList({&dial, &slider, &combo, &list});
    ASSERT_TRUE(modeBinder.connectUi());
    ASSERT_TRUE(mode->set(std::string("C")));
    modeBinder.updateUi();
    EXPECT_EQ(dial.value(), 3);  // the entry's number, not its name
    EXPECT_EQ(slider.value(), 3);
    EXPECT_EQ(combo.currentText(), "C");
    ASSERT_NE(list.currentItem(), nullptr);
    EXPECT_EQ(list.currentItem()->text(), "C");
    // A value without an entry: the editable combo box shows the text, the
    // list selects no entry.
    ASSERT_TRUE(mode->set(7u));
    modeBinder.updateUi();
    EXPECT_EQ(combo.currentText(), "7");
    EXPECT_EQ(list.currentItem(), nullptr);
    EXPECT_TRUE(list.selectedItems().isEmpty());
    EXPECT_EQ(mode->get(), "7");  // showing it wrote nothing back

    auto text = makeField(Kind::String, false, 64);
    QICDObjectMessageField textBinder(text.get(), nullptr);
    QPlainTextEdit area;
    ASSERT_TRUE(textBinder.appendUiElement(&area));
    ASSERT_TRUE(text->set(std::string("hello")));
    textBinder.updateUi();
    EXPECT_EQ(area.toPlainText(), "hello");
}

TEST_F(Display, LoneButtonsAreOnForTrueOrOneOnly)
{
    // A receive field: its lone buttons are lamps (a lone radio button is no
    // longer auto-exclusive and can be switched off).
    std::map<std::string, unsigned int> values = {{"0", 0}, {"1", 1}, {"True", 2}, {"true", 3}, {"yes", 4}};
    ICDEnumMessageField field(0, 8, "flag", values, true);
    field.setType("enum");
    QICDObjectMessageField binder(&field, nullptr);
    QCheckBox box;
    QRadioButton radio;
    QPushButton push("p");
    binder.setUiList({&box, &radio, &push});
    ASSERT_TRUE(binder.connectUi());
    struct Row {
        const char* text;
        unsigned char number;
        bool on;
    };
    const Row rows[] = {{"true", 3, true}, {"True", 2, false}, {"1", 1, true},
                        {"yes", 4, false}, {"true", 3, true},  {"0", 0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        receive(&field, {row.number});
        ASSERT_EQ(field.get(), row.text);
        binder.updateUi();
        EXPECT_EQ(box.isChecked(), row.on);
        EXPECT_EQ(radio.isChecked(), row.on);
        EXPECT_EQ(push.isChecked(), row.on);
    }
}

TEST_F(Display, ButtonGroupsCheckTheButtonNamedByTheValue)
{
    auto field = makeField(Kind::Enum, false, 4);
    QICDObjectMessageField binder(field.get(), nullptr);
    QWidget form;
    QButtonGroup radios;
    auto* a = new QRadioButton("A", &form);
    auto* b = new QRadioButton(&form);
    b->setAccessibleName("B");
    radios.addButton(a);
    radios.addButton(b);
    QButtonGroup pushes;
    pushes.setExclusive(false);  // so that unchecking shows
    auto* pa = new QPushButton("A", &form);
    auto* pc = new QPushButton("C", &form);
    pushes.addButton(pa);
    pushes.addButton(pc);
    binder.setUiList({a, b, pa, pc});
    ASSERT_TRUE(binder.connectUi());

    ASSERT_TRUE(field->set(std::string("B")));
    binder.updateUi();
    EXPECT_TRUE(b->isChecked());
    EXPECT_FALSE(a->isChecked());
    ASSERT_TRUE(field->set(std::string("C")));
    binder.updateUi();
    EXPECT_TRUE(pc->isChecked());

    // Out of range: every bound push button says so once and unchecks.
    ASSERT_TRUE(field->set(9u));
    ::testing::internal::CaptureStdout();
    binder.updateUi();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "mode not in range\nmode not in range\n");
    EXPECT_FALSE(pc->isChecked());
    EXPECT_FALSE(pa->isChecked());
}

// The entries' widgets as the default form makes them (exclusive groups of
// radio buttons, check boxes and push buttons, a list, a combo box) choose no
// entry for a value the entries do not name, in range (0) or not (9); the
// combo box shows the number, red when it is out of range.
TEST_F(Display, AValueOfNoEntryChoosesNoEntry)
{
    struct Case {
        const char* value;
        bool inRange;
    };
    for (const Case c : {Case{"0", true}, Case{"9", false}}) {
        SCOPED_TRACE(c.value);
        auto field = makeField(Kind::Enum, false, 4);  // A=1, B=2, C=3
        QICDObjectMessageField binder(field.get(), nullptr);
        QWidget form;
        QList<QWidget*> widgets;
        QList<QAbstractButton*> buttons;
        QButtonGroup radios, boxes, pushes;
        for (const char* entry : {"A", "B", "C"}) {
            auto* radio = new QRadioButton(entry, &form);
            auto* box = new QCheckBox(entry, &form);
            auto* push = new QPushButton(entry, &form);
            push->setCheckable(true);
            radios.addButton(radio);
            boxes.addButton(box);
            pushes.addButton(push);
            buttons << radio << box << push;
            widgets << radio << box << push;
        }
        auto* list = new QListWidget(&form);
        auto* combo = new QComboBox(&form);
        widgets << list << combo;
        binder.setUiList(widgets);
        ASSERT_TRUE(binder.connectUi());
        ASSERT_TRUE(field->set(std::string("B")));
        binder.updateUi();
        ASSERT_TRUE(list->currentItem() && pushes.checkedButton() && radios.checkedButton() && boxes.checkedButton());
        ASSERT_EQ(list->currentItem()->text(), "B");

        ASSERT_TRUE(field->set(std::string(c.value)));
        ASSERT_EQ(field->get(), c.value);
        ::testing::internal::CaptureStdout();
        binder.updateUi();
        ::testing::internal::GetCapturedStdout();
        for (QAbstractButton* button : buttons)
            EXPECT_FALSE(button->isChecked()) << button->metaObject()->className() << " " << button->text().toStdString();
        EXPECT_TRUE(radios.exclusive() && boxes.exclusive() && pushes.exclusive());
        EXPECT_EQ(list->currentItem(), nullptr);
        EXPECT_TRUE(list->selectedItems().isEmpty());
        EXPECT_EQ(combo->currentIndex(), -1);
        EXPECT_EQ(combo->currentText(), c.value);
        EXPECT_EQ(combo->styleSheet(), c.inRange ? "" : kDisplayOutOfRange);
        EXPECT_EQ(field->get(), c.value);  // showing it wrote nothing back

        // An entry again: its widgets show it, and a click chooses as before.
        ASSERT_TRUE(field->set(std::string("C")));
        binder.updateUi();
        ASSERT_TRUE(list->currentItem() && pushes.checkedButton() && radios.checkedButton());
        EXPECT_EQ(radios.checkedButton()->text(), "C");
        EXPECT_EQ(pushes.checkedButton()->text(), "C");
        EXPECT_EQ(list->currentItem()->text(), "C");
        radios.buttons().first()->click();
        EXPECT_EQ(field->get(), "A");
    }
}

TEST_F(Display, HexadecimalLineEditShowsUnsignedValuesInHexadecimal)
{
    auto field = makeField(Kind::UInt, false);
    field->setDisplayDigitBase(std::string("hexadecimal"));
    QICDObjectMessageField binder(field.get(), nullptr);
    QLineEdit edit;
    ASSERT_TRUE(binder.appendUiElement(&edit));
    ASSERT_TRUE(field->set(255u));
    binder.updateUi();
    EXPECT_EQ(edit.text(), "0xff");
    EXPECT_EQ(field->get(), "255");
}

// Hexadecimal on a signed kind: an integer spin box shows it, the sign
// after its prefix; a line edit and a floating spin box show decimal.
TEST_F(Display, HexadecimalOnASignedKindShowsInTheIntegerSpinBoxOnly)
{
    auto field = makeField(Kind::Short, false);
    field->setType("short");
    field->setDisplayDigitBase(std::string("hexadecimal"));
    QICDObjectMessageField binder(field.get(), nullptr);
    QSpinBox spin;
    QLineEdit edit;
    QDoubleSpinBox floating;
    ASSERT_TRUE(binder.appendUiElement(&spin));
    ASSERT_TRUE(binder.appendUiElement(&edit));
    ASSERT_TRUE(binder.appendUiElement(&floating));
    for (const auto& [value, inSpin, inEdit] : {std::tuple<const char*, const char*, const char*>{"-31", "0x-1f", "-31"},
                                                {"31", "0x1f", "31"}}) {
        ASSERT_TRUE(field->set(std::string(value)));
        binder.updateUi();
        EXPECT_EQ(spin.text(), inSpin);
        EXPECT_EQ(edit.text(), inEdit);
        EXPECT_EQ(floating.text(), inEdit);
        EXPECT_EQ(field->get(), value);
    }
}

// A negative value shown in the line edit of a signed field displayed in
// hexadecimal once came back as 0x0 and overwrote the field with 0.
TEST_F(Display, ShowingANegativeValueDoesNotWriteItBack)
{
    auto field = makeField(Kind::Short, false);
    field->setDisplayDigitBase(std::string("hexadecimal"));
    QICDObjectMessageField binder(field.get(), nullptr);
    QSignalSpy changed(&binder, &QICDObjectMessageField::valueChanged);
    QLineEdit edit;
    ASSERT_TRUE(binder.appendUiElement(&edit));
    ASSERT_TRUE(field->set(std::string("-5")));
    field->flushPendingChanges();
    binder.updateUi();
    EXPECT_EQ(edit.text(), "-5");
    EXPECT_EQ(field->get(), "-5");
    EXPECT_FALSE(field->hasPendingChanges());
    EXPECT_EQ(changed.count(), 0);

    // An entry name in a line edit that reads hexadecimal: shown as it is,
    // and not read back as the number 0xB.
    auto mode = makeField(Kind::Enum, false);
    mode->setDisplayDigitBase(std::string("hexadecimal"));
    QICDObjectMessageField modeBinder(mode.get(), nullptr);
    QLineEdit modeEdit;
    ASSERT_TRUE(modeBinder.appendUiElement(&modeEdit));
    ASSERT_TRUE(mode->set(std::string("B")));
    modeBinder.updateUi();
    EXPECT_EQ(modeEdit.text(), "B");
    EXPECT_EQ(mode->get(), "B");
}

TEST_F(Display, UnchangedTextWritesNoWidget)
{
    auto field = makeField(Kind::String, false, 64);
    QICDObjectMessageField binder(field.get(), nullptr);
    QPlainTextEdit area;
    ASSERT_TRUE(binder.appendUiElement(&area));
    ASSERT_TRUE(field->set(std::string("abc")));
    binder.updateUi();
    ASSERT_EQ(area.toPlainText(), "abc");
    area.setPlainText("typed");
    binder.updateUi();
    EXPECT_EQ(area.toPlainText(), "typed");
}

namespace {

// How a test moves a field to its next value.
struct DisplayStep {
    std::string text;         // set as text, or
    std::vector<unsigned char> bytes;  // received (read-only fields)
};

void apply(ICDGenericMessageField* field, const DisplayStep& step)
{
    if (step.bytes.empty())
        ASSERT_TRUE(field->set(step.text)) << step.text;
    else
        receive(field, step.bytes);
}

}  // namespace

// Every tick leaves the widgets showing the field's text, whichever way the
// value moved since the tick before: back to an earlier value, to a value of
// the same text, to neighbours a double cannot tell apart, between -0 and 0.
TEST_F(Display, EveryTickShowsTheFieldsTextAsValuesComeAndGo)
{
    struct Case {
        const char* what;
        Kind kind;
        bool readOnly;
        unsigned int bits;
        std::vector<DisplayStep> steps;
    };
    const std::vector<Case> cases{
        {"back and forth", Kind::Short, false, 16, {{"1", {}}, {"2", {}}, {"1", {}}, {"2", {}}, {"2", {}}, {"1", {}}}},
        {"received back and forth", Kind::Short, true, 16, {{"", {1, 0}}, {"", {2, 0}}, {"", {1, 0}}, {"", {1, 0}}}},
        {"signed zero", Kind::Double, false, 16, {{"0", {}}, {"-0", {}}, {"0", {}}, {"-0.5", {}}, {"-0", {}}}},
        {"beyond twelve digits", Kind::Double, false, 64,
         {{"1.0000000000001", {}}, {"1.0000000000002", {}}, {"1.5", {}}, {"1.0000000000001", {}}}},
        {"beyond a double", Kind::Long64, false, 64,
         {{"9007199254740992", {}}, {"9007199254740993", {}}, {"9007199254740992", {}}}},
        {"largest unsigned", Kind::ULong64, false, 64,
         {{"18446744073709551615", {}}, {"18446744073709551614", {}}, {"18446744073709551615", {}}}},
        {"enumeration", Kind::Enum, false, 16, {{"A", {}}, {"B", {}}, {"A", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto field = makeField(c.kind, c.readOnly, c.bits);
        QICDObjectMessageField binder(field.get(), nullptr);
        QLabel label;
        QLineEdit edit;
        binder.setUiList({&label, &edit});
        ASSERT_TRUE(binder.connectUi());
        for (const DisplayStep& step : c.steps) {
            apply(field.get(), step);
            binder.updateUi();
            const QString text = QString::fromStdString(field->get());
            EXPECT_EQ(label.text(), text) << "after " << step.text;
            EXPECT_EQ(edit.text(), text) << "after " << step.text;
        }
    }
}

// A value that left and came back before the tick did not change the text:
// the widgets are not written, whatever they show meanwhile.
TEST_F(Display, AValueBackBeforeTheTickWritesNothing)
{
    auto field = makeField(Kind::Double, false, 64);
    QICDObjectMessageField binder(field.get(), nullptr);
    QLabel label;
    ASSERT_TRUE(binder.appendUiElement(&label));
    ASSERT_TRUE(field->set(std::string("0.5")));
    binder.updateUi();
    ASSERT_EQ(label.text(), "0.5");
    label.setText("elsewhere");
    ASSERT_TRUE(field->set(std::string("1")));
    ASSERT_TRUE(field->set(std::string("0.5")));
    binder.updateUi();
    EXPECT_EQ(label.text(), "elsewhere");
    ASSERT_TRUE(field->set(std::string("1")));
    binder.updateUi();
    EXPECT_EQ(label.text(), "1");
}

// The user's edit becomes the field's value; when the bus then brings back
// the value from before the edit, the widgets show it again.
TEST_F(Display, AnEditThenTheEarlierValueReceivedShowsThatValue)
{
    auto field = makeField(Kind::Short, false);
    QICDObjectMessageField binder(field.get(), nullptr);
    QSpinBox spin;
    QLabel label;
    binder.setUiList({&spin, &label});
    ASSERT_TRUE(binder.connectUi());
    receive(field.get(), {5, 0});
    binder.updateUi();
    ASSERT_EQ(spin.value(), 5);

    spin.setValue(7);  // as the user would
    ASSERT_EQ(field->get(), "7");
    binder.updateUi();
    EXPECT_EQ(label.text(), "7");

    receive(field.get(), {5, 0});
    binder.updateUi();
    EXPECT_EQ(spin.value(), 5);
    EXPECT_EQ(label.text(), "5");
}

// Refreshes between the keys a user types leave the entry as typed and the
// field as it was ("0.", "-", "0x" on the way), even when the field takes
// another value meanwhile; the end of the edit takes the entry, and the
// widget shows what the field then holds.
TEST_F(Display, TypingIsLeftAsTypedUntilTheEditEnds)
{
    struct Case {
        const char* what;
        Kind kind;
        const char* base;
        const char* start;
        const char* typed;
        const char* meanwhile;  // set while the user types
        const char* value;  // the field's text once the edit ends
        const char* shownAfter;
    };
    const std::vector<Case> cases{
        {"decimals", Kind::Double, "", "-1", "0.50", "-0.5", "0.5", "0.5"},
        {"hexadecimal with a prefix and capitals", Kind::ULong64, "hexadecimal", "3", "0x0F", "16", "15", "0xf"},
        {"a sign first", Kind::Short, "", "5", "-42", "6", "-42", "-42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto field = makeField(c.kind, false, 64);
        if (*c.base)
            field->setDisplayDigitBase(c.base);
        QICDObjectMessageField binder(field.get(), nullptr);
        QLineEdit edit;
        ASSERT_TRUE(binder.appendUiElement(&edit));
        ASSERT_TRUE(field->set(std::string(c.start)));
        binder.updateUi();
        edit.selectAll();
        const QString typed = c.typed;
        for (int i = 0; i < typed.size(); ++i) {
            QTest::keyClick(&edit, typed.at(i).toLatin1());
            binder.updateUi();
            EXPECT_EQ(edit.text(), typed.left(i + 1));
            EXPECT_EQ(field->get(), c.start);
        }
        ASSERT_TRUE(field->set(std::string(c.meanwhile)));
        binder.updateUi();
        EXPECT_EQ(edit.text(), typed);
        QTest::keyClick(&edit, Qt::Key_Return);
        EXPECT_EQ(field->get(), c.value);
        binder.updateUi();
        EXPECT_EQ(edit.text(), c.shownAfter);
    }
}

namespace {

// A field that holds the value its bytes carry nearest to the one it is
// given: a multiple of its weight 0.5.
class Nearest : public ICDNumericMessageField<double> {
public:
    Nearest() : ICDNumericMessageField<double>(0, 16, "near", 0, 100, 0.5, 0, false)
    {
        setType("double");
        setDataResolution(0.1);
    }
    using ICDNumericMessageField<double>::set;
    bool set(std::string text) override
    {
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            return ICDNumericMessageField<double>::set(text);
        return set(value);
    }
    bool set(double value) override { return ICDNumericMessageField<double>::set(std::round(value * 2) / 2); }
};

}  // namespace

// A number typed between two values the field carries, in a line edit and in
// a spin box: the entry stays as typed through refreshes while the user
// types, the field as it was; Return gives the field the nearest value and
// shows it.
TEST_F(Display, ANumberHeldAsTheNearestValueStaysTypedUntilTheEditEnds)
{
    Nearest field;
    QICDObjectMessageField binder(&field, nullptr);
    QLineEdit edit;
    QDoubleSpinBox spin;
    ASSERT_TRUE(binder.appendUiElement(&edit));
    ASSERT_TRUE(binder.appendUiElement(&spin));
    auto shown = [&](QWidget* w) { return w == &edit ? edit.text() : spin.text(); };
    for (QWidget* w : {static_cast<QWidget*>(&edit), static_cast<QWidget*>(&spin)}) {
        SCOPED_TRACE(w->metaObject()->className());
        ASSERT_TRUE(field.set(30.0));
        binder.updateUi();
        if (w == &edit)
            edit.selectAll();
        else
            spin.selectAll();
        for (const char key : std::string("5.1")) {
            QTest::keyClick(w, key);
            binder.updateUi();
        }
        EXPECT_EQ(field.get(), "30");
        EXPECT_EQ(shown(w), "5.1");
        QTest::keyClick(w, Qt::Key_Return);
        EXPECT_EQ(field.get(), "5");
        EXPECT_EQ(shown(w), w == &edit ? "5" : "5.0");
        binder.updateUi();
        EXPECT_EQ(shown(w), w == &edit ? "5" : "5.0");
    }
}

// An entry stays as typed while the user types, whatever the field does
// meanwhile; one the field refuses ("-", the empty text) leaves the field
// as it is when the edit ends, and the widget shows that value again.
TEST_F(Display, AnEntryStaysUntilTheEditEndsAndARefusedOneShowsTheField)
{
    auto field = makeField(Kind::Short, false);
    QICDObjectMessageField binder(field.get(), nullptr);
    QLineEdit edit;
    ASSERT_TRUE(binder.appendUiElement(&edit));
    ASSERT_TRUE(field->set(std::string("5")));
    binder.updateUi();

    edit.selectAll();
    QTest::keyClick(&edit, '-');
    ASSERT_EQ(field->get(), "5");
    binder.updateUi();
    EXPECT_EQ(edit.text(), "-");
    ASSERT_TRUE(field->set(std::string("5")));
    binder.updateUi();
    EXPECT_EQ(edit.text(), "-");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.text(), "5");

    edit.selectAll();
    QTest::keyClick(&edit, '-');
    ASSERT_TRUE(field->set(std::string("7")));
    binder.updateUi();
    EXPECT_EQ(edit.text(), "-");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(field->get(), "7");
    EXPECT_EQ(edit.text(), "7");

    edit.selectAll();
    QTest::keyClick(&edit, '9');
    ASSERT_EQ(field->get(), "7");
    QTest::keyClick(&edit, Qt::Key_Backspace);
    ASSERT_EQ(edit.text(), "");
    ASSERT_TRUE(field->set(std::string("8")));
    binder.updateUi();
    EXPECT_EQ(edit.text(), "");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(field->get(), "8");
    EXPECT_EQ(edit.text(), "8");
}

// A text longer than its string field, typed into a line edit, is refused
// whole once the user ends the edit (Return, or the focus leaving the
// widget), as setField refuses it: the field keeps its value, and the widget
// shows it. A text area passes each key on to the field, which keeps what
// fits, and shows that once the edit ends. Before, the entry stays as typed.
TEST_F(Display, ATextPastTheFieldsWidthEndsShowingTheField)
{
    struct Case {
        const char* what;
        bool area;
        bool byReturn;
    };
    const Case cases[] = {
        {"line edit, Return", false, true},
        {"line edit, focus out", false, false},
        {"text area, focus out", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto field = makeField(Kind::String, false, 64);  // 8 characters
        QICDObjectMessageField binder(field.get(), nullptr);
        QLineEdit edit;
        QPlainTextEdit area;
        QLabel label;
        QWidget* typed = c.area ? static_cast<QWidget*>(&area) : &edit;
        ASSERT_TRUE(binder.appendUiElement(typed));
        ASSERT_TRUE(binder.appendUiElement(&label));
        auto shown = [&] { return c.area ? area.toPlainText() : edit.text(); };

        QTest::keyClicks(typed, "abcdefghij");
        ASSERT_EQ(field->get(), c.area ? "abcdefgh" : "");
        binder.updateUi();
        EXPECT_EQ(shown(), "abcdefghij");
        if (c.byReturn) {
            QTest::keyClick(typed, Qt::Key_Return);
        } else {
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QCoreApplication::sendEvent(typed, &out);
        }
        const char* held = c.area ? "abcdefgh" : "";
        EXPECT_EQ(shown(), held);
        EXPECT_EQ(label.text(), held);
        EXPECT_EQ(field->get(), held);
        binder.updateUi();
        EXPECT_EQ(shown(), held);
    }
}

// In a group, a click on the button already checked sets nothing; a click on
// another one then sets the field, which is set straight back: the first
// button shows the field again, though its own click changed nothing.
TEST_F(Display, AGroupShowsTheValueSetBackAfterClicks)
{
    auto field = makeField(Kind::Enum, false, 4);
    QICDObjectMessageField binder(field.get(), nullptr);
    QWidget form;
    QButtonGroup radios;
    auto* a = new QRadioButton("A", &form);
    auto* b = new QRadioButton("B", &form);
    radios.addButton(a);
    radios.addButton(b);
    binder.setUiList({a, b});
    ASSERT_TRUE(binder.connectUi());
    ASSERT_TRUE(field->set(std::string("A")));
    binder.updateUi();
    ASSERT_TRUE(a->isChecked());

    a->click();
    binder.updateUi();
    EXPECT_TRUE(a->isChecked());
    b->click();
    ASSERT_EQ(field->get(), "B");
    ASSERT_TRUE(field->set(std::string("A")));
    binder.updateUi();
    EXPECT_TRUE(a->isChecked());
    EXPECT_FALSE(b->isChecked());
}

TEST_F(Display, ATextThatChangesWithoutTheValueIsShown)
{
    Tagged field;
    QICDObjectMessageField binder(&field, nullptr);
    QLabel label;
    ASSERT_TRUE(binder.appendUiElement(&label));
    ASSERT_TRUE(field.set(5));
    binder.updateUi();
    ASSERT_EQ(label.text(), "5 A");
    field.tag = " B";
    binder.updateUi();
    EXPECT_EQ(label.text(), "5 B");
}

// Before its first reception a receive field's widget shows what the field
// holds (what getField gives), not the form's own text.
TEST_F(Display, ReceiveFieldShowsItsValueBeforeItsFirstReception)
{
    auto field = makeField(Kind::Short, true);
    QICDObjectMessageField binder(field.get(), nullptr);
    QLabel label("form");
    binder.setUiList({&label});
    ASSERT_TRUE(binder.connectUi());
    binder.updateUi();
    ASSERT_TRUE(field->isNeverBeenUnpacked());
    EXPECT_EQ(label.text().toStdString(), field->get());
    receive(field.get(), {7, 0});
    binder.updateUi();
    EXPECT_EQ(label.text(), "7");
}

// A disabled widget (itself, or through its frame, as a transmit message's
// frame while the bus is stopped) shows the field's value as an enabled one
// does: it used to keep its old content while disabled.
TEST_F(Display, DisabledWidgetsShowTheValueToo)
{
    auto field = makeField(Kind::Short, false);
    QICDObjectMessageField binder(field.get(), nullptr);
    QWidget frame;
    auto* own = new QLabel(&frame);
    auto* child = new QLabel(&frame);
    binder.setUiList({own, child});
    ASSERT_TRUE(binder.connectUi());
    ASSERT_TRUE(field->set(std::string("1")));
    binder.updateUi();
    ASSERT_EQ(own->text(), "1");

    own->setEnabled(false);  // disabled itself
    ASSERT_TRUE(field->set(std::string("2")));
    binder.updateUi();
    EXPECT_EQ(own->text(), "2");
    own->setEnabled(true);
    EXPECT_EQ(own->text(), "2");

    frame.setEnabled(false);  // disabled through its frame
    ASSERT_TRUE(field->set(std::string("3")));
    binder.updateUi();
    EXPECT_EQ(child->text(), "3");
    EXPECT_EQ(own->text(), "3");
}

TEST_F(Display, OutOfRangeTurnsRedAndRestoresTheWidgetsOwnStyle)
{
    auto field = makeField(Kind::Short, false);  // range -100..100
    QICDObjectMessageField binder(field.get(), nullptr);
    QLabel label;
    label.setStyleSheet("color: blue;");
    QLineEdit edit;
    binder.setUiList({&label, &edit});
    ASSERT_TRUE(binder.connectUi());

    ASSERT_TRUE(field->set(std::string("500")));
    binder.updateUi();
    EXPECT_EQ(label.styleSheet(), kDisplayOutOfRange);
    EXPECT_FALSE(label.property("inRange").toBool());
    ASSERT_TRUE(field->set(std::string("5")));
    binder.updateUi();
    EXPECT_EQ(label.styleSheet(), "color: blue;");
    EXPECT_EQ(edit.styleSheet(), "");

    // An edit out of range recolours every bound widget at once.
    QTest::keyClicks(&edit, "0");  // "50"
    QTest::keyClick(&edit, Qt::Key_Return);
    edit.selectAll();
    QTest::keyClicks(&edit, "-200");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(field->get(), "-200");
    EXPECT_EQ(label.styleSheet(), kDisplayOutOfRange);
    EXPECT_EQ(edit.styleSheet(), kDisplayOutOfRange);
}

TEST_F(Display, RestyledOnlyOnATransition)
{
    auto field = makeField(Kind::Short, false);
    QICDObjectMessageField binder(field.get(), nullptr);
    QLabel label;
    ASSERT_TRUE(binder.appendUiElement(&label));
    ASSERT_TRUE(field->set(std::string("5")));
    binder.updateUi();
    label.setStyleSheet("color: green;");  // changed by somebody else meanwhile
    ASSERT_TRUE(field->set(std::string("6")));
    binder.updateUi();
    EXPECT_EQ(label.styleSheet(), "color: green;");
}

TEST_F(Display, ReservationChangeLocksAndUnlocksAtTheNextRefresh)
{
    auto field = makeField(Kind::Short, false);
    QICDObjectMessageField binder(field.get(), nullptr);
    QSpinBox spin;
    QLabel label;
    label.setStyleSheet("color: blue;");
    binder.setUiList({&spin, &label});
    ASSERT_TRUE(binder.connectUi());
    ASSERT_TRUE(field->set(std::string("500")));  // out of range: label red
    binder.updateUi();
    ASSERT_EQ(label.styleSheet(), kDisplayOutOfRange);

    Holder holder;
    ASSERT_TRUE(field->setReservationTo(&holder));
    binder.updateUi();  // same value
    EXPECT_TRUE(spin.isReadOnly());
    EXPECT_EQ(label.styleSheet(), kDisplayOutOfRange);
    EXPECT_TRUE(spin.property("isReserved").toBool());
    spin.setValue(9);
    EXPECT_EQ(field->get(), "500");
    // Re-connected while red, the label still remembers its own style.
    EXPECT_EQ(label.property("default_styleSheet").toString(), "color: blue;");

    ASSERT_TRUE(field->releaseReservationTo(&holder));
    binder.updateUi();
    EXPECT_FALSE(spin.isReadOnly());
    spin.setValue(10);
    EXPECT_EQ(field->get(), "10");
    EXPECT_EQ(label.styleSheet(), "color: blue;");
}

namespace {

// What a widget looks like: its style sheet and the fonts of it and of the
// widgets inside it (a spin box's line edit, a combo box's list).
struct Look {
    QString sheet;
    QStringList fonts;
    bool operator==(const Look& other) const { return sheet == other.sheet && fonts == other.fonts; }
};

Look lookOf(QWidget* widget)
{
    Look look{widget->styleSheet(), {widget->font().toString()}};
    for (QWidget* inside : widget->findChildren<QWidget*>())
        look.fonts << inside->font().toString();
    return look;
}

}  // namespace

// Back in range, a widget looks as it did before its value left the range:
// the style sheet it had then (given after it was connected, here and
// there) and its fonts, those of the widgets inside it too (Qt left a spin
// box's or combo box's line edit bold when the red style went). With and
// without a style sheet for the whole application, as the program has one.
TEST_F(Display, BackInRangeEveryWidgetHasItsOwnStyleAndFontsAgain)
{
    for (const char* application : {"", "QMessageBox { messagebox-text-interaction-flags: 1; }"}) {
        SCOPED_TRACE(application);
        qApp->setStyleSheet(application);
        auto number = makeField(Kind::Short, false);  // range -100..100
        auto mode = makeField(Kind::Enum, false);     // A, B, C
        QICDObjectMessageField numberBinder(number.get(), nullptr);
        QICDObjectMessageField modeBinder(mode.get(), nullptr);
        QWidget frame;
        auto* spin = new QSpinBox(&frame);
        auto* boldItalic = new QSpinBox(&frame);
        auto* dspin = new QDoubleSpinBox(&frame);
        auto* edit = new QLineEdit(&frame);
        auto* label = new QLabel(&frame);
        auto* bar = new QProgressBar(&frame);
        auto* combo = new QComboBox(&frame);
        spin->setStyleSheet("color: blue;");
        QFont italic = label->font();
        italic.setItalic(true);
        label->setFont(italic);
        italic.setBold(true);
        boldItalic->setFont(italic);
        frame.show();  // Qt moves the fonts of shown widgets only
        numberBinder.setUiList({spin, boldItalic, dspin, edit, label, bar});
        ASSERT_TRUE(numberBinder.connectUi());
        modeBinder.setUiList({combo});
        ASSERT_TRUE(modeBinder.connectUi());
        dspin->setStyleSheet("background: yellow;");  // after the connection
        combo->setStyleSheet("QComboBox { font-style: italic; }");
        ASSERT_TRUE(number->set(std::string("5")));
        ASSERT_TRUE(mode->set(std::string("B")));
        numberBinder.updateUi();
        modeBinder.updateUi();
        const QList<QWidget*> widgets{spin, boldItalic, dspin, edit, label, bar, combo};
        QList<Look> before;
        for (QWidget* widget : widgets)
            before << lookOf(widget);

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(number->set(std::string("500")));
            ASSERT_TRUE(mode->set(7u));  // a value of no entry: out of range
            numberBinder.updateUi();
            modeBinder.updateUi();
            for (QWidget* widget : widgets)
                EXPECT_EQ(widget->styleSheet(), kDisplayOutOfRange) << widget->metaObject()->className();
            EXPECT_TRUE(spin->findChild<QLineEdit*>()->font().bold());

            ASSERT_TRUE(number->set(std::string("6")));
            ASSERT_TRUE(mode->set(std::string("C")));
            numberBinder.updateUi();
            modeBinder.updateUi();
            for (int i = 0; i < widgets.size(); ++i) {
                SCOPED_TRACE(widgets[i]->metaObject()->className());
                const Look now = lookOf(widgets[i]);
                EXPECT_EQ(now.sheet, before[i].sheet);
                EXPECT_EQ(now.fonts, before[i].fonts);
            }
        }
    }
    qApp->setStyleSheet(QString());
}

// Qt ignores a progress bar's value beyond its range and kept the one
// before: the bar shows such a value at its end, in red, with the value as
// its text.
TEST_F(Display, AProgressBarShowsAValueBeyondItsRangeAtItsEnd)
{
    auto field = makeField(Kind::Short, false);  // range -100..100, the bar's too
    QICDObjectMessageField binder(field.get(), nullptr);
    QProgressBar bar;
    ASSERT_TRUE(binder.appendUiElement(&bar));
    struct Row {
        const char* value;
        int shown;
        const char* text;
        bool inRange;
    };
    const Row rows[] = {{"40", 40, "40", true},     {"500", 100, "500", false}, {"100", 100, "100", true},
                        {"-300", -100, "-300", false}, {"-100", -100, "-100", true}, {"250", 100, "250", false},
                        {"7", 7, "7", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        ASSERT_TRUE(field->set(std::string(row.value)));
        binder.updateUi();
        EXPECT_EQ(bar.value(), row.shown);
        EXPECT_EQ(bar.text(), row.text);
        EXPECT_EQ(bar.styleSheet(), row.inRange ? QString() : kDisplayOutOfRange);
    }
}

// A receive field's list only shows, as its buttons do: a click on another
// entry leaves the field's entry current. A transmit field's list held by
// somebody else is locked the same way until it is let go.
TEST_F(Display, ALockedListTakesNoClick)
{
    auto received = makeField(Kind::Enum, true);
    QICDObjectMessageField binder(received.get(), nullptr);
    QWidget frame;
    auto* list = new QListWidget(&frame);
    auto* editable = new QListWidget(&frame);
    editable->move(0, 200);
    auto sent = makeField(Kind::Enum, false);
    QICDObjectMessageField sentBinder(sent.get(), nullptr);
    frame.resize(300, 400);
    frame.show();
    ASSERT_TRUE(binder.appendUiElement(list));
    ASSERT_TRUE(sentBinder.appendUiElement(editable));
    receive(received.get(), {2, 0});
    binder.updateUi();
    ASSERT_EQ(list->currentItem()->text(), "B");
    const auto clickOn = [](QListWidget* on, int row) {
        QTest::mouseClick(on->viewport(), Qt::LeftButton, {}, on->visualItemRect(on->item(row)).center());
    };

    clickOn(list, 2);
    EXPECT_EQ(list->currentItem()->text(), "B");
    EXPECT_EQ(list->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(received->get(), "B");

    Holder holder;
    ASSERT_TRUE(sent->set(std::string("A")));
    ASSERT_TRUE(sent->setReservationTo(&holder));
    sentBinder.updateUi();
    const Qt::FocusPolicy unlocked = Qt::StrongFocus;
    clickOn(editable, 2);
    EXPECT_EQ(editable->currentItem()->text(), "A");
    EXPECT_EQ(sent->get(), "A");
    ASSERT_TRUE(sent->releaseReservationTo(&holder));
    sentBinder.updateUi();
    EXPECT_EQ(editable->focusPolicy(), unlocked);
    clickOn(editable, 2);
    EXPECT_EQ(editable->currentItem()->text(), "C");
    EXPECT_EQ(sent->get(), "C");
}

TEST_F(Display, ToolTipTexts)
{
    auto flag = makeField(Kind::Boolean, false);
    EXPECT_EQ(tooltip(flag.get()), "Range: [0;1]\nBound [0;1]");

    ICDNumericMessageField<unsigned short> percent(0, 8, "percent", 0, 100, 1, 0, false);
    percent.setType("ushort");
    EXPECT_EQ(tooltip(&percent), "Range: [0;100]\nBound [0;255]");

    ICDNumericMessageField<double> fine(0, 8, "fine", -0.1234567, 1e7, 0.5, 0, false);
    fine.setType("double");
    EXPECT_EQ(tooltip(&fine), "Range: [-0.123457;1e+07]\nBound [-64;63.5]");

    auto text = makeField(Kind::String, false, 20);
    EXPECT_EQ(tooltip(text.get()), "String: Max Char [3]");

    auto spare = makeField(Kind::Enum, false);
    spare->setType("spare");
    EXPECT_EQ(tooltip(spare.get()), "");
    EXPECT_EQ(tooltip(nullptr), "");
}

// ---------------------------------------------------------------------------
// Refreshes from the dispatcher thread

namespace {

std::atomic<int> g_threadWarnings{0};

// Qt reports most cross-thread misuse as a warning that mentions threads.
void failOnThreadWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains("thread", Qt::CaseInsensitive)) {
        ++g_threadWarnings;
        std::cerr << "Qt warning: " << message.toStdString() << std::endl;
    }
}

// Stands for the interface handler: its dispatcher thread delivers every
// event to the one field.
class FieldHandler : public ICDUiHandler {
public:
    explicit FieldHandler(ICDUiAbstractItem* field) : _field(field) {}
    ~FieldHandler() override { stopDispatcher(); }
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override
    {
        if (!ICDUiHandler::consumeICDEvent(event, sequence))
            return false;
        _field->consumeICDEvent(event, sequence);
        return true;
    }

private:
    ICDUiAbstractItem* _field;
};

// Registered on the field after the binder, so it takes each refresh after
// the binder has.
class RefreshProbe : public ICDUiObject {
public:
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override
    {
        if (!ICDUiObject::consumeICDEvent(event, sequence))
            return false;
        std::lock_guard<std::mutex> lock(_lock);
        if (event == ICD_EVENT_UPDATEUI)
            ++_refreshes;
        _changed.notify_all();
        return true;
    }
    bool waitForRefreshes(int n)
    {
        std::unique_lock<std::mutex> lock(_lock);
        return _changed.wait_for(lock, std::chrono::seconds(10), [&] { return _refreshes >= n; });
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    int _refreshes = 0;
};


class DispatcherRefresh : public Display {
protected:
    void SetUp() override
    {
        Display::SetUp();
        g_threadWarnings = 0;
        _previous = qInstallMessageHandler(failOnThreadWarnings);
        field = makeField(Kind::Short, false);
        binder = new QICDObjectMessageField(field.get(), nullptr);
        label.setText("form");
        binder->setUiList({&label, &edit, &spin});
        ASSERT_TRUE(binder->connectUi());
        field->registerUiObject(&probe);
        handler.reset(new FieldHandler(field.get()));
    }
    void TearDown() override
    {
        handler.reset();
        field->unregisterUiObject(&probe);
        delete binder;
        qInstallMessageHandler(_previous);
        EXPECT_EQ(g_threadWarnings.load(), 0);
    }
    void refresh() { handler->sendICDEvent(ICD_EVENT_UPDATEUI); }

    QApplication& _app = app();  // before the widgets below
    std::unique_ptr<ICDGenericMessageField> field;
    QICDObjectMessageField* binder = nullptr;
    QLabel label;
    QLineEdit edit;
    QSpinBox spin;
    RefreshProbe probe;
    std::unique_ptr<FieldHandler> handler;

private:
    QtMessageHandler _previous = nullptr;
};

}  // namespace

TEST_F(DispatcherRefresh, WidgetsAreWrittenOnlyByTheEventLoop)
{
    std::thread::id writer;
    QObject::connect(&edit, &QLineEdit::textChanged, [&] { writer = std::this_thread::get_id(); });
    ASSERT_TRUE(field->set(std::string("42")));
    refresh();
    ASSERT_TRUE(probe.waitForRefreshes(1));
    // Delivered, but the GUI thread has not run its event loop yet.
    EXPECT_EQ(label.text(), "form");
    ASSERT_TRUE(QTest::qWaitFor([&] { return label.text() == "42"; }, 30000));
    EXPECT_EQ(edit.text(), "42");
    EXPECT_EQ(spin.value(), 42);
    EXPECT_EQ(writer, std::this_thread::get_id());
}

TEST_F(DispatcherRefresh, UnchangedFieldQueuesNothingAndBurstsQueueOnce)
{
    // Counted wherever the queued work goes: to the binder, or in a batch
    // with other binders' work.
    QueuedCallCounter calls;
    QCoreApplication::instance()->installEventFilter(&calls);
    ASSERT_TRUE(field->set(std::string("1")));
    refresh();
    ASSERT_TRUE(probe.waitForRefreshes(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return label.text() == "1"; }, 30000));
    EXPECT_EQ(calls.count, 1);

    refresh();  // nothing changed
    ASSERT_TRUE(probe.waitForRefreshes(2));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.count, 1);

    for (int v = 2; v <= 50; ++v) {
        ASSERT_TRUE(field->set(std::to_string(v)));
        refresh();
    }
    ASSERT_TRUE(probe.waitForRefreshes(51));
    ASSERT_TRUE(QTest::qWaitFor([&] { return label.text() == "50"; }, 30000));
    EXPECT_EQ(calls.count, 2);  // one queued refresh shows the latest value
    EXPECT_EQ(field->get(), "50");
    QCoreApplication::instance()->removeEventFilter(&calls);
}

TEST_F(DispatcherRefresh, WorkForADeletedBinderIsDropped)
{
    ASSERT_TRUE(field->set(std::string("7")));
    refresh();
    ASSERT_TRUE(probe.waitForRefreshes(1));
    delete binder;
    binder = nullptr;
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(label.text(), "form");
    EXPECT_EQ(field->getUiObjectCount(), 1u);  // the probe alone
}

TEST_F(DispatcherRefresh, ReservationChangeAloneReachesTheWidgets)
{
    ASSERT_TRUE(field->set(std::string("3")));
    refresh();
    ASSERT_TRUE(probe.waitForRefreshes(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return spin.value() == 3; }, 30000));

    Holder holder;
    ASSERT_TRUE(field->setReservationTo(&holder));
    refresh();
    ASSERT_TRUE(probe.waitForRefreshes(2));
    EXPECT_FALSE(spin.isReadOnly());
    ASSERT_TRUE(QTest::qWaitFor([&] { return spin.isReadOnly(); }, 30000));
    EXPECT_TRUE(edit.isReadOnly());
    ASSERT_TRUE(field->releaseReservationTo(&holder));
}

// A value that goes and comes back between dispatcher ticks is shown each
// time: the tick that finds the earlier value again must not take it as
// already shown.
TEST_F(DispatcherRefresh, AValueBackAtTheNextTickIsShownAgain)
{
    int ticks = 0;
    for (const char* value : {"1", "2", "1", "2", "1"}) {
        ASSERT_TRUE(field->set(std::string(value)));
        refresh();
        ASSERT_TRUE(probe.waitForRefreshes(++ticks));
        ASSERT_TRUE(QTest::qWaitFor([&] { return label.text() == value; }, 30000)) << value;
        EXPECT_EQ(spin.value(), std::stoi(value));
    }
}
