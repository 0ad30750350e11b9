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

#include <memory>

#include "AutomationsDocument.h"
#include "JunctionMessageFieldProducer.h"
#include "JunctionTestSupport.h"
#include "QJunctionMessageFieldObject.h"
#include "xmlparser.h"

namespace {

using junctiontest::joints;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

using Junction = QJunctionMessageFieldObject;

QStringList offered(Junction& j)
{
    QStringList names;
    for (int i = 0; i < j.fieldsCombo()->count(); ++i)
        names << j.fieldsCombo()->itemText(i);
    return names;
}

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
    j.fieldsCombo()->setCurrentIndex(j.fieldsCombo()->findText(name));
    j.addInputAction()->trigger();
}

QStringList menuOf(Junction& j, int row, QMenu* menu)
{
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
    for (QAction* a : menu->actions())
        if (a->text() == text)
            a->trigger();
}

class JunctionDialog : public ::testing::Test {
protected:
    void SetUp() override { joints(); }
    void TearDown() override { EXPECT_TRUE(Junction::globalUsed().isEmpty()); }
    std::unique_ptr<Junction> make(const char* message)
    {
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
    for (const QString& label : Junction::LABELS) {
        const bool number = label != "name" && label != "type" && label != "encoding";
        EXPECT_EQ(qobject_cast<const QDoubleValidator*>(j->editor(label)->validator()) != nullptr, number) << label.toStdString();
        EXPECT_TRUE(j->editor(label)->isEnabled()) << label.toStdString();
    }
    EXPECT_EQ(offered(*j), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(j->name(), "JunctionMessageField");
    EXPECT_FALSE(j->isUnique());
    EXPECT_FALSE(make("Report")->editor("default")->isEnabled());

    JunctionMessageFieldProducer& producer = _junctionmessagefieldproducer;
    EXPECT_EQ(producer._name, "JunctionMessageField");
    EXPECT_TRUE(producer.isDecorator());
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
    EXPECT_EQ(j->editor("type")->text(), "ushort");
    add(*j, "c");
    // Weight from the input at bit 0, range from the last one.
    EXPECT_EQ(j->editor("weight")->text(), "2");
    EXPECT_EQ(j->editor("min")->text(), "5");
    EXPECT_EQ(j->editor("max")->text(), "99");
    add(*j, "d");  // a short: ignored
    add(*j, "a");  // already in
    EXPECT_EQ(j->inputs(), (QList<ICDGenericMessageField*>{field("a"), field("b"), field("c")}));
    EXPECT_TRUE(j->isChanged());

    QMenu menu;
    struct MenuCase {
        int row;
        QStringList entries;
    };
    for (const MenuCase& c : std::vector<MenuCase>{{-1, {"Remove"}},
                                                   {0, {"Mode Down", "Remove"}},
                                                   {1, {"Mode Up", "Mode Down", "Remove"}},
                                                   {2, {"Mode Up", "Remove"}}})
        EXPECT_EQ(menuOf(*j, c.row, &menu), c.entries) << c.row;

    menuOf(*j, -1, &menu);
    trigger(&menu, "Remove");  // no current row: nothing
    EXPECT_EQ(j->inputs().size(), 3);
    menuOf(*j, 0, &menu);
    trigger(&menu, "Mode Down");
    EXPECT_EQ(rows(*j), (QStringList{"[0:7]\tb", "[8:15]\ta", "[16:23]\tc"}));
    menuOf(*j, 2, &menu);
    trigger(&menu, "Mode Up");
    EXPECT_EQ(rows(*j), (QStringList{"[0:7]\tb", "[8:15]\tc", "[16:23]\ta"}));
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

    CaptureStderr();
    first->onAccepted();
    EXPECT_EQ(GetCapturedStderr(), "@INFO: LAST a\n@INFO: LAST b\n");
    second->updateInputFieldsComboBox();
    EXPECT_EQ(offered(*second), (QStringList{"c", "d"}));
    EXPECT_EQ(offered(*first), (QStringList{"c", "d"}));

    // Given up but not accepted: offered again in its own dialog only.
    QMenu menu;
    menuOf(*first, 0, &menu);
    trigger(&menu, "Remove");
    second->updateInputFieldsComboBox();
    EXPECT_EQ(offered(*first), (QStringList{"a", "c", "d"}));
    EXPECT_EQ(offered(*second), (QStringList{"c", "d"}));

    CaptureStderr();
    first->onAccepted();
    EXPECT_EQ(GetCapturedStderr(), "@INFO: LAST b\n");
    second->updateInputFieldsComboBox();
    EXPECT_EQ(offered(*second), (QStringList{"a", "c", "d"}));
    // Another message's same-named fields are other fields.
    EXPECT_EQ(offered(*make("Other")), (QStringList{"a", "b"}));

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
    CaptureStderr();
    j->onAccepted();
    GetCapturedStderr();
    const QMap<QString, QString> accepted = [&] {
        QMap<QString, QString> texts;
        for (const QString& label : Junction::LABELS)
            texts[label] = j->editor(label)->text();
        return texts;
    }();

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
    rapidxml::xml_document<> doc;
    auto* record = AutomationsDocument::element(&doc, AutomationsDocument::RECORD);
    CaptureStderr();
    record->append_node(j->pack(&doc));
    GetCapturedStderr();
    AutomationsDocument::appendRoot(&doc)->append_node(record);
    const std::string text = AutomationsDocument::toText(doc);
    EXPECT_NE(text.find(">a|b</"), std::string::npos) << text;
    QStringList saved;
    for (const auto& a : j->attributes())
        saved << j->valueof(a.widget);
    j.reset();  // gives a and b back

    ICDUtils::XMLParser parser;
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
    EXPECT_EQ(Junction::globalUsed(), (QList<ICDGenericMessageField*>{field("a"), field("b")}));
    restored.reset();

    struct Case {
        const char* text;
        const char* errors;
        QStringList inputs;
    };
    auto holder = make("Pair");
    holder->setValueof(holder->junctionsList(), "c");
    const std::vector<Case> cases = {
        {"a|zz", "ERROR: field does not exists\n", {"a"}},
        {"", "ERROR: field does not exists\n", {}},
        {"a||b", "ERROR: field does not exists\n", {"a", "b"}},
        {"b|c", "ERROR: field c already used ...\n", {"b"}},
    };
    for (const Case& c : cases) {
        auto k = make("Pair");
        CaptureStderr();
        k->setValueof(k->junctionsList(), c.text);
        EXPECT_EQ(GetCapturedStderr(), c.errors) << c.text;
        QStringList names;
        for (ICDGenericMessageField* f : k->inputs())
            names << QString::fromStdString(f->getName());
        EXPECT_EQ(names, c.inputs) << c.text;
        EXPECT_EQ(k->acceptedInputs(), k->inputs()) << c.text;
    }
}

}  // namespace
