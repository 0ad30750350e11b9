// Numbers typed key by key into a bound form, and numbers too large for an
// integer widget: every entry stays as typed while the user types, the edit
// ends showing exactly what the field holds and the bus sends, every digit
// its step needs, and no widget shows a value its field does not hold.

#include <QAbstractItemView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FormTestSupport.h"
#include "ICDEvents.h"
#include "QICDObjectHandler.h"
#include "QICDObjectMessageField.h"
#include "QICDOpenEdits.h"
#include "QtTestText.h"

using namespace formtest;

namespace {

const QString kTypedOutOfRange = "     *:enabled {font-weight: bold; color: rgb(255, 0, 0); }";

// The binder the form made for a field.
QICDObjectMessageField* binderOf(ICDGenericMessageField* field)
{
    for (std::size_t i = 0; i < field->getUiObjectCount(); ++i)
        if (auto* b = dynamic_cast<QICDObjectMessageField*>(field->getUiObject(i)))
            return b;
    return nullptr;
}

using MakeField = std::function<ICDGenericMessageField*(ICDAbstractFactory&, bool readOnly)>;

// A field as the description reader makes it: the factory, then the type and
// widget words; a double takes the resolution the reader gives a fractional
// weight (0.25 gives 0.1).
struct Typed {
    const char* what;
    MakeField make;
    const char* type;
    const char* ui;
    double resolution;  // 0: the field's default
    const char* widgetClass;  // what the default form gives it
    const char* start;  // the field's value before the user types
    const char* keys;
    const char* held;   // getField once typed, and what the bus carries
    const char* shown;  // the widget once the edit ends
    const char* base = "";  // the field's display base
};

MakeField doubleOf(double weight, double high)
{
    return [=](ICDAbstractFactory& f, bool ro) {
        return f.new_ICDDoubleMessageField(0, 16, "v", 0, high, weight, 0, ro);
    };
}

MakeField uintOf(unsigned int bits, unsigned int weight)
{
    return [=](ICDAbstractFactory& f, bool ro) {
        return f.new_ICDUnsignedIntegerMessageField(0, bits, "v", 0, 4294967295u, weight, 0, ro);
    };
}

MakeField intOf(int weight)
{
    return [=](ICDAbstractFactory& f, bool ro) {
        return f.new_ICDIntegerMessageField(0, 16, "v", -1000000, 1000000, weight, 0, ro);
    };
}

MakeField floatOf(unsigned int bits, float weight, float low, float high)
{
    return [=](ICDAbstractFactory& f, bool ro) {
        return f.new_ICDFloatMessageField(0, bits, "v", low, high, weight, 0, ro);
    };
}

MakeField signedDoubleOf(double weight, double low, double high)
{
    return [=](ICDAbstractFactory& f, bool ro) {
        return f.new_ICDDoubleMessageField(0, 16, "v", low, high, weight, 0, ro);
    };
}

MakeField ulong64Of(unsigned int bits)
{
    return [=](ICDAbstractFactory& f, bool ro) {
        return f.new_ICDUnsignedLongLongMessageField(0, bits, "v", 0, ~0ull, 1, 0, ro);
    };
}

MakeField long64Of(unsigned int bits)
{
    return [=](ICDAbstractFactory& f, bool ro) {
        return f.new_ICDLongLongMessageField(0, bits, "v", std::numeric_limits<long long>::min(),
                                             std::numeric_limits<long long>::max(), 1, 0, ro);
    };
}

// One message per case, holding the case's field, in a generated form bound
// as the main window binds it; or in a hand-made form of one widget per
// field, of the case's widget class, with the locale given.
struct TypedForm {
    explicit TypedForm(const std::vector<Typed>& cases, const char* handMadeLocale = nullptr)
    {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Typed& c = cases[i];
            ICDMessage* m = build.message(static_cast<unsigned int>(i + 1), "m" + std::to_string(i), false, 64);
            ICDGenericMessageField* f = c.make(build.factory, false);
            build.fields.emplace_back(f);
            f->setType(c.type);
            f->setPreferredUiRapresentation(c.ui);
            if (*c.base)
                f->setDisplayDigitBase(c.base);
            if (c.resolution > 0)
                f->setDataResolution(c.resolution);
            EXPECT_TRUE(m->addMessageField(f));
            // The same field read off the bus: what a receiver decodes.
            twins.emplace_back(c.make(build.factory, true));
            twins.back()->setType(c.type);
            messages.push_back(m);
            fields.push_back(f);
        }
        binder = std::make_unique<QICDObjectHandler>(build.handler.get(), nullptr);
        binder->uiFile = folder.filePath("typed.ui");
        if (handMadeLocale)
            writeHandMadeForm(cases, handMadeLocale);
        EXPECT_TRUE(binder->setupUi(&window));
        EXPECT_TRUE(binder->connectUi());
        binder->setParentWidgetInterface(&panel);
    }
    ~TypedForm()
    {
        binder.reset();
        build.handler->stopDispatcher();
    }

    void writeHandMadeForm(const std::vector<Typed>& cases, const std::string& locale)
    {
        std::string widgets;
        const std::string localeProperty =
            locale.empty() ? "" : "<property name=\"locale\"><locale " + locale + "/></property>";
        for (std::size_t i = 0; i < cases.size(); ++i)
            widgets += "<item><widget class=\"QFrame\" name=\"m" + std::to_string(i) +
                       "___MESSAGETAG___\"><layout class=\"QVBoxLayout\" name=\"l" + std::to_string(i) +
                       "\"><item><widget class=\"" + cases[i].widgetClass + "\" name=\"" +
                       baseName(messages[i], fields[i]) + "w\">" + localeProperty +
                       "</widget></item></layout></widget></item>\n";
        QFile file(binder->uiFile);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n"
            "<widget class=\"QWidget\" name=\"hand\">\n"
            "<property name=\"whatsThis\"><string></string></property>\n"
            "<layout class=\"QVBoxLayout\" name=\"outer\">\n" +
            widgets + "</layout></widget>\n</ui>\n"));
    }

    // What the bus carries of case i once its message is committed.
    std::string sent(std::size_t i)
    {
        if (!messages[i]->commitChanges())
            return "commit failed";
        std::vector<unsigned char> bytes = messages[i]->getCommittedBytes();
        ICDRawData raw;
        raw.data = bytes.data();
        raw.length = bytes.size();
        return twins[i]->unpack(raw) ? twins[i]->get() : "not decoded";
    }

    QApplication& application = app();
    InterfaceBuilder build{"typed"};
    std::vector<ICDMessage*> messages;
    std::vector<ICDGenericMessageField*> fields;
    std::vector<std::unique_ptr<ICDGenericMessageField>> twins;
    QTemporaryDir folder;
    QWidget window;
    QWidget panel;
    std::unique_ptr<QICDObjectHandler> binder;
};

QString textOf(QWidget* w)
{
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    return static_cast<QAbstractSpinBox*>(w)->text();
}

}  // namespace

// Each key typed into a generated form's spin box or line edit, a refresh
// after every key: the entry reads as typed so far and the field is as it
// was; Return gives the field the entry, shows what the field holds, with
// every decimal its step needs, and a commit sends it.
TEST(TypedForm, EveryKeyStaysAsTypedAndTheEditEndsOnWhatTheBusCarries)
{
    const std::vector<Typed> cases{
        {"step 0.25, spin box", doubleOf(0.25, 16383.75), "double", "spinbox", 0.1, "QDoubleSpinBox", "5", "0.7",
         "0.75", "0.75"},
        {"step 0.25, spin box, larger", doubleOf(0.25, 16383.75), "double", "spinbox", 0.1, "QDoubleSpinBox", "5",
         "33.7", "33.75", "33.75"},
        {"step 0.25, line edit", doubleOf(0.25, 16383.75), "double", "entry", 0.1, "QLineEdit", "5", "2.2", "2.25",
         "2.25"},
        {"step 0.125, spin box", doubleOf(0.125, 8000), "double", "spinbox", 0.1, "QDoubleSpinBox", "5", "0.3",
         "0.25", "0.25"},
        {"step 0.125, line edit", doubleOf(0.125, 8000), "double", "entry", 0.1, "QLineEdit", "5", "1.34", "1.375",
         "1.375"},
        {"step 0.01, spin box", doubleOf(0.01, 600), "double", "spinbox", 0.01, "QDoubleSpinBox", "5", "33.7", "33.7",
         "33.7"},
        {"step 0.01, line edit", doubleOf(0.01, 600), "double", "entry", 0.01, "QLineEdit", "5", "0.07", "0.07",
         "0.07"},
        {"weight 2, spin box", uintOf(16, 2), "uint", "spinbox", 0, "QSpinBox", "40", "1237", "1236", "1236"},
        {"weight 2, line edit", uintOf(16, 2), "uint", "entry", 0, "QLineEdit", "40", "1237", "1236", "1236"},
        {"weight 16, spin box", intOf(16), "int", "spinbox", 0, "QSpinBox", "32", "-1000", "-992", "-992"},
        {"weight 16, line edit", intOf(16), "int", "entry", 0, "QLineEdit", "32", "1000", "992", "992"},
        {"weight 4096, spin box", uintOf(20, 4096), "uint", "spinbox", 0, "QDoubleSpinBox", "8192", "900000",
         "897024", "897024"},
        {"weight 4096, line edit", uintOf(20, 4096), "uint", "entry", 0, "QLineEdit", "8192", "4294963200",
         "4294963200", "4294963200"},
    };
    TypedForm form(cases);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Typed& c = cases[i];
        SCOPED_TRACE(c.what);
        ICDGenericMessageField* field = form.fields[i];
        QICDObjectMessageField* binder = binderOf(field);
        ASSERT_TRUE(binder);
        ASSERT_EQ(binder->getUiList().size(), 1);
        QWidget* w = binder->getUiList().first();
        EXPECT_STREQ(w->metaObject()->className(), c.widgetClass);
        ASSERT_TRUE(field->set(std::string(c.start)));
        binder->updateUi();

        if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->selectAll();
        else
            static_cast<QAbstractSpinBox*>(w)->selectAll();
        const QString keys = c.keys;
        for (int k = 0; k < keys.size(); ++k) {
            QTest::keyClick(w, keys.at(k).toLatin1());
            binder->updateUi();  // the refresh between two keys
            EXPECT_EQ(textOf(w), keys.left(k + 1));
            EXPECT_EQ(field->get(), c.start);
        }
        QTest::keyClick(w, Qt::Key_Return);
        EXPECT_EQ(field->get(), c.held);
        EXPECT_EQ(textOf(w), QString(c.shown));
        binder->updateUi();
        EXPECT_EQ(textOf(w), QString(c.shown));
        EXPECT_EQ(form.sent(i), c.held);
        EXPECT_EQ(field->get(), c.held);
    }
}

// Values set by a script or received, in a double spin box of step 0.25 or
// 0.125: shown as the field's own text, the digits getField shows.
TEST(TypedForm, ADoubleSpinBoxShowsTheFieldsOwnText)
{
    const std::vector<Typed> cases{
        {"step 0.25", doubleOf(0.25, 16383.75), "double", "spinbox", 0.1, "QDoubleSpinBox", "0", "", "", ""},
        {"step 0.125", doubleOf(0.125, 8000), "double", "spinbox", 0.1, "QDoubleSpinBox", "0", "", "", ""},
    };
    TypedForm form(cases);
    const std::vector<std::vector<std::pair<const char*, const char*>>> values{
        {{"0.25", "0.25"}, {"16383.75", "16383.75"}, {"58.25", "58.25"}, {"0.5", "0.5"}},
        {{"0.125", "0.125"}, {"7999.875", "7999.875"}, {"1", "1"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        QICDObjectMessageField* binder = binderOf(form.fields[i]);
        ASSERT_TRUE(binder);
        auto* spin = qobject_cast<QDoubleSpinBox*>(binder->getUiList().value(0));
        ASSERT_TRUE(spin);
        for (const auto& [value, shown] : values[i]) {
            ASSERT_TRUE(form.fields[i]->set(std::string(value)));
            binder->updateUi();
            EXPECT_EQ(spin->text(), shown) << value;
            EXPECT_EQ(form.fields[i]->get(), value);
        }
    }
}

namespace {

// A hand-made form of one receive message: a 20-bit field of weight 4096
// (up to 4294963200) in the integer widgets, and an enumeration in a combo
// box, named by the scheme the binders look for.
struct HandMadeForm {
    HandMadeForm()
    {
        status = build.message(2, "status", true, 32);
        big = build.factory.new_ICDUnsignedIntegerMessageField(0, 20, "big", 0, 4294967295u, 4096, 0, true);
        std::map<std::string, unsigned int> entries{{"OFF", 0}, {"ON", 1}};
        state = build.factory.new_ICDEnumMessageField(24, 8, "state", entries, true);
        for (ICDGenericMessageField* f : {big, state}) {
            build.fields.emplace_back(f);
            EXPECT_TRUE(status->addMessageField(f));
        }
        big->setType("uint");
        state->setType("enum");
        const std::string bigName = baseName(status, big);
        const std::string stateName = baseName(status, state);
        const QString path = folder.filePath("hand.ui");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n"
            "<widget class=\"QWidget\" name=\"hand\">\n"
            "<property name=\"whatsThis\"><string></string></property>\n"
            "<layout class=\"QVBoxLayout\" name=\"outer\"><item>\n"
            "<widget class=\"QFrame\" name=\"status___MESSAGETAG___\">\n"
            "<layout class=\"QVBoxLayout\" name=\"inner\">\n"
            "<item><widget class=\"QSpinBox\" name=\"" + bigName + "spin\"/></item>\n"
            "<item><widget class=\"QProgressBar\" name=\"" + bigName + "bar\"/></item>\n"
            "<item><widget class=\"QComboBox\" name=\"" + stateName + "combo\"/></item>\n"
            "</layout></widget></item></layout></widget>\n</ui>\n"));
        file.close();
        binder = std::make_unique<QICDObjectHandler>(build.handler.get(), nullptr);
        binder->uiFile = path;
        EXPECT_TRUE(binder->setupUi(&window));
        EXPECT_TRUE(binder->connectUi());
    }
    ~HandMadeForm()
    {
        binder.reset();
        build.handler->stopDispatcher();
    }

    template <class W>
    W* widget() const
    {
        return binder->getUi() ? binder->getUi()->findChild<W*>() : nullptr;
    }

    // A reception of the status message, then the refresh.
    void receive(std::vector<unsigned char> bytes)
    {
        build.handler->OnMessageReceive(2, bytes.data(), static_cast<unsigned int>(bytes.size()));
        binderOf(big)->updateUi();
        binderOf(state)->updateUi();
    }

    QApplication& application = app();
    InterfaceBuilder build{"hand"};
    ICDMessage* status = nullptr;
    ICDGenericMessageField* big = nullptr;
    ICDGenericMessageField* state = nullptr;
    QTemporaryDir folder;
    QWidget window;
    std::unique_ptr<QICDObjectHandler> binder;
};

}  // namespace

// The default form gives a field whose values pass the int range a widget
// that holds them; a hand-made integer widget shows such a value at its end
// in the out-of-range colour, and the value itself as soon as it fits.
TEST(TypedForm, AValueBeyondTheIntRangeIsNeverShownAsZero)
{
    const std::vector<Typed> cases{
        {"no widget word", uintOf(20, 4096), "uint", "", 0, "", "", "", "", ""},
        {"knob", uintOf(20, 4096), "uint", "knob", 0, "", "", "", "", ""},
    };
    TypedForm generated(cases);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        QICDObjectMessageField* binder = binderOf(generated.fields[i]);
        ASSERT_TRUE(binder);
        auto* spin = qobject_cast<QDoubleSpinBox*>(binder->getUiList().value(0));
        ASSERT_TRUE(spin) << binder->getUiList().value(0)->metaObject()->className();
        ASSERT_TRUE(generated.fields[i]->set(std::string("4294963200")));
        binder->updateUi();
        EXPECT_EQ(spin->text(), "4294963200");
    }

    HandMadeForm hand;
    auto* spin = hand.widget<QSpinBox>();
    auto* bar = hand.widget<QProgressBar>();
    ASSERT_TRUE(spin && bar);
    const QString spinStyle = spin->styleSheet();
    hand.receive({0xFF, 0xFF, 0x0F, 0x00});
    ASSERT_EQ(hand.big->get(), "4294963200");
    EXPECT_EQ(spin->value(), spin->maximum());
    EXPECT_EQ(spin->maximum(), 2147483647);
    EXPECT_EQ(spin->styleSheet(), kTypedOutOfRange);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(bar->text(), "4294963200");

    hand.receive({0x02, 0x00, 0x00, 0x00});
    ASSERT_EQ(hand.big->get(), "8192");
    EXPECT_EQ(spin->value(), 8192);
    EXPECT_EQ(spin->styleSheet(), spinStyle);
    EXPECT_EQ(bar->text(), "8192");
}

// A receive enumeration in a hand-made combo box: its entries and the one
// received, and no choice of the user's (no clicks, no focus).
TEST(TypedForm, AHandMadeReceiveComboBoxShowsItsEntriesLocked)
{
    HandMadeForm hand;
    auto* combo = hand.widget<QComboBox>();
    ASSERT_TRUE(combo);
    hand.receive({0x00, 0x00, 0x00, 0x01});
    ASSERT_EQ(hand.state->get(), "ON");
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "OFF");
    EXPECT_EQ(combo->itemText(1), "ON");
    EXPECT_EQ(combo->currentText(), "ON");

    // A click on the shown form reaches no widget of the combo box.
    hand.window.resize(300, 200);
    hand.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hand.window));
    const QPoint at = combo->mapTo(&hand.window, combo->rect().center());
    QTest::mouseClick(hand.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(combo->view()->isVisible());
    EXPECT_FALSE(combo->hasFocus());
    EXPECT_EQ(combo->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(combo->currentText(), "ON");
    EXPECT_EQ(hand.state->get(), "ON");

    hand.receive({0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(combo->currentText(), "OFF");
    EXPECT_EQ(combo->count(), 2);
}

namespace {

// What a field of case `c` holds once set to `text` from `start`: what a
// script's setField of the same text leaves (the start when it is refused).
std::string heldAfterSet(const Typed& c, ICDAbstractFactory& factory, const std::string& text)
{
    std::unique_ptr<ICDGenericMessageField> twin(c.make(factory, false));
    twin->setType(c.type);
    EXPECT_TRUE(twin->set(std::string(c.start)));
    twin->set(text);
    return twin->get();
}

// The field of a case, its binder and its one widget (null when missing).
struct Bound {
    ICDGenericMessageField* field;
    QICDObjectMessageField* binder;
    QWidget* widget;
};

Bound boundOf(const TypedForm& form, std::size_t i)
{
    QICDObjectMessageField* binder = binderOf(form.fields[i]);
    return {form.fields[i], binder, binder ? binder->getUiList().value(0) : nullptr};
}

void selectAll(QWidget* w)
{
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->selectAll();
    else
        static_cast<QAbstractSpinBox*>(w)->selectAll();
}

}  // namespace

// Numbers the old widgets cut short while they were typed: more decimals than
// the step has, the top step of a float field, a number beyond a field's top,
// an exponent. Every key stays; the edit ends as a setField of the same text
// ends (the field's rounding once, or the field as it was when it refuses the
// number), in the widget, getField and the bytes alike.
TEST(TypedForm, EveryKeyStaysAndTheEditEndsAsASetOfTheSameText)
{
    const std::vector<Typed> cases{
        {"step 0.25, spin box", doubleOf(0.25, 16383.75), "double", "spinbox", 0.1, "QDoubleSpinBox", "5", "0.125"},
        {"step 0.25, line edit", doubleOf(0.25, 16383.75), "double", "entry", 0.1, "QLineEdit", "5", "0.125"},
        {"step 0.1", doubleOf(0.1, 6553.5), "double", "spinbox", 0.1, "QDoubleSpinBox", "5", "0.15"},
        {"step 0.125", doubleOf(0.125, 8000), "double", "spinbox", 0.1, "QDoubleSpinBox", "5", "0.0625"},
        {"step 1e-7", doubleOf(1e-7, 0.0065535), "double", "spinbox", 1e-7, "QDoubleSpinBox", "0",
         "0.00000015"},
        {"float, top step", floatOf(16, 0.1f, -3276.8f, 3276.7f), "float", "spinbox", 0.1, "QDoubleSpinBox", "0",
         "3276.7"},
        {"40 bits, beyond the top", ulong64Of(40), "ulong64", "spinbox", 0, "QDoubleSpinBox", "7",
         "1099511627776"},
        {"40 bits, the top", ulong64Of(40), "ulong64", "spinbox", 0, "QDoubleSpinBox", "7", "1099511627775"},
        {"exponent, line edit", doubleOf(1, 60000), "double", "entry", 1, "QLineEdit", "5", "1e3"},
        {"exponent, spin box", doubleOf(1, 60000), "double", "spinbox", 1, "QDoubleSpinBox", "5", "1e3"},
    };
    TypedForm form(cases);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Typed& c = cases[i];
        SCOPED_TRACE(c.what);
        const auto [field, binder, w] = boundOf(form, i);
        ASSERT_TRUE(binder && w);
        EXPECT_STREQ(w->metaObject()->className(), c.widgetClass);
        ASSERT_TRUE(field->set(std::string(c.start)));
        binder->updateUi();
        const std::string held = heldAfterSet(c, form.build.factory, c.keys);

        selectAll(w);
        const QString keys = c.keys;
        for (int k = 0; k < keys.size(); ++k) {
            QTest::keyClick(w, keys.at(k).toLatin1());
            binder->updateUi();
            EXPECT_EQ(textOf(w), keys.left(k + 1));
        }
        QTest::keyClick(w, Qt::Key_Return);
        EXPECT_EQ(field->get(), held);
        EXPECT_EQ(textOf(w).toStdString(), held);
        binder->updateUi();
        EXPECT_EQ(textOf(w).toStdString(), held);
        EXPECT_EQ(form.sent(i), held);
    }
}

// A comma is no group separator: under the C locale (the handler binder's)
// it stays as typed, in spin boxes and line edits alike, and the entry is
// refused whole when the edit ends: the field keeps its value.
TEST(TypedForm, ACommaIsRefusedWholeNeverReadAsAGroupSeparator)
{
    const std::vector<Typed> cases{
        {"step 0.25, spin box", doubleOf(0.25, 16383.75), "double", "spinbox", 0.1, "QDoubleSpinBox", "5", "0,75",
         "5", "5"},
        {"step 0.25, line edit", doubleOf(0.25, 16383.75), "double", "entry", 0.1, "QLineEdit", "5", "0,75", "5",
         "5"},
        {"float", floatOf(16, 0.1f, -3276.8f, 3276.7f), "float", "spinbox", 0.1, "QDoubleSpinBox", "5", "1,3", "5",
         "5"},
        {"group of thousands", doubleOf(1, 60000), "double", "spinbox", 1, "QDoubleSpinBox", "5", "1,000", "5",
         "5"},
    };
    TypedForm form(cases);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Typed& c = cases[i];
        SCOPED_TRACE(c.what);
        const auto [field, binder, w] = boundOf(form, i);
        ASSERT_TRUE(binder && w);
        ASSERT_TRUE(field->set(std::string(c.start)));
        binder->updateUi();
        selectAll(w);
        QTest::keyClicks(w, c.keys);
        EXPECT_EQ(textOf(w), QString(c.keys));
        QTest::keyClick(w, Qt::Key_Return);
        EXPECT_EQ(field->get(), c.held);
        EXPECT_EQ(textOf(w), QString(c.shown));
        EXPECT_EQ(form.sent(i), c.held);
    }
}

// A float spin box at its ends: the arrows step onto the field's top step
// and stop there, and go on to the field's own other end only from the end
// itself; what the box shows is always what the field holds and sends.
TEST(TypedForm, ArrowsAtAFloatFieldsEndsLandOnItsOwnSteps)
{
    const std::vector<Typed> cases{
        {"weight 0.1", floatOf(16, 0.1f, -3276.8f, 3276.7f), "float", "spinbox", 0.1, "QDoubleSpinBox", "3276.6"},
        {"weight 1e-7", floatOf(32, 1e-7f, -214.7483648f, 214.7483647f), "float", "spinbox", 1e-7,
         "QDoubleSpinBox", "-214.74834"},  // a float above the bottom, -214.74835
    };
    TypedForm form(cases);
    struct Step {
        int key;
        const char* held;  // null: the field's end, found below
    };
    const std::vector<std::vector<Step>> steps{
        {{Qt::Key_Up, "3276.7"}, {Qt::Key_Up, "-3276.8"}, {Qt::Key_Down, "3276.7"}, {Qt::Key_Down, "3276.6"}},
        {{Qt::Key_Down, "bottom"}, {Qt::Key_Down, nullptr}, {Qt::Key_Up, "bottom"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const auto [field, binder, w] = boundOf(form, i);
        auto* spin = qobject_cast<QDoubleSpinBox*>(w);
        ASSERT_TRUE(binder && spin);
        std::unique_ptr<ICDGenericMessageField> twin(cases[i].make(form.build.factory, false));
        ASSERT_TRUE(twin->set(std::string("-214.7483648")));
        const std::string bottom = twin->get();
        ASSERT_TRUE(field->set(std::string(cases[i].start)));
        binder->updateUi();
        EXPECT_EQ(spin->text().toStdString(), field->get());
        for (const Step& step : steps[i]) {
            const std::string before = field->get();
            QTest::keyClick(spin, static_cast<Qt::Key>(step.key));
            if (step.held == nullptr)
                EXPECT_GT(std::stod(field->get()), 0) << "from " << before;
            else if (std::string(step.held) == "bottom")
                EXPECT_EQ(field->get(), bottom);
            else
                EXPECT_EQ(field->get(), step.held);
            EXPECT_EQ(spin->text().toStdString(), field->get());
            QTest::keyClick(spin, Qt::Key_Tab);
            EXPECT_EQ(spin->text().toStdString(), field->get());
            EXPECT_EQ(form.sent(i), field->get());
        }
    }
}

// Return, Enter or the focus leaving a widget nobody typed into leaves the
// field as it was, at either end of every widget kind the default form
// writes for a number.
TEST(TypedForm, ReturnWithoutTypingLeavesTheFieldAsItWas)
{
    // The field's top and bottom, as start and keys.
    const std::vector<Typed> cases{
        {"float 0.07", floatOf(16, 0.07f, -2293.76f, 2293.69f), "float", "spinbox", 0.01, "QDoubleSpinBox",
         "2293.69", "-2293.76"},
        {"float 0.1", floatOf(16, 0.1f, -3276.8f, 3276.7f), "float", "spinbox", 0.1, "QDoubleSpinBox", "3276.7",
         "-3276.8"},
        {"double 1/3", signedDoubleOf(1.0 / 3, -10922.666666666666, 10922.333333333334), "double", "spinbox", 0,
         "QDoubleSpinBox", "10922.333333333334", "-10922.666666666666"},
        {"uint 32 bits", uintOf(32, 1), "uint", "spinbox", 0, "QDoubleSpinBox", "4294967295", "0"},
        {"int, weight 16", intOf(16), "int", "spinbox", 0, "QSpinBox", "524272", "-524288"},
        {"ulong64", ulong64Of(64), "ulong64", "", 0, "QLineEdit", "18446744073709551615", "0"},
        {"long64", long64Of(64), "long64", "", 0, "QLineEdit", "9223372036854775807", "-9223372036854775808"},
    };
    TypedForm form(cases);
    form.window.show();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const auto [field, binder, w] = boundOf(form, i);
        ASSERT_TRUE(binder && w);
        EXPECT_STREQ(w->metaObject()->className(), cases[i].widgetClass);
        for (const char* end : {cases[i].start, cases[i].keys}) {
            ASSERT_TRUE(field->set(std::string(end))) << end;
            const std::string held = field->get();
            binder->updateUi();
            EXPECT_EQ(textOf(w).toStdString(), held);
            for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Tab}) {
                w->setFocus();
                QTest::keyClick(w, static_cast<Qt::Key>(key));
                EXPECT_EQ(field->get(), held) << key;
                EXPECT_EQ(textOf(w).toStdString(), held) << key;
            }
            EXPECT_EQ(form.sent(i), held);
        }
    }
}

// 64-bit values a double cannot hold get a line edit that shows and sends
// them exactly; every floating field shows the field's own digits.
TEST(TypedForm, EveryWidgetShowsTheDigitsGetFieldShows)
{
    const std::vector<Typed> cases{
        {"ulong64", ulong64Of(64), "ulong64", "", 0, "QLineEdit"},
        {"long64", long64Of(64), "long64", "", 0, "QLineEdit"},
        {"float 0.1", floatOf(16, 0.1f, -3276.8f, 3276.7f), "float", "", 0.1, "QDoubleSpinBox"},
        {"double 1/3", signedDoubleOf(1.0 / 3, -10922.666666666666, 10922.333333333334), "double", "", 0,
         "QDoubleSpinBox"},
    };
    const std::vector<std::vector<const char*>> values{
        {"18446744073709551615", "18446744073709551000", "9007199254740993"},
        {"9223372036854775807", "-9223372036854775808", "-9007199254740993"},
        {"1.3", "3276.7", "-3276.8", "0.1"},
        {"-10922.666666666666", "1", "0.3333333333333333"},
    };
    TypedForm form(cases);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const auto [field, binder, w] = boundOf(form, i);
        ASSERT_TRUE(binder && w);
        EXPECT_STREQ(w->metaObject()->className(), cases[i].widgetClass);
        for (const char* value : values[i]) {
            ASSERT_TRUE(field->set(std::string(value))) << value;
            binder->updateUi();
            EXPECT_EQ(textOf(w).toStdString(), field->get()) << value;
            EXPECT_EQ(form.sent(i), field->get()) << value;
        }
        // Typed, the largest values go out as typed.
        if (i < 2) {
            selectAll(w);
            QTest::keyClicks(w, values[i][1]);
            QTest::keyClick(w, Qt::Key_Return);
            EXPECT_EQ(field->get(), values[i][1]);
            EXPECT_EQ(textOf(w), values[i][1]);
            EXPECT_EQ(form.sent(i), values[i][1]);
        }
    }
}

namespace {

MakeField shortOf(unsigned int bits, short low, short high)
{
    return [=](ICDAbstractFactory& f, bool ro) { return f.new_ICDShortMessageField(0, bits, "v", low, high, 1, 0, ro); };
}

MakeField ushortOf()
{
    return [=](ICDAbstractFactory& f, bool ro) {
        return f.new_ICDUnsignedShortMessageField(0, 16, "v", 0, 65535, 1, 0, ro);
    };
}

MakeField int32Of()
{
    return [=](ICDAbstractFactory& f, bool ro) {
        return f.new_ICDIntegerMessageField(0, 32, "v", std::numeric_limits<int>::min(),
                                            std::numeric_limits<int>::max(), 1, 0, ro);
    };
}

MakeField enumOf()
{
    return [=](ICDAbstractFactory& f, bool ro) {
        std::map<std::string, unsigned int> entries{{"OFF", 0}, {"ON", 1}, {"AUTO", 12}};
        return f.new_ICDEnumMessageField(0, 8, "v", entries, ro);
    };
}

// One widget of every kind a number is typed into, each with the texts one
// beyond its field's ends (`keys` above the top, `held` below the bottom).
const std::vector<Typed> kEveryTypedWidget{
    {"8-bit short, spin box", shortOf(8, -128, 127), "short", "spinbox", 0, "QSpinBox", "7", "128", "-129"},
    {"ushort, spin box", ushortOf(), "ushort", "spinbox", 0, "QSpinBox", "7", "65536", "-1"},
    {"ushort, hexadecimal spin box", ushortOf(), "ushort", "spinbox", 0, "QSpinBox", "7", "10000", "-1",
     "", "hexadecimal"},
    {"int, spin box", int32Of(), "int", "spinbox", 0, "QDoubleSpinBox", "7", "2147483648", "-2147483649"},
    {"double 0.01, spin box", doubleOf(0.01, 600), "double", "spinbox", 0.01, "QDoubleSpinBox", "7", "655.36",
     "-0.01"},
    {"ulong64, line edit", ulong64Of(64), "ulong64", "", 0, "QLineEdit", "7", "18446744073709551616", "-1"},
    {"ushort, line edit", ushortOf(), "ushort", "entry", 0, "QLineEdit", "7", "65536", "-1"},
    {"double 0.01, line edit", doubleOf(0.01, 600), "double", "entry", 0.01, "QLineEdit", "7", "655.36", "-0.01"},
    {"enumeration, combo box", enumOf(), "enum", "combobox", 0, "QComboBox", "ON", "256", "-1"},
};

// The texts typed into every widget; "above" and "below" stand for the
// texts one beyond the field's ends.
const char* const kTypedTexts[] = {"-5", "above", "below", "12.7", "1e3",     "0,75", "1,000",
                                   "1.000", "+5", " 5", "5 ", "123456789012345678901234567890", ""};

bool isHexSpinBox(QWidget* w)
{
    auto* spin = qobject_cast<QSpinBox*>(w);
    return spin && spin->displayIntegerBase() == 16;
}

// The text setField is given for what a user typed into `w`: the number in
// the widget's own form (its locale's decimal mark, or hexadecimal digits)
// written as setField reads numbers. None when the widget's form has no
// such number: the other of point and comma, a group separator, a digit
// outside the base.
std::optional<std::string> asSetFieldIsGiven(QWidget* w, const QString& typed)
{
    if (isHexSpinBox(w)) {
        static const QRegularExpression hex(QStringLiteral("^([+-]?)(?:0[xX])?([0-9a-fA-F]+)$"));
        const QRegularExpressionMatch m = hex.match(typed);
        bool ok = false;
        const qulonglong value = m.hasMatch() ? m.captured(2).toULongLong(&ok, 16) : 0;
        if (!ok)
            return std::nullopt;
        return (m.captured(1) + QString::number(value)).toStdString();
    }
    if (qobject_cast<QComboBox*>(w))
        return typed.toStdString();
    const QChar mark = w->locale().decimalPoint();
    const QChar other = mark == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
    if (typed.contains(other) || typed.contains(w->locale().groupSeparator()))
        return std::nullopt;
    return QString(typed).replace(mark, QLatin1Char('.')).toStdString();
}

// A field's text as the widget shows it.
QString shownAs(QWidget* w, const std::string& text)
{
    const QString value = QString::fromStdString(text);
    if (isHexSpinBox(w))
        return "0x" + QString::number(value.toLongLong(), 16);
    if (qobject_cast<QComboBox*>(w))
        return value;
    return QString(value).replace(QLatin1Char('.'), w->locale().decimalPoint());
}

QString entryOf(QWidget* w)
{
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    return textOf(w);
}

// Replaces the widget's entry by `typed`, key by key; the entry reads as
// typed so far after every key, and the field stays as it was.
void typeOver(QWidget* w, ICDGenericMessageField* field, const QString& typed)
{
    const std::string start = field->get();
    const bool pending = field->hasPendingChanges();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        combo->lineEdit()->selectAll();
    else
        selectAll(w);
    const QString prefix = isHexSpinBox(w) ? QStringLiteral("0x") : QString();
    QTest::keyClick(w, Qt::Key_Backspace);
    EXPECT_EQ(entryOf(w), prefix);
    for (int k = 0; k < typed.size(); ++k) {
        QTest::keyClick(w, typed.at(k).toLatin1());
        EXPECT_EQ(entryOf(w), prefix + typed.left(k + 1)) << "after key " << k;
        EXPECT_EQ(field->get(), start) << "after key " << k;
        EXPECT_EQ(field->hasPendingChanges(), pending) << "after key " << k;
    }
}

// Every text typed into every widget kind of `form`, ended with Return: the
// field and the bytes hold what setField of the same text gives on a twin
// field, or the edit-start value when setField refuses it; the widget shows
// the field, and a refused entry is told.
void typeEveryText(TypedForm& form, const std::vector<Typed>& cases)
{
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Typed& c = cases[i];
        const auto [field, binder, w] = boundOf(form, i);
        ASSERT_TRUE(binder && w) << c.what;
        EXPECT_STREQ(w->metaObject()->className(), c.widgetClass) << c.what;
        for (const char* row : kTypedTexts) {
            const std::string text = std::string(row) == "above"   ? c.keys
                                     : std::string(row) == "below" ? c.held
                                                                   : row;
            SCOPED_TRACE(std::string(c.what) + ", typed \"" + text + "\", locale " +
                         w->locale().name().toStdString());
            ASSERT_TRUE(field->set(std::string(c.start)));
            ASSERT_EQ(form.sent(i), field->get());
            binder->updateUi();
            w->setProperty("refusedEntry", QVariant());
            QSignalSpy refusals(binder, &QICDObjectMessageField::errorOnSet);

            typeOver(w, field, QString::fromStdString(text));
            const std::optional<std::string> given = asSetFieldIsGiven(w, QString::fromStdString(text));
            const std::string held = given ? heldAfterSet(c, form.build.factory, *given) : field->get();
            std::unique_ptr<ICDGenericMessageField> twin(c.make(form.build.factory, false));
            twin->setType(c.type);
            const bool refused = !given || !twin->set(*given);
            QTest::keyClick(w, Qt::Key_Return);

            EXPECT_EQ(field->get(), held);
            EXPECT_EQ(entryOf(w), shownAs(w, held));
            binder->updateUi();
            EXPECT_EQ(entryOf(w), shownAs(w, held));
            EXPECT_EQ(form.sent(i), held);
            const bool sameText = given && *given == c.start;
            if (refused && !sameText) {
                EXPECT_EQ(refusals.count(), 1);
                EXPECT_TRUE(w->property("refusedEntry").isValid());
            } else {
                EXPECT_EQ(refusals.count(), 0);
            }
        }
    }
}

}  // namespace

// Every text a user may type (negative numbers, one beyond each end, a point
// or an exponent on an integer field, a comma, group separators, a leading
// +, blanks, a long digit run, the empty entry) into every widget kind the
// form writer makes: each key stays, the field does not change while the
// user types, and Return gives the field what setField of the same text
// gives, or leaves it as it was and tells the refusal.
TEST(TypedEnd, EveryTextIsReadWholeAsSetFieldReadsItInTheGeneratedForm)
{
    TypedForm form(kEveryTypedWidget);
    typeEveryText(form, kEveryTypedWidget);
}

// The same in hand-made forms, whose widgets keep their own locale: C, and
// German with the comma as decimal mark.
TEST(TypedEnd, EveryTextIsReadWholeInTheWidgetsOwnLocaleInAHandMadeForm)
{
    for (const char* locale : {"", "language=\"German\" country=\"Germany\""}) {
        SCOPED_TRACE(locale);
        TypedForm form(kEveryTypedWidget, locale);
        typeEveryText(form, kEveryTypedWidget);
    }
}

// "When the edit began" is the field's value at the first key of this edit:
// after arrow steps, and after a script's set since the last edit, a refused
// entry leaves the field at that value (never an older one), sent as such.
TEST(TypedEnd, ARefusedEntryLeavesTheValueTheFieldHadWhenTheEditBegan)
{
    const std::vector<Typed> cases{kEveryTypedWidget[4], kEveryTypedWidget[1]};  // double 0.01, ushort
    TypedForm form(cases);
    const char* const afterSteps[] = {"5.02", "7"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const auto [field, binder, w] = boundOf(form, i);
        ASSERT_TRUE(binder && w);
        typeOver(w, field, "5");
        QTest::keyClick(w, Qt::Key_Return);
        ASSERT_EQ(field->get(), "5");
        QTest::keyClick(w, Qt::Key_Up);
        QTest::keyClick(w, Qt::Key_Up);
        EXPECT_EQ(field->get(), afterSteps[i]);
        EXPECT_EQ(textOf(w).toStdString(), afterSteps[i]);
        EXPECT_EQ(form.sent(i), afterSteps[i]);

        typeOver(w, field, "99999");  // beyond the top
        QTest::keyClick(w, Qt::Key_Return);
        EXPECT_EQ(field->get(), afterSteps[i]);
        EXPECT_EQ(textOf(w).toStdString(), afterSteps[i]);
        EXPECT_EQ(form.sent(i), afterSteps[i]);

        ASSERT_TRUE(field->set(std::string("100")));  // a script's setField
        binder->updateUi();
        typeOver(w, field, "99999");
        QTest::keyClick(w, Qt::Key_Return);
        EXPECT_EQ(field->get(), "100");
        EXPECT_EQ(textOf(w), "100");
        EXPECT_EQ(form.sent(i), "100");

        // Typed, then stepped: the entry is read first, the step goes on
        // from what the field then holds, and is taken at once.
        typeOver(w, field, "20");
        QTest::keyClick(w, Qt::Key_Up);
        EXPECT_EQ(field->get(), i == 0 ? "20.01" : "21");
        EXPECT_EQ(form.sent(i), field->get());
        // A wheel turn the same.
        typeOver(w, field, "30");
        QWheelEvent turn(QPointF(2, 2), w->mapToGlobal(QPoint(2, 2)), QPoint(), QPoint(0, 120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &turn);
        EXPECT_EQ(field->get(), i == 0 ? "30.01" : "31");
        EXPECT_EQ(textOf(w).toStdString(), field->get());
        EXPECT_EQ(form.sent(i), field->get());
    }
}

// The first key that changes an entry opens an edit that QICDOpenEdits
// knows of (a panel around the widget then offers Commit and Revert); the
// panel's end of the edits inside it reads the whole entry once, as Return
// does, and closes it. A widget destroyed with its edit open takes the
// edit with it.
TEST(TypedEnd, AnOpenEditIsKnownAndEndedThroughQICDOpenEdits)
{
    const std::vector<Typed> cases{kEveryTypedWidget[0], kEveryTypedWidget[4], kEveryTypedWidget[6],
                                   kEveryTypedWidget[8]};
    const char* const typed[] = {"-5", "12.5", "300", "12"};
    const char* const held[] = {"-5", "12.5", "300", "AUTO"};
    QICDOpenEdits* edits = QICDOpenEdits::instance();
    TypedForm form(cases);
    QWidget* area = form.binder->getUi();
    ASSERT_TRUE(area);
    QSignalSpy changes(edits, &QICDOpenEdits::changed);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const auto [field, binder, w] = boundOf(form, i);
        ASSERT_TRUE(binder && w);
        ASSERT_FALSE(edits->anyOpenIn(area));
        typeOver(w, field, typed[i]);
        EXPECT_TRUE(edits->isOpen(w));
        EXPECT_TRUE(edits->anyOpenIn(area));
        EXPECT_FALSE(edits->anyOpenIn(&form.panel));  // another widget tree
        const int before = changes.count();
        edits->endIn(area);
        EXPECT_FALSE(edits->isOpen(w));
        EXPECT_EQ(changes.count(), before + 1);
        EXPECT_EQ(field->get(), held[i]);
        EXPECT_EQ(form.sent(i), held[i]);
    }
    int opened = 0;
    {
        QLineEdit loose;
        edits->open(&loose, [] {});
        EXPECT_TRUE(edits->isOpen(&loose));
        opened = changes.count();
    }
    EXPECT_EQ(changes.count(), opened + 1);  // forgotten with its widget
}
