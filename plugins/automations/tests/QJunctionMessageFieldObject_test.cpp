// The junction's dialog: choosing the inputs and their order, the numbers it
// fills in, the fields in use shared by every junction, accepting,
// cancelling, saving and restoring.

#include <QAction>
#include <QComboBox>
#include <QDoubleValidator>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLayout>

#include "AutomationsDocument.h"
#include "QCustomICDNumericMessageField.h"
#include "QICDMessageBox.h"
#include "QICDObjectMessageField.h"
#include "QWidgetFindAndReplace.h"
#include "JunctionMessageFieldProducer.h"
#include "JunctionTestSupport.h"
#include "QJunctionMessageFieldObject.h"
#include "xmlparser.h"

namespace {

using junctiontest::joints;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

using Junction = QJunctionMessageFieldObject;

// Reads the combo box as it stands and does not refresh it. What another junction accepted or
// released shows only after updateInputFieldsComboBox() on this dialog.
QStringList offered(Junction& j)
{
    QStringList names;
    for (int i = 0; i < j.fieldsCombo()->count(); ++i)
        names << j.fieldsCombo()->itemText(i);
    return names;
}

// Each row is the input's bit range in the joined field, a tab and its name. The ranges add up in
// list order, so a second 8-bit input reads "[8:15]" whatever its own place in the message.
QStringList rows(Junction& j)
{
    QStringList texts;
    for (int i = 0; i < j.junctionsList()->count(); ++i)
        texts << j.junctionsList()->item(i)->text();
    return texts;
}

// Chooses the field in the combo box and presses "+".
void add(Junction& j, const QString& name)
{
    // findText() gives -1 for a name that is not offered, which leaves the combo box with no
    // choice when "+" is pressed.
    j.fieldsCombo()->setCurrentIndex(j.fieldsCombo()->findText(name));
    j.addInputAction()->trigger();
}

QStringList menuOf(Junction& j, int row, QMenu* menu)
{
    // The row is made current before the menu is filled, because the entries depend on it; -1
    // stands for no current row. Clearing first lets one menu serve several calls without piling
    // up entries.
    j.junctionsList()->setCurrentRow(row);
    menu->clear();
    j.fillJunctionsMenu(menu);
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    return texts;
}

void trigger(QMenu* menu, const QString& text)
{
    // A text the menu lacks triggers nothing and fails nothing, so callers check the list
    // afterwards.
    for (QAction* a : menu->actions())
        if (a->text() == text)
            a->trigger();
}

// The fields in use are one list for the whole process, so what one test leaves behind would
// change what the next is offered. Junctions are locals of the test body and are gone before
// TearDown, which then expects that list to be empty.
class JunctionDialog : public ::testing::Test {
protected:
    void SetUp() override { joints(); }
    void TearDown() override
    {
        EXPECT_TRUE(Junction::globalUsed().isEmpty());
        junctiontest::settle();
    }
    std::unique_ptr<Junction> make(const char* message)
    {
        // No Qt parent, so the unique_ptr decides when the junction ends. Tests rely on this:
        // reset() runs the destructor, which stops the junction and gives its fields back.
        return std::make_unique<Junction>(joints().message(message), nullptr);
    }
    ICDGenericMessageField* field(const char* name) { return joints().field("Pair", name); }
};

TEST_F(JunctionDialog, ItsFormAndItsProducer)
{
    auto j = make("Pair");
    QStringList labels;
    for (const auto& a : j->attributes())
        labels << a.label;
    EXPECT_EQ(labels, (QStringList{"", "junctions", "name", "type", "encoding", "min", "max", "weight",
                                   "offsetvalue", "default"}));
    EXPECT_EQ(qobject_cast<QGroupBox*>(j->attributes()[0].widget)->title(), "Field");
    EXPECT_EQ(j->addInputAction()->text(), "+");
    EXPECT_EQ(j->junctionsList()->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_TRUE(j->editor("type")->isReadOnly());
    // Comparing two booleans checks both directions: the number editors must have a double
    // validator, and name, type and encoding must have none.
    for (const QString& label : Junction::LABELS) {
        const bool number = label != "name" && label != "type" && label != "encoding";
        EXPECT_EQ(qobject_cast<const QDoubleValidator*>(j->editor(label)->validator()) != nullptr, number) << label.toStdString();
        EXPECT_TRUE(j->editor(label)->isEnabled()) << label.toStdString();
    }
    EXPECT_EQ(offered(*j), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(j->name(), "JunctionMessageField");
    EXPECT_FALSE(j->isUnique());
    // The default can be edited for Pair but not for Report, the message the run cases below use
    // as the request-type one.
    EXPECT_FALSE(make("Report")->editor("default")->isEnabled());

    JunctionMessageFieldProducer& producer = _junctionmessagefieldproducer;
    EXPECT_EQ(producer._name, "JunctionMessageField");
    EXPECT_TRUE(producer.isDecorator());
    // The producer works on a whole message: it is valid with an empty field name and refuses a
    // named field or a null message. make_new follows the same rule, giving a junction for a null
    // field and nullptr for a real one.
    EXPECT_TRUE(producer.isValid(joints().message("Pair"), ""));
    EXPECT_FALSE(producer.isValid(joints().message("Pair"), "a"));
    EXPECT_FALSE(producer.isValid(nullptr, ""));
    std::unique_ptr<QAutomationObject> made(producer.make_new(nullptr, joints().message("Pair"), nullptr, nullptr));
    EXPECT_NE(dynamic_cast<Junction*>(made.get()), nullptr);
    EXPECT_EQ(producer.make_new(nullptr, joints().message("Pair"), field("a"), nullptr), nullptr);
}

TEST_F(JunctionDialog, InputsOfOneTypeInOrderWithTheirBitsAndNumbers)
{
    auto j = make("Pair");
    add(*j, "a");
    add(*j, "b");
    EXPECT_EQ(rows(*j), (QStringList{"[0:7]\ta", "[8:15]\tb"}));
    // The first inputs settle the type, and later ones must match it.
    EXPECT_EQ(j->editor("type")->text(), "ushort");
    add(*j, "c");
    // Weight from the input at bit 0, range from the last one.
    EXPECT_EQ(j->editor("weight")->text(), "2");
    EXPECT_EQ(j->editor("min")->text(), "5");
    EXPECT_EQ(j->editor("max")->text(), "99");
    // Nothing has been accepted yet, so both names are still in the combo box and really get
    // chosen. It is adding that turns them down, and the list stays a, b, c.
    add(*j, "d");  // a short: ignored
    add(*j, "a");  // already in
    EXPECT_EQ(j->inputs(), (QList<ICDGenericMessageField*>{field("a"), field("b"), field("c")}));
    EXPECT_TRUE(j->isChanged());

    QMenu menu;
    struct MenuCase {
        int row;
        QStringList entries;
    };
    // The entries follow the row's place: the first row cannot go up, the last cannot go down, and
    // without a current row only Remove is left.
    for (const MenuCase& c : std::vector<MenuCase>{{-1, {"Remove"}},
                                                   {0, {"Mode Down", "Remove"}},
                                                   {1, {"Mode Up", "Mode Down", "Remove"}},
                                                   {2, {"Mode Up", "Remove"}}})
        EXPECT_EQ(menuOf(*j, c.row, &menu), c.entries) << c.row;

    menuOf(*j, -1, &menu);
    trigger(&menu, "Remove");  // no current row: nothing
    EXPECT_EQ(j->inputs().size(), 3);
    // Moving swaps neighbours and works the bit ranges out again from the new order. From a, b, c,
    // row 0 down gives b, a, c, and row 2 up then gives b, c, a, so b goes from bits 8 to 15 to
    // bits 0 to 7.
    menuOf(*j, 0, &menu);
    trigger(&menu, "Mode Down");
    EXPECT_EQ(rows(*j), (QStringList{"[0:7]\tb", "[8:15]\ta", "[16:23]\tc"}));
    menuOf(*j, 2, &menu);
    trigger(&menu, "Mode Up");
    EXPECT_EQ(rows(*j), (QStringList{"[0:7]\tb", "[8:15]\tc", "[16:23]\ta"}));
    // Row 0 is removed each time because the rows below move up, so three rounds empty the list.
    // The type goes with the last input.
    for (int i = 0; i < 3; ++i) {
        menuOf(*j, 0, &menu);
        trigger(&menu, "Remove");
    }
    EXPECT_TRUE(rows(*j).isEmpty());
    EXPECT_EQ(j->editor("type")->text(), "");
    // Nothing is shown for an empty list.
    j->showJunctionsContextMenu(QPoint(1, 1));
}

TEST_F(JunctionDialog, FieldsInUseAreSharedByEveryJunctionOfTheProcess)
{
    auto first = make("Pair");
    auto second = make("Pair");
    add(*first, "a");
    add(*first, "b");
    // Not accepted yet: still offered everywhere.
    second->updateInputFieldsComboBox();
    EXPECT_EQ(offered(*second), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(offered(*first), (QStringList{"a", "b", "c", "d"}));

    // Accepting is what claims the inputs, and it writes one line for each of them to stderr, in
    // list order. It refreshes its own combo box, while the second dialog has to be refreshed by
    // hand before it is read.
    CaptureStderr();
    first->onAccepted();
    EXPECT_EQ(GetCapturedStderr(), "@INFO: LAST a\n@INFO: LAST b\n");
    second->updateInputFieldsComboBox();
    EXPECT_EQ(offered(*second), (QStringList{"c", "d"}));
    EXPECT_EQ(offered(*first), (QStringList{"c", "d"}));

    // Given up but not accepted: offered again in its own dialog only.
    QMenu menu;
    // Removing a frees it in this dialog at once, but the shared list keeps it until the next
    // accept. Otherwise another junction could take a field that Cancel would bring back here.
    menuOf(*first, 0, &menu);
    trigger(&menu, "Remove");
    second->updateInputFieldsComboBox();
    EXPECT_EQ(offered(*first), (QStringList{"a", "c", "d"}));
    EXPECT_EQ(offered(*second), (QStringList{"c", "d"}));

    CaptureStderr();
    // A second accept replaces the earlier claim instead of adding to it: only b is listed now,
    // and a is free for everyone.
    first->onAccepted();
    EXPECT_EQ(GetCapturedStderr(), "@INFO: LAST b\n");
    second->updateInputFieldsComboBox();
    EXPECT_EQ(offered(*second), (QStringList{"a", "c", "d"}));
    // Another message's same-named fields are other fields.
    EXPECT_EQ(offered(*make("Other")), (QStringList{"a", "b"}));

    // Destroying a junction releases whatever it still held, here b.
    first.reset();
    second->updateInputFieldsComboBox();
    EXPECT_EQ(offered(*second), (QStringList{"a", "b", "c", "d"}));
}

TEST_F(JunctionDialog, CancelGoesBackToWhatWasAccepted)
{
    auto j = make("Pair");
    add(*j, "a");
    add(*j, "b");
    j->editor("name")->setText("x");
    // The capture only keeps the accept's lines out of the test output; the text is thrown away.
    CaptureStderr();
    j->onAccepted();
    GetCapturedStderr();
    // Every editor's text is kept, not just the ones edited below, because changing the inputs
    // also rewrites the type and the numbers. Calling the lambda on the spot lets the map be
    // const.
    const QMap<QString, QString> accepted = [&] {
        QMap<QString, QString> texts;
        for (const QString& label : Junction::LABELS)
            texts[label] = j->editor(label)->text();
        return texts;
    }();

    // The edits touch both kinds of state, the list (a goes, c comes) and the typed texts, so
    // Cancel has to restore both.
    QMenu menu;
    menuOf(*j, 0, &menu);
    trigger(&menu, "Remove");
    add(*j, "c");
    j->editor("name")->setText("y");
    j->editor("encoding")->setText("bcd");
    j->onRejected();

    EXPECT_EQ(j->inputs(), (QList<ICDGenericMessageField*>{field("a"), field("b")}));
    EXPECT_EQ(rows(*j), (QStringList{"[0:7]\ta", "[8:15]\tb"}));
    for (const QString& label : Junction::LABELS)
        EXPECT_EQ(j->editor(label)->text(), accepted[label]) << label.toStdString();
    // The shared list still holds the accepted pair: c was never claimed and a never released, so
    // the combo box is back to c and d.
    EXPECT_EQ(Junction::globalUsed(), (QList<ICDGenericMessageField*>{field("a"), field("b")}));
    EXPECT_EQ(offered(*j), (QStringList{"c", "d"}));
}

TEST_F(JunctionDialog, SavedAndRestoredThroughTheAutomationsFile)
{
    auto j = make("Pair");
    add(*j, "a");
    add(*j, "b");
    j->editor("name")->setText("x");
    j->editor("encoding")->setText("bcd");
    j->editor("offsetvalue")->setText("-3");
    // The nodes made below live in this document's memory pool, so it has to outlive the record
    // and the text made from it.
    rapidxml::xml_document<> doc;
    auto* record = AutomationsDocument::element(&doc, AutomationsDocument::RECORD);
    // Packing may write to stderr as accepting does; the lines are captured so they stay out of
    // the output.
    CaptureStderr();
    record->append_node(j->pack(&doc));
    GetCapturedStderr();
    AutomationsDocument::appendRoot(&doc)->append_node(record);
    const std::string text = AutomationsDocument::toText(doc);
    // The inputs are saved as one text, their names in list order with "|" between them.
    EXPECT_NE(text.find(">a|b</"), std::string::npos) << text;
    QStringList saved;
    for (const auto& a : j->attributes())
        saved << j->valueof(a.widget);
    // This has to come before the restore: a junction that still held a and b would make the new
    // one refuse them as already used.
    j.reset();  // gives a and b back

    ICDUtils::XMLParser parser;
    // The parser keeps the document that unpack reads from, so it stays in scope until the restore
    // is done.
    ASSERT_TRUE(parser.fromstring(text));
    auto restored = make("Pair");
    CaptureStderr();
    EXPECT_TRUE(restored->unpack(AutomationsDocument::firstRecord(AutomationsDocument::rootOf(parser._doc))));
    EXPECT_EQ(GetCapturedStderr(), "");
    QStringList read;
    for (const auto& a : restored->attributes())
        read << restored->valueof(a.widget);
    EXPECT_EQ(read, saved);
    EXPECT_EQ(rows(*restored), (QStringList{"[0:7]\ta", "[8:15]\tb"}));
    // Restoring claims the fields by itself; onAccepted() was not called on this junction.
    EXPECT_EQ(Junction::globalUsed(), (QList<ICDGenericMessageField*>{field("a"), field("b")}));
    // Frees a and b again, which the cases below need.
    restored.reset();

    struct Case {
        const char* text;
        const char* errors;
        QStringList inputs;
    };
    // Setting the list from text claims its fields at once, so c is in use for every case below
    // and "b|c" loses it.
    auto holder = make("Pair");
    holder->setValueof(holder->junctionsList(), "c");
    // The text is split at "|" and each part stands alone: one that names no free field costs one
    // error line and is skipped, and the others are kept. An empty text is a single empty part and
    // so gives one error; "a||b" reports its empty middle and still takes a and b.
    const std::vector<Case> cases = {
        {"a|zz", "ERROR: field does not exists\n", {"a"}},
        {"", "ERROR: field does not exists\n", {}},
        {"a||b", "ERROR: field does not exists\n", {"a", "b"}},
        {"b|c", "ERROR: field c already used ...\n", {"b"}},
    };
    for (const Case& c : cases) {
        // Made anew in each round and destroyed at its end, so a and b are free for the next case.
        auto k = make("Pair");
        CaptureStderr();
        k->setValueof(k->junctionsList(), c.text);
        EXPECT_EQ(GetCapturedStderr(), c.errors) << c.text;
        QStringList names;
        for (ICDGenericMessageField* f : k->inputs())
            names << QString::fromStdString(f->getName());
        EXPECT_EQ(names, c.inputs) << c.text;
        // Inputs read from text count as accepted, so Cancel would return to them.
        EXPECT_EQ(k->acceptedInputs(), k->inputs()) << c.text;
    }
}

// What a junction's joined field cannot take, as the file's reading tells
// it: number texts that are no number of the type (the run takes 0), and a
// min, max or default beyond what the inputs' bits, joined, carry. Types the
// run refuses with a box say nothing here.
TEST_F(JunctionDialog, ValuesTheJoinedFieldCannotTakeAreFound)
{
    struct Case {
        const char* what;
        QString inputs, type, min, max, weight, offset, initial;
        QStringList found;
    };
    // Two inputs of 8 bits join into 16 bits, which hold 0 to 65535 when unsigned with a weight of
    // 1.
    const QString bits16 = "what the joined bits of 'x' hold (0 to 65535)";
    // The limits come from the number of bits, the sign and the weight. One 8-bit input holds 0 to
    // 255, so 300 and -1 both fall outside. In the double case the minimum of -1 makes the 16 bits
    // signed: -32768 to 32767 times 0.5 is -16384 to 16383.5. A text that is no number of the type
    // gets its own line, and with such a weight the default of 999999 is not reported as well.
    // Empty texts are not reported.
    const std::vector<Case> cases = {
        {"all fit", "a|b", "ushort", "0", "65535", "1", "0", "300", {}},
        {"empty texts", "a|b", "ushort", "", "", "1", "", "", {}},
        {"a max no ushort holds", "a|b", "ushort", "0", "70000", "1", "0", "",
         {"max 70000 is not a ushort number; the junction takes 0"}},
        {"a default beyond 16 bits", "a|b", "ushort", "0", "65535", "1", "0", "65536",
         {"default 65536 lies beyond " + bits16}},
        {"one 8-bit input", "a", "ushort", "0", "300", "1", "0", "-1",
         {"max 300 lies beyond what the joined bits of 'x' hold (0 to 255)",
          "default -1 lies beyond what the joined bits of 'x' hold (0 to 255)"}},
        {"a fractional weight of an integer type", "a|b", "ushort", "0", "255", "0.5", "0", "999999",
         {"weight 0.5 is not a ushort number; the junction takes 0"}},
        {"a signed double", "a|b", "double", "-1", "100", "0.5", "0", "20000",
         {"default 20000 lies beyond what the joined bits of 'x' hold (-16384 to 16383.5)"}},
        {"float is refused when it runs", "a|b", "float", "0", "1e99", "1", "0", "1e99", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto j = make("Pair");
        CaptureStderr();
        // The inputs go in before the texts, so that the case's own texts have the last word over
        // anything the inputs fill in.
        j->setValueof(j->junctionsList(), c.inputs);
        GetCapturedStderr();
        const QMap<QString, QString> texts = {{"name", "x"},      {"type", c.type},          {"min", c.min},
                                              {"max", c.max},     {"weight", c.weight},      {"offsetvalue", c.offset},
                                              {"default", c.initial}};
        for (auto it = texts.begin(); it != texts.end(); ++it)
            j->setValueof(j->editor(it.key()), it.value());
        // The junction is never run here: the check works from the texts and the inputs alone, and
        // an empty list means that it has nothing to report.
        EXPECT_EQ(j->valuesBeyondTarget(), c.found);
    }
}

// ---------------------------------------------------------------- run and stop

const QString kTag = "___FIELDTAG___";

// The widgets of a field's row in its message's frame: name label, unit
// label and value widgets.
QList<QWidget*> rowOf(const char* m, const char* field)
{
    // The field must exist in the message, since the result of the lookup is used without a check.
    ICDMessage* message = joints().message(m);
    const QString u = QString::fromStdString(message->findMessageField(field)->getUiIdentifierName());
    const QString object = QString::fromStdString(message->getAbstractObjectName());
    QList<QWidget*> row;
    // Widgets are found by the start of their object name. Labels begin with the field's
    // identifier and "_name" or "_unit"; value widgets begin with the message's object name, the
    // identifier and the tag, and may end in anything, such as "numeric".
    for (QWidget* frame : QWidgetFindAndReplace::messageFrames(message))
        for (QWidget* w : frame->findChildren<QWidget*>())
            if (w->objectName().startsWith(u + "_name") || w->objectName().startsWith(u + "_unit") ||
                w->objectName().startsWith(object + u + kTag))
                row << w;
    return row;
}

// Shown and enabled as the form made it, and in its frame's layout.
bool inPlace(QWidget* w)
{
    // A widget without a parent, or whose parent has no layout, is not in place. The hidden and
    // disabled flags are the widget's own, set by hiding or disabling that very widget, so the
    // answer does not depend on whether the window around it is shown or enabled.
    QLayout* layout = w->parentWidget() ? w->parentWidget()->layout() : nullptr;
    return !w->isHidden() && !w->testAttribute(Qt::WA_ForceDisabled) && layout && layout->indexOf(w) >= 0;
}

// Says nothing about the layout: a widget can be hidden and disabled and still keep its place
// there.
bool hiddenAndDisabled(QWidget* w) { return w->isHidden() && w->testAttribute(Qt::WA_ForceDisabled); }

// Adds to the dialog fixture what a run needs: message boxes are answered without a user and their
// texts collected, and junctions can be built from texts. A run puts a joined field at the front
// of the message and changes the form, so a test compares both before, during and after.
class JunctionRun : public JunctionDialog {
protected:
    void SetUp() override
    {
        JunctionDialog::SetUp();
        // The handler captures this fixture, so the previous one is kept and put back in TearDown
        // before the fixture goes away. Every box is held to the same icon, button and title,
        // which leaves only the text for the tests to compare.
        _previous = QICDMessageBox::setDialogFunction([this](const QICDMessageBox::Dialog& d) {
            EXPECT_EQ(d.icon, QMessageBox::Critical);
            EXPECT_EQ(d.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            EXPECT_EQ(d.title, "JunctionMessageField");
            boxes << d.text;
            QICDMessageBox::Answer answer;
            // Answers as a user pressing Ok would, so that a refused run carries on to its end.
            answer.button = QMessageBox::Ok;
            answer.accepted = true;
            return answer;
        });
    }
    void TearDown() override
    {
        QICDMessageBox::setDialogFunction(_previous);
        JunctionDialog::TearDown();
    }
    // A junction with these attribute texts, enabled or not.
    std::unique_ptr<Junction> junction(const char* message, const QString& inputs, const QString& type,
                                       const QString& name, const QString& weight, bool enabled = true)
    {
        auto j = make(message);
        // Setting the inputs can print errors, which are dropped here; tests that care about them
        // set the list themselves. The other texts follow the inputs for the same reason as in the
        // test above, and "default" is left for the caller to set.
        CaptureStderr();
        j->setValueof(j->junctionsList(), inputs);
        GetCapturedStderr();
        const QMap<QString, QString> texts = {{"type", type},   {"name", name}, {"weight", weight},
                                              {"min", "0"},     {"max", "255"}, {"offsetvalue", "0"}};
        for (auto it = texts.begin(); it != texts.end(); ++it)
            j->setValueof(j->editor(it.key()), it.value());
        j->setAutomationEnabled(enabled);
        return j;
    }
    void run(Junction& j)
    {
        // Google Test allows one stderr capture at a time, so this must not be called inside
        // another. A test that needs the output calls onExecute() itself.
        CaptureStderr();
        j.onExecute();
        GetCapturedStderr();
    }

    // The texts of the boxes shown so far, oldest first. They pile up over a test, so a table of
    // cases clears them before each one.
    QStringList boxes;

private:
    QICDMessageBox::DialogFunction _previous;
};

TEST_F(JunctionRun, TheJoinedFieldTakesTheFirstRowAndHidesTheOthersUntilStopped)
{
    ICDMessage* pair = joints().message("Pair");
    // The widgets are looked up before the run, so the later checks are about these same objects,
    // after they have left the layout and again after they are back.
    const QList<QWidget*> rowA = rowOf("Pair", "a"), rowB = rowOf("Pair", "b"), otherA = rowOf("Other", "a");
    ASSERT_EQ(rowA.size(), 3);
    ASSERT_EQ(rowB.size(), 3);
    auto j = junction("Pair", "a|b", "ushort", "x", "1");
    run(*j);
    EXPECT_FALSE(j->isChanged());
    // The message has four fields of its own, a to d. The joined one makes five and goes in front
    // of them.
    ASSERT_EQ(pair->size(), 5u);
    EXPECT_EQ(pair->getMessageField(0), j->virtualField());
    EXPECT_EQ(j->virtualField()->getName(), "x");
    // The type text picks the C++ type of the field: "ushort" gives one of unsigned short.
    EXPECT_NE(dynamic_cast<QCustomICDNumericMessageField<unsigned short>*>(j->virtualField()), nullptr);

    // The new widgets are named by the same scheme as the form's own, with the joined field's name
    // in place of an input's, so the usual lookup finds them.
    const QString object = QString::fromStdString(pair->getAbstractObjectName());
    auto* spin = qobject_cast<QDoubleSpinBox*>(joints().widget("Pair", object + "x" + kTag + "numeric"));
    auto* name = qobject_cast<QLabel*>(joints().widget("Pair", "x_name"));
    auto* unit = qobject_cast<QLabel*>(joints().widget("Pair", "x_unit"));
    ASSERT_TRUE(spin && name && unit);
    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (QWidget* made : {static_cast<QWidget*>(spin), static_cast<QWidget*>(name), static_cast<QWidget*>(unit)})
        EXPECT_TRUE(inPlace(made)) << made->objectName().toStdString();
    EXPECT_EQ(name->text(), "x");
    EXPECT_EQ(unit->text(), "");
    EXPECT_EQ(spin->minimumWidth(), 150);
    ASSERT_NE(j->binder(), nullptr);
    EXPECT_EQ(j->binder()->getUiList(), QList<QWidget*>{spin});
    EXPECT_EQ(j->virtualField()->getUiObjectCount(), 2u);  // the binder and the tool tip
    // The joined field takes over the place of the first input's row, so these widgets have left
    // the layout as well. For b only hiding and disabling is checked.
    for (QWidget* w : rowA) {
        EXPECT_TRUE(hiddenAndDisabled(w)) << w->objectName().toStdString();
        EXPECT_LT(w->parentWidget()->layout()->indexOf(w), 0) << w->objectName().toStdString();
    }
    for (QWidget* w : rowB)
        EXPECT_TRUE(hiddenAndDisabled(w)) << w->objectName().toStdString();
    // Another message's fields of the same names keep their row.
    for (QWidget* w : otherA)
        EXPECT_TRUE(inPlace(w)) << w->objectName().toStdString();
    EXPECT_EQ(qobject_cast<QLabel*>(joints().widget("Other", "a_name"))->text(), "a");

    // A QPointer turns null when its object is destroyed. No events are processed between the stop
    // and the check, so this also shows that the spin box is deleted during onStop() and not
    // later.
    QPointer<QWidget> made = spin;
    j->onStop();
    EXPECT_EQ(pair->size(), 4u);
    EXPECT_EQ(j->virtualField(), nullptr);
    EXPECT_TRUE(j->swaps().isEmpty());
    EXPECT_TRUE(made.isNull());
    EXPECT_EQ(joints().widget("Pair", "x_name"), nullptr);
    for (QWidget* w : rowA + rowB)
        EXPECT_TRUE(inPlace(w)) << w->objectName().toStdString();
    j->onStop();  // stopped already: nothing
    EXPECT_EQ(pair->size(), 4u);
}

TEST_F(JunctionRun, WhatARunMakesAndRefuses)
{
    // One run and what it leaves: the boxes shown, whether the field was added, and how many
    // widgets were swapped out. A case with neither box nor field is a run that quietly does
    // nothing.
    struct Case {
        const char* what;
        const char* message;
        QString inputs, type, name, weight;
        bool enabled;
        QStringList boxes;
        bool added;
        int swaps;
    };
    const QStringList unsupported = {"Unsupported type or values"};
    // Each input's row has three widgets, so two inputs give 6 swaps and three give 9. The weight
    // has to be a number of the joined type: 0.5 suits a double but not a ushort. A refused run
    // shows one box and leaves neither field nor swaps behind. Having no inputs is not refused:
    // the field is added and no row is touched.
    const std::vector<Case> cases = {
        {"ushort", "Pair", "a|b", "ushort", "x", "1", true, {}, true, 6},
        {"double with a fractional weight", "Pair", "a|b|c", "double", "x", "0.5", true, {}, true, 9},
        {"float", "Pair", "a|b", "float", "x", "1", true, unsupported, false, 0},
        {"a word outside the nine", "Pair", "a|b", "boolean", "x", "1", true, unsupported, false, 0},
        {"empty weight", "Pair", "a|b", "ushort", "x", "", true, unsupported, false, 0},
        {"fractional weight of an integer type", "Pair", "a|b", "ushort", "x", "0.5", true, unsupported, false, 0},
        {"more than 64 bits", "Wide", "w|v", "ulong64", "x", "1", true, unsupported, false, 0},
        {"a name the message has", "Pair", "a|b", "ushort", "c", "1", true, {"Fail on append virtual field"}, false, 0},
        {"no inputs", "Pair", "", "ushort", "x", "1", true, {}, true, 0},
        {"disabled", "Pair", "a|b", "ushort", "x", "1", false, {}, false, 0},
        {"request-type message", "Report", "a|b", "ushort", "x", "1", true, {}, true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ICDMessage* message = joints().message(c.message);
        // Taken for each case, because the cases use different messages.
        const std::size_t before = message->size();
        boxes.clear();
        auto j = junction(c.message, c.inputs, c.type, c.name, c.weight, c.enabled);
        run(*j);
        EXPECT_EQ(boxes, c.boxes);
        // Even a refused or disabled run accepts the settings.
        EXPECT_FALSE(j->isChanged());
        EXPECT_EQ(message->size(), before + (c.added ? 1 : 0));
        EXPECT_EQ(j->virtualField() != nullptr, c.added);
        EXPECT_EQ(j->swaps().size(), c.swaps);
        if (c.added) {
            EXPECT_EQ(message->getMessageField(0), j->virtualField());
            // In a request-type message the joined field can only be read.
            EXPECT_EQ(j->virtualField()->isReadOnly(), message->isRequestType());
        }
        // Stopping has to be harmless for a junction that never got its field as well: the size
        // must stay what it was before the run.
        j->onStop();
        EXPECT_EQ(message->size(), before);
        // In the case where the joined name is "c", the message's own c must survive. A stop that
        // removed a field by name alone would take it.
        EXPECT_NE(joints().field("Pair", "c"), nullptr);
        EXPECT_EQ(j->virtualField(), nullptr);
    }
}

TEST_F(JunctionRun, RunningAgainKeepsOneFieldAndOneSetOfSwaps)
{
    ICDMessage* pair = joints().message("Pair");
    auto j = junction("Pair", "a|b", "ushort", "x", "1");
    // Two runs with no stop between them: the second must take the first one's field and swaps
    // back before making its own, or there would be 6 fields and 12 swaps.
    run(*j);
    run(*j);
    EXPECT_EQ(pair->size(), 5u);
    EXPECT_EQ(j->swaps().size(), 6);
    const QString object = QString::fromStdString(pair->getAbstractObjectName());
    EXPECT_NE(joints().widget("Pair", object + "x" + kTag + "numeric"), nullptr);  // exactly one

    // Disabled, a run takes everything back and makes nothing.
    j->setAutomationEnabled(false);
    // Disabling alone does not end a run; the next execute does.
    run(*j);
    EXPECT_EQ(pair->size(), 4u);
    EXPECT_TRUE(j->swaps().isEmpty());
    for (QWidget* w : rowOf("Pair", "a") + rowOf("Pair", "b"))
        EXPECT_TRUE(inPlace(w)) << w->objectName().toStdString();

    // Destroyed while running: stopped first.
    j->setAutomationEnabled(true);
    run(*j);
    EXPECT_EQ(pair->size(), 5u);
    // The destructor has to stop the run, because the message and the form live on and would keep
    // the joined field and the hidden rows.
    j.reset();
    EXPECT_EQ(pair->size(), 4u);
    for (QWidget* w : rowOf("Pair", "a") + rowOf("Pair", "b"))
        EXPECT_TRUE(inPlace(w)) << w->objectName().toStdString();
}

// The joined field's first value is what the inputs' bits carry from its
// first frame on: its default, written into the inputs' bits and committed
// when the run starts; without one, or with one beyond what the inputs
// carry (refused with its line), the inputs' own values. Nothing is left
// pending, and the spin box spans what the inputs carry, not the declared
// range (0 to 255 here).
TEST_F(JunctionRun, TheFirstValueIsWhatTheFirstFrameCarries)
{
    struct Case {
        const char* what;
        QString initial;  // the "default" text
        std::string line;
        std::string shown;
        unsigned char low, high;  // the committed bytes of a and b
        std::string a, b;         // a has a weight of 2
    };
    // The first input holds the low byte. 300 is 0x012C, so a gets 0x2C, which is 44 and reads 88
    // with its weight of 2, and b gets 1. At the top, a reads 255 times 2, or 510. Without a
    // usable default the inputs' raw 4 and 9 give 4 + 9 * 256 = 2308.
    const std::vector<Case> cases = {
        {"a default", "300", "", "300", 0x2C, 0x01, "88", "1"},
        {"the top", "65535", "", "65535", 0xFF, 0xFF, "510", "255"},
        {"the bottom", "0", "", "0", 0x00, 0x00, "0", "0"},
        {"none: the inputs' values", "", "", "2308", 4, 9, "8", "9"},
        {"one beyond the inputs", "65536", "::set x 65536 not in bound: junction 'x' holds 0 to 65535\n", "2308",
         4, 9, "8", "9"},
    };
    ICDMessage* pair = joints().message("Pair");
    const QString object = QString::fromStdString(pair->getAbstractObjectName());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto j = junction("Pair", "a|b", "ushort", "x", "1");
        j->setValueof(j->editor("default"), c.initial);
        // An earlier case has written its default into both inputs, so each case starts them again
        // from known values.
        field("a")->set("8");  // raw 4
        field("b")->set("9");
        CaptureStderr();
        j->onExecute();
        const std::string err = GetCapturedStderr();
        // A run may print other lines, so a case without a refusal only looks for the absence of
        // the refusal's wording.
        if (c.line.empty())
            EXPECT_EQ(err.find("not in bound"), std::string::npos) << err;
        else
            EXPECT_NE(err.find(c.line), std::string::npos) << err;
        ICDGenericMessageField* joined = j->virtualField();
        ASSERT_NE(joined, nullptr);
        EXPECT_EQ(joined->get(), c.shown);
        // The value must already be committed and not merely set, or the first frame would carry
        // the old bytes.
        EXPECT_FALSE(joined->hasPendingChanges());
        const std::vector<unsigned char> bytes = pair->getCommittedBytes();
        EXPECT_EQ(bytes[0], c.low);
        EXPECT_EQ(bytes[1], c.high);
        EXPECT_EQ(field("a")->get(), c.a);
        EXPECT_EQ(field("b")->get(), c.b);
        auto* spin = qobject_cast<QDoubleSpinBox*>(joints().widget("Pair", object + "x" + kTag + "numeric"));
        ASSERT_NE(spin, nullptr);
        const double shown = std::stod(c.shown);
        // The spin box follows the field through the update event, which may take more than one
        // round to arrive. The event is sent again until the value shows. After five seconds the
        // loop gives up and the check below fails, so the test cannot hang.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            joints().handler->sendICDEvent(ICD_EVENT_UPDATEUI);
            junctiontest::settle();
            QCoreApplication::processEvents();
        } while (spin->value() != shown && std::chrono::steady_clock::now() < until);
        EXPECT_EQ(spin->value(), shown);
        EXPECT_EQ(spin->minimum(), 0);
        EXPECT_EQ(spin->maximum(), 65535);
        j.reset();
    }
}

// A joined field goes whenever its junction stops: another junction never
// takes it, neither from the dialog nor from a file, and the first junction
// stops and runs again under the second.
TEST_F(JunctionRun, AnotherJunctionsJoinedFieldIsNeverAnInput)
{
    ICDMessage* pair = joints().message("Pair");
    auto first = junction("Pair", "a|b", "ushort", "x", "1");
    run(*first);
    // The joined field is now an ordinary find in the message, so the dialogs must leave it out on
    // their own account.
    ASSERT_NE(pair->findMessageField("x"), nullptr);

    auto second = make("Pair");
    second->updateInputFieldsComboBox();
    EXPECT_EQ(offered(*second), (QStringList{"c", "d"}));
    first->updateInputFieldsComboBox();
    // The first junction's refresh leaves out a and b, which it holds, and also the field it has
    // made itself.
    EXPECT_EQ(offered(*first), (QStringList{"c", "d"}));  // nor its own

    CaptureStderr();
    // Only the name at fault is dropped: x gets its error line and c becomes the single input.
    second->setValueof(second->junctionsList(), "x|c");
    EXPECT_EQ(GetCapturedStderr(),
              "ERROR: field x is joined by a junction: only the message's own fields can be joined\n");
    EXPECT_EQ(second->inputs(), (QList<ICDGenericMessageField*>{field("c")}));
    for (const auto& [label, text] : {std::pair<QString, QString>{"type", "ushort"}, {"name", "y"}, {"weight", "1"}, {"min", "0"}, {"max", "255"}})
        second->setValueof(second->editor(label), text);
    // A default that would be visible in c's bits if this junction ran or committed it too early.
    second->setValueof(second->editor("default"), "77");
    second->setAutomationEnabled(true);
    // As the file gives it, the junction keeps its text and does not run:
    // c stays as it is in the form and in the frames. Applied in its
    // dialog, it runs on what the dialog shows.
    EXPECT_EQ(second->valuesNotTaken(),
              QStringList{"junctions \"x|c\" names field 'x', which a junction joins; it is kept as written and the "
                          "junction does not run"});
    run(*second);
    EXPECT_EQ(second->virtualField(), nullptr);
    for (QWidget* w : rowOf("Pair", "c"))
        EXPECT_TRUE(inPlace(w)) << w->objectName().toStdString();
    // This static call commits defaults without a run, so it could write the 77 into c. The bytes
    // are compared before and after to show that a junction held back from running is left out
    // here too.
    const std::vector<unsigned char> committed = pair->getCommittedBytes();
    QJunctionMessageFieldObject::commitDefaultsBeforeFirstFrame();
    EXPECT_EQ(pair->getCommittedBytes(), committed);
    // Cleared before the dialog is applied, so that the run below starts from c's own value and
    // not from 77.
    second->setValueof(second->editor("default"), "");
    // Accepting replaces the text kept from the file with the list the dialog shows, which is c
    // alone, and that lets the junction run.
    second->accept();
    EXPECT_TRUE(second->valuesNotTaken().isEmpty());
    run(*second);
    ASSERT_NE(second->virtualField(), nullptr);

    // The first junction's field goes and comes back; the second one runs
    // on (a run commits its inputs) and packs.
    first->onStop();
    // The second junction runs once while the first one's field is gone, and the first then comes
    // and goes around it. Both joined fields are put in front of the message, so positions shift
    // and neither junction can rely on an index.
    run(*second);
    run(*first);
    first->onStop();
    run(*first);
    // The four fields of the message plus x and y.
    EXPECT_EQ(pair->size(), 6u);
    // Writing 7 through y and reading it back from c shows that the joined field still reaches its
    // input's bits after all the stopping and running.
    second->virtualField()->set("7");
    pair->commitSingleField(second->virtualField());
    EXPECT_EQ(field("c")->get(), "7");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
    // Destroyed while the first is still running, so each junction must take away its own field
    // and leave the other's.
    second.reset();
    first.reset();
    EXPECT_EQ(pair->size(), 4u);
}

// The joined field's spin box shows the field's own text of its value (the
// digits getField gives), as the form's spin boxes do.
TEST_F(JunctionRun, TheSpinBoxShowsTheJoinedFieldsOwnText)
{
    ICDMessage* pair = joints().message("Pair");
    const QString object = QString::fromStdString(pair->getAbstractObjectName());
    // With a weight of 0.25 these are raw 1, 65535, 10 and 400; the second is the top of the 16
    // bits. They need different numbers of decimals, from none to two, so a fixed number of digits
    // would not match them all.
    for (const char* value : {"0.25", "16383.75", "2.5", "100"}) {
        SCOPED_TRACE(value);
        auto j = junction("Pair", "a|b", "double", "x", "0.25");
        j->setValueof(j->editor("max"), "16383.75");
        j->setValueof(j->editor("default"), value);
        run(*j);
        ICDGenericMessageField* joined = j->virtualField();
        ASSERT_NE(joined, nullptr);
        EXPECT_EQ(joined->get(), value);
        auto* spin = qobject_cast<QDoubleSpinBox*>(joints().widget("Pair", object + "x" + kTag + "numeric"));
        ASSERT_NE(spin, nullptr);
        // Waits as in the test above but for the text, not the value: "100.00" and "100" are the
        // same number, and only the second is what the field gives.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            joints().handler->sendICDEvent(ICD_EVENT_UPDATEUI);
            junctiontest::settle();
            QCoreApplication::processEvents();
        } while (spin->text().toStdString() != joined->get() && std::chrono::steady_clock::now() < until);
        EXPECT_EQ(spin->text().toStdString(), joined->get());
        // The top is 65535 times 0.25.
        EXPECT_EQ(spin->maximum(), 16383.75);
        j.reset();
    }
}

}  // namespace
