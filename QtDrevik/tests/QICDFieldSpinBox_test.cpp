// Hand-made widgets of a form (a double spin box as the form loader makes it,
// an integer spin box, a line edit) bound to numeric fields: what they show
// is what the field holds, an edit that ends without a keystroke leaves the
// field as it was, and a comma is read only where it is the decimal mark.

#include <QBuffer>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BinderTestSupport.h"
#include "ICDNumericMessageField.h"
#include "QICDFieldSpinBox.h"
#include "QICDObjectMessageField.h"

using namespace bindertest;

namespace {

const QString kOutOfRange = "     *:enabled {font-weight: bold; color: rgb(255, 0, 0); }";

// A window holding the widgets under test, so that they take the focus.
struct Window {
    Window() { layout = new QVBoxLayout(&window); }
    template <class W>
    W* add(W* widget)
    {
        layout->addWidget(widget);
        return widget;
    }
    void show()
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
    }
    QApplication& application = app();  // before any widget
    QWidget window;
    QVBoxLayout* layout = nullptr;
};

// Sets the application's default locale for the life of the object.
struct DefaultLocale {
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(saved); }
    QLocale saved;
};

std::unique_ptr<ICDGenericMessageField> floatField(bool readOnly)
{
    return std::make_unique<ICDNumericMessageField<float>>(0, 16, "level", -3276.8f, 3276.7f, 0.1f, 0.0f,
                                                           readOnly);
}

std::unique_ptr<ICDGenericMessageField> doubleField(double weight)
{
    return std::make_unique<ICDNumericMessageField<double>>(0, 16, "level", 0, 65535 * weight, weight, 0, false);
}

}  // namespace

// The form loader makes its own spin box wherever a form names a
// QDoubleSpinBox, and the binders still see the class the form named.
TEST(QICDFieldSpinBoxLoader, MakesFieldSpinBoxesUnderTheirOwnClassName)
{
    app();
    QByteArray form(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n"
        "<widget class=\"QWidget\" name=\"w\"><layout class=\"QVBoxLayout\" name=\"l\">\n"
        "<item><widget class=\"QDoubleSpinBox\" name=\"d\"/></item>\n"
        "<item><widget class=\"QSpinBox\" name=\"i\"/></item>\n"
        "</layout></widget>\n</ui>\n");
    QBuffer buffer(&form);
    buffer.open(QIODevice::ReadOnly);
    QICDFormLoader loader;
    std::unique_ptr<QWidget> loaded(loader.load(&buffer));
    ASSERT_TRUE(loaded);
    auto* box = loaded->findChild<QDoubleSpinBox*>("d");
    ASSERT_TRUE(box);
    EXPECT_TRUE(dynamic_cast<QICDFieldSpinBox*>(box));
    EXPECT_STREQ(box->metaObject()->className(), "QDoubleSpinBox");
    EXPECT_EQ(QICDObjectMessageField::getQtObjectMask(box->metaObject()->className()), MASK_SPINBOXD);
    EXPECT_TRUE(loaded->findChild<QSpinBox*>("i"));
}

// A receive float field at its ends, in a read-only spin box: the box shows
// the top step as the top step and the bottom as the bottom, as getField does.
TEST(QICDFieldSpinBoxShown, ReceptionsAtAFloatFieldsEndsShowThoseEnds)
{
    app();
    auto sender = floatField(false);
    auto received = floatField(true);
    QICDObjectMessageField binder(received.get(), nullptr);
    QICDFieldSpinBox spin;
    ASSERT_TRUE(binder.appendUiElement(&spin));
    for (const char* value : {"3276.7", "-3276.8", "1.3", "0"}) {
        ASSERT_TRUE(sender->set(std::string(value)));
        unsigned char bytes[2] = {};
        ICDRawData raw{bytes, sizeof bytes, 16, ICD_RAWDATA__OK};
        ASSERT_TRUE(sender->pack(&raw));
        ASSERT_TRUE(received->unpack(raw));
        binder.updateUi();
        EXPECT_EQ(received->get(), sender->get());
        EXPECT_EQ(spin.text().toStdString(), received->get()) << value;
        EXPECT_NE(spin.styleSheet(), kOutOfRange) << value;
    }
}

// A hand-made line edit shows the field's own text of a double (no noise
// digits of the sum of its steps).
TEST(QICDFieldSpinBoxShown, AHandMadeLineEditShowsTheFieldsText)
{
    app();
    auto field = doubleField(0.05);
    QICDObjectMessageField binder(field.get(), nullptr);
    QLineEdit edit;
    ASSERT_TRUE(binder.appendUiElement(&edit));
    for (const char* value : {"0.15", "0.35", "3276.7"}) {
        ASSERT_TRUE(field->set(std::string(value)));
        binder.updateUi();
        EXPECT_EQ(edit.text().toStdString(), field->get()) << value;
    }
}

// Return, Enter or the focus leaving a hand-made integer spin box that shows
// a value beyond its range at its end: the field keeps its value, and the
// box keeps showing it at its end, coloured as out of range.
TEST(QICDFieldSpinBoxReturn, AValueBeyondAHandMadeSpinBoxStaysInTheField)
{
    auto field = std::make_unique<ICDNumericMessageField<unsigned int>>(0, 20, "big", 0, 4294967295u, 4096, 0,
                                                                        false);
    Window w;
    auto* spin = w.add(new QSpinBox);
    auto* other = w.add(new QLineEdit);
    QICDObjectMessageField binder(field.get(), nullptr);
    ASSERT_TRUE(binder.appendUiElement(spin));
    w.show();
    ASSERT_TRUE(field->set(std::string("3000000000")));
    const std::string held = field->get();
    binder.updateUi();
    EXPECT_EQ(spin->value(), 2147483647);
    EXPECT_EQ(spin->styleSheet(), kOutOfRange);
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        spin->setFocus();
        QTest::keyClick(spin, static_cast<Qt::Key>(key));
        EXPECT_EQ(field->get(), held) << key;
        EXPECT_EQ(spin->value(), 2147483647) << key;
        EXPECT_EQ(spin->styleSheet(), kOutOfRange) << key;
    }
    spin->setFocus();
    other->setFocus();
    EXPECT_EQ(field->get(), held);

    // Typed, a value within the box goes in as typed.
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, "8192");
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(field->get(), "8192");
    EXPECT_EQ(spin->value(), 8192);
}

// Where the comma is the locale's decimal mark, a spin box or a line edit
// reads it as the decimal mark and shows the field's text with it; the
// point, there a group separator, stays as typed and is refused whole when
// the edit ends.
TEST(QICDFieldSpinBoxComma, ACommaDecimalLocaleReadsTheCommaAsTheDecimalMark)
{
    app();
    DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        const char* keys;
        const char* typed;  // the entry as it stands after the keys
        const char* held;
        const char* shown;  // once the edit ends
    };
    const std::vector<Case> cases{
        {"0,75", "0,75", "0.75", "0,75"},
        {"0,125", "0,125", "0.25", "0,25"},
        {"0.5", "0.5", "0", "0"},
        {"1.000", "1.000", "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        auto field = doubleField(0.25);
        QICDObjectMessageField binder(field.get(), nullptr);
        QICDFieldSpinBox spin;
        ASSERT_TRUE(binder.appendUiElement(&spin));
        spin.selectAll();
        QTest::keyClicks(&spin, c.keys);
        EXPECT_EQ(spin.text(), c.typed);
        QTest::keyClick(&spin, Qt::Key_Return);
        EXPECT_EQ(field->get(), c.held);
        EXPECT_EQ(spin.text(), c.shown);
    }

    auto field = doubleField(0.25);
    QICDObjectMessageField binder(field.get(), nullptr);
    QLineEdit edit;
    ASSERT_TRUE(binder.appendUiElement(&edit));
    testing::internal::CaptureStdout();  // the validator's trace lines
    edit.selectAll();
    QTest::keyClicks(&edit, "0,75");
    QTest::keyClick(&edit, Qt::Key_Return);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(edit.text(), "0,75");
    EXPECT_EQ(field->get(), "0.75");
}

namespace {

// Fields whose values lie nearly a step apart or further: a double of 53
// bits with steps of 0.001 (2^-10 apart at the top), a float of 24 bits
// with steps of 0.025 (2^-5 apart from 2^18 up). The shortest text of such
// a value may set the next step.
std::unique_ptr<ICDGenericMessageField> wideDoubleField()
{
    return std::make_unique<ICDNumericMessageField<double>>(0, 53, "v", -4503599627373.7728, 4503599627367.2192,
                                                            0.001, -3.2768, false);
}

std::unique_ptr<ICDGenericMessageField> coarseFloatField()
{
    return std::make_unique<ICDNumericMessageField<float>>(0, 24, "v", 0.01f, 419430.385f, 0.025f, 0.01f, false);
}

// The field's frame, its bits as a number.
std::uint64_t frameOf(ICDGenericMessageField& field)
{
    unsigned char bytes[8] = {};
    ICDRawData raw{bytes, sizeof bytes, 64, ICD_RAWDATA__OK};
    EXPECT_TRUE(field.pack(&raw));
    std::uint64_t bits = 0;
    std::memcpy(&bits, bytes, sizeof bytes);
    return bits;
}

}  // namespace

// A spin box and a line edit on such a field show exactly what getField
// says, and that text typed with keys, then Return, sets the value and raw
// number setField of it sets on a twin field.
TEST(QICDFieldSpinBoxShown, ATextShownSetsItsOwnStepWhereValuesLieAStepApart)
{
    const struct {
        std::unique_ptr<ICDGenericMessageField> (*make)();
        const char* set;
    } rows[] = {
        {wideDoubleField, "4503599627367.1812"}, {wideDoubleField, "-4503599627373.7728"},
        {wideDoubleField, "4503599627366.8892"}, {wideDoubleField, "-4466360291870.6098"},
        {coarseFloatField, "270526.085"},        {coarseFloatField, "366107.185"},
        {coarseFloatField, "406198.085"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.set);
        auto field = r.make();
        auto twin = r.make();
        Window w;
        auto* spin = w.add(new QICDFieldSpinBox);
        auto* edit = w.add(new QLineEdit);
        QICDObjectMessageField binder(field.get(), nullptr);
        ASSERT_TRUE(binder.appendUiElement(spin));
        ASSERT_TRUE(binder.appendUiElement(edit));
        w.show();
        ASSERT_TRUE(field->set(std::string(r.set)));
        binder.updateUi();
        const std::string shown = field->get();
        EXPECT_EQ(spin->text().toStdString(), shown);
        EXPECT_EQ(edit->text().toStdString(), shown);
        ASSERT_TRUE(twin->set(shown));
        const std::uint64_t frame = frameOf(*twin);
        EXPECT_EQ(frameOf(*field), frame);  // the text sets the same raw number
        for (QWidget* widget : {static_cast<QWidget*>(spin), static_cast<QWidget*>(edit)}) {
            SCOPED_TRACE(widget == spin ? "spin box" : "line edit");
            ASSERT_TRUE(field->set(std::string("1000")));
            binder.updateUi();
            widget->setFocus();
            if (widget == spin)
                spin->selectAll();
            else
                edit->selectAll();
            QTest::keyClicks(widget, QString::fromStdString(shown));
            QTest::keyClick(widget, Qt::Key_Return);
            EXPECT_EQ(field->get(), shown);
            EXPECT_EQ(frameOf(*field), frame);
            EXPECT_EQ(spin->text().toStdString(), shown);
        }
    }
}

// An arrow moves such a field one step wherever its value lies, small or
// large (Qt sees 4503599627.0002 and 4503599627.0012 as equal): the field
// takes the step at once, the box shows what getField says, the raw number
// is the step's, and Return keeps it.
TEST(QICDFieldSpinBoxShown, ArrowsStepLargeValuesOneStep)
{
    const struct {
        const char* start;
        int key;
        const char* held;
    } rows[] = {
        {"5.0002", Qt::Key_Up, "5.0012"},
        {"4503599627.0002", Qt::Key_Up, "4503599627.0012"},
        {"-4503599627.0008", Qt::Key_Down, "-4503599627.0018"},
        {"4503599627367.1812", Qt::Key_Up, "4503599627367.182"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.start);
        auto field = wideDoubleField();
        auto twin = wideDoubleField();
        ASSERT_TRUE(twin->set(std::string(r.held)));
        Window w;
        auto* spin = w.add(new QICDFieldSpinBox);
        QICDObjectMessageField binder(field.get(), nullptr);
        ASSERT_TRUE(binder.appendUiElement(spin));
        w.show();
        ASSERT_TRUE(field->set(std::string(r.start)));
        binder.updateUi();
        spin->setFocus();
        QTest::keyClick(spin, static_cast<Qt::Key>(r.key));
        EXPECT_EQ(field->get(), r.held);
        EXPECT_EQ(frameOf(*field), frameOf(*twin));
        EXPECT_EQ(spin->text().toStdString(), r.held);
        QTest::keyClick(spin, Qt::Key_Return);
        EXPECT_EQ(field->get(), r.held);
        EXPECT_EQ(spin->text().toStdString(), r.held);
    }
}
