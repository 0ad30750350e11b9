// Field binder, input side: which widgets a field takes, how each is prepared
// and locked, and how edits become pending field values.

#include "QICDObjectMessageField.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cfloat>

#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BinderTestSupport.h"
#include "MyDoubleValidator.h"
#include "QICDAbstractFactory.h"
#include "MyIntValidator.h"

using namespace bindertest;

namespace {

// Binds a message field to real Qt widgets, edits the widgets as a user or a program would, and
// reads the result back from the field and the binder's signals. Tests build their own field
// first, then a binder on it, then the widgets, so nothing but the application object is shared.
// Binding settles whether a widget is locked, so reservation and display base are set before the
// bind, and a change to them is followed by another bind. The small tables and helpers here state
// the expected outcome on their own, and the large matrix test compares the binder with them.
struct WidgetMaker {
    const char* className;
    std::uint16_t bit;
    std::function<QWidget*()> make;
};

// Built on the first call and kept for the run. The name must be the exact Qt class name, since it
// is searched for in the binder's warning. The bit is that class's single power of two, so it can
// be tested against the sums in expectedMask. Whoever calls make() owns the widget.
const std::vector<WidgetMaker>& widgetMakers()
{
    static const std::vector<WidgetMaker> makers = {
        {"QLabel", 1, [] { return new QLabel; }},
        {"QLineEdit", 2, [] { return new QLineEdit; }},
        {"QSpinBox", 4, [] { return new QSpinBox; }},
        {"QDoubleSpinBox", 8, [] { return new QDoubleSpinBox; }},
        {"QDial", 16, [] { return new QDial; }},
        {"QSlider", 32, [] { return new QSlider; }},
        {"QComboBox", 64, [] { return new QComboBox; }},
        {"QListWidget", 128, [] { return new QListWidget; }},
        {"QCheckBox", 256, [] { return new QCheckBox; }},
        {"QRadioButton", 512, [] { return new QRadioButton; }},
        {"QProgressBar", 1024, [] { return new QProgressBar; }},
        {"QPlainTextEdit", 2048, [] { return new QPlainTextEdit; }},
        {"QPushButton", 4096, [] { return new QPushButton; }},
    };
    return makers;
}

// Widget kinds each field kind offers, written out from the field classes'
// documented masks rather than read from the fields.
std::uint16_t expectedMask(Kind k)
{
    // The numbers are sums of the bits in widgetMakers. 1087 is 1+2+4+8+16+32+1024: label, line
    // edit, both spin boxes, dial, slider and progress bar. 11 is 1+2+8. 5107 leaves out the spin
    // boxes, the progress bar and the text area. 2051 is 1+2+2048. A new widget class needs its
    // bit added in both places.
    switch (k) {
    case Kind::Short:
    case Kind::UInt: return 1087;
    case Kind::Long64:
    case Kind::ULong64:
    case Kind::Double: return 11;
    case Kind::Enum:
    case Kind::Boolean: return 5107;
    case Kind::String: return 2051;
    }
    // Reached just for a value outside the enumeration; no bit is set then, so the matrix test
    // would expect every widget to be refused.
    return 0;
}

// Both halves are needed: mouse transparency stops clicks but not the keyboard, and without a
// focus policy the widget can't be reached by Tab to be switched with the space bar.
bool transparentAndUnfocused(QWidget* w)
{
    return w->testAttribute(Qt::WA_TransparentForMouseEvents) && w->focusPolicy() == Qt::NoFocus;
}

// The style of a locked radio button that stands alone. The adjacent literals join into one string
// that is compared character by character with styleSheet(), so a changed space fails the tests.
const char* const kRedLed =
    "QRadioButton::indicator {height: 16px;width: 16px;}QRadioButton::indicator::checked {image: "
    "url(:/icons/LedRedBright);}QRadioButton::indicator::unchecked {image: url(:/icons/LedOff);}";
// The style of locked radio buttons that share a button group; it differs from the lone one in
// both images, so a test can tell which case the binder chose.
const char* const kGreenLed =
    "QRadioButton::indicator {height: 16px;width: 16px;}QRadioButton::indicator::checked {image: "
    "url(:/icons/LedGreen);}QRadioButton::indicator::unchecked {image: url(:/icons/LedGreenOff);}";


// Whether a widget's edits reach the binder: text boxes only while they take
// edits, a reserved line edit still (it is read-only then), a lone radio
// button never, displays never.
bool expectConnected(std::uint16_t bit, bool readOnly, bool locked)
{
    // Asked only about widgets the field has accepted. Read-only and locked differ for a field
    // that is writable but reserved: there a line edit (bit 2) still gives true, while a spin box
    // falls to the default and gives false.
    switch (bit) {
    case 1:      // label
    case 1024:   // progress bar
        return false;
    case 2048:   // text area: its typing sets the field unless locked
        return !locked;
    case 2:
        return !readOnly;
    default:
        return !locked;
    }
}

// Changes the widget's value as a user would and tells whether the binder
// took it up: the field became pending or the binder reported an outcome.
bool pokeReachesBinder(QWidget* widget, QICDObjectMessageField* binder, ICDGenericMessageField* field, Kind kind)
{
    // Two spies, because an edit that the binder passes on can end either way: taken by the field
    // or refused by it. Both count as having reached the binder.
    QSignalSpy changed(binder, &QICDObjectMessageField::valueChanged);
    QSignalSpy error(binder, &QICDObjectMessageField::errorOnSet);
    // Drops what binding or earlier steps left pending, so that a pending change seen at the end
    // comes from the poke below.
    field->flushPendingChanges();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // The text must be one the field kind can hold: an entry name for an enumeration, a truth
        // word for a boolean, plain letters for a string and a digit for the numbers.
        const char* text = kind == Kind::Enum ? "B" : kind == Kind::Boolean ? "true" : kind == Kind::String ? "ab" : "1";
        edit->setText(text);
    } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
        // Qt signals valueChanged only when the value really moves, so the numbers in these
        // branches have to differ from what the widget shows after binding. With an equal number a
        // connected widget would look unconnected.
        spin->setValue(5);
    } else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(widget)) {
        dspin->setValue(5);
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
        // QAbstractSlider is the base of both QDial and QSlider, so this one branch covers the two
        // classes.
        slider->setValue(1);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // Picks the last entry. On an empty combo box this would be index -1, which means no
        // selection, so the branch relies on binding having filled the entries.
        combo->setCurrentIndex(combo->count() - 1);
    } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
        list->setCurrentRow(1);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // Makes sure that the click toggles, whatever the binder did with a push button. click()
        // is a call and not a mouse event, so mouse transparency doesn't stop it: a locked button
        // passes because its click isn't connected, not because it can't be pressed.
        button->setCheckable(true);
        button->click();
    } else if (auto* area = qobject_cast<QPlainTextEdit*>(widget)) {
        area->setPlainText("ab");
    } else if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
        // A display too is moved, by one step above its minimum, to show that its change stays in
        // the widget. A label matches none of the branches and is simply left as it is.
        bar->setValue(bar->minimum() + 1);
    }
    return field->hasPendingChanges() || changed.count() > 0 || error.count() > 0;
}

class Binder : public ::testing::Test {
protected:
    // Qt needs an application object before the first widget is built, so app() runs ahead of
    // every test body in this fixture.
    void SetUp() override { app(); }
};

}  // namespace

// Every widget class against every field kind, writable or read-only, free or
// reserved: accepted exactly when the field offers the kind, and prepared,
// locked and marked as the field demands.
TEST_F(Binder, AcceptsAndLocksEveryWidgetClassByFieldKind)
{
    // Eight kinds, two read-only states, two reservation states and thirteen widget classes make
    // 416 combinations, each with its own field, binder and widget.
    const Kind kinds[] = {Kind::Short, Kind::UInt, Kind::Long64, Kind::ULong64,
                          Kind::Double, Kind::Enum, Kind::Boolean, Kind::String};
    for (Kind kind : kinds) {
        for (bool readOnly : {false, true}) {
            for (bool reserved : {false, true}) {
                for (const WidgetMaker& maker : widgetMakers()) {
                    // The trace names the combination in a failure message; without it a failed
                    // line inside four loops would not tell which case broke.
                    SCOPED_TRACE(std::string(kindName(kind)) + " " + maker.className +
                                 (readOnly ? " read-only" : " writable") + (reserved ? " reserved" : " free"));
                    auto field = makeField(kind, readOnly);
                    Holder holder;
                    if (reserved) {
                        // The reservation comes before the bind, because the binder looks at it
                        // while it prepares the widget.
                        ASSERT_TRUE(field->setReservationTo(&holder));
                    }
                    // Locals go in reverse order: the widget first, then this owner, which deletes
                    // the binder as its child, and the field last. The binder takes itself off the
                    // field when it is destroyed, so the field has to outlive it.
                    QObject owner;
                    auto* binder = new QICDObjectMessageField(field.get(), &owner);
                    std::unique_ptr<QWidget> widget(maker.make());
                    const bool offered = (expectedMask(kind) & maker.bit) != 0;
                    const bool locked = readOnly || reserved;

                    ::testing::internal::CaptureStderr();
                    const bool accepted = binder->connectSingleUi(widget.get());
                    const std::string warning = ::testing::internal::GetCapturedStderr();
                    ASSERT_EQ(accepted, offered);
                    // A refusal must leave no mark: no kind, no "inRange" property, and a warning
                    // that names the class. The later checks describe a prepared widget, so the
                    // loop moves on here.
                    if (!offered) {
                        EXPECT_EQ(binder->getWidgetKind(widget.get()), MASK_UNKNOWN);
                        EXPECT_FALSE(widget->property("inRange").isValid());
                        EXPECT_NE(warning.find(maker.className), std::string::npos);
                        continue;
                    }
                    EXPECT_TRUE(warning.empty());
                    EXPECT_EQ(binder->getWidgetKind(widget.get()), maker.bit);
                    EXPECT_TRUE(widget->isEnabled());
                    EXPECT_EQ(widget->toolTip(), tooltip(field.get()));
                    EXPECT_TRUE(widget->property("inRange").toBool());
                    EXPECT_EQ(widget->property("isReserved").toBool(), reserved);
                    // The stored style is the one in force after preparation. For a locked radio
                    // button that is the lamp style and not the widget's own.
                    EXPECT_EQ(widget->property("default_styleSheet").toString(), widget->styleSheet());
                    // The context menu goes only with a read-only field; a widget that is locked
                    // merely by a reservation keeps it.
                    EXPECT_EQ(widget->contextMenuPolicy() == Qt::NoContextMenu, readOnly);

                    if (auto* edit = qobject_cast<QLineEdit*>(widget.get())) {
                        EXPECT_EQ(edit->isReadOnly(), locked);
                    }
                    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget.get())) {
                        EXPECT_EQ(spin->isReadOnly(), locked);
                        // Here too the two kinds of lock differ: a reserved spin box takes no
                        // typing but keeps its arrows, a read-only one loses them.
                        EXPECT_EQ(spin->buttonSymbols() == QAbstractSpinBox::NoButtons, readOnly);
                        EXPECT_TRUE(spin->wrapping());
                    }
                    if (auto* area = qobject_cast<QPlainTextEdit*>(widget.get())) {
                        EXPECT_EQ(area->isReadOnly(), locked);
                    }
                    if (auto* combo = qobject_cast<QComboBox*>(widget.get())) {
                        // Locked, it still shows the entries, and its text a
                        // value of no entry; it takes no choice.
                        EXPECT_EQ(combo->count(), int(field->getAll().size()));
                        // Of the combo boxes tested, just the one of a free, writable boolean
                        // comes out not editable: neither locked nor of another kind. A locked
                        // boolean is editable, so that it has a line edit to show text in, and
                        // that line edit is read-only.
                        EXPECT_EQ(combo->isEditable(), locked || kind != Kind::Boolean);
                        EXPECT_EQ(transparentAndUnfocused(combo), locked);
                        // lineEdit() is null while a combo box isn't editable, as for the free
                        // boolean, so it has to be checked before use.
                        if (combo->lineEdit()) {
                            EXPECT_EQ(combo->lineEdit()->isReadOnly(), locked);
                        }
                    }
                    if (auto* list = qobject_cast<QListWidget*>(widget.get())) {
                        EXPECT_EQ(list->count(), int(field->getAll().size()));
                    }
                    if (qobject_cast<QCheckBox*>(widget.get()) || qobject_cast<QPushButton*>(widget.get())) {
                        EXPECT_EQ(transparentAndUnfocused(widget.get()), locked);
                    }
                    if (auto* radio = qobject_cast<QRadioButton*>(widget.get())) {
                        EXPECT_EQ(transparentAndUnfocused(radio), locked);
                        EXPECT_EQ(radio->styleSheet(), locked ? QString(kRedLed) : QString());
                        EXPECT_FALSE(radio->autoExclusive());  // alone, it switches only its own field
                    }
                    // An enumeration refuses a bare on/off silently: nothing to observe.
                    const bool silent = kind == Kind::Enum && (maker.bit == 256 || maker.bit == 512 || maker.bit == 4096);
                    if (!silent) {
                        // Comes last because it changes the widget and may change the field. A
                        // reserved but writable line edit shows the exception: it is read-only for
                        // the user, yet text put in by the program is expected to arrive.
                        EXPECT_EQ(pokeReachesBinder(widget.get(), binder, field.get(), kind),
                                  expectConnected(maker.bit, readOnly, locked));
                    }
                }
            }
        }
    }
}

TEST_F(Binder, RefusedWidgetWarnsWithTheSupportedClasses)
{
    auto field = makeField(Kind::String, false);
    QICDObjectMessageField binder(field.get(), nullptr);
    QSlider slider;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(binder.connectSingleUi(&slider));
    // The whole text is compared, line breaks included. The string mask 2051 splits into 1, 2 and
    // 2048, which gives the three names in bit order, with a line break after each.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "warning :: in label: element of type QSlider is not in available types (QLabel\nQLineEdit\n"
              "QPlainTextEdit\n)\n");
    EXPECT_EQ(binder.getQtObjectClassNames(), QStringList({"QLabel", "QLineEdit", "QPlainTextEdit"}));
}

namespace {
// Declares its own meta-object, so its class name is not QLineEdit's.
class OwnLineEdit : public QLineEdit {
    Q_OBJECT
};
}  // namespace

// The binder goes by the class name in the meta-object. A subclass without Q_OBJECT would report
// its parent's name and be taken as a plain line edit; one that declares its own reports a name
// the binder doesn't list.
TEST_F(Binder, SubclassWithItsOwnMetaObjectIsNotRecognised)
{
    auto field = makeField(Kind::Short, false);
    QICDObjectMessageField binder(field.get(), nullptr);
    OwnLineEdit own;
    QLineEdit plain;
    // The refused widget stands first on purpose: if connectUi stopped at the first failure, the
    // plain line edit behind it would stay unconnected and the last check would fail.
    binder.setUiList({&own, &plain});
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(binder.connectUi());  // one refused ...
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(binder.getWidgetKind(&own), MASK_UNKNOWN);
    EXPECT_EQ(binder.getWidgetKind(&plain), MASK_ENTRY);  // ... the other still connected
}

TEST_F(Binder, ConstructionNamesAndRegistersAndDestructionUnregisters)
{
    // Declared outside the inner block so that the field is still there to be counted after the
    // binder has gone.
    auto field = makeField(Kind::Short, false);
    {
        QICDObjectMessageField binder(field.get(), nullptr);
        EXPECT_EQ(binder.getAbstractObjectName(), "QICDObjectMessageField_speed");
        EXPECT_EQ(field->getUiObjectCount(), 1u);
        // The field keeps its user interface objects by another pointer type, so the entry is cast
        // back before the addresses are compared.
        EXPECT_EQ(dynamic_cast<QICDObjectMessageField*>(field->getUiObject(0)), &binder);
        EXPECT_EQ(binder.getMessageField(), field.get());
        EXPECT_EQ(binder.message, nullptr);
    }
    EXPECT_EQ(field->getUiObjectCount(), 0u);

    // A binder without a field must still be usable: its name ends after the underscore, both ways
    // of connecting fail without touching the widget, and getIntegerValue falls back to reading
    // the text, so "42" gives 42.
    QICDObjectMessageField none(nullptr, nullptr);
    EXPECT_EQ(none.getAbstractObjectName(), "QICDObjectMessageField_");
    QLineEdit edit;
    none.setUiList({&edit});
    EXPECT_FALSE(none.connectUi());
    EXPECT_FALSE(none.connectSingleUi(&edit));
    EXPECT_FALSE(edit.property("inRange").isValid());
    EXPECT_EQ(none.getIntegerValue("42"), 42);
}

TEST_F(Binder, ConnectUiNeedsWidgets)
{
    auto field = makeField(Kind::Short, false);
    QICDObjectMessageField binder(field.get(), nullptr);
    // With no widgets listed, connectUi reports failure rather than an empty success.
    EXPECT_FALSE(binder.connectUi());
    QLabel a, b;
    binder.setUiList({&a, &b});
    EXPECT_TRUE(binder.connectUi());
}

// Class names are matched whole and with regard to case, so "qlabel" isn't QLabel, and a real Qt
// class that isn't in the list gives MASK_UNKNOWN.
TEST_F(Binder, KindOfClassNames)
{
    EXPECT_EQ(QICDObjectMessageField::getQtObjectMask("QLabel"), MASK_LABEL);
    EXPECT_EQ(QICDObjectMessageField::getQtObjectMask("QPushButton"), MASK_PUSHBTNS);
    EXPECT_EQ(QICDObjectMessageField::getQtObjectMask("qlabel"), MASK_UNKNOWN);
    EXPECT_EQ(QICDObjectMessageField::getQtObjectMask("QToolButton"), MASK_UNKNOWN);
}

// ---------------------------------------------------------------------------
// Preparation by kind

TEST_F(Binder, LineEditValidatorFollowsDataTypeAndDisplayBase)
{
    struct Row {
        Kind kind;
        const char* base;
        const char* validator;  // "int", "uint", "double", "regexp" or "none"
        // The base in which typed text is read, which isn't always the display base: of the rows
        // shown in hexadecimal, the signed one still reads in base 10 and the unsigned ones in
        // base 16.
        int readBase;
        // The limits are compared for the "int" and "uint" rows. The double branch has its own
        // numbers, as its top, 16383.5, is no whole number.
        qint64 low;
        qint64 high;
    };
    const Row rows[] = {
        {Kind::Short, "decimal", "int", 10, -32768, 32767},
        {Kind::Short, "hexadecimal", "int", 10, -32768, 32767},  // signed text stays decimal
        {Kind::UInt, "decimal", "uint", 10, 0, 65535},
        {Kind::UInt, "hexadecimal", "uint", 16, 0, 65535},
        {Kind::Long64, "decimal", "int", 10, -32768, 32767},
        {Kind::ULong64, "hexadecimal", "uint", 16, 0, 65535},
        {Kind::Enum, "decimal", "uint", 10, 0, 65535},
        {Kind::Double, "decimal", "double", 10, -16384, 16383},
        {Kind::Boolean, "decimal", "regexp", 10, 0, 0},
        {Kind::String, "decimal", "none", 10, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(kindName(row.kind)) + " " + row.base);
        auto field = makeField(row.kind, false);
        // Set before the bind, since the validator is made there with the base the field has at
        // that moment.
        field->setDisplayDigitBase(std::string(row.base));
        QICDObjectMessageField binder(field.get(), nullptr);
        QLineEdit edit;
        ASSERT_TRUE(binder.connectSingleUi(&edit));
        const QValidator* v = edit.validator();
        const std::string kind = row.validator;
        if (kind == "none") {
            EXPECT_EQ(v, nullptr);
            continue;
        }
        ASSERT_NE(v, nullptr);
        // The line edit is the validator's parent, so the validator is deleted together with the
        // widget it checks.
        EXPECT_EQ(v->parent(), &edit);
        if (kind == "int" || kind == "uint") {
            auto* iv = dynamic_cast<const MyIntValidator*>(v);
            ASSERT_NE(iv, nullptr);
            EXPECT_EQ(iv->isUnsigned(), kind == "uint");
            EXPECT_EQ(iv->base(), row.readBase);
            if (kind == "int") {
                EXPECT_EQ(iv->signedBottom(), row.low);
                EXPECT_EQ(iv->signedTop(), row.high);
                EXPECT_TRUE(iv->isNegativeAllowed());
            } else {
                // The limits of the "uint" rows are zero or above, so the cast to unsigned keeps
                // their value.
                EXPECT_EQ(iv->unsignedBottom(), quint64(row.low));
                EXPECT_EQ(iv->unsignedTop(), quint64(row.high));
                EXPECT_FALSE(iv->isNegativeAllowed());
            }
        } else if (kind == "double") {
            auto* dv = dynamic_cast<const MyDoubleValidator*>(v);
            ASSERT_NE(dv, nullptr);
            // (Widened by a rounding error.)
            EXPECT_NEAR(dv->bottom(), -16384.0, 1e-9);
            // With a step of 0.5, 16 signed bits run from -32768 * 0.5 = -16384 to 32767 * 0.5 =
            // 16383.5. The near check bounds the widening, and the two checks after it demand that
            // it goes outward, so both end values can still be typed.
            EXPECT_NEAR(dv->top(), 16383.5, 1e-9);
            EXPECT_LE(dv->bottom(), -16384.0);
            EXPECT_GE(dv->top(), 16383.5);
            // Every digit typed stays; the field rounds the number it is set to.
            EXPECT_EQ(dv->decimals(), DBL_MAX_10_EXP + DBL_DIG);
            EXPECT_TRUE(dv->isNegativeAllowed());
        } else {
            // validate() takes the text and the position by reference, so both have to be
            // variables. The pair shows that the pattern minds case: a capital letter passes and
            // the same letter in lower case doesn't.
            QString text = "B";
            int pos = 1;
            EXPECT_EQ(v->validate(text, pos), QValidator::Acceptable);
            text = "b";
            EXPECT_EQ(v->validate(text, pos), QValidator::Invalid);
        }
    }
}

// The top step of a small weight, typed as the field shows it, is taken,
// though the step computes to a hair below its decimal text; the next one
// is not.
TEST_F(Binder, LineEditTakesTheTopStepOfASmallWeight)
{
    // The largest 32-bit count, 4294967295, times 0.000001 gives the top of 4294.967295. A strict
    // comparison with the computed product could refuse the very text that the field displays.
    ICDNumericMessageField<double> top(0, 32, "top", 0, 4294.967295, 0.000001, 0, false);
    top.setType("double");
    QICDObjectMessageField binder(&top, nullptr);
    QLineEdit edit;
    ASSERT_TRUE(binder.connectSingleUi(&edit));
    ASSERT_NE(edit.validator(), nullptr);
    ::testing::internal::CaptureStdout();  // (the validator traces what it checks)
    int pos = 0;
    QString text = "4294.967295";
    EXPECT_EQ(edit.validator()->validate(text, pos), QValidator::Acceptable);
    text = "4294.967296";
    // One step too high must not be Acceptable. Whether the validator answers Invalid or
    // Intermediate is left open, as either keeps the text from being taken.
    EXPECT_NE(edit.validator()->validate(text, pos), QValidator::Acceptable);
    ::testing::internal::GetCapturedStdout();
    // The field has to agree with its validator: the accepted text is set and comes back digit for
    // digit.
    EXPECT_TRUE(top.set(std::string("4294.967295")));
    EXPECT_EQ(top.get(), "4294.967295");
}

TEST_F(Binder, FullWidthLimitsAreClampedForTheValidators)
{
    // The top is 2^64-1, which a double can't hold exactly: it rounds up to 2^64, outside the
    // type. The validator must end with exactly 18446744073709551615, and the signed field below
    // with both ends of the 64-bit range.
    auto wide = std::make_unique<ICDNumericMessageField<unsigned long long>>(
        0, 64, "wide", 0ull, std::numeric_limits<unsigned long long>::max(), 1ull, 0ull, false);
    wide->setType("ulong64");
    QICDObjectMessageField binder(wide.get(), nullptr);
    QLineEdit edit;
    ASSERT_TRUE(binder.connectSingleUi(&edit));
    auto* iv = dynamic_cast<const MyIntValidator*>(edit.validator());
    ASSERT_NE(iv, nullptr);
    EXPECT_EQ(iv->unsignedTop(), std::numeric_limits<quint64>::max());

    auto signedWide = std::make_unique<ICDNumericMessageField<long long>>(
        0, 64, "swide", std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max(), 1ll, 0ll, false);
    signedWide->setType("long64");
    QICDObjectMessageField signedBinder(signedWide.get(), nullptr);
    QLineEdit signedEdit;
    ASSERT_TRUE(signedBinder.connectSingleUi(&signedEdit));
    auto* sv = dynamic_cast<const MyIntValidator*>(signedEdit.validator());
    ASSERT_NE(sv, nullptr);
    EXPECT_EQ(sv->signedBottom(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(sv->signedTop(), std::numeric_limits<qint64>::max());
}

TEST_F(Binder, IntegerSpinBoxTakesStepRangeAndBase)
{
    auto field = std::make_unique<ICDNumericMessageField<int>>(0, 8, "gain", 0, 100, 2, 10, false);
    field->setType("int");
    field->setDisplayDigitBase(std::string("hexadecimal"));
    QICDObjectMessageField binder(field.get(), nullptr);
    QSpinBox hex;
    ASSERT_TRUE(binder.connectSingleUi(&hex));
    EXPECT_EQ(hex.singleStep(), 2);
    // Eight signed bits hold -128 to 127, so the ends are -128 * 2 + 10 = -246 and 127 * 2 + 10 =
    // 264. The declared range of 0 to 100 doesn't narrow the spin box.
    EXPECT_EQ(hex.minimum(), -246);  // bounds of 8 signed bits, weight 2, offset 10
    EXPECT_EQ(hex.maximum(), 264);
    EXPECT_EQ(hex.displayIntegerBase(), 16);
    EXPECT_EQ(hex.prefix(), "0x");
    EXPECT_EQ(int(hex.inputMethodHints()), 0x20000);

    // The base is read at each bind, so a second widget bound to the same field after the change
    // comes out in binary.
    field->setDisplayDigitBase(std::string("binary"));
    QSpinBox binary;
    ASSERT_TRUE(binder.connectSingleUi(&binary));
    EXPECT_EQ(binary.displayIntegerBase(), 2);
    // Wide enough for eight zeros in the box's own font, one for each bit of the field.
    EXPECT_EQ(binary.minimumWidth(), binary.fontMetrics().horizontalAdvance('0') * 8);
}

TEST_F(Binder, DoubleSpinBoxDecimalsFollowTheResolution)
{
    struct Row {
        double resolution;
        // The resolution gives the decimals, but not fewer than the step needs: 0.05 gives 2,
        // while 1 and 2 would need none and are raised to 1 by the step of 0.5. A resolution of 0
        // gives 6.
        int decimals;
    };
    // The field's step is 0.5: a coarser resolution still shows its one
    // decimal, or 0.5 would read as 1.
    for (const Row& row : {Row{0.000001, 6}, Row{0.5, 1}, Row{0.05, 2}, Row{1, 1}, Row{2, 1}, Row{0, 6}}) {
        SCOPED_TRACE(row.resolution);
        auto field = makeField(Kind::Double, false);
        field->setDataResolution(row.resolution);
        QICDObjectMessageField binder(field.get(), nullptr);
        QDoubleSpinBox spin;
        ASSERT_TRUE(binder.connectSingleUi(&spin));
        EXPECT_EQ(spin.decimals(), row.decimals);
        // The arrows move by the field's step and not by the resolution, which differs from it in
        // all rows but one.
        EXPECT_EQ(spin.singleStep(), 0.5);
        EXPECT_TRUE(spin.isAccelerated());
    }
    // Integer fields show no decimals whatever their resolution.
    auto whole = makeField(Kind::Long64, false);
    whole->setDataResolution(0.01);
    QICDObjectMessageField binder(whole.get(), nullptr);
    QDoubleSpinBox spin;
    ASSERT_TRUE(binder.connectSingleUi(&spin));
    EXPECT_EQ(spin.decimals(), 0);
}

TEST_F(Binder, FieldWithoutBitsUsesItsRangeAndItalicBold)
{
    // With a bit length of 0 there are no bits to derive limits from, so the spin boxes use the
    // declared range of -5 to 50.
    auto field = std::make_unique<ICDNumericMessageField<int>>(0, 0, "virtual", -5, 50, 1, 0, false);
    field->setType("int");
    QICDObjectMessageField binder(field.get(), nullptr);
    QSpinBox spin;
    QDoubleSpinBox dspin;
    QSlider slider;
    QLabel label;
    // The element type has to be spelled out, as the four addresses have different pointer types
    // and none could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{&spin, &dspin, &slider, &label})
        ASSERT_TRUE(binder.connectSingleUi(w));
    EXPECT_EQ(spin.minimum(), -5);
    EXPECT_EQ(spin.maximum(), 50);
    EXPECT_EQ(dspin.minimum(), -5.0);
    EXPECT_EQ(dspin.maximum(), 50.0);
    // Sliders take the bounds, whatever the bit length: none for 0 bits here,
    // which the conversion clamps to the int limits.
    EXPECT_NE(slider.maximum(), 50);
    EXPECT_TRUE(label.font().italic());
    EXPECT_EQ(label.font().weight(), 75);

    // The counterpart: a field that does have bits leaves the label's font upright, so the italics
    // above come from the missing bits and not from binding as such.
    auto normal = makeField(Kind::Short, false);
    QICDObjectMessageField normalBinder(normal.get(), nullptr);
    QLabel plain;
    ASSERT_TRUE(normalBinder.connectSingleUi(&plain));
    EXPECT_FALSE(plain.font().italic());
}

TEST_F(Binder, ProgressBarKnobAndSliderRanges)
{
    // The declared range is 10 to 90, while 8 unsigned bits of weight 3 reach from 0 to 255 * 3 =
    // 765. The progress bar takes the first pair and the dial the second, so the test tells the
    // two sources apart.
    auto field = std::make_unique<ICDNumericMessageField<unsigned short>>(0, 8, "fill", 10, 90, 3, 0, false);
    field->setType("ushort");
    QICDObjectMessageField binder(field.get(), nullptr);
    QProgressBar bar;
    QDial dial;
    ASSERT_TRUE(binder.connectSingleUi(&bar));
    ASSERT_TRUE(binder.connectSingleUi(&dial));
    EXPECT_EQ(bar.minimum(), 10);
    EXPECT_EQ(bar.maximum(), 90);
    // "%v" makes the bar print the value itself; Qt's default prints a percentage.
    EXPECT_EQ(bar.format(), "%v");
    EXPECT_EQ(dial.minimum(), 0);
    EXPECT_EQ(dial.maximum(), 765);
    EXPECT_EQ(dial.singleStep(), 3);
}

TEST_F(Binder, ComboBoxOfAWritableEnumIsEditableWithAnIntegerValidator)
{
    auto field = makeField(Kind::Enum, false, 4);
    QICDObjectMessageField binder(field.get(), nullptr);
    QComboBox combo;
    // An entry from the form must not survive the bind. If it did, the count would be 4 and the
    // indexes would no longer match the field's entries.
    combo.addItem("left over");
    ASSERT_TRUE(binder.connectSingleUi(&combo));
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(0), "A");
    EXPECT_EQ(combo.itemText(2), "C");
    // The box is editable so that a number can be typed; without this policy Qt would add the
    // typed text to the list as a new entry.
    EXPECT_EQ(combo.insertPolicy(), QComboBox::NoInsert);
    EXPECT_TRUE(combo.testAttribute(Qt::WA_InputMethodEnabled));
    auto* v = qobject_cast<const QIntValidator*>(combo.validator());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->bottom(), 0);
    // Four bits hold 0 to 15, so numbers that belong to no entry can be typed as well; the three
    // entries take up just 1 to 3.
    EXPECT_EQ(v->top(), 15);
    // Unlike the line edit's validator, this one belongs to the binder and lasts as long as the
    // binder does.
    EXPECT_EQ(v->parent(), &binder);
}

TEST_F(Binder, PushButtonsAndLockedRadioGroup)
{
    auto field = makeField(Kind::Boolean, false);
    QICDObjectMessageField binder(field.get(), nullptr);
    QPushButton lone;
    ASSERT_TRUE(binder.connectSingleUi(&lone));
    EXPECT_EQ(lone.text(), "armed");
    EXPECT_TRUE(lone.isCheckable());

    auto locked = makeField(Kind::Enum, true);
    QICDObjectMessageField lockedBinder(locked.get(), nullptr);
    QWidget form;
    QButtonGroup group;
    auto* a = new QRadioButton("A", &form);
    auto* b = new QRadioButton("B", &form);
    auto* other = new QPushButton("x", &form);
    group.addButton(a);
    group.addButton(b);
    group.addButton(other);
    // Binding one button is enough: the binder finds the others through the button group, so b is
    // locked and restyled without a bind of its own.
    ASSERT_TRUE(lockedBinder.connectSingleUi(a));
    // Every radio button of the group turns into a green lamp; other buttons
    // of the group are left alone.
    for (QRadioButton* r : {a, b}) {
        EXPECT_TRUE(transparentAndUnfocused(r));
        EXPECT_EQ(r->styleSheet(), kGreenLed);
    }
    EXPECT_TRUE(other->styleSheet().isEmpty());
    // The stored style of a grouped button is the green lamp, so later restyling starts from the
    // locked look.
    EXPECT_EQ(a->property("default_styleSheet").toString(), kGreenLed);
}

// A reserved field's buttons only show (an automation drives the field);
// once the reservation is released and the widgets bound again, they take
// clicks, focus and their own style again, and a click sets the field.
TEST_F(Binder, ButtonsOfAReleasedFieldTakeClicksAgain)
{
    auto flag = makeField(Kind::Boolean, false);
    auto entry = makeField(Kind::Enum, false);
    QICDObjectMessageField flagBinder(flag.get(), nullptr);
    QICDObjectMessageField entryBinder(entry.get(), nullptr);
    QWidget form;
    auto* box = new QCheckBox(&form);
    auto* push = new QPushButton(&form);
    auto* lone = new QRadioButton(&form);
    QButtonGroup group;
    auto* a = new QRadioButton("A", &form);
    auto* b = new QRadioButton("B", &form);
    group.addButton(a);
    group.addButton(b);
    const QString ownStyle = "QRadioButton { color: blue; }";
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{box, push, lone, a, b}) {
        // A focus policy and a style that differ from Qt's defaults are set before the first bind.
        // If the binder restored defaults instead of what the widget had, the checks at the end
        // would notice.
        button->setFocusPolicy(Qt::TabFocus);
        button->setStyleSheet(ownStyle);
    }
    struct Bound {
        QICDObjectMessageField* binder;
        QAbstractButton* button;
    };
    const Bound bound[] = {{&flagBinder, box}, {&flagBinder, push}, {&flagBinder, lone}, {&entryBinder, a},
                           {&entryBinder, b}};
    // An ASSERT inside a lambda leaves just the lambda and not the test, so a failed bind is
    // recorded and the checks after the call still run.
    auto bindAll = [&] {
        for (const Bound& each : bound)
            ASSERT_TRUE(each.binder->connectSingleUi(each.button));
    };

    Holder holder;
    ASSERT_TRUE(flag->setReservationTo(&holder));
    ASSERT_TRUE(entry->setReservationTo(&holder));
    bindAll();
    for (const Bound& each : bound)
        EXPECT_TRUE(transparentAndUnfocused(each.button)) << each.button->metaObject()->className();
    EXPECT_EQ(a->styleSheet(), kGreenLed);
    EXPECT_EQ(lone->styleSheet(), kRedLed);

    ASSERT_TRUE(flag->releaseReservationTo(&holder));
    ASSERT_TRUE(entry->releaseReservationTo(&holder));
    // The second bind has to undo the first. It finds the widgets in their locked look, so the
    // binder must have kept the original focus policy and style from before the lock rather than
    // read them from the widget now.
    bindAll();
    for (const Bound& each : bound) {
        SCOPED_TRACE(each.button->metaObject()->className());
        EXPECT_FALSE(each.button->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(each.button->focusPolicy(), Qt::TabFocus);
        EXPECT_EQ(each.button->styleSheet(), ownStyle);
    }
    // The restored look isn't enough; a real click shows that the connection is back too, for a
    // lone button here and for a grouped one below.
    box->click();
    EXPECT_EQ(flag->get(), "true");
    b->click();
    EXPECT_EQ(entry->get(), "B");
}

TEST_F(Binder, ReadOnlyStringLineEditIsClearedAndReadFromItsStart)
{
    auto field = makeField(Kind::String, true, 64);
    QICDObjectMessageField binder(field.get(), nullptr);
    QLineEdit edit("form text");
    ASSERT_TRUE(binder.connectSingleUi(&edit));
    // Text designed into the form would otherwise pass for a received value until the first real
    // one arrives.
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_TRUE(edit.isReadOnly());
    edit.setText("a long received text");
    // setText normally leaves the cursor behind the last character, which would scroll a narrow
    // box to the end of a long text.
    EXPECT_EQ(edit.cursorPosition(), 0);
    EXPECT_EQ(field->get(), "");  // not connected: nothing written back
}

// ---------------------------------------------------------------------------
// Edits become pending values

TEST_F(Binder, TypedHexadecimalTextSetsTheValue)
{
    auto field = makeField(Kind::UInt, false);
    field->setDisplayDigitBase(std::string("hexadecimal"));
    QICDObjectMessageField binder(field.get(), nullptr);
    QSignalSpy changed(&binder, &QICDObjectMessageField::valueChanged);
    QLineEdit edit;
    ASSERT_TRUE(binder.connectSingleUi(&edit));
    QTest::keyClicks(&edit, "ff");
    EXPECT_EQ(edit.text(), "ff");
    EXPECT_EQ(field->get(), "0");  // nothing reaches the field while typing
    EXPECT_FALSE(field->hasPendingChanges());
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(field->get(), "255");
    EXPECT_TRUE(field->hasPendingChanges());
    // After Return the binder writes the value back as "0xff", which changes the text again. If
    // that echo counted as an edit, there would be a second signal.
    EXPECT_EQ(changed.count(), 1);  // once, at the end; the echo is no change
    EXPECT_EQ(edit.text(), "0xff");
    // Selecting first makes the new keys replace "0xff" instead of being added to it.
    edit.selectAll();
    QTest::keyClicks(&edit, "fg");  // kept as typed, refused whole at the end
    EXPECT_EQ(edit.text(), "fg");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(field->get(), "255");
    // The refused text is replaced by the field's present value, so the widget doesn't go on
    // showing something the field doesn't hold.
    EXPECT_EQ(edit.text(), "0xff");
}

TEST_F(Binder, SignedFieldShownInHexadecimalReadsTypedTextAsDecimal)
{
    auto field = makeField(Kind::Short, false);
    field->setDisplayDigitBase(std::string("hexadecimal"));
    QICDObjectMessageField binder(field.get(), nullptr);
    QLineEdit edit;
    ASSERT_TRUE(binder.connectSingleUi(&edit));
    // Read in base 16 these digits would give -18, so the result below tells the two readings
    // apart.
    QTest::keyClicks(&edit, "-12");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(field->get(), "-12");  // as validated, not as 0x12
}

TEST_F(Binder, LowerLimitWithSeveralDigitsCanBeTypedDigitByDigit)
{
    auto field = std::make_unique<ICDNumericMessageField<unsigned int>>(0, 0, "channel", 10, 20, 1, 0, false);
    field->setType("uint");
    QICDObjectMessageField binder(field.get(), nullptr);
    QLineEdit edit;
    ASSERT_TRUE(binder.connectSingleUi(&edit));
    // After the first key the text is "1", which is below the minimum of 10. The validator must
    // call that unfinished and not invalid, or the line edit would refuse the key and 15 could
    // never be typed.
    QTest::keyClicks(&edit, "15");
    EXPECT_EQ(edit.text(), "15");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(field->get(), "15");
}

TEST_F(Binder, WidgetEditsBecomePendingValues)
{
    {
        auto field = makeField(Kind::Short, false);
        QICDObjectMessageField binder(field.get(), nullptr);
        QSpinBox spin;
        ASSERT_TRUE(binder.connectSingleUi(&spin));
        // Puts the box at a known value, so that one press of the Up key with a step of 1 must
        // give exactly 1.
        spin.setValue(0);
        QTest::keyClick(&spin, Qt::Key_Up);
        EXPECT_EQ(field->get(), "1");
        // A second widget on the same field and binder: the field follows whichever was edited
        // last.
        QSlider slider;
        ASSERT_TRUE(binder.connectSingleUi(&slider));
        slider.setValue(-7);
        EXPECT_EQ(field->get(), "-7");
    }
    {
        auto field = makeField(Kind::Double, false);
        QICDObjectMessageField binder(field.get(), nullptr);
        QDoubleSpinBox spin;
        ASSERT_TRUE(binder.connectSingleUi(&spin));
        spin.setValue(2.5);
        EXPECT_EQ(field->get(), "2.5");
    }
    {
        auto field = makeField(Kind::Long64, false);
        QICDObjectMessageField binder(field.get(), nullptr);
        QDoubleSpinBox spin;  // not float or double: the text travels
        ASSERT_TRUE(binder.connectSingleUi(&spin));
        spin.setValue(42);
        EXPECT_EQ(field->get(), "42");
    }
    {
        auto field = makeField(Kind::Boolean, false);
        QICDObjectMessageField binder(field.get(), nullptr);
        QCheckBox box;
        ASSERT_TRUE(binder.connectSingleUi(&box));
        box.click();
        EXPECT_EQ(field->get(), "true");
        box.click();
        EXPECT_EQ(field->get(), "false");
        QComboBox combo;
        ASSERT_TRUE(binder.connectSingleUi(&combo));
        // Looked up by its text, so the test doesn't depend on the order in which the binder lists
        // the two values.
        combo.setCurrentIndex(combo.findText("true"));
        EXPECT_EQ(field->get(), "true");
    }
    {
        auto field = makeField(Kind::Enum, false);
        QICDObjectMessageField binder(field.get(), nullptr);
        QListWidget list;
        ASSERT_TRUE(binder.connectSingleUi(&list));
        // Rows count from 0, so row 2 is the third entry, C, whose number in the enumeration is 3.
        list.setCurrentRow(2);
        EXPECT_EQ(field->get(), "C");
        QComboBox combo;
        ASSERT_TRUE(binder.connectSingleUi(&combo));
        combo.setCurrentIndex(1);
        EXPECT_EQ(field->get(), "B");
        // The box still shows "B"; without clearing it the key would be added to that text and not
        // stand alone as a number.
        combo.lineEdit()->clear();
        QTest::keyClicks(&combo, "3");  // an entry's number typed in
        QTest::keyClick(&combo, Qt::Key_Return);
        EXPECT_EQ(field->get(), "C");
    }
    {
        auto field = makeField(Kind::String, false, 64);
        QICDObjectMessageField binder(field.get(), nullptr);
        QLineEdit edit;
        ASSERT_TRUE(binder.connectSingleUi(&edit));
        QTest::keyClicks(&edit, "hello");
        QTest::keyClick(&edit, Qt::Key_Return);
        EXPECT_EQ(field->get(), "hello");
    }
}

TEST_F(Binder, LockedWidgetsTakeNoEdits)
{
    auto field = makeField(Kind::Short, false);
    Holder holder;
    ASSERT_TRUE(field->setReservationTo(&holder));
    QICDObjectMessageField binder(field.get(), nullptr);
    QSpinBox spin;
    QSlider slider;
    ASSERT_TRUE(binder.connectSingleUi(&spin));
    ASSERT_TRUE(binder.connectSingleUi(&slider));
    spin.setValue(9);
    slider.setValue(8);
    // The starting value is still there, although both widgets did change and signal: the binder
    // isn't listening to them.
    EXPECT_EQ(field->get(), "-100");

    auto flag = makeField(Kind::Boolean, false);
    ASSERT_TRUE(flag->setReservationTo(&holder));
    QICDObjectMessageField flagBinder(flag.get(), nullptr);
    QCheckBox box;
    ASSERT_TRUE(flagBinder.connectSingleUi(&box));
    // click() goes past the mouse transparency, so the unchanged field shows that the click isn't
    // connected. "<unknown>" is the text of this boolean while no value has been set.
    box.click();
    EXPECT_EQ(flag->get(), "<unknown>");
}

TEST_F(Binder, ReservedFieldTakesLineEditTextWithoutValueChanged)
{
    auto field = makeField(Kind::Short, false);
    Holder holder;
    ASSERT_TRUE(field->setReservationTo(&holder));
    QICDObjectMessageField binder(field.get(), nullptr);
    QSignalSpy changed(&binder, &QICDObjectMessageField::valueChanged);
    QLineEdit edit;
    ASSERT_TRUE(binder.connectSingleUi(&edit));
    EXPECT_TRUE(edit.isReadOnly());
    // setText involves no key press and no Return, yet the field has the value at once. This
    // differs from typed text in a free field, which waits for Return.
    edit.setText("33");
    EXPECT_EQ(field->get(), "33");
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Binder, RadioGroupBoundTwiceSetsOncePerClick)
{
    auto field = makeField(Kind::Enum, false);
    QICDObjectMessageField binder(field.get(), nullptr);
    QSignalSpy changed(&binder, &QICDObjectMessageField::valueChanged);
    QWidget form;
    QButtonGroup group;
    auto* a = new QRadioButton("A", &form);
    auto* b = new QRadioButton(&form);
    b->setAccessibleName("B");  // no text: the accessible name is the label
    group.addButton(a);
    group.addButton(b);
    ASSERT_TRUE(binder.connectSingleUi(a));
    // Both buttons belong to one group, so this bind meets a group that is already connected. A
    // second connection would show below as two signals for one click.
    ASSERT_TRUE(binder.connectSingleUi(b));
    b->click();
    EXPECT_EQ(field->get(), "B");
    EXPECT_EQ(changed.count(), 1);
    a->click();
    EXPECT_EQ(field->get(), "A");
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(Binder, AssignIntegerConvertsToTheFieldType)
{
    struct Row {
        const char* type;
        int value;
        std::string expected;
    };
    // Makes the field for a type name. A name that matches none of the lines leaves f null, and
    // the setType call would then go through a null pointer, so a new row in the table needs its
    // line here.
    auto numeric = [](const std::string& type) -> std::unique_ptr<ICDGenericMessageField> {
        std::unique_ptr<ICDGenericMessageField> f;
        if (type == "short") f.reset(new ICDNumericMessageField<short>(0, 16, "f", -1, 1, 1, 0, false));
        if (type == "ushort") f.reset(new ICDNumericMessageField<unsigned short>(0, 16, "f", 0, 1, 1, 0, false));
        if (type == "int") f.reset(new ICDNumericMessageField<int>(0, 32, "f", -1, 1, 1, 0, false));
        if (type == "uint") f.reset(new ICDNumericMessageField<unsigned int>(0, 32, "f", 0, 1, 1, 0, false));
        if (type == "long") f.reset(new ICDNumericMessageField<long>(0, 32, "f", -1, 1, 1, 0, false));
        if (type == "ulong") f.reset(new ICDNumericMessageField<unsigned long>(0, 32, "f", 0, 1, 1, 0, false));
        if (type == "long64") f.reset(new ICDNumericMessageField<long long>(0, 64, "f", -1, 1, 1, 0, false));
        if (type == "ulong64")
            f.reset(new ICDNumericMessageField<unsigned long long>(0, 64, "f", 0, 1, 1, 0, false));
        if (type == "enum") {
            auto values = abc();
            f.reset(new ICDEnumMessageField(0, 32, "f", values, false));
        }
        f->setType(type);
        return f;
    };
    const Row rows[] = {
        {"short", 70000, "4464"},  // low 16 bits
        {"short", -2, "-2"},
        {"ushort", -1, "65535"},
        {"int", -123, "-123"},
        {"uint", -1, "4294967295"},
        {"long", -5, "-5"},
        {"ulong", -1, "4294967295"},  // 32 bits wide
        {"long64", -7, "-7"},
        {"ulong64", -1, "18446744073709551615"},
        {"enum", 2, "B"},
        {"enum", -1, "4294967295"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " " + std::to_string(row.value));
        auto field = numeric(row.type);
        QICDObjectMessageField binder(field.get(), nullptr);
        QSignalSpy changed(&binder, &QICDObjectMessageField::valueChanged);
        QSignalSpy error(&binder, &QICDObjectMessageField::errorOnSet);
        binder.assign(row.value);
        EXPECT_EQ(field->get(), row.expected);
        // One signal per assignment even where the conversion changed the number: a value that
        // wraps counts as taken and not as an error.
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(error.count(), 0);
    }
    auto text = makeField(Kind::String, false);
    QICDObjectMessageField binder(text.get(), nullptr);
    QSignalSpy error(&binder, &QICDObjectMessageField::errorOnSet);
    binder.assign(5);  // no integer form for a string
    EXPECT_EQ(error.count(), 1);
}

TEST_F(Binder, AssignDoubleSkipsChangesBelowTheResolution)
{
    auto field = makeField(Kind::Double, false);
    field->setDataResolution(0.5);
    ASSERT_TRUE(field->set(1.0));
    QICDObjectMessageField binder(field.get(), nullptr);
    QSignalSpy changed(&binder, &QICDObjectMessageField::valueChanged);
    // 1.25 lies 0.25 from the current 1, less than the resolution of 0.5, so there is neither a
    // set nor a signal; 1.5 is exactly one step away and is taken.
    binder.assignValue(1.25);
    EXPECT_EQ(field->get(), "1");
    EXPECT_EQ(changed.count(), 0);
    binder.assignValue(1.5);
    EXPECT_EQ(field->get(), "1.5");
    EXPECT_EQ(changed.count(), 1);

    // A step is counted in decimal steps: 5.1 - 5 lies just under 0.1 in
    // binary, and is a step all the same; a float's rounding too.
    auto tenths = std::make_unique<ICDNumericMessageField<double>>(0, 16, "tenths", 0.0, 100.0, 0.1, 0.0, false);
    auto floats = std::make_unique<ICDNumericMessageField<float>>(0, 32, "floats", 0.0f, 100.0f, 0.1f, 0.0f, false);
    tenths->setType("double");
    floats->setType("float");
    for (ICDGenericMessageField* f : {static_cast<ICDGenericMessageField*>(tenths.get()),
                                      static_cast<ICDGenericMessageField*>(floats.get())}) {
        f->setDataResolution(0.1);
        QICDObjectMessageField stepBinder(f, nullptr);
        for (const double whole : {4.0, 5.0, 6.0, 7.0, 9.0, 12.0}) {
            SCOPED_TRACE(f->getName() + " from " + std::to_string(whole));
            // Starts each round from the whole number again, so the difference measured next is
            // one tenth and not the distance from the last round's value.
            ASSERT_TRUE(f->set(std::to_string(whole)));
            stepBinder.assignValue(whole + 0.1);
            EXPECT_NEAR(std::stod(f->get()), whole + 0.1, 1e-6);
            // Now the distance counts from whole + 0.1 and is 0.04, below the resolution of 0.1.
            // Measured from the whole number it would be 0.14 and the value would be set.
            stepBinder.assignValue(whole + 0.14);  // less than a step from there
            EXPECT_NEAR(std::stod(f->get()), whole + 0.1, 1e-6);
        }
    }

    auto big = makeField(Kind::ULong64, false, 64);
    QICDObjectMessageField bigBinder(big.get(), nullptr);
    // 2^63 is one more than a signed 64-bit integer can hold, so the value has to be converted
    // straight to the unsigned type.
    bigBinder.assignValue(9223372036854775808.0);  // 2^63
    EXPECT_EQ(big->get(), "9223372036854775808");
    bigBinder.assignValue(1e30);  // beyond the type: stops at its limit
    EXPECT_EQ(big->get(), "18446744073709551615");

    auto whole = makeField(Kind::Long64, false);
    QICDObjectMessageField wholeBinder(whole.get(), nullptr);
    // The fraction is cut off toward zero; rounding down would give -4.
    wholeBinder.assignValue(-3.9);
    EXPECT_EQ(whole->get(), "-3");

    auto ulong32 = std::make_unique<ICDNumericMessageField<unsigned long>>(0, 32, "u", 0ul, 9ul, 1ul, 0ul, false);
    ulong32->setType("ulong");
    QICDObjectMessageField ulongBinder(ulong32.get(), nullptr);
    // 4294967297 is 2^32 + 1, so 1 is left in the low 32 bits. This differs from the 64-bit field
    // above, which stops at its limit.
    ulongBinder.assignValue(4294967297.0);  // low 32 bits
    EXPECT_EQ(ulong32->get(), "1");
}

TEST_F(Binder, AssignTextAndButtons)
{
    auto field = makeField(Kind::Enum, true);
    QICDObjectMessageField binder(field.get(), nullptr);
    QSignalSpy error(&binder, &QICDObjectMessageField::errorOnSet);
    // The field is read-only and would refuse a set, so the missing error shows that equal text is
    // dropped before the field is asked.
    binder.assign(std::string("A"));  // the field's own text: no set at all
    EXPECT_EQ(error.count(), 0);
    binder.assign(std::string("B"));  // read-only enumeration refuses
    EXPECT_EQ(error.count(), 1);

    auto numeric = makeField(Kind::UInt, false);
    numeric->setDisplayDigitBase(std::string("hexadecimal"));
    QICDObjectMessageField hexBinder(numeric.get(), nullptr);
    hexBinder.assignValue(QString("ff"));
    EXPECT_EQ(numeric->get(), "255");
    hexBinder.assignValue(QString("zz"));  // not a number: 0
    EXPECT_EQ(numeric->get(), "0");
    // Created after the hexadecimal cases, so it counts just the decimal one. In base 16
    // unreadable text is set as 0, while in decimal it goes to the field as text and is refused.
    QSignalSpy numericError(&hexBinder, &QICDObjectMessageField::errorOnSet);
    numeric->setDisplayDigitBase(std::string("decimal"));
    hexBinder.assignValue(QString("abc"));
    EXPECT_EQ(numericError.count(), 1);

    auto mode = makeField(Kind::Enum, false);
    QICDObjectMessageField modeBinder(mode.get(), nullptr);
    // The button's text and its accessible name differ, so the result shows that the accessible
    // name comes first; the next button has none and is known by its text.
    QPushButton named("text");
    named.setAccessibleName("C");
    modeBinder.assignValue(&named);
    EXPECT_EQ(mode->get(), "C");
    QPushButton plain("B");
    modeBinder.assignValue(&plain);
    EXPECT_EQ(mode->get(), "B");
    // The entry is B, number 2; the text passed in plays no part for an enumeration.
    EXPECT_EQ(modeBinder.getIntegerValue("99"), 2);  // an enumeration's own number
}

// Fields as the Qt layer's factory makes them, one per numeric type: typed
// text and spin box values reach each of them in its own type.
TEST_F(Binder, FactoryFieldsOfEveryNumericTypeTakeEdits)
{
    QICDAbstractFactory factory;
    using Make = std::function<ICDGenericMessageField*()>;
    // The lambdas hold the factory by reference, so it has to be declared before them. They return
    // a plain pointer that the caller owns, and the loop below puts it straight into a unique_ptr.
    const std::vector<std::pair<const char*, Make>> rows = {
        {"int", [&] { return factory.new_ICDIntegerMessageField(0, 16, "f", 0, 100, 1, 0, false); }},
        {"uint", [&] { return factory.new_ICDUnsignedIntegerMessageField(0, 16, "f", 0, 100, 1, 0, false); }},
        {"short", [&] { return factory.new_ICDShortMessageField(0, 16, "f", 0, 100, 1, 0, false); }},
        {"ushort", [&] { return factory.new_ICDUnsignedShortMessageField(0, 16, "f", 0, 100, 1, 0, false); }},
        {"long", [&] { return factory.new_ICDLongMessageField(0, 16, "f", 0, 100, 1, 0, false); }},
        {"ulong", [&] { return factory.new_ICDUnsignedLongMessageField(0, 16, "f", 0, 100, 1, 0, false); }},
        {"long64", [&] { return factory.new_ICDLongLongMessageField(0, 16, "f", 0, 100, 1, 0, false); }},
        {"ulong64", [&] { return factory.new_ICDUnsignedLongLongMessageField(0, 16, "f", 0, 100, 1, 0, false); }},
        {"float", [&] { return factory.new_ICDFloatMessageField(0, 16, "f", 0, 100, 1, 0, false); }},
        {"double", [&] { return factory.new_ICDDoubleMessageField(0, 16, "f", 0, 100, 1, 0, false); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        std::unique_ptr<ICDGenericMessageField> field(row.second());
        // The type is given as the row's name after creation and before the bind, because the
        // binder goes by it when it prepares the widgets and converts edits.
        field->setType(row.first);
        QICDObjectMessageField binder(field.get(), nullptr);
        QLineEdit edit;
        QDoubleSpinBox spin;
        ASSERT_TRUE(binder.connectSingleUi(&edit));
        ASSERT_TRUE(binder.connectSingleUi(&spin));
        QTest::keyClicks(&edit, "7");
        QTest::keyClick(&edit, Qt::Key_Return);
        EXPECT_EQ(field->get(), "7");
        // A different number from the typed 7, so the result can't be left over from the line
        // edit.
        spin.setValue(9);
        EXPECT_EQ(field->get(), "9");
    }
}

// ---------------------------------------------------------------------------
// Widget list

TEST_F(Binder, AppendShowsTheValueAndRemovePrintsTheCount)
{
    auto field = makeField(Kind::Short, false);
    ASSERT_TRUE(field->set(std::string("42")));
    QICDObjectMessageField binder(field.get(), nullptr);
    QLabel label;
    // Unlike connectSingleUi alone, appending also lists the widget and shows the present value at
    // once. The second call finds the label already listed, returns false and doesn't add it
    // again.
    EXPECT_TRUE(binder.appendUiElement(&label));
    EXPECT_EQ(label.text(), "42");
    EXPECT_FALSE(binder.appendUiElement(&label));
    EXPECT_EQ(binder.getUiList().size(), 1);

    QListWidget list;  // not offered by a numeric field: stays listed, refused
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(binder.appendUiElement(&list));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(binder.getUiList().size(), 2);

    ::testing::internal::CaptureStdout();
    binder.removeUiElement(&label);
    // Removing a widget that is no longer listed is allowed and reports 0.
    binder.removeUiElement(&label);
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::ostringstream address;
    // Printed through a stream as a void pointer, because the text form of an address depends on
    // the platform's library and can't be written into the expected string.
    address << static_cast<const void*>(&label);
    EXPECT_EQ(out, "QICDObjectMessageField::removeUiElement " + address.str() + "removed 1 times\n" +
                       "QICDObjectMessageField::removeUiElement " + address.str() + "removed 0 times\n");
}

TEST_F(Binder, MouseDoubleClickIsAccepted)
{
    QICDObjectMessageField binder(nullptr, nullptr);
    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // A new mouse event starts out accepted, so without this call the check would pass even if the
    // handler did nothing.
    event.ignore();
    binder.mouseDoubleClickEvent(&event);
    EXPECT_TRUE(event.isAccepted());
}

#include "QICDObjectMessageField_test.moc"

// The default form gives a boolean field with the knob word a dial: it takes
// and shows the entry numbers, false 0 and true 1, as an enumeration's dial.
TEST_F(Binder, BooleanKnobTakesAndShowsTheValue)
{
    auto field = makeField(Kind::Boolean, false);
    QICDObjectMessageField binder(field.get(), nullptr);
    QDial dial;
    ASSERT_TRUE(binder.connectSingleUi(&dial));
    // The top is the largest entry number, 1, so the dial has just the two positions the boolean
    // can take.
    EXPECT_EQ(dial.maximum(), 1);
    QSignalSpy refused(&binder, &QICDObjectMessageField::errorOnSet);
    dial.setValue(1);
    EXPECT_EQ(field->get(), "true");
    dial.setValue(0);
    EXPECT_EQ(field->get(), "false");
    EXPECT_EQ(refused.count(), 0);

    ASSERT_TRUE(field->set(std::string("true")));
    // The dial stands at 0 from the edit before, and the field was set without it, so a value of 1
    // can only have come from this update.
    binder.updateSingleUi(&dial);
    EXPECT_EQ(dial.value(), 1);
    EXPECT_EQ(binder.getIntegerValue("false"), 1);  // the field's value, not the text
}

// The default form shows an enumeration as check boxes in an exclusive button
// group: a click sets the entry named by the box, once, as radio buttons do.
TEST_F(Binder, CheckBoxGroupOfAnEnumerationSetsTheClickedEntry)
{
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "read-only" : "writable");
        auto field = makeField(Kind::Enum, locked, 8);
        // The read-only field isn't set here; its present text is kept below instead, to be
        // compared after the click. The writable one starts at A so that clicking B is a real
        // change.
        if (!locked) {
            ASSERT_TRUE(field->set(std::string("A")));
        }
        const std::string before = field->get();
        QICDObjectMessageField binder(field.get(), nullptr);
        // Stack objects with a parent have to be declared after it: they are then destroyed first
        // and take themselves off the parent, which would otherwise try to delete them.
        QWidget parent;
        QButtonGroup group;
        QCheckBox a("A", &parent), b("B", &parent);
        group.addButton(&a);
        group.addButton(&b);
        ASSERT_TRUE(binder.connectSingleUi(&a));
        ASSERT_TRUE(binder.connectSingleUi(&b));
        ASSERT_TRUE(binder.connectSingleUi(&b));  // bound again: still one connection
        QSignalSpy changed(&binder, &QICDObjectMessageField::valueChanged);
        QSignalSpy refused(&binder, &QICDObjectMessageField::errorOnSet);
        // Checking a box in an exclusive group unchecks another that was checked. Neither that
        // toggle nor the repeated binds may add a second set.
        b.click();
        EXPECT_EQ(field->get(), locked ? before : "B");
        EXPECT_EQ(changed.count(), locked ? 0 : 1);
        // The locked case too expects no refusal: the click isn't passed to the field at all,
        // instead of being passed and turned down.
        EXPECT_EQ(refused.count(), 0);
    }
}

// The default form writes a text area for a string field with the textarea
// word: typing in it sets the field; locked, it takes nothing.
TEST_F(Binder, TextAreaOfAWritableStringFieldTakesEdits)
{
    auto field = makeField(Kind::String, false, 64);
    QICDObjectMessageField binder(field.get(), nullptr);
    QPlainTextEdit area;
    ASSERT_TRUE(binder.connectSingleUi(&area));
    ASSERT_TRUE(binder.connectSingleUi(&area));  // bound again: one set per change
    QSignalSpy changed(&binder, &QICDObjectMessageField::valueChanged);
    area.setPlainText("hello");
    EXPECT_EQ(field->get(), "hello");
    EXPECT_EQ(changed.count(), 1);

    Holder holder;
    ASSERT_TRUE(field->setReservationTo(&holder));
    // The area is still connected from the earlier binds, so this one has to remove that
    // connection as well as make the area read-only. setPlainText works on a read-only area, so
    // the check below depends on the removal.
    ASSERT_TRUE(binder.connectSingleUi(&area));
    EXPECT_TRUE(area.isReadOnly());
    area.setPlainText("other");
    EXPECT_EQ(field->get(), "hello");
}

// The default form writes a lone radio button for a boolean field with the
// radiobox word: clicking it switches the field, and the radio button of
// another boolean in the same frame is left alone.
TEST_F(Binder, LoneRadioButtonOfAWritableBooleanSwitchesIt)
{
    auto first = makeField(Kind::Boolean, false);
    auto second = makeField(Kind::Boolean, false);
    QICDObjectMessageField firstBinder(first.get(), nullptr);
    QICDObjectMessageField secondBinder(second.get(), nullptr);
    // Both buttons share one parent on purpose: Qt lets radio buttons with the same parent uncheck
    // each other unless auto-exclusion is switched off.
    QWidget frame;
    QRadioButton a(&frame), b(&frame);
    ASSERT_TRUE(firstBinder.connectSingleUi(&a));
    ASSERT_TRUE(secondBinder.connectSingleUi(&b));
    ASSERT_TRUE(firstBinder.connectSingleUi(&a));  // bound again: one set per click
    QSignalSpy changed(&firstBinder, &QICDObjectMessageField::valueChanged);
    // The other field's button goes first, so that the click on a would uncheck it if the two
    // still excluded each other.
    b.click();
    a.click();
    EXPECT_EQ(first->get(), "true");
    EXPECT_EQ(second->get(), "true");
    EXPECT_TRUE(b.isChecked());
    EXPECT_EQ(changed.count(), 1);
    // An auto-exclusive radio button can't be unchecked by clicking it, so this second click is
    // also what shows that the lone button can switch its field back to false.
    a.click();
    EXPECT_EQ(first->get(), "false");
}
