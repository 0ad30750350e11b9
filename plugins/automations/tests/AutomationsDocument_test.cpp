// The automations file: records written by the record and its automation
// into one document, and ICDObject elements read back into records.

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>

#include "AutomationTestSupport.h"
#include "AutomationsDocument.h"
#include "QAutoIncrementObject.h"
#include "QAutomationProxy.h"
#include "xmlparser.h"

namespace {

using namespace autotest;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Keeps the records of a test alive until TearDown(), because a record holds its kind in the
// shared factory for as long as its automation is applied.
class AutomationsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        iface();  // read before any test captures standard output
    }
    void TearDown() override
    {
        // Frees the kinds in the factory before the records go. Otherwise they would stay applied
        // to their targets and be missing from the offer in later tests.
        for (auto& r : records)
            r->forgetAutomations();
        records.clear();
        // Objects given to deleteLater() wait for an event loop, and no test here runs one, so
        // their deletion is forced before the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QAutomationProxy* emptyRecord()
    {
        // This constructor sets no target. It takes the list of handlers in which unpack() looks
        // up the name from the drevik attribute.
        records.emplace_back(new QAutomationProxy(QList<Drevik*>{iface().handler.get()}, nullptr));
        return records.back().get();
    }
    std::vector<std::unique_ptr<QAutomationProxy>> records;
};

// One ICDObject element and what unpack() has to make of it. field and count are compared only
// when read is true, so failing cases leave them empty.
struct ReadCase {
    const char* title;
    const char* element;
    bool read;
    const char* errors;  // standard error
    const char* field;   // of the record read
    const char* count;   // the Count attribute's value afterwards
};

// Case is ignored in XML attribute names and in the label given by Name, but it counts in the
// Attributes element name and in the handler name. field may be left out, while the other four
// attributes must be present and not empty, and each missing one is reported on its own line. The
// third attribute of the fake kind has no label, and no element here supplies it, so reading must
// succeed without it.
TEST_F(AutomationsFile, RecordsAreReadByTheirRules)
{
    const std::vector<ReadCase> cases = {
        {"every part in place",
         "<ICDObject enabled='true' field='level' drevik='Bench' message='Tx' type='Counter'><Attributes>"
         "<Attribute Name='Count'>3</Attribute><Attribute Name='Mode'>m</Attribute></Attributes></ICDObject>",
         true, "", "level", "3"},
        {"attribute names in other cases",
         "<ICDObject ENABLED='true' Field='level' DREVIK='Bench' Message='Tx' tYpE='Counter'><Attributes>"
         "<Attribute NAME='count'>4</Attribute><Attribute name='MODE'>m</Attribute></Attributes></ICDObject>",
         true, "", "level", "4"},
        {"no field: the message itself",
         "<ICDObject enabled='false' drevik='Bench' message='Tx' type='Counter'><Attributes>"
         "<Attribute Name='Count'>5</Attribute><Attribute Name='Mode'/></Attributes></ICDObject>",
         true, "", "", "5"},
        {"an extra Attribute is ignored",
         "<ICDObject enabled='true' field='level' drevik='Bench' message='Tx' type='Counter'><Attributes>"
         "<Attribute Name='Colour'>red</Attribute><Attribute Name='Count'>6</Attribute>"
         "<Attribute Name='Mode'>m</Attribute></Attributes></ICDObject>",
         true, "", "level", "6"},
        {"a missing Attribute fails",
         "<ICDObject enabled='true' field='level' drevik='Bench' message='Tx' type='Counter'><Attributes>"
         "<Attribute Name='Count'>7</Attribute></Attributes></ICDObject>",
         false, "", "", ""},
        {"a value the widget refuses",
         "<ICDObject enabled='true' field='level' drevik='Bench' message='Tx' type='Counter'><Attributes>"
         "<Attribute Name='Count'>bad</Attribute><Attribute Name='Mode'>m</Attribute></Attributes></ICDObject>",
         false, "", "", ""},
        {"Attributes in another case is not found",
         "<ICDObject enabled='true' field='level' drevik='Bench' message='Tx' type='Counter'><attributes>"
         "<Attribute Name='Count'>8</Attribute><Attribute Name='Mode'>m</Attribute></attributes></ICDObject>",
         false, "", "", ""},
        {"enabled missing", "<ICDObject field='level' drevik='Bench' message='Tx' type='Counter'/>", false,
         "attribute enabled is not found\n", "", ""},
        {"drevik empty", "<ICDObject enabled='true' field='level' drevik='' message='Tx' type='Counter'/>", false,
         "attribute drevik is not found\n", "", ""},
        {"message missing", "<ICDObject enabled='true' field='level' drevik='Bench' type='Counter'/>", false,
         "attribute message is not found\n", "", ""},
        {"type missing", "<ICDObject enabled='true' field='level' drevik='Bench' message='Tx'/>", false,
         "attribute type is not found\n", "", ""},
        {"all four missing", "<ICDObject field='level'/>", false,
         "attribute enabled is not found\nattribute drevik is not found\n"
         "attribute message is not found\nattribute type is not found\n",
         "", ""},
        {"handler name matched with its case",
         "<ICDObject enabled='true' field='level' drevik='bench' message='Tx' type='Counter'><Attributes/>"
         "</ICDObject>",
         false, "", "", ""},
        {"unknown message",
         "<ICDObject enabled='true' field='level' drevik='Bench' message='Nope' type='Counter'><Attributes/>"
         "</ICDObject>",
         false, "", "", ""},
        {"kind not offered for the target",
         "<ICDObject enabled='true' field='level' drevik='Bench' message='Tx' type='Tap'><Attributes/>"
         "</ICDObject>",
         false, "", "", ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.title);
        ICDUtils::XMLParser parser;
        ASSERT_TRUE(parser.fromstring(c.element)) << parser._error;
        QAutomationProxy* r = emptyRecord();
        // Capturing starts after the parse, so only what unpack() writes is compared.
        CaptureStderr();
        const bool read = r->unpack(AutomationsDocument::rootOf(parser._doc));
        EXPECT_EQ(GetCapturedStderr(), c.errors);
        EXPECT_EQ(read, c.read);
        if (read) {
            EXPECT_EQ(r->_field.toStdString(), c.field);
            // An empty field name has to go with a null field(), which means that the automation
            // is for the message itself.
            EXPECT_EQ(r->_automation->field() == nullptr, std::string(c.field).empty());
            // The cast holds because each case that is read has the type Counter, which is a fake
            // kind. edit(0) is its Count attribute.
            EXPECT_EQ(static_cast<FakeAutomation*>(r->_automation)->edit(0)->text().toStdString(), c.count);
        } else {
            // This also covers failures that come late, such as the value "bad", which is refused
            // only once an automation exists to be asked.
            EXPECT_EQ(r->_automation, nullptr);
        }
        // The cases share the target Tx/level. If Counter stayed applied there, it would be off
        // the offer and the next good element would fail, so this cannot wait for TearDown().
        r->forgetAutomations();
    }
}

TEST_F(AutomationsFile, ASecondRecordOfAnEngineKindForTheSameTargetFails)
{
    const char* text = "<ICDObjects>"
                       "<ICDObject enabled='true' field='level' drevik='Bench' message='Tx' type='Counter'>"
                       "<Attributes><Attribute Name='Count'>1</Attribute><Attribute Name='Mode'/></Attributes>"
                       "</ICDObject>"
                       "<ICDObject enabled='true' field='level' drevik='Bench' message='Tx' type='AutoIncrement'>"
                       "<Attributes/></ICDObject></ICDObjects>";
    ICDUtils::XMLParser parser;
    ASSERT_TRUE(parser.fromstring(text));
    rapidxml::xml_node<>* first = AutomationsDocument::firstRecord(AutomationsDocument::rootOf(parser._doc));
    ASSERT_NE(first, nullptr);
    // Reading this record applies Counter to Tx/level, which takes all engine kinds, AutoIncrement
    // included, off the offer for that target. The record stays in records, so Counter is still
    // applied when the second element is read.
    EXPECT_TRUE(emptyRecord()->unpack(first));
    EXPECT_FALSE(emptyRecord()->unpack(first->next_sibling()));
}

// rootOf() passes over the declaration and the comment and accepts any root name. firstRecord()
// skips Note and stops at the first ICDObject; from there a reader walks the siblings without
// looking at their names.
TEST_F(AutomationsFile, DocumentRootIsTheFirstElementAndRecordsStartAtTheFirstICDObject)
{
    ICDUtils::XMLParser parser;
    ASSERT_TRUE(parser.fromstring("<?xml version='1.0'?><!-- saved --><Other><Note/><ICDObject id='1'/>"
                                  "<Something id='2'/></Other>"));
    rapidxml::xml_node<>* root = AutomationsDocument::rootOf(parser._doc);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->name(), "Other");
    rapidxml::xml_node<>* record = AutomationsDocument::firstRecord(root);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->first_attribute("id")->value(), "1");
    EXPECT_STREQ(record->next_sibling()->name(), "Something");  // read as a record too

    ICDUtils::XMLParser none;
    ASSERT_TRUE(none.fromstring("<ICDObjects><icdobject/></ICDObjects>"));
    // The name is compared with its case, so a lower-case icdobject does not count as a record.
    EXPECT_EQ(AutomationsDocument::firstRecord(AutomationsDocument::rootOf(none._doc)), nullptr);
}

TEST_F(AutomationsFile, RecordsAreWrittenInTheFileLayout)
{
    rapidxml::xml_document<> empty;
    AutomationsDocument::appendRoot(&empty);
    // A root without records is written as a single closed tag, and the text ends with an empty
    // line.
    EXPECT_EQ(AutomationsDocument::toText(empty), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ICDObjects/>\n\n");

    QAutomationProxy* r = new QAutomationProxy(iface().handler.get(), message("Tx"), "level", nullptr);
    records.emplace_back(r);
    rapidxml::xml_document<> doc;
    rapidxml::xml_node<>* root = AutomationsDocument::appendRoot(&doc);
    // append_node() needs a real node, so a caller has to check for this null before it attaches
    // the result.
    EXPECT_EQ(r->pack(&doc), nullptr);  // no automation: nothing written
    ASSERT_TRUE(r->setAutomationType("Counter"));
    auto* counter = static_cast<FakeAutomation*>(r->_automation);
    // Contains each of the characters <, & and ", which have to be escaped in the file. The fake
    // copies its edits to accepted only in onAccepted(), which must therefore have been called by
    // the time the element is written.
    counter->edit(0)->setText("3 < 4 & \"5\"");
    r->setEnable(true);
    // pack() returns the element without attaching it; the caller decides where it goes.
    root->append_node(r->pack(&doc));
    EXPECT_EQ(counter->accepted.value(0), "3 < 4 & \"5\"");  // taken over first
    // Mode is empty and becomes a closed tag, so that reading still finds it. The unlabelled third
    // attribute is left out.
    EXPECT_EQ(AutomationsDocument::toText(doc),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<ICDObjects>\n"
              "\t<ICDObject enabled=\"true\" field=\"level\" drevik=\"Bench\" message=\"Tx\" type=\"Counter\">\n"
              "\t\t<Attributes>\n"
              "\t\t\t<Attribute Name=\"Count\">3 &lt; 4 &amp; &quot;5&quot;</Attribute>\n"
              "\t\t\t<Attribute Name=\"Mode\"/>\n"
              "\t\t</Attributes>\n"
              "\t</ICDObject>\n"
              "</ICDObjects>\n\n");
}

// Numbers are written so that reading them back gives the same values: a
// ramp over 7-digit integers, and one over doubles that need 17 significant
// digits, are saved, read back and saved again byte for byte.
TEST_F(AutomationsFile, NumbersReadBackAsTheyWereSaved)
{
    // The four numbers go into the boxes of the dialog and are compared exactly after reading,
    // without a tolerance. attributes is the text expected for them.
    struct Ramp {
        const char* message;
        const char* field;
        double start, stop, step;
        int cycles;
        const char* attributes;  // as written
    };
    // These values expose a lossy format: with six significant digits 1000003 would be written as
    // 1e+06, and -123456789012345.67 needs all 17 of its digits.
    const std::vector<Ramp> ramps = {
        {"Tx", "wide", 1000003, 1234567, 1000001, 100000,
         "\t\t\t<Attribute Name=\"Start\">1000003</Attribute>\n"
         "\t\t\t<Attribute Name=\"Stop\">1234567</Attribute>\n"
         "\t\t\t<Attribute Name=\"Step\">1000001</Attribute>\n"
         "\t\t\t<Attribute Name=\"Clock cycles\">100000</Attribute>\n"},
        {"Gauge", "far", -123456789012345.67, 98765432109876.5, 0.01, 7,
         "\t\t\t<Attribute Name=\"Start\">-123456789012345.67</Attribute>\n"
         "\t\t\t<Attribute Name=\"Stop\">98765432109876.5</Attribute>\n"
         "\t\t\t<Attribute Name=\"Step\">0.01</Attribute>\n"
         "\t\t\t<Attribute Name=\"Clock cycles\">7</Attribute>\n"},
    };
    rapidxml::xml_document<> doc;
    rapidxml::xml_node<>* root = AutomationsDocument::appendRoot(&doc);
    std::string expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ICDObjects>\n";
    for (const Ramp& ramp : ramps) {
        auto* r = new QAutomationProxy(iface().handler.get(), message(ramp.message), ramp.field, nullptr);
        records.emplace_back(r);
        ASSERT_TRUE(r->setAutomationType("AutoIncrement")) << ramp.field;
        auto* dialog = static_cast<QAutoIncrementObject*>(r->_automation);
        dialog->startBox()->setValue(ramp.start);
        dialog->stopBox()->setValue(ramp.stop);
        dialog->stepBox()->setValue(ramp.step);
        dialog->cyclesBox()->setValue(ramp.cycles);
        // A spin box rounds to its decimals and clamps to its range. Checking here tells a value
        // lost in the box from one lost in writing.
        ASSERT_EQ(dialog->startBox()->value(), ramp.start) << "the box holds the value: " << ramp.field;
        root->append_node(r->pack(&doc));
        // enabled is "false" because setEnable() is not called: a new record starts disabled.
        expected += std::string("\t<ICDObject enabled=\"false\" field=\"") + ramp.field +
                    "\" drevik=\"Bench\" message=\"" + ramp.message +
                    "\" type=\"AutoIncrement\">\n\t\t<Attributes>\n" + ramp.attributes +
                    "\t\t</Attributes>\n\t</ICDObject>\n";
    }
    expected += "</ICDObjects>\n\n";
    const std::string text = AutomationsDocument::toText(doc);
    EXPECT_EQ(text, expected);
    for (auto& r : records)
        r->forgetAutomations();  // the kinds are on offer again for the targets

    ICDUtils::XMLParser parser;
    ASSERT_TRUE(parser.fromstring(text));
    rapidxml::xml_document<> again;
    rapidxml::xml_node<>* againRoot = AutomationsDocument::appendRoot(&again);
    // The node belongs to parser._doc, so parser has to live until the last record has been read.
    rapidxml::xml_node<>* node = AutomationsDocument::firstRecord(AutomationsDocument::rootOf(parser._doc));
    // Records come back in the order in which they were appended, so walking the siblings matches
    // them to ramps one by one.
    for (const Ramp& ramp : ramps) {
        SCOPED_TRACE(ramp.field);
        ASSERT_NE(node, nullptr);
        QAutomationProxy* back = emptyRecord();
        ASSERT_TRUE(back->unpack(node));
        auto* dialog = static_cast<QAutoIncrementObject*>(back->_automation);
        EXPECT_EQ(dialog->startBox()->value(), ramp.start);
        EXPECT_EQ(dialog->stopBox()->value(), ramp.stop);
        EXPECT_EQ(dialog->stepBox()->value(), ramp.step);
        EXPECT_EQ(dialog->cyclesBox()->value(), ramp.cycles);
        againRoot->append_node(back->pack(&again));
        node = node->next_sibling();
    }
    // Comparing the whole text also covers the target, the enabled state and the layout, which the
    // value checks above do not look at.
    EXPECT_EQ(AutomationsDocument::toText(again), text);
}

// Whatever the locale, numbers are written with "." and every digit, and
// the shortest text that reads back exactly.
TEST_F(AutomationsFile, NumberTexts)
{
    // Holds the default locale so that it can be put back at the end. app() sets the C locale only
    // once, and the spin boxes in other tests rely on it.
    const QLocale previous;
    // German uses a decimal comma, so a number() that followed the default locale would give "0,1"
    // for 0.1.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // 0.1 + 0.2 is not the same double as 0.3, hence the 17 digits. 1e300 is written with an
    // exponent because that is shorter than 301 digits.
    const std::vector<std::pair<double, const char*>> doubles = {
        {1000003, "1000003"},     {0.1, "0.1"},    {-0.5, "-0.5"},
        {0.1 + 0.2, "0.30000000000000004"},        {4294967295.0, "4294967295"},
        {1e300, "1e+300"},        {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
    };
    for (const auto& [value, text] : doubles) {
        EXPECT_EQ(AutomationsDocument::number(value), text);
        EXPECT_EQ(QString(text).toDouble(), value) << text;
    }
    // Written as a subtraction because 2147483648 does not fit in an int; with that literal the
    // argument would have a wider type. The result is the smallest 32-bit int.
    EXPECT_EQ(AutomationsDocument::number(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(AutomationsDocument::number(1234567), "1234567");
    QLocale::setDefault(previous);
}

TEST_F(AutomationsFile, NonAsciiTextRoundTripsUnchanged)
{
    // The literal is split before C because a hex escape takes in every hex digit that follows,
    // and C is one.
    const QString value = QString::fromUtf8("color: #f00; /* 25 \xc2\xb0""C \xe2\x80\x94 \xc3\xa4 */");
    QAutomationProxy* r = new QAutomationProxy(iface().handler.get(), message("Tx"), QString::fromUtf8("label"),
                                               nullptr);
    records.emplace_back(r);
    ASSERT_TRUE(r->setAutomationType("Marker"));
    // edit(1) is the Mode attribute; Count stays empty and is saved that way.
    static_cast<FakeAutomation*>(r->_automation)->edit(1)->setText(value);

    rapidxml::xml_document<> doc;
    AutomationsDocument::appendRoot(&doc)->append_node(r->pack(&doc));
    const std::string text = AutomationsDocument::toText(doc);
    // The file declares UTF-8, so the bytes must appear as they are and not as numeric character
    // references.
    EXPECT_NE(text.find("25 \xc2\xb0""C \xe2\x80\x94 \xc3\xa4"), std::string::npos);
    r->forgetAutomations();  // the kind is on offer again for the target

    ICDUtils::XMLParser parser;
    ASSERT_TRUE(parser.fromstring(text));
    QAutomationProxy* back = emptyRecord();
    ASSERT_TRUE(back->unpack(AutomationsDocument::firstRecord(AutomationsDocument::rootOf(parser._doc))));
    EXPECT_EQ(static_cast<FakeAutomation*>(back->_automation)->edit(1)->text(), value);
    EXPECT_EQ(back->_automation->name(), "Marker");
}

}  // namespace
