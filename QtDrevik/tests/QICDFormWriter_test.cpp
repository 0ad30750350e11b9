/*
 * Checks the Qt Designer form XML that fields, messages and handlers write for themselves, as text
 * and as loaded widgets. Apart from the escaping test, the tests build an interface with
 * InterfaceBuilder, call getDefaultUi(), and then either pick names out of the text with regular
 * expressions or load it through loadFragment() and inspect the live widgets. Button groups travel
 * apart from the widget text: they gather in a ButtonGroupScope while fields are written, and
 * flushButtonGroups() takes them out. A scope must therefore be open before a field is written,
 * and the flush must come after it.
 */
#include "QICDFormWriter.h"
#include "QICDMessage.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <string>
#include <vector>

#include "FormTestSupport.h"

using namespace formtest;

namespace {

// Class and object name of the first widget element of a text.
std::pair<std::string, std::string> firstWidget(const std::string& text)
{
    // The pattern needs name to follow class directly, separated by one space, so a change in the
    // attribute order makes this return two empty strings.
    static const std::regex widget("<widget class=\"([^\"]*)\" name=\"([^\"]*)\"");
    std::smatch m;
    if (!std::regex_search(text, m, widget))
        return {};
    // The matches only point into text, so they are copied into strings here.
    return {m[1], m[2]};
}

// Lists the object names in document order. Spacers, layouts and button groups are left out,
// because only widget elements match.
std::vector<std::string> widgetNames(const std::string& text)
{
    // Static because the iterators below keep a pointer to the regex; it also spares compiling it
    // on each call.
    static const std::regex widget("<widget class=\"[^\"]*\" name=\"([^\"]*)\"");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), widget); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

// The widget kind a field binder gives a class name (QGroupBox is not bound:
// its buttons are).
unsigned int maskOf(const std::string& cls)
{
    // These bits must agree with those getSupportedUiMask() returns, since the class table test
    // ANDs the two.
    const std::pair<const char*, unsigned int> kinds[] = {
        {"QLabel", 1},           {"QLineEdit", 2},     {"QSpinBox", 4},      {"QDoubleSpinBox", 8},
        {"QDial", 16},           {"QSlider", 32},      {"QComboBox", 64},    {"QListWidget", 128},
        {"QCheckBox", 256},      {"QRadioButton", 512}, {"QProgressBar", 1024}, {"QPlainTextEdit", 2048},
        {"QPushButton", 4096},
    };
    for (const auto& [name, bit] : kinds)
        if (cls == name)
            return bit;
    // Zero shares no bit with any mask, so a class missing from the table fails the caller's check
    // instead of slipping through.
    return 0;
}

// One row of the class table: the field to build, and the class and object name its first widget
// must have. An empty base or ui is handed to the builder as it is.
struct WriterRow {
    const char* type;
    unsigned int width;
    const char* base;
    const char* ui;
    bool readOnly;
    const char* expectedClass;
    const char* expectedName;  // "$" stands for the field base name
};

// Every row the form format gives for the four field kinds, and the fallback
// of the types whose binder has no slider, progress bar or knob.
const WriterRow kRows[] = {
    // string
    {"string", 64, "", "textarea", false, "QPlainTextEdit", "$string"},
    {"string", 64, "", "entry", false, "QLineEdit", "$string"},
    {"string", 64, "", "combobox", false, "QLineEdit", "$string"},
    {"string", 64, "", "", true, "QLineEdit", "$string"},
    // boolean
    {"boolean", 1, "", "radiobox", false, "QRadioButton", "$boolean"},
    {"boolean", 1, "", "checkbox", false, "QCheckBox", "$boolean"},
    {"boolean", 1, "", "knob", false, "QDial", "$dial"},
    {"boolean", 1, "", "button", false, "QPushButton", "$boolean"},
    {"boolean", 1, "", "", true, "QLineEdit", "$boolean"},
    {"boolean", 1, "", "", false, "QComboBox", "$boolean"},
    {"boolean", 1, "", "slider", false, "QComboBox", "$boolean"},
    // enumeration
    {"enum", 8, "", "listbox", false, "QListWidget", "$enum"},
    {"enum", 8, "", "radiobox", false, "QGroupBox", "f_groupbox"},
    {"enum", 8, "", "checkbox", false, "QGroupBox", "f_groupbox"},
    {"enum", 8, "", "button", false, "QGroupBox", "f_groupbox"},
    {"enum", 8, "", "slider", false, "QSlider", "$slider"},
    {"enum", 8, "", "knob", false, "QDial", "$dial"},
    {"enum", 8, "", "combobox", false, "QComboBox", "$enum"},
    {"enum", 8, "", "progressbar", false, "QComboBox", "$enum"},
    {"enum", 8, "", "textarea", false, "QComboBox", "$enum"},
    {"enum", 8, "", "combobox", true, "QLineEdit", "$enum"},
    {"enum", 8, "", "progressbar", true, "QLineEdit", "$enum"},
    // numeric: explicit widgets
    {"int", 16, "", "entry", false, "QLineEdit", "$numeric"},
    {"double", 64, "", "entry", true, "QLineEdit", "$numeric"},
    {"int", 16, "", "slider", false, "QSlider", "$slider"},
    {"ushort", 16, "", "progressbar", true, "QProgressBar", "$numeric"},
    {"short", 16, "", "knob", false, "QDial", "$dial"},
    // numeric: class by data type, width and display base
    {"short", 16, "hexadecimal", "", false, "QSpinBox", "$numeric"},
    {"ushort", 16, "hexadecimal", "", false, "QSpinBox", "$numeric"},
    {"uint", 16, "binary", "", false, "QSpinBox", "$numeric"},
    {"int", 31, "decimal", "", true, "QSpinBox", "$numeric"},
    {"int", 32, "decimal", "", false, "QDoubleSpinBox", "$numeric"},
    {"uint", 32, "decimal", "", false, "QDoubleSpinBox", "$numeric"},
    {"uint", 32, "binary", "", false, "QLineEdit", "$numeric"},
    {"ulong", 16, "hexadecimal", "", false, "QLineEdit", "$numeric"},
    {"ulong", 16, "decimal", "", false, "QDoubleSpinBox", "$numeric"},
    {"long", 32, "", "", false, "QDoubleSpinBox", "$numeric"},
    {"long64", 64, "hexadecimal", "", false, "QLineEdit", "$numeric"},
    // 64-bit values a double cannot hold exactly are typed into a line edit
    {"ulong64", 64, "", "", true, "QLineEdit", "$numeric"},
    {"long64", 64, "decimal", "", false, "QLineEdit", "$numeric"},
    {"ulong64", 40, "", "", false, "QDoubleSpinBox", "$numeric"},
    {"long64", 53, "decimal", "", false, "QDoubleSpinBox", "$numeric"},
    {"float", 32, "decimal", "", false, "QDoubleSpinBox", "$numeric"},
    {"float", 16, "hexadecimal", "", false, "QDoubleSpinBox", "$numeric"},
    {"double", 64, "binary", "", false, "QLineEdit", "$numeric"},
    {"int", 16, "", "spinbox", false, "QSpinBox", "$numeric"},
    {"long", 32, "", "spinbox", false, "QDoubleSpinBox", "$numeric"},
    {"long64", 64, "binary", "spinbox", false, "QLineEdit", "$numeric"},
    // numeric types without slider, progress bar or knob fall back by class
    {"double", 64, "", "slider", false, "QDoubleSpinBox", "$numeric"},
    {"float", 32, "", "knob", false, "QDoubleSpinBox", "$numeric"},
    {"ulong", 32, "", "progressbar", true, "QDoubleSpinBox", "$numeric"},
    {"long64", 64, "hexadecimal", "knob", false, "QLineEdit", "$numeric"},
};

}  // namespace

// Builds a fresh interface for each row, so no row can influence the next, and checks the first
// widget's class and name, the binder's mask and that the text loads.
TEST(QICDFormWriter, WidgetClassTable)
{
    for (const WriterRow& row : kRows) {
        InterfaceBuilder b;
        ICDMessage* m = b.message(7, "m", false, 128);
        // Message id 7 and field name "f" are fixed, because the expected object names below spell
        // them out.
        ICDGenericMessageField* f =
            b.field(m, {row.type, row.width, "f", row.ui, row.base, row.readOnly});
        const std::string text = f->getDefaultUi();
        std::string name = row.expectedName;
        // Puts the field's base name in place of the "$": "$slider" becomes
        // "___MESSAGEID____7_f___FIELDTAG___slider". A name without "$", such as "f_groupbox", is
        // compared as it stands, since the group box carries no message id.
        if (name[0] == '$')
            name = "___MESSAGEID____7_f___FIELDTAG___" + name.substr(1);
        const auto [cls, objectName] = firstWidget(text);
        SCOPED_TRACE(std::string(row.type) + " w" + std::to_string(row.width) + " base " + row.base +
                     " ui " + row.ui + (row.readOnly ? " ro" : " rw"));
        EXPECT_EQ(cls, row.expectedClass);
        EXPECT_EQ(objectName, name);
        // The tests join the next tag directly to this text, so it has to end its own last line.
        EXPECT_EQ(text.back(), '\n');
        // The field's binder accepts what was written.
        if (cls != "QGroupBox") {
            // One shared bit is enough. Group boxes are skipped because maskOf() gives 0 for them,
            // which would fail here.
            EXPECT_NE(f->getSupportedUiMask() & maskOf(cls), 0u);
        }
        // And it loads.
        EXPECT_NE(loadFragment("<widget class=\"QWidget\" name=\"w\">\n<layout class=\"QGridLayout\" "
                               "name=\"g\">\n<item row=\"0\" column=\"0\">\n" +
                               text + "</item>\n</layout>\n</widget>\n"),
                  nullptr);
    }
}

// An integer field whose weight takes its values past the int range gets a
// widget that holds them all: never an integer spin box, slider, knob or
// progress bar.
TEST(QICDFormWriter, ValuesPastTheIntRangeTakeNoIntegerWidget)
{
    // The base matters as well as the range: once the integer widgets are ruled out, an empty base
    // leads to a double spin box, while hexadecimal and binary lead to a line edit.
    struct Case {
        const char* type;
        unsigned int width;
        double weight;
        const char* ui;
        const char* base;
        const char* expectedClass;
    };
    // The largest value decides. 20 unsigned bits of weight 4096 reach 1048575 * 4096 =
    // 4294963200, and 31 bits of weight 2 reach 4294967294, both past 2147483647. A short of
    // weight 16 stays within 32767 * 16 = 524272, so it keeps its slider.
    const Case cases[] = {
        {"uint", 20, 4096, "", "", "QDoubleSpinBox"},
        {"uint", 20, 4096, "spinbox", "hexadecimal", "QLineEdit"},
        {"uint", 20, 4096, "slider", "", "QDoubleSpinBox"},
        {"uint", 20, 4096, "knob", "", "QDoubleSpinBox"},
        {"uint", 20, 4096, "progressbar", "binary", "QLineEdit"},
        {"uint", 31, 2, "", "", "QDoubleSpinBox"},
        {"int", 20, 4096, "", "", "QSpinBox"},  // -2^31 .. 2^31 - 4096
        {"short", 16, 16, "slider", "", "QSlider"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " w" + std::to_string(c.width) + " weight " + std::to_string(c.weight) +
                     " ui " + c.ui + " base " + c.base);
        InterfaceBuilder b;
        ICDMessage* m = b.message(7, "m", false, 64);
        ICDGenericMessageField* f = nullptr;
        // The factory is called directly because the weight has to be passed in. The arguments 0
        // and 10 are the same for every case, so only type, width, weight, ui and base can change
        // the outcome.
        if (std::string(c.type) == "uint")
            f = b.factory.new_ICDUnsignedIntegerMessageField(0, c.width, "f", 0, 10,
                                                            static_cast<unsigned int>(c.weight), 0, false);
        else if (std::string(c.type) == "int")
            f = b.factory.new_ICDIntegerMessageField(0, c.width, "f", 0, 10, static_cast<int>(c.weight), 0, false);
        else
            f = b.factory.new_ICDShortMessageField(0, c.width, "f", 0, 10, static_cast<short>(c.weight), 0, false);
        // As b.field() is not used here, the field is entered in the builder's list, typed and
        // added to the message by hand.
        b.fields.emplace_back(f);
        f->setType(c.type);
        // An empty ui or base leaves the setter uncalled, so the field keeps whatever it has by
        // default.
        if (*c.ui)
            f->setPreferredUiRapresentation(c.ui);
        if (*c.base)
            f->setDisplayDigitBase(c.base);
        ASSERT_TRUE(m->addMessageField(f));
        EXPECT_EQ(firstWidget(f->getDefaultUi()).first, c.expectedClass);
    }
}

// Comparing the whole list fixes both the number and the order of the widgets, so an extra line
// edit or spin box beside the dial and its label would fail.
TEST(QICDFormWriter, KnobBlockHasNoPlainWidget)
{
    InterfaceBuilder b;
    ICDMessage* m = b.message(3, "m", false, 64);
    ICDGenericMessageField* f = b.field(m, {"boolean", 1, "flag", "knob"});
    const std::string base = baseName(m, f);
    EXPECT_EQ(widgetNames(f->getDefaultUi()),
              (std::vector<std::string>{base + "dial", base + "label"}));
}

// Follows one radio group from text to live widgets: first the names and the button group's exact
// XML, then the same parts loaded as a form with the buttons attached to the group.
TEST(QICDFormWriter, EnumerationGroupButtonsAndButtonGroup)
{
    InterfaceBuilder b;
    ICDMessage* m = b.message(4, "m", false, 64);
    // The values 1, 0, 2 are deliberately out of step with the alphabet, so ordering by value or
    // by insertion would give a different list.
    ICDGenericMessageField* f =
        b.field(m, {"enum", 8, "mode", "radiobox", "", false, "", {{"ON", 1}, {"OFF", 0}, {"Low speed", 2}}});
    const std::string base = baseName(m, f);
    // Opened before the field is written, because a group written without a scope is dropped.
    QICDFormWriter::ButtonGroupScope document;
    // By character code "Low speed" comes before "OFF", and "OFF" before "ON". The space turns
    // into an underscore in the object name only; the visible text keeps it.
    const std::string text = f->getDefaultUi();
    // In the order of getAll(): ascending entry text.
    EXPECT_EQ(widgetNames(text),
              (std::vector<std::string>{"mode_groupbox", base + "_Low_speed_radioButton",
                                        base + "_OFF_radioButton", base + "_ON_radioButton"}));
    EXPECT_NE(text.find("<string>Low speed</string>"), std::string::npos);
    EXPECT_EQ(flushButtonGroups(), "<buttongroup name=\"" + base +
                                       "_buttongroup\">\n<property name=\"exclusive\">\n"
                                       "<bool>true</bool>\n</property>\n</buttongroup>\n");
    // A flush hands the groups over and empties the scope, so a second one has nothing left to
    // give.
    EXPECT_EQ(flushButtonGroups(), "");

    // The flushes above emptied the scope, so the field is written once more just to collect its
    // group again. The widgets themselves come from the text written earlier.
    auto form = loadFragment(text + "<buttongroups>\n" + [&] {
        f->getDefaultUi();
        return flushButtonGroups();
    }() + "</buttongroups>\n");
    ASSERT_NE(form, nullptr);
    auto* group = form->findChild<QButtonGroup*>(QString::fromStdString(base + "_buttongroup"));
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->exclusive());
    // Three buttons here show that the group name the buttons refer to and the name in the
    // buttongroups section agree.
    ASSERT_EQ(group->buttons().size(), 3);
    auto* low = form->findChild<QRadioButton*>(QString::fromStdString(base + "_Low_speed_radioButton"));
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->text(), "Low speed");
    // The accessible name keeps the entry text unchanged, unlike the object name, where the space
    // has become an underscore.
    EXPECT_EQ(low->accessibleName(), "Low speed");
    EXPECT_EQ(low->group(), group);
}

// Both kinds of button can be switched on independently by default in Qt, so exclusiveness has to
// come from the group. Two fields share one scope here, which also shows that their groups stay
// separate.
TEST(QICDFormWriter, CheckBoxAndPushButtonGroupsAreExclusive)
{
    InterfaceBuilder b;
    ICDMessage* m = b.message(4, "m", false, 64);
    ICDGenericMessageField* boxes = b.field(m, {"enum", 8, "boxes", "checkbox"});
    ICDGenericMessageField* pushes = b.field(m, {"enum", 8, "pushes", "button"});
    QICDFormWriter::ButtonGroupScope document;
    // C++ does not fix which operand of + runs first, so nothing below relies on the order of the
    // two groups.
    const std::string text = boxes->getDefaultUi() + pushes->getDefaultUi();
    EXPECT_NE(text.find(baseName(m, boxes) + "_OFF_checkBox"), std::string::npos);
    EXPECT_NE(text.find(baseName(m, pushes) + "_ON_pushButton"), std::string::npos);
    // Taken before the fields are written again for the form below; flushing after that would
    // return the groups of both writings.
    const std::string groups = flushButtonGroups();
    EXPECT_EQ(groups.find("<bool>false</bool>"), std::string::npos);
    // The two group boxes need a common parent, so they are wrapped in a plain widget with a
    // layout.
    auto form = loadFragment("<widget class=\"QWidget\" name=\"w\">\n<layout class=\"QVBoxLayout\" "
                             "name=\"v\">\n<item>\n" + boxes->getDefaultUi() + "</item>\n<item>\n" +
                             pushes->getDefaultUi() + "</item>\n</layout>\n</widget>\n"
                             "<buttongroups>\n" + groups + "</buttongroups>\n");
    ASSERT_NE(form, nullptr);
    for (auto* f : {boxes, pushes}) {
        auto* group = form->findChild<QButtonGroup*>(QString::fromStdString(baseName(m, f) + "_buttongroup"));
        ASSERT_NE(group, nullptr);
        EXPECT_TRUE(group->exclusive());
        // No entries were given for these fields, so the two buttons are the OFF and ON entries
        // that b.field() supplies.
        EXPECT_EQ(group->buttons().size(), 2);
    }
    auto* push = form->findChild<QAbstractButton*>(QString::fromStdString(baseName(m, pushes) + "_ON_pushButton"));
    ASSERT_NE(push, nullptr);
    // A push button keeps no checked state unless it is checkable, and without that state it could
    // not show which entry is selected.
    EXPECT_TRUE(push->isCheckable());
    EXPECT_TRUE(push->autoExclusive());
}

TEST(QICDFormWriter, GroupWrittenOutsideADocumentGoesNowhere)
{
    InterfaceBuilder b;
    ICDMessage* m = b.message(4, "m", false, 64);
    // The explicit empty list gives a field with no entries at all; leaving the argument out would
    // give it OFF and ON.
    ICDGenericMessageField* f = b.field(m, {"enum", 8, "mode", "radiobox", "", false, "", {}});
    // No entries: still the (empty) group box.
    EXPECT_EQ(widgetNames(f->getDefaultUi()), std::vector<std::string>{"mode_groupbox"});
    EXPECT_EQ(flushButtonGroups(), "");
    QICDFormWriter::ButtonGroupScope document;
    // Opening a scope does not bring back the group written before it existed.
    EXPECT_EQ(flushButtonGroups(), "");
    f->getDefaultUi();
    // Even a field without entries writes its button group once a scope is open.
    EXPECT_NE(flushButtonGroups(), "");
}

// Rows of a frame: name label, cell, unit label; a hidden field leaves its
// row empty, and the spacer follows in the row after the last field.
TEST(QICDFormWriter, MessageFrameRows)
{
    // Grid rows follow the field index, hidden fields included, so four fields take rows 0 to 3
    // and the spacer goes to row 4.
    InterfaceBuilder b;
    ICDMessage* m = b.message(12, "Motor status", false, 256);
    b.field(m, {"enum", 8, "mode", "radiobox", "", false, "rpm"});
    b.field(m, {"int", 16, "hidden one", "hidden"});
    b.field(m, {"enum", 8, "choice", "combobox"});
    b.field(m, {"boolean", 1, "flag", "radiobox"});
    // No scope is open, so the radio group's button group is not part of this form; only the
    // layout is examined.
    auto form = loadFragment(m->getDefaultUi());
    ASSERT_NE(form, nullptr);
    // The space in the message name becomes an underscore, while the tag placeholder is still in
    // the text, unreplaced.
    EXPECT_EQ(form->objectName(), "Motor_status___MESSAGETAG___");
    EXPECT_TRUE(form->inherits("QFrame"));
    auto* grid = qobject_cast<QGridLayout*>(form->layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->objectName(), "Motor_status_gridLayout");
    EXPECT_EQ(grid->columnStretch(2), 2);

    // Gives null both for an empty cell and for a cell holding something other than a label, so
    // callers assert before using the result.
    auto labelAt = [&](int row, int column) -> QLabel* {
        QLayoutItem* item = grid->itemAtPosition(row, column);
        return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    };
    ASSERT_NE(labelAt(0, 0), nullptr);
    EXPECT_EQ(labelAt(0, 0)->objectName(), "mode_name");
    EXPECT_EQ(labelAt(0, 0)->text(), "");  // the group box carries the name
    EXPECT_EQ(labelAt(0, 2)->objectName(), "mode_unit");
    EXPECT_EQ(labelAt(0, 2)->text(), "rpm");
    // The hidden field has neither label nor cell, yet its row is not reused: "choice" is found in
    // row 2, not row 1.
    EXPECT_EQ(grid->itemAtPosition(1, 0), nullptr);
    EXPECT_EQ(grid->itemAtPosition(1, 1), nullptr);
    EXPECT_EQ(labelAt(2, 0)->text(), "choice");
    EXPECT_EQ(labelAt(3, 0)->text(), "flag");  // a boolean keeps its name
    ASSERT_NE(grid->itemAtPosition(4, 1), nullptr);
    EXPECT_NE(grid->itemAtPosition(4, 1)->spacerItem(), nullptr);
}

// Covers frames with nothing to show in two layouts: the default one still writes its spacer, the
// "all_vertical" one writes none.
TEST(QICDFormWriter, FramesWithoutVisibleFields)
{
    InterfaceBuilder b("iface");
    ICDMessage* empty = b.message(1, "empty", false, 64);
    ICDMessage* hidden = b.message(2, "hidden", false, 64);
    b.field(hidden, {"int", 8, "a", "hidden"});
    b.field(hidden, {"int", 8, "b", "hidden"});
    // The spacer's row equals the number of fields, hidden or not: 0 for the message without
    // fields, 2 for the one with two hidden ones.
    for (auto [message, spacerRow] : {std::pair{empty, 0}, std::pair{hidden, 2}}) {
        auto form = loadFragment(message->getDefaultUi());
        ASSERT_NE(form, nullptr);
        auto* grid = qobject_cast<QGridLayout*>(form->layout());
        // The spacer must be the only item, so hidden fields leave no empty labels behind.
        ASSERT_EQ(grid->count(), 1);
        ASSERT_NE(grid->itemAtPosition(spacerRow, 1), nullptr);
        EXPECT_NE(grid->itemAtPosition(spacerRow, 1)->spacerItem(), nullptr);
    }
    InterfaceBuilder vertical("iface", "all_vertical");
    ICDMessage* stacked = vertical.message(1, "stacked", false, 64);
    vertical.field(stacked, {"int", 8, "a"});
    const std::string text = stacked->getDefaultUi();
    EXPECT_EQ(text.find("verticalSpacer"), std::string::npos);
    // Without fields and without a spacer the stacked frame holds no layout item at all.
    EXPECT_EQ(vertical.message(2, "none", false, 64)->getDefaultUi().find("<item"), std::string::npos);
}

TEST(QICDFormWriter, EscapesTextForXml)
{
    // The ampersand case shows that escaping happens once: "<" gives "&lt;", not "&amp;lt;". Tab,
    // newline and carriage return become character references because an XML parser may otherwise
    // normalise them. UTF-8 bytes pass through untouched.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"a<b>&c", "a&lt;b&gt;&amp;c"},
        {"say \"hi\" it's", "say &quot;hi&quot; it&apos;s"},
        {"tab\there\nline\r", "tab&#9;here&#10;line&#13;"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(QICDFormWriter::xmlEscaped(text), escaped);
    EXPECT_EQ(str_property("toolTip", "x<y"), "<property name=\"toolTip\">\n<string>x&lt;y</string>\n</property>\n");
    // The last two arguments are row and then column, as the 3 and 2 in the expected item show.
    EXPECT_EQ(QICDMessage::ui_label("n", "a&b", 3, 2),
              "<item row=\"3\" column=\"2\">\n<widget class=\"QLabel\" name=\"n\">\n"
              "<property name=\"text\">\n<string>a&amp;b</string>\n</property>\n"
              "</widget>\n</item>\n");
}

// A field name, unit and entry holding XML specials still load, and the
// widgets show the texts unchanged.
TEST(QICDFormWriter, SpecialCharactersLoadUnchanged)
{
    InterfaceBuilder b;
    ICDMessage* m = b.message(5, "m", false, 64);
    ICDGenericMessageField* f =
        b.field(m, {"enum", 8, "a<b & c", "radiobox", "", false, "<m/s>", {{"x&y", 0}, {"<z>", 1}}});
    QICDFormWriter::ButtonGroupScope document;
    // The frame gets its own statement so that its group is surely collected before the flush;
    // within one concatenation the order would be open.
    const std::string frame = m->getDefaultUi();
    auto form = loadFragment(frame + "<buttongroups>\n" + flushButtonGroups() + "</buttongroups>\n");
    ASSERT_NE(form, nullptr);
    // Each unsuitable character turns into one underscore and runs are not merged, so "a<b & c"
    // becomes "a_b___c".
    auto* unit = form->findChild<QLabel*>("a_b___c_unit");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->text(), "<m/s>");
    auto* button = form->findChild<QRadioButton*>(QString::fromStdString(baseName(m, f) + "_x_y_radioButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "x&y");
    EXPECT_NE(form->findChild<QButtonGroup*>(QString::fromStdString(baseName(m, f) + "_buttongroup")), nullptr);
}

// The button groups belong to the document: two handlers written on two
// threads at once each get exactly their own groups.
TEST(QICDFormWriter, DocumentsOnTwoThreadsKeepTheirButtonGroups)
{
    // The handlers differ in field name and button kind, so a group that strayed into the other
    // document would change its text.
    InterfaceBuilder one("one", "all_tab");
    InterfaceBuilder two("two", "all_tab");
    for (unsigned int id = 1; id <= 20; ++id) {
        one.field(one.message(id, "m" + std::to_string(id), false, 64), {"enum", 8, "a", "radiobox"});
        two.field(two.message(id, "m" + std::to_string(id), false, 64), {"enum", 8, "b", "checkbox"});
    }
    // Both reference texts are made on this thread, one after the other, before any concurrent
    // writing starts.
    const std::string expectedOne = one.handler->getDefaultUi();
    const std::string expectedTwo = two.handler->getDefaultUi();
    // A group left over from the first writing would show up here; the rounds below rely on
    // repeated writing giving the same text.
    EXPECT_EQ(expectedOne, one.handler->getDefaultUi());  // written twice, same text
    // Repeated because a single round might never have the two writers overlap.
    for (int round = 0; round < 20; ++round) {
        // The async policy forces a separate thread; the default policy may put the work off until
        // get() and run it on this one.
        auto a = std::async(std::launch::async, [&] { return one.handler->getDefaultUi(); });
        auto c = std::async(std::launch::async, [&] { return two.handler->getDefaultUi(); });
        // If this fails, the test returns early, but the destructor of the other future still
        // waits for its thread, so the builders outlive both writers.
        ASSERT_EQ(a.get(), expectedOne);
        ASSERT_EQ(c.get(), expectedTwo);
    }
}
