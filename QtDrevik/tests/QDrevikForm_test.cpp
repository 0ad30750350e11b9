// The whole generated form of an interface, for every handler layout code,
// loaded by the Qt form loader and searched by the object-naming scheme.

#include "QDrevik.h"

#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "FormTestSupport.h"
#include "QICDFormWriter.h"
#include "QtTestText.h"

using namespace formtest;

namespace {

// The handler name and the version hold blanks, angle brackets, ampersands and quotes on purpose.
// Written into the form without XML escaping they would break the document or come back changed,
// and the exact comparisons in the tests would fail.
const std::string kHandlerName = "Bus <A&B> link";
const std::string kVersion = "1.2 & \"rc<3>\"";

// One field to look up in the loaded form. The pointers are borrowed, not owned. The suffix is
// what follows the field's base name in the widget's object name; one that starts with an
// underscore names a single button of an enumeration, and the test then also looks for its button
// group.
struct Expected {
    ICDMessage* message;
    ICDGenericMessageField* field;
    const char* widgetClass;
    std::string suffix;
};

// Two request-type messages and one transmit message, with every field kind
// and a name label, unit and button group to find.
class Interface {
public:
    explicit Interface(const std::string& layout) : b(kHandlerName, layout)
    {
        b.handler->setVersion(kVersion);
        status = b.message(5, "status <rx>", true, 256);
        // The suffix comes from the first value's label, its blank turned into an underscore: "Low
        // speed" is looked for as "_Low_speed_radioButton".
        add(status, {"enum", 8, "mode", "radiobox", "", false, "", {{"Low speed", 0}, {"High", 1}}},
            "QRadioButton", "_Low_speed_radioButton");
        add(status, {"boolean", 1, "flag", "checkbox", "", false, "on/off"}, "QCheckBox", "boolean");
        // "speed" is a prefix of "speed2" in the same message, so a name search that is too loose
        // would mix the two fields up.
        add(status, {"int", 16, "speed", "knob", "", false, "km/h"}, "QDial", "dial");
        add(status, {"short", 16, "speed2", "slider", "", false, "m&s"}, "QSlider", "slider");
        // Made directly rather than through add(), so it stays out of the expected list: the test
        // checks that nothing was generated for it.
        hidden = b.field(status, {"int", 8, "secret", "hidden"});

        command = b.message(9, "command", false, 512);
        add(command, {"string", 64, "label", "textarea"}, "QPlainTextEdit", "string");
        add(command, {"double", 64, "gain", "", "", false, "dB"}, "QDoubleSpinBox", "numeric");
        // No values are listed for this enumeration or the next, yet each is expected to get two
        // buttons, labelled OFF and ON.
        add(command, {"enum", 8, "select", "button"}, "QPushButton", "_OFF_pushButton");
        add(command, {"enum", 8, "options", "checkbox"}, "QCheckBox", "_ON_checkBox");
        add(command, {"long64", 64, "counter", "", "hexadecimal"}, "QLineEdit", "numeric");

        config = b.message(11, "config", true, 64);
        add(config, {"uint", 8, "level", "progressbar", "", true, "%"}, "QProgressBar", "numeric");
    }

    // Writes the complete document from the handler and loads it afresh on each call; the caller
    // owns the resulting widget tree.
    std::unique_ptr<QWidget> load() { return loadForm(QICDFormWriter::formDocument(b.handler.get())); }

    InterfaceBuilder b;
    ICDMessage* status = nullptr;
    ICDMessage* command = nullptr;
    ICDMessage* config = nullptr;
    ICDGenericMessageField* hidden = nullptr;
    std::vector<Expected> expected;

private:
    // Creates the field and notes in the same step where its widget must turn up, so the list of
    // expectations cannot drift from the fields made.
    void add(ICDMessage* m, const FieldSpec& spec, const char* cls, const std::string& suffix)
    {
        expected.push_back({m, b.field(m, spec), cls, suffix});
    }
};


// The parameter is the layout code, handed unchanged to the handler; the empty one leaves the
// choice of layout to the handler.
class QDrevikForm : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(QDrevikForm, LoadsAndEveryNameIsFound)
{
    Interface iface(GetParam());
    auto form = iface.load();
    ASSERT_NE(form, nullptr);

    // Root: the version goes into its "whatsThis", the handler name is kept
    // exactly, special characters included.
    EXPECT_EQ(form->whatsThis().toStdString(), kVersion);
    // The branches follow the code the handler reports, not the parameter's text, so the empty
    // parameter is checked against the layout it really led to.
    const int code = iface.b.handler->getPreferredUiRapresentation();
    if (code == ICD_UIDISPLAY__ALL_TAB) {
        // With all messages in tabs the root is the tab widget itself and bears the handler's
        // name. In the other layouts the root is a scroll area, and the name sits on a widget
        // inside it.
        EXPECT_EQ(form->objectName().toStdString(), kHandlerName);
        auto* tabs = qobject_cast<QTabWidget*>(form.get());
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->count(), 3);
        EXPECT_EQ(tabs->tabText(0), "status <rx>");
        // Tabs follow the order in which the messages were added: status, command, config, so
        // index 2 is config.
        EXPECT_EQ(tabs->widget(2)->objectName(), "config_tab");
    } else {
        EXPECT_EQ(form->objectName(), "scrollArea");
        auto* inner = form->findChild<QWidget*>(q(kHandlerName));
        ASSERT_NE(inner, nullptr);
        ASSERT_NE(inner->layout(), nullptr);
        EXPECT_EQ(inner->layout()->objectName(), "handlerMainBoxLayout");
        // Checks both directions: the layout must be vertical for the vertical code and must not
        // be for the others.
        EXPECT_EQ(inner->layout()->inherits("QVBoxLayout"), code == ICD_UIDISPLAY__ALL_VERTICAL);
        if (code == ICD_UIDISPLAY__ALL_VERTICAL || code == ICD_UIDISPLAY__ALL_HORIZONTAL) {
            // In object names the blank and both angle brackets each become an underscore, so
            // "status <rx>" gives "status__rx_", and "_groupBox" follows. The title keeps the
            // original text.
            auto* box = form->findChild<QWidget*>("status__rx__groupBox");
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->property("title").toString(), "status <rx>");
            EXPECT_EQ(form->findChild<QSplitter*>("splitter"), nullptr);
        } else {
            ASSERT_NE(form->findChild<QSplitter*>("splitter"), nullptr);
            auto* rx = form->findChild<QTabWidget*>("Rx");
            auto* tx = form->findChild<QTabWidget*>("Tx");
            ASSERT_NE(rx, nullptr);
            ASSERT_NE(tx, nullptr);
            ASSERT_EQ(rx->count(), 2);  // request-type messages, table order
            EXPECT_EQ(rx->widget(0)->objectName(), "status__rx__tab");
            EXPECT_EQ(rx->widget(1)->objectName(), "config_tab");
            ASSERT_EQ(tx->count(), 1);
            EXPECT_EQ(tx->widget(0)->objectName(), "command_tab");
        }
    }

    // Message frames.
    for (ICDMessage* m : {iface.status, iface.command, iface.config}) {
        auto* frame = form->findChild<QFrame*>(q(m->getUiIdentifierName() + "___MESSAGETAG___"));
        ASSERT_NE(frame, nullptr) << m->getName();
    }

    // Field widgets, their labels and the enumeration groups.
    for (const Expected& e : iface.expected) {
        // For the field "speed" of message 5 the base name is
        // "___MESSAGEID____5_speed___FIELDTAG___", and its knob is that plus "dial". The labels
        // are built from the field's identifier alone, without the message's id, which is why they
        // are searched inside the message's frame.
        const std::string base = baseName(e.message, e.field);
        const std::string id = e.field->getUiIdentifierName();
        SCOPED_TRACE(e.field->getName());
        auto* frame = form->findChild<QFrame*>(q(e.message->getUiIdentifierName() + "___MESSAGETAG___"));
        ASSERT_NE(frame, nullptr);
        QWidget* widget = frame->findChild<QWidget*>(q(base + e.suffix));
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->inherits(e.widgetClass)) << widget->metaObject()->className();
        auto* name = frame->findChild<QLabel*>(q(id + "_name"));
        auto* unit = frame->findChild<QLabel*>(q(id + "_unit"));
        ASSERT_NE(name, nullptr);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->text().toStdString(), e.field->getUnit());
        if (e.field->getFieldType() == "enum" && e.suffix[0] == '_') {
            // Searched from the form and not from the frame, because button groups are written in
            // the document's trailer, outside every message frame.
            auto* group = form->findChild<QButtonGroup*>(q(base + "_buttongroup"));
            ASSERT_NE(group, nullptr);
            EXPECT_TRUE(group->exclusive());
            EXPECT_EQ(group->buttons().size(), 2);
            EXPECT_NE(frame->findChild<QWidget*>(q(id + "_groupbox")), nullptr);
        }
        // The binder's search: everything that starts with the base name
        // belongs to this field and to no other.
        const QRegularExpression pattern(q("^" + base + ".*"));
        for (QWidget* found : frame->findChildren<QWidget*>(pattern))
            EXPECT_EQ(found->objectName().left(int(base.size())), q(base));
    }
    // "speed" claims neither the slider of "speed2" nor its label.
    const std::string speed = "___MESSAGEID____5_speed___FIELDTAG___";
    // In "speed2" a 2 stands where the pattern needs the first underscore of the field tag, so it
    // cannot match.
    EXPECT_EQ(form->findChildren<QWidget*>(QRegularExpression(q("^" + speed + ".*"))).size(), 2);
    // A hidden field has no widget and no labels.
    EXPECT_EQ(form->findChild<QLabel*>("secret_name"), nullptr);
    // This pattern has no anchor: the field's name must not occur anywhere in an object name.
    EXPECT_EQ(form->findChildren<QWidget*>(QRegularExpression("secret")).size(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, QDrevikForm,
                         ::testing::Values("", "all_tab", "all_vertical", "all_horizontal", "by_iotype"),
                         [](const auto& info) {
                             // A test name suffix may not be empty, so the empty layout code,
                             // whose first character is the terminating zero, is listed as
                             // "default".
                             return std::string(*info.param ? info.param : "default");
                         });

TEST(QDrevikFormText, DocumentFrameAndTrailer)
{
    InterfaceBuilder b("x", "all_tab");
    // getDefaultUi gives the root widget and the trailer; formDocument adds just the XML
    // declaration and the enclosing ui element, as the second comparison shows. No version was
    // set, hence the empty string in "whatsThis".
    const std::string body = b.handler->getDefaultUi();
    // No messages: a tab widget with its two properties, then the trailer,
    // whose button groups hold only a line break.
    EXPECT_EQ(body,
              "<widget class=\"QTabWidget\" name=\"x\">\n"
              "<property name=\"whatsThis\">\n<string></string>\n</property>\n"
              "<property name=\"currentIndex\">\n<number>0</number>\n</property>\n"
              "</widget>\n<resources/>\n<connections/>\n<buttongroups>\n</buttongroups>\n");
    EXPECT_EQ(QICDFormWriter::formDocument(b.handler.get()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n" + body + "</ui>\n");
}

TEST(QDrevikFormText, ButtonGroupsInFrameOrder)
{
    // Under the Rx/Tx split the request-type messages are written first,
    // whatever their place in the table.
    InterfaceBuilder b("x", "by_iotype");
    // The transmit message is added first, so table order and frame order differ and the test can
    // tell which one the groups follow.
    ICDMessage* tx = b.message(1, "tx", false, 64);
    ICDMessage* rx = b.message(2, "rx", true, 64);
    ICDGenericMessageField* txField = b.field(tx, {"enum", 8, "a", "radiobox"});
    ICDGenericMessageField* rxField = b.field(rx, {"enum", 8, "b", "radiobox"});
    const std::string body = b.handler->getDefaultUi();
    // Only the trailer is searched, so a mention of a group's name further up cannot decide the
    // comparison.
    const auto groups = body.substr(body.find("<buttongroups>"));
    const auto rxAt = groups.find(baseName(rx, rxField) + "_buttongroup");
    const auto txAt = groups.find(baseName(tx, txField) + "_buttongroup");
    ASSERT_NE(rxAt, std::string::npos);
    ASSERT_NE(txAt, std::string::npos);
    EXPECT_LT(rxAt, txAt);
    // A second call must give the same text: groups gathered during the first run may not linger
    // and be written twice.
    EXPECT_EQ(body, b.handler->getDefaultUi());
}

TEST(QDrevikFormText, AllTransmitStillHasEmptyRxTabs)
{
    // No layout is named, and the builder's default leads to the Rx/Tx split. With no request-type
    // message the Rx tab widget must still be there, holding zero tabs.
    InterfaceBuilder b("x");
    b.field(b.message(1, "tx", false, 64), {"int", 8, "a"});
    auto form = loadForm(QICDFormWriter::formDocument(b.handler.get()));
    ASSERT_NE(form, nullptr);
    auto* rx = form->findChild<QTabWidget*>("Rx");
    ASSERT_NE(rx, nullptr);
    EXPECT_EQ(rx->count(), 0);
    ASSERT_NE(form->findChild<QTabWidget*>("Tx"), nullptr);
    EXPECT_EQ(form->findChild<QTabWidget*>("Tx")->count(), 1);
}
