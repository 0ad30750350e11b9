// Reading interface descriptions into a handler: the full fixture field by
// field, message order by priority, and every error record.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Drevik.h"
#include "ICDEnumMessageField.h"
#include "ICDEvents.h"
#include "ICDFieldCodes.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "LoadedInterface.h"
#include "TempFolder.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// A description whose root is named "T" and whose hilevel holds `body`.
std::string description(const std::string& body, const std::string& rootAttributes = "") {
    // rootAttributes follows the name directly, so a non-empty one has to start with a space. body
    // goes in as it stands, without escaping, which lets a test put stray text or unexpected
    // elements into the hilevel.
    return "<drevik name=\"T\"" + rootAttributes + "><hilevel>" + body + "</hilevel></drevik>";
}

// ------------------------------------------------------------ full fixture

class AllTypesTest : public ::testing::Test {
protected:
    // The capture must start before the load, because some tests look in console for lines the
    // reader prints. The outcome goes into loaded and is not asserted here; the tests open with
    // ASSERT_TRUE(loaded), so a failed load stops them before they touch messages that do not
    // exist.
    void SetUp() override {
        CaptureStdout();
        loaded = iface.load(testDataFile("all_types.xml"));
        console = GetCapturedStdout();
    }
    // Uses EXPECT_NE because an ASSERT macro cannot stand in a function that returns a value. A
    // missing field is reported with its path, but null is still returned, so a loop that uses the
    // pointer several times checks it again itself.
    ICDGenericMessageField* field(const std::string& m, const std::string& f) {
        ICDGenericMessageField* x = iface.field(m, f);
        EXPECT_NE(x, nullptr) << m << "/" << f;
        return x;
    }
    LoadedInterface iface;
    bool loaded = false;
    std::string console;
};

TEST_F(AllTypesTest, ReadsTheRootAndKeepsNoErrorText) {
    ASSERT_TRUE(loaded) << iface.handler->getparseXMLError();
    Drevik& h = *iface.handler;
    EXPECT_EQ(h.getName(), "AllTypes");
    EXPECT_EQ(h.getVersion(), "1.2");
    EXPECT_EQ(h.getPreferredUiRapresentation(), 8012);
    EXPECT_EQ(h.GetEndianness(), ICD_ENDIANNESS__LITTLE);
    EXPECT_EQ(h.GetStreamFormat(), ICD_STREAMFORMAT__BYTE);
    EXPECT_EQ(h.getXMLConfigFileName(), testDataFile("all_types.xml"));
    EXPECT_EQ(h.getparseXMLError(), "");
    // Values set while building reached no queue.
    EXPECT_TRUE(h.isEmpty());
}

// Messages are added by descending key, where the key is priority * 10000 + id. In the fixture
// Reals has 2 * 10000 + 20 = 20020 and Status 10016; the five messages of priority 0 follow with
// their bare ids: Simulated 60, Telemetry 50, Text 40, Choices 30, Numbers 8.
TEST_F(AllTypesTest, AddsMessagesLargestPriorityKeyFirst) {
    ASSERT_TRUE(loaded);
    EXPECT_EQ(iface.messageNames(),
              (std::vector<std::string>{"Reals", "Status", "Simulated", "Telemetry", "Text",
                                        "Choices", "Numbers"}));
    // Compares the places of the two lines in the output, so the higher priority has to be
    // announced first. If the line for priority 2 is missing, find gives npos, the largest size_t,
    // and the comparison fails as well.
    EXPECT_EQ(console.find("adding messages having priority2\n") <
                  console.find("adding messages having priority1\n"),
              true)
        << console;
    // No message of the fixture has priority 9, so no such line may appear.
    EXPECT_EQ(console.find("adding messages having priority9"), std::string::npos);
}

// One expected message of all_types.xml, in the types its getters are compared with. bits is the
// width attribute and not a byte count: Status has 64 here and packs into 8 bytes in
// CommittedDefaultsPackIntoTheBuffer.
struct MessageRow {
    const char* name;
    unsigned int id;
    unsigned long long bits;
    bool request;
    bool periodic;
    // Microseconds. The rows that are not periodic expect 0x7fffffff and not 0, so a period must
    // not be used to tell whether a message is periodic; isPeriodic answers that.
    unsigned long period;
    int priority;
    bool isVirtual;
    // Counts field objects, and a spare element makes none. Status therefore has 4, although its
    // description also holds the spare f_gap.
    std::size_t fields;
};

TEST_F(AllTypesTest, MessagesMatchTheirElements) {
    ASSERT_TRUE(loaded);
    const MessageRow rows[] = {
        {"Status", 16, 64, false, true, 100000, 1, false, 4},
        {"Numbers", 8, 128, false, false, 0x7fffffff, 0, false, 4},
        {"Reals", 20, 96, false, true, 50000, 2, false, 3},
        {"Choices", 30, 32, false, false, 0x7fffffff, 0, false, 5},
        {"Text", 40, 64, false, false, 0x7fffffff, 0, false, 1},
        {"Telemetry", 50, 32, true, false, 0x7fffffff, 0, false, 2},
        {"Simulated", 60, 8, false, false, 0x7fffffff, 0, true, 1},
    };
    for (const MessageRow& r : rows) {
        SCOPED_TRACE(r.name);
        ICDMessage* m = iface.message(r.name);
        // ASSERT leaves the whole test, not just this row, since the lines below dereference the
        // pointer.
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->getId(), r.id);
        EXPECT_EQ(m->getBitLength(), r.bits);
        EXPECT_EQ(m->isRequestType(), r.request);
        EXPECT_EQ(m->isPeriodic(), r.periodic);
        EXPECT_EQ(m->getUsPeriodTime(), r.period);
        EXPECT_EQ(m->getPriority(), r.priority);
        EXPECT_EQ(m->isVirtual(), r.isVirtual);
        EXPECT_EQ(m->size(), r.fields);
        // The handler is converted to its ICDUiAbstractObject base first, so both sides of the
        // comparison point to the same base part of the object.
        EXPECT_EQ(m->getParentItem(), static_cast<ICDUiAbstractObject*>(iface.handler.get()));
        // The lookup by id has to give the very object found by name, not an equal one.
        EXPECT_EQ(iface.handler->findMessageById(r.id), m);
    }
}

// One expected field. start and length count bits from the beginning of the message, so f_uint
// with start 16 and length 8 fills the third byte. value is the text that get() returns right
// after the read, before a commit.
struct FieldRow {
    const char* message;
    const char* name;
    const char* typeWord;
    // The type word alone does not follow from this code: an enum field reports 506 just as a uint
    // field does. That is why the table checks both.
    int dataType;
    unsigned long long start;
    unsigned long long length;
    const char* value;
    // Independent of reserved: the reserved fields of Choices, a transmit message, are not
    // read-only, while t_reserved in the request message Telemetry is both.
    bool readOnly;
    bool reserved;
};

TEST_F(AllTypesTest, FieldsMatchTheirElements) {
    ASSERT_TRUE(loaded);
    const FieldRow rows[] = {
        {"Status", "f_int", "int", 505, 0, 16, "-5", false, false},
        {"Status", "f_uint", "uint", 506, 16, 8, "10", false, false},
        {"Status", "f_short", "short", 503, 24, 8, "-3", false, false},
        {"Status", "f_ushort", "ushort", 504, 32, 16, "1234", false, false},
        {"Numbers", "f_long", "long", 507, 0, 32, "100000", false, false},
        {"Numbers", "f_ulong", "ulong", 508, 32, 32, "4000000000", false, false},
        {"Numbers", "f_long64", "long64", 509, 64, 32, "-7", false, false},
        {"Numbers", "f_ulong64", "ulong64", 510, 96, 32, "999", false, false},
        {"Reals", "f_float", "float", 511, 0, 32, "0", false, false},
        {"Reals", "f_double", "double", 512, 32, 32, "2.5", false, false},
        {"Choices", "f_mode", "enum", 506, 0, 4, "zeta", false, false},
        {"Choices", "f_flag", "boolean", 502, 4, 1, "true", false, false},
        {"Choices", "f_flag2", "boolean", 502, 5, 1, "false", false, false},
        // Reserved with content 0x21 and default 5: set twice, the default last.
        {"Choices", "f_reserved", "uint", 506, 8, 8, "5", false, true},
        {"Choices", "f_reserved2", "ushort", 504, 16, 16, "7", false, true},
        {"Text", "f_text", "string", 513, 0, 64, "hello", false, false},
        // A request message's fields are read-only and never get a default,
        // but a reserved one still takes its reserved value.
        {"Telemetry", "t_reserved", "ushort", 504, 16, 16, "9", true, true},
    };
    for (const FieldRow& r : rows) {
        SCOPED_TRACE(std::string(r.message) + "/" + r.name);
        ICDGenericMessageField* f = field(r.message, r.name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->getFieldType(), r.typeWord);
        EXPECT_EQ(f->getDataType(), r.dataType);
        EXPECT_EQ(f->getStart(), r.start);
        EXPECT_EQ(f->getLength(), r.length);
        // get() gives the text a user would write, not the raw number: an enumeration returns the
        // entry's name, a boolean true or false, and a double 2.5.
        EXPECT_EQ(f->get(), r.value);
        EXPECT_EQ(f->isReadOnly(), r.readOnly);
        EXPECT_EQ(f->isReserved(), r.reserved);
    }
}

TEST_F(AllTypesTest, SpareFieldsLeaveGapsAndNoObject) {
    ASSERT_TRUE(loaded);
    // Asks iface directly, because the fixture's field() would report the expected null as a
    // failure.
    EXPECT_EQ(iface.field("Status", "f_gap"), nullptr);
    EXPECT_EQ(iface.field("Choices", "f_pad"), nullptr);
}

// Covers the figures derived from a field's attributes. An upper bound that is not written follows
// from width and weight, as for f_uint, while the resolution of a double follows from its weight
// unless the attribute gives one.
TEST_F(AllTypesTest, RangesWeightsAndResolutions) {
    ASSERT_TRUE(loaded);
    EXPECT_EQ(field("Status", "f_int")->getRangeMin(), -100);
    EXPECT_EQ(field("Status", "f_int")->getRangeMax(), 100);
    EXPECT_EQ(field("Status", "f_uint")->getBitWeigth(), 2);
    EXPECT_EQ(field("Status", "f_uint")->getRangeMax(), 510);  // 255 raw units of 2
    EXPECT_EQ(field("Numbers", "f_ulong64")->getRangeMax(), 1000);
    EXPECT_DOUBLE_EQ(field("Reals", "f_double")->getDataResolution(), 0.01);  // weight 0.05
    EXPECT_DOUBLE_EQ(field("Reals", "f_fine")->getDataResolution(), 0.001);   // attribute wins
    // A request message's writable default is ignored: the range minimum stays.
    EXPECT_EQ(field("Telemetry", "t_value")->get(), "-32768");
}

TEST_F(AllTypesTest, UnitsDisplaysAndWidgets) {
    ASSERT_TRUE(loaded);
    ICDGenericMessageField* f = field("Status", "f_int");
    EXPECT_EQ(f->getUnit(), "m");
    EXPECT_EQ(f->getDisplayDigitBase(), ICD_DIGITBASE__DECIMAL);
    EXPECT_EQ(f->getPreferredUiRapresentation(), ICD_UIDISPLAY__SPINBOX);
    // The base belongs to the single field: f_ushort is hexadecimal, while f_int before it is
    // decimal and f_uint stays at the default.
    EXPECT_EQ(field("Status", "f_ushort")->getDisplayDigitBase(), ICD_DIGITBASE__HEXADECIMAL);
    EXPECT_EQ(field("Status", "f_ushort")->getUnit(), "V");
    EXPECT_EQ(field("Status", "f_uint")->getDisplayDigitBase(), ICD_DIGITBASE__DEFAULT);
}

// The exact name is pinned down for the Default, BCD and ascii cases. For the other fields it is
// enough that something other than Default was installed, so renaming those transcoders does not
// break this test.
TEST_F(AllTypesTest, EncodingsAreInstalled) {
    ASSERT_TRUE(loaded);
    EXPECT_EQ(field("Status", "f_int")->getEncoderName(), "Default");
    EXPECT_EQ(field("Status", "f_ushort")->getEncoderName(), "BCD");
    EXPECT_NE(field("Status", "f_short")->getEncoderName(), "Default");
    EXPECT_NE(field("Numbers", "f_long")->getEncoderName(), "Default");
    EXPECT_NE(field("Reals", "f_float")->getEncoderName(), "Default");
    // The field keeps the name ascii although the reader has no such encoding and warns about it.
    // The name has to survive the fallback, since a plug-in may still supply the encoding.
    EXPECT_EQ(field("Text", "f_text")->getEncoderName(), "ascii");
    EXPECT_NE(console.find("WARNING:: on string field f_text encoding 'ascii' not yet handled. "
                           "It could be used by any plugin. Using default one meantime ..\n"),
              std::string::npos)
        << console;
}

// The name alpha stands for 1 and, further on in the list, for 7. The first number wins and the
// name is listed once; a reader that simply overwrote the entry would send 7 for alpha.
TEST_F(AllTypesTest, EnumerationKeepsTheFirstNumberOfEachName) {
    ASSERT_TRUE(loaded);
    auto* mode = dynamic_cast<ICDEnumMessageField*>(field("Choices", "f_mode"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->getAll(), (std::vector<std::string>{"alpha", "beta", "zeta"}));
    // Setting goes by name and getAsUInt then gives the number behind it, so the pair of calls
    // shows which number the reader stored for the name.
    EXPECT_TRUE(mode->set(std::string("alpha")));
    unsigned int number = 0;
    ASSERT_TRUE(mode->getAsUInt(&number));
    EXPECT_EQ(number, 1u);  // not the later 7
    ASSERT_TRUE(mode->set(std::string("beta")));
    ASSERT_TRUE(mode->getAsUInt(&number));
    EXPECT_EQ(number, 3u);
}

// Values given by the description are set on the fields but not yet committed: the messages report
// changes and wait for a commitChanges. A reader that committed on its own would make these checks
// fail.
TEST_F(AllTypesTest, ReservationsAndDefaultsMarkMessagesChanged) {
    ASSERT_TRUE(loaded);
    // The content 0x21 is logged as decimal 33. The line shows the reservation itself; the default
    // 5 is set after it and is what get() returns in the field table.
    EXPECT_NE(console.find("reserved field f_reserved setted to 33\n"), std::string::npos) << console;
    EXPECT_NE(console.find("reserved field f_reserved2 setted to 7\n"), std::string::npos);
    EXPECT_NE(console.find("reserved field t_reserved setted to 9\n"), std::string::npos);
    EXPECT_TRUE(iface.message("Status")->hasChanges());
    EXPECT_TRUE(iface.message("Choices")->hasChanges());
    EXPECT_TRUE(field("Status", "f_int")->hasPendingChanges());
}

// Follows the defaults of Status into its bytes, one encoding after another. The values are still
// pending after the read, so commitChanges has to come before getRawData.
TEST_F(AllTypesTest, CommittedDefaultsPackIntoTheBuffer) {
    ASSERT_TRUE(loaded);
    ICDMessage* status = iface.message("Status");
    status->commitChanges();
    const ICDRawData raw = status->getRawData();
    // 64 bits make 8 bytes. Asserted and not merely expected, because the lines below index the
    // buffer.
    ASSERT_EQ(raw.length, 8u);
    // -5 in 16 bits is 0xFFFB, and the low byte goes first.
    EXPECT_EQ(raw.data[0], 0xFB);  // -5, little endian
    EXPECT_EQ(raw.data[1], 0xFF);
    EXPECT_EQ(raw.data[2], 5);     // 10 in raw units of 2
    EXPECT_EQ(raw.data[3], 0x43);  // -3 as sign and magnitude, sign in the second-highest bit
    // The four decimal digits make the word 0x1234, of which the low byte 0x34 is stored first.
    EXPECT_EQ(raw.data[4], 0x34);  // 1234 in BCD
    EXPECT_EQ(raw.data[5], 0x12);
}

// ------------------------------------------------------------ error records

// "{file}" in a description or an expected text stands for the file's path.
struct ErrorRow {
    // Becomes the last part of the test's name, so it has to be unique in the table and consist of
    // letters, digits or underscores.
    const char* label;
    // Written to the file as it stands; the test passes just the expected text through
    // replaceFile.
    std::string xml;
    // Compared for equality, so the line ends count too. The record for a refused endianness
    // keyword, for one, ends at the bracket without a line break.
    std::string expected;  // the whole parse error text after the read
};

// Puts the path in place of each mark; 6 is the length of the mark. The search starts from the
// front again after a replacement, so a path that itself contained the mark would keep the loop
// going for good.
std::string replaceFile(std::string text, const std::string& path) {
    for (std::size_t at; (at = text.find("{file}")) != std::string::npos;)
        text.replace(at, 6, path);
    return text;
}

// Every record names the description file after the interface.
const std::string kHead = "Error parsing ICD T\nICD File: {file}\n";
// The head of a record written before the interface has a name. A wrong root element gives this
// one even if it carries name="T", because the attributes of a refused root are not applied.
const std::string kNoName = "Error parsing ICD \nICD File: {file}\n";
const std::string kTree = "Detail: Error on XML Tree\n";
// Builds the record for a fault in message m. Some faults add lines after the detail, such as the
// attributes read so far or the expected element; the rows append those themselves.
std::string messageRecord(const std::string& m, const std::string& detail) {
    return kHead + "ICD Message: " + m + "\nDetail: " + detail + "\n";
}
// The names M and F are fixed, so the faulty field of a row must be called F and stand in a
// message M. A fault in another field needs its text spelled out, as the tests on shared bits do.
std::string fieldRecord(const std::string& detail) {
    return kHead + "ICD Message: M\nICD Field: F\nDetail: " + detail + "\n";
}
// A transmit message M of 32 bits holding `fields`.
std::string inMessage(const std::string& fields) {
    // The message is a transmit one because the fields of a received message ignore their default,
    // and rows about a wrong default would then load. The 32 bits also bound the offsets: a field
    // that starts at bit 32 has no room left.
    return description("<message name=\"M\" id=\"1\" width=\"32\" iotype=\"tx\">" + fields +
                       "</message>");
}
// content becomes the inside of the field element, so a row can leave out the values element, put
// something before it or fill it wrongly. Four bits hold the numbers 0 to 15.
std::string enumField(const std::string& content) {
    return inMessage("<field name=\"F\" type=\"enum\" offset=\"0\" width=\"4\">" + content +
                     "</field>");
}

// One detail text covers three separate reasons for refusing a message. The rows for a duplicate
// name, a duplicate id with the same priority and a width that is no whole number of stream units
// all expect it, so the text does not tell which one applied.
const char* const kAddMessage =
    "Adding message: ( id/name already used, endianness mismatching, length of the message not "
    "multiple of the stream format )";

// Builds the table roughly in the order in which the reader meets the parts: root, hilevel,
// message attributes, fields, enumeration entries. The range rows sit at or beyond a limit: the
// period 4294967296 is 2^32, the id 3000000000 exceeds 2^31 - 1, the width -2147483649 is one
// below -2^31 and the priority 0x80000000 is 2^31. In FieldMandatoryMissing the width 010 is octal
// and comes back as 8.
std::vector<ErrorRow> errorRows() {
    // Some expected numbers are derived. Eight signed bits with weight -1 span -128 * -1 = 128 to
    // 127 * -1 = -127, hence the limits [128,-127] against a min of 127. An offset of -8 would be
    // 4294967288 in 32 unsigned bits and, with 16 bits added, wrap to 8. Character positions in an
    // expression are counted after the equals sign: f_raw* has its fault at 6, NoSuchVar at 9 and
    // the empty text at 1.
    return {
        {"RootNotDrevik", "<root name=\"T\"><hilevel/></root>",
         kNoName + "ICD Message: {file}\n" + kTree + "Expected drevik instead of root\n"},
        {"EmptyDocument", "",
         kNoName + "ICD Message: {file}\n" + kTree + "Expected drevik instead of \n"},
        {"OnlyDeclarationAndComment", "<?xml version=\"1.0\"?><!-- nothing -->",
         kNoName + "ICD Message: {file}\n" + kTree + "Expected drevik instead of \n"},
        {"RootKeywordRefused", description("", " endianness=\"Middle\""),
         kHead + "Detail: endianness\nMiddle is not in range [ bigendian, littleendian, ]"},
        {"NoHilevel", "<drevik name=\"T\"><lowlevel/></drevik>",
         kHead + "Detail: {file}\nExpected hilevel\n"},
        {"HilevelChildNotMessage", description("<msg/>"),
         kHead + "ICD Message: {file}\n" + kTree + "Expected message instead of msg\n"},
        {"TextInHilevel", description("stray"),
         kHead + "ICD Message: {file}\n" + kTree + "Expected message instead of \n"},
        {"MessageMandatoryMissing", description("<message name=\"M\" id=\"0x10\"/>"),
         messageRecord("M", "Missing mandatory attributes for message ( width )") +
             "name = M\nid = 16\nwidth = \n"},
        {"PeriodOutOfRange",
         description("<message name=\"M\" id=\"1\" width=\"8\" iotype=\"tx\" usecperiodtime=\"4294967296\"/>"),
         messageRecord("M", "Error on converting period")},
        {"IdOutOfRange", description("<message name=\"M\" id=\"3000000000\" width=\"8\"/>"),
         messageRecord("M", "Error on converting msg_id")},
        {"WidthOutOfRange", description("<message name=\"M\" id=\"1\" width=\"-2147483649\"/>"),
         messageRecord("M", "Error on converting width")},
        {"PriorityOutOfRange",
         description("<message name=\"M\" id=\"1\" width=\"8\" iotype=\"tx\" priority=\"0x80000000\"/>"),
         messageRecord("M", "Error on converting priority")},
        {"MessageChildNotField", inMessage("<feld/>"),
         messageRecord("M", "Error on XML Tree") + "Expected field instead of feld\n"},
        {"TextInMessage", inMessage("7"),
         messageRecord("M", "Error on XML Tree") + "Expected field instead of \n"},
        {"DuplicateName",
         description("<message name=\"M\" id=\"1\" width=\"8\"/><message name=\"M\" id=\"2\" width=\"8\"/>"),
         messageRecord("M", kAddMessage)},
        {"DuplicateIdAndPriority",
         description("<message name=\"A\" id=\"5\" width=\"8\"/><message name=\"B\" id=\"5\" width=\"8\"/>"),
         messageRecord("B", kAddMessage)},
        {"LengthNotWholeStreamUnits",
         description("<message name=\"M\" id=\"1\" width=\"8\"/>", " streamformat=\"word\""),
         messageRecord("M", kAddMessage)},
        {"FieldMandatoryMissing", inMessage("<field name=\"F\" type=\"int\" width=\"010\"/>"),
         fieldRecord("Missing mandatory attributes for field ( offset )") +
             "type = int\nname = F\nwidth = 8\noffset = \n"},
        {"FieldWidthOutOfRange", inMessage("<field name=\"F\" type=\"int\" width=\"0x100000000\" offset=\"0\"/>"),
         fieldRecord("Converting width attribute")},
        {"FieldOffsetOutOfRange", inMessage("<field name=\"F\" type=\"int\" width=\"8\" offset=\"99999999999\"/>"),
         fieldRecord("Converting offset/start attribute")},
        {"UnknownTypeWord", inMessage("<field name=\"F\" type=\"Integer\" width=\"8\" offset=\"0\"/>"),
         fieldRecord("Constructor: unknown field type ( type = integer )")},
        {"RangeTextNotANumber",
         inMessage("<field name=\"F\" type=\"int\" width=\"8\" offset=\"0\" weight=\"0.5\"/>"),
         fieldRecord("Error converting attributes: Weight '0.5' ")},
        {"BoundCheckFails",
         inMessage("<field name=\"F\" type=\"int\" width=\"8\" offset=\"0\" weight=\"-1\" min=\"127\" max=\"-127\"/>"),
         fieldRecord("Bounding error.\nLimits [128,-127] differ from min and max [127,-127]\n"
                     "Check for signed/unsigned")},
        {"EncodingRefused",
         inMessage("<field name=\"F\" type=\"int\" width=\"8\" offset=\"0\" encoding=\"Real\"/>"),
         fieldRecord("Setting transcoder (Real)")},
        {"ResolutionOutOfRange",
         inMessage("<field name=\"F\" type=\"int\" width=\"8\" offset=\"0\" resolution=\"1e999\"/>"),
         fieldRecord("Converting resolution (1e999)")},
        {"ReservedWithoutValue",
         inMessage("<field name=\"F\" type=\"uint\" width=\"8\" offset=\"0\" reserved=\"true\"/>"),
         fieldRecord("Setting reserved value ( no value CDATA or Default )")},
        // Start and end bits near 2^32 must not wrap around into the message.
        {"NegativeFieldOffset", inMessage("<field name=\"F\" type=\"uint\" width=\"16\" offset=\"-8\"/>"),
         fieldRecord("Adding field ( offset not incremental, field overlapping, endianness overlay, same name )")},
        {"NegativeStringWidth", inMessage("<field name=\"F\" type=\"string\" width=\"-8\" offset=\"8\"/>"),
         fieldRecord("Adding field ( offset not incremental, field overlapping, endianness overlay, same name )")},
        {"FieldOverlapping",
         inMessage("<field name=\"E\" type=\"uint\" width=\"8\" offset=\"0\"/>"
                   "<field name=\"F\" type=\"uint\" width=\"8\" offset=\"4\"/>"),
         fieldRecord("Adding field ( offset not incremental, field overlapping, endianness overlay, same name )")},
        // Numbers are the whole text, in decimal (with an exponent), 0x or
        // 0X hexadecimal or leading-zero octal; anything else is refused.
        {"IdNotANumber", description("<message name=\"M\" id=\"abc\" width=\"8\"/>"),
         messageRecord("M", "Error on converting msg_id")},
        {"IdWithSomethingAfter", description("<message name=\"M\" id=\"12abc\" width=\"8\"/>"),
         messageRecord("M", "Error on converting msg_id")},
        {"IdNegative", description("<message name=\"M\" id=\"-1\" width=\"8\"/>"),
         messageRecord("M", "Error on converting msg_id")},
        {"IdNotOctal", description("<message name=\"M\" id=\"09\" width=\"8\"/>"),
         messageRecord("M", "Error on converting msg_id")},
        {"IdBetweenWholeNumbers", description("<message name=\"M\" id=\"1.5\" width=\"8\"/>"),
         messageRecord("M", "Error on converting msg_id")},
        // Whole in the exact text, not once rounded: 1e-5000 is no 0, nor
        // 16.00000000000000000001 a 16.
        {"IdFarBelowOne", description("<message name=\"M\" id=\"1e-5000\" width=\"8\"/>"),
         messageRecord("M", "Error on converting msg_id")},
        {"FieldWidthJustAboveWhole",
         inMessage("<field name=\"F\" type=\"int\" width=\"16.00000000000000000001\" offset=\"0\"/>"),
         fieldRecord("Converting width attribute")},
        {"FieldOffsetJustBelowWhole",
         inMessage("<field name=\"F\" type=\"int\" width=\"8\" offset=\"7.99999999999999999999\"/>"),
         fieldRecord("Converting offset/start attribute")},
        {"MessageWidthNotANumber", description("<message name=\"M\" id=\"1\" width=\"x\"/>"),
         messageRecord("M", "Error on converting width")},
        {"PeriodNotANumber",
         description("<message name=\"M\" id=\"1\" width=\"8\" iotype=\"tx\" usecperiodtime=\"abc\"/>"),
         messageRecord("M", "Error on converting period")},
        {"PeriodNegative",
         description("<message name=\"M\" id=\"1\" width=\"8\" iotype=\"tx\" usecperiodtime=\"-5\"/>"),
         messageRecord("M", "Error on converting period")},
        {"PriorityNotANumber",
         description("<message name=\"M\" id=\"1\" width=\"8\" iotype=\"tx\" priority=\"x\"/>"),
         messageRecord("M", "Error on converting priority")},
        {"FieldOffsetNotANumber", inMessage("<field name=\"F\" type=\"int\" width=\"8\" offset=\"x\"/>"),
         fieldRecord("Converting offset/start attribute")},
        {"FieldWidthWithSomethingAfter", inMessage("<field name=\"F\" type=\"int\" width=\"8x\" offset=\"0\"/>"),
         fieldRecord("Converting width attribute")},
        {"MinWithSomethingAfter",
         inMessage("<field name=\"F\" type=\"int\" width=\"8\" offset=\"0\" min=\"12abc\"/>"),
         fieldRecord("Error converting attributes: Min '12abc' ")},
        {"MaxNotOctal", inMessage("<field name=\"F\" type=\"int\" width=\"8\" offset=\"0\" max=\"09\"/>"),
         fieldRecord("Error converting attributes: Max '09' ")},
        {"CommaIsNoDecimalMark",
         inMessage("<field name=\"F\" type=\"double\" width=\"8\" offset=\"0\" weight=\"0,5\"/>"),
         fieldRecord("Error converting attributes: Weight '0,5' ")},
        {"NegativeNumbersOnAnUnsignedKind",
         inMessage("<field name=\"F\" type=\"uint\" width=\"8\" offset=\"0\" weight=\"-1\" min=\"127\" max=\"-127\"/>"),
         fieldRecord("Error converting attributes: Weight '-1' Max '-127' ")},
        {"DefaultWithAnUnknownHexDigit",
         inMessage("<field name=\"F\" type=\"int\" width=\"8\" offset=\"0\" default=\"0X1G\"/>"),
         fieldRecord("Not a number ( default = 0X1G )")},
        {"DefaultWithACommaOnADouble",
         inMessage("<field name=\"F\" type=\"double\" width=\"8\" offset=\"0\" default=\"2,5\"/>"),
         fieldRecord("Not a number ( default = 2,5 )")},
        {"ResolutionNotANumber",
         inMessage("<field name=\"F\" type=\"double\" width=\"8\" offset=\"0\" resolution=\"0.1x\"/>"),
         fieldRecord("Converting resolution (0.1x)")},
        // Fields whose message could never be packed.
        {"ExpressionWithoutItsEnd",
         inMessage("<field name=\"F\" type=\"uint\" width=\"8\" offset=\"0\" encoding=\"=f_raw*\"/>"),
         fieldRecord("Expression does not compile, error at character 6 ( encoding = =f_raw* )")},
        {"ExpressionOfAnUnknownName",
         inMessage("<field name=\"F\" type=\"uint\" width=\"8\" offset=\"0\" encoding=\"=NoSuchVar\"/>"),
         fieldRecord("Expression does not compile, error at character 9 ( encoding = =NoSuchVar )")},
        {"EmptyExpression", inMessage("<field name=\"F\" type=\"uint\" width=\"8\" offset=\"0\" encoding=\"=\"/>"),
         fieldRecord("Expression does not compile, error at character 1 ( encoding = = )")},
        {"NumericWiderThan64Bits",
         description("<message name=\"M\" id=\"1\" width=\"128\" iotype=\"tx\">"
                     "<field name=\"F\" type=\"ulong64\" width=\"65\" offset=\"0\"/></message>"),
         fieldRecord("Numeric field wider than 64 bits ( width = 65 )")},
        {"EnumerationWiderThan64Bits",
         description("<message name=\"M\" id=\"1\" width=\"128\" iotype=\"tx\">"
                     "<field name=\"F\" type=\"enum\" width=\"65\" offset=\"0\"><values/></field></message>"),
         fieldRecord("Field wider than 64 bits ( width = 65 )")},
        {"SixtyFourBitsFromBit4",
         description("<message name=\"M\" id=\"1\" width=\"128\" iotype=\"tx\">"
                     "<field name=\"F\" type=\"long64\" width=\"64\" offset=\"4\"/></message>"),
         fieldRecord("Field cannot be packed at its place in the message ( offset = 4 )")},
        {"NoBitsAtTheMessagesEnd", inMessage("<field name=\"F\" type=\"uint\" width=\"0\" offset=\"32\"/>"),
         fieldRecord("Field cannot be packed at its place in the message ( offset = 32 )")},
        {"SignAndMagnitudeOfOneBit",
         inMessage("<field name=\"F\" type=\"short\" width=\"1\" offset=\"0\" encoding=\"sign_module\"/>"),
         fieldRecord("Sign and magnitude needs 2 to 17 bits ( width = 1 )")},
        {"SignAndMagnitudeWiderThanItsType",
         inMessage("<field name=\"F\" type=\"short\" width=\"18\" offset=\"0\" encoding=\"sign_module\"/>"),
         fieldRecord("Sign and magnitude needs 2 to 17 bits ( width = 18 )")},
        {"WeightZero", inMessage("<field name=\"F\" type=\"int\" width=\"8\" offset=\"0\" weight=\"0\"/>"),
         fieldRecord("Weight must be above 0 ( weight = 0 )")},
        {"WeightNegative", inMessage("<field name=\"F\" type=\"int\" width=\"8\" offset=\"0\" weight=\"-2\"/>"),
         fieldRecord("Weight must be above 0 ( weight = -2 )")},
        {"FloatingBcdBelowZero",
         inMessage("<field name=\"F\" type=\"float\" width=\"16\" offset=\"0\" encoding=\"bcd\" min=\"-1\"/>"),
         fieldRecord("Value the field cannot carry in 16 bits ( min = -1 )")},
        // (A swap encoding with a min it cannot carry is refused as a value
        // the bits cannot carry; see the encodings' own tests.)
        {"ReservedNumberBeyondItsBits",
         inMessage("<field name=\"F\" type=\"uint\" width=\"8\" offset=\"0\" reserved=\"true\">300</field>"),
         fieldRecord("Value the field cannot carry in 8 bits ( reserved value = 300 )")},
        {"ReservedTextLongerThanItsField",
         inMessage("<field name=\"F\" type=\"string\" width=\"16\" offset=\"0\" reserved=\"true\">abc</field>"),
         fieldRecord("Value the field cannot carry in 16 bits ( reserved value = abc )")},
        {"EnumWithoutChild", enumField(""),
         messageRecord("M", "Error on XML Tree") + "Expected values\n"},
        {"EnumFirstChildNotValues", enumField("<!-- fine -->x<values/>"),
         messageRecord("M", "Error on XML Tree") + "Expected values instead of \n"},
        {"EnumChildOfValuesNotValue", enumField("<values><val/></values>"),
         messageRecord("M", "Error on XML Tree") + "Expected value instead of val\n"},
        {"EnumValueWithoutAttributes", enumField("<values><value>1</value></values>"),
         fieldRecord("Missing mandatory attriute name")},
        {"EnumValueFirstAttributeNotName", enumField("<values><value id=\"1\" name=\"a\"/></values>"),
         messageRecord("M", "Error on XML Tree") + "Expected name instead of id\n"},
    };
}

// Adds nothing to the base; it exists to carry the row as the test's parameter.
class ErrorRecordTest : public ::testing::TestWithParam<ErrorRow> {};

// Writes the row's description to a file, reads it and compares the complete record. The file must
// exist under its final path before the expected text can be built, because the record quotes that
// path.
TEST_P(ErrorRecordTest, GivesTheExactRecordAndFails) {
    TempFolder folder;
    const std::string path = folder.write("d.xml", GetParam().xml);
    LoadedInterface iface;
    CaptureStdout();
    EXPECT_FALSE(iface.load(path));
    // Ends the capture and drops the text. Without this call the next capture in the program would
    // find one still running.
    GetCapturedStdout();
    EXPECT_EQ(iface.handler->getparseXMLError(), replaceFile(GetParam().expected, path));
    // The path is kept although the read failed.
    EXPECT_EQ(iface.handler->getXMLConfigFileName(), path);
}

// Makes one test per row, named after its label, so that a failing description can be run alone
// with a filter.
INSTANTIATE_TEST_SUITE_P(Reader, ErrorRecordTest, ::testing::ValuesIn(errorRows()),
                         [](const auto& info) { return std::string(info.param.label); });

// ------------------------------------------------------------ the walk

// Reads `xml` from a temporary file; stdout and stderr are captured.
struct Read {
    // Does the whole read in the constructor, so a test can go straight to the results. Both
    // captures start after the file is written and end right after the load; they hold nothing but
    // the reader's own output.
    explicit Read(const std::string& xml) {
        path = folder.write("d.xml", xml);
        CaptureStdout();
        CaptureStderr();
        result = iface.load(path);
        out = GetCapturedStdout();
        err = GetCapturedStderr();
    }
    // A member and not a local of the constructor, so the folder lives as long as the results do.
    // A test can also write a second description into it and load that with the same handler.
    TempFolder folder;
    std::string path;
    // Stays available after the load, which allows a test to check what a failed read left in the
    // handler.
    LoadedInterface iface;
    bool result = false;
    std::string out, err;
};

// A transmit message of 8 bits without fields. extra is put behind the last attribute and
// therefore has to start with a space. id is text, so it can be given in any notation.
std::string txMessage(const std::string& name, const std::string& id, const std::string& extra = "") {
    return "<message name=\"" + name + "\" id=\"" + id + "\" width=\"8\" iotype=\"tx\"" + extra + "/>";
}

// Five has the key 1 * 10000 + 5 = 10005 and Seven has 7, so Five comes first although it stands
// second in the file.
TEST(ReaderOrder, FollowsPriorityKeysNotTheDocument) {
    Read r(description(txMessage("Seven", "7") + txMessage("Five", "5", " priority=\"1\"")));
    ASSERT_TRUE(r.result) << r.iface.handler->getparseXMLError();
    EXPECT_EQ(r.iface.messageNames(), (std::vector<std::string>{"Five", "Seven"}));
    // The whole output is compared: priority 1 is announced, while priority 0 gets no line.
    EXPECT_EQ(r.out, "adding messages having priority1\n");
}

TEST(ReaderOrder, CollidingKeysKeepBothMessagesInDocumentOrder) {
    // 0 * 10000 + 10001 and 1 * 10000 + 1 share one key.
    Read r(description(txMessage("Late", "10001") + txMessage("Early", "1", " priority=\"1\"") +
                       txMessage("Big", "20000")));
    ASSERT_TRUE(r.result) << r.iface.handler->getparseXMLError();
    // Big has the key 20000, above the shared 10001, and moves from last to first. The other two
    // tie and keep their order in the file. A container with one entry per key would lose one of
    // them without any error.
    EXPECT_EQ(r.iface.messageNames(), (std::vector<std::string>{"Big", "Late", "Early"}));
    EXPECT_EQ(r.iface.handler->getparseXMLError(), "");
}

// Low has the key -1 * 10000 + 1 = -9999, below the 2 of Zero. The key has to be signed for this:
// taken as unsigned it would be huge and put Low first. The empty output shows that a negative
// priority is not announced.
TEST(ReaderOrder, NegativePrioritiesComeLast) {
    Read r(description(txMessage("Low", "1", " priority=\"-1\"") + txMessage("Zero", "2")));
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.iface.messageNames(), (std::vector<std::string>{"Zero", "Low"}));
    EXPECT_EQ(r.out, "");
}

TEST(ReaderMessages, NumericTextsAndCaseInsensitiveNames) {
    // Written out in full because description() uses lower-case tags, and the case of the root,
    // hilevel, message and attribute names is part of what is tested.
    Read r("<DREVIK name=\"T\"><HiLevel>"
           "<Message Name=\"Octal\" ID=\"010\" Width=\"8\"/>"
           "<message name=\"Hex\" id=\"0x10\" width=\"8\"/>"
           "<message name=\"Dec\" id=\"10\" width=\"8\"/>"
           "<message name=\"Capital\" id=\"0X11\" width=\" 8 \"/>"
           "<message name=\"Exponent\" id=\"1e2\" width=\"8\"/>"
           "<message name=\"Stopped\" id=\"3\" width=\"8\" iotype=\"Tx\" usecperiodtime=\"0\"/>"
           "<message name=\"old\" NAME=\"Renamed\" id=\"4\" width=\"8\"/>"
           "</HiLevel></DREVIK>");
    ASSERT_TRUE(r.result) << r.iface.handler->getparseXMLError();
    Drevik& h = *r.iface.handler;
    // The ids show how each notation was read: 010 is octal 8, 0x10 is 16, plain 10 stays 10, 0X11
    // is 17 and 1e2 is 100. Capital also has blanks around its width, which are ignored.
    EXPECT_EQ(h.findMessageById(8)->getName(), "Octal");
    EXPECT_EQ(h.findMessageById(16)->getName(), "Hex");
    EXPECT_EQ(h.findMessageById(10)->getName(), "Dec");
    EXPECT_EQ(h.findMessageById(17)->getName(), "Capital");
    EXPECT_EQ(h.findMessageById(100)->getName(), "Exponent");
    EXPECT_EQ(h.findMessageById(4)->getName(), "Renamed");  // the later of the two names
    ICDMessage* stopped = h.findMessage("Stopped");
    // The iotype is written Tx, so this also shows that the case of the keyword does not matter.
    EXPECT_FALSE(stopped->isRequestType());
    EXPECT_FALSE(stopped->isPeriodic());  // a period of 0 makes it aperiodic
    // Dec has no iotype, and such a message counts as a received one.
    EXPECT_TRUE(h.findMessage("Dec")->isRequestType());
}

// A hilevel without messages is a valid description and gives an empty handler. Leaving out the
// hilevel itself is an error, as the row NoHilevel shows.
TEST(ReaderMessages, EmptyHilevelGivesNoMessages) {
    Read r(description(""));
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.iface.handler->size(), 0u);
    EXPECT_EQ(r.iface.handler->getName(), "T");
}

TEST(ReaderMessages, DefaultNamespaceOfTheRootAppliesToHilevel) {
    // A default namespace is inherited, so root and hilevel are both in urn:a and belong together.
    Read ok("<drevik xmlns=\"urn:a\" name=\"T\"><hilevel>" + txMessage("M", "1") +
            "</hilevel></drevik>");
    EXPECT_TRUE(ok.result) << ok.iface.handler->getparseXMLError();
    EXPECT_EQ(ok.iface.handler->size(), 1u);

    // Here the element is called hilevel too, but its prefix puts it into urn:b while the root is
    // in no namespace. It therefore does not count as the expected element, and the record is the
    // same as if it were absent.
    Read other("<drevik xmlns:b=\"urn:b\" name=\"T\"><b:hilevel/></drevik>");
    EXPECT_FALSE(other.result);
    EXPECT_EQ(other.iface.handler->getparseXMLError(),
              replaceFile(kHead + "Detail: {file}\nExpected hilevel\n", other.path));
}

// The return value is the sign of failure here, as no record is written. The name is still stored,
// so the handler knows which file was asked for.
TEST(ReaderDocument, MissingFileFailsWithoutRecord) {
    LoadedInterface iface;
    EXPECT_FALSE(iface.load("/nonexistent/description.xml"));
    EXPECT_EQ(iface.handler->getparseXMLError(), "");
    EXPECT_EQ(iface.handler->getXMLConfigFileName(), "/nonexistent/description.xml");
}

// A folder opens on Linux but holds no text: it is an unreadable file, not an
// empty document (which would write a root record).
TEST(ReaderDocument, FolderFailsLikeAnUnreadableFileWithoutRecord) {
    TempFolder tmp;
    LoadedInterface iface;
    // Passes the path of the folder itself, not of a file in it.
    EXPECT_FALSE(iface.load(tmp.path()));
    EXPECT_EQ(iface.handler->getparseXMLError(), "");
    EXPECT_EQ(iface.handler->getXMLConfigFileName(), tmp.path());
}

// A FIFO, a socket or a device is no description: it is refused at once
// with a line naming its kind, never waited on (a FIFO nobody writes to
// would hold the run for good).
TEST(ReaderDocument, AFifoOrASocketIsRefusedAtOnceWithItsKind) {
    TempFolder tmp;
    const std::string fifo = tmp.file("fifo.xml");
    // The FIFO has no writer. A plain blocking open for reading would wait here and hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = tmp.file("socket.xml");
    // The socket is needed just for the entry that bind creates in the file system. Nothing
    // connects to it, so there is no listen or accept.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array, and a temporary folder can have a long path. The strict
    // comparison leaves room for the terminating zero that strcpy writes.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A device node cannot be made without special rights, so /dev/null stands in for that kind.
    for (const auto& [path, kind] : {std::pair{fifo, "a FIFO"}, std::pair{socketPath, "a socket"},
                                     std::pair{std::string("/dev/null"), "a character device"}}) {
        SCOPED_TRACE(kind);
        LoadedInterface iface;
        EXPECT_FALSE(iface.load(path));
        // Unlike a missing file or a folder, these kinds do leave a text in the handler. The line
        // end is part of the search, so nothing may follow the kind on its line.
        EXPECT_NE(iface.handler->getparseXMLError().find(std::string("Unable to read the file: it is ") + kind + "\n"),
                  std::string::npos)
            << iface.handler->getparseXMLError();
    }
    ::close(listener);
}

// A factory that makes no message named "Nothing" and no boolean, string or
// double field: the reader fails at once, with a "Constructor" record for a
// field and without any record for a message.
class RefusingFactory : public ICDPlainFactory {
public:
    // Refuses one name and leaves the rest to the base class. The rows on fields use a message M,
    // which has to be made normally for the reader to get as far as the field.
    ICDMessage* new_ICDMessage(unsigned int id, std::string name, unsigned long long bits,
                               bool periodic, bool isRequest) override {
        if (name == "Nothing") return nullptr;
        return ICDPlainFactory::new_ICDMessage(id, name, bits, periodic, isRequest);
    }
    ICDGenericMessageField* new_ICDBooleanMessageField(unsigned int, std::string, bool) override {
        return nullptr;
    }
    ICDGenericMessageField* new_ICDStringMessageField(unsigned int, unsigned int, std::string,
                                                      bool) override {
        return nullptr;
    }
    ICDGenericMessageField* new_ICDDoubleMessageField(unsigned int, unsigned int, std::string, double,
                                                      double, double, double, bool) override {
        return nullptr;
    }
};

// A null from the factory has to end the read without being used. The message row expects an empty
// record, the field rows a record that names M and F.
TEST(ReaderDocument, FactoryThatMakesNothingEndsTheRead) {
    const struct {
        const char* what;
        std::string xml;
        std::string record;
    } rows[] = {
        {"message", description("<message name=\"Nothing\" id=\"1\" width=\"8\"/>"), ""},
        {"boolean", inMessage("<field name=\"F\" type=\"boolean\" width=\"1\" offset=\"0\"/>"),
         fieldRecord("Constructor")},
        {"string", inMessage("<field name=\"F\" type=\"string\" width=\"8\" offset=\"0\"/>"),
         fieldRecord("Constructor")},
        {"double", inMessage("<field name=\"F\" type=\"double\" width=\"32\" offset=\"0\"/>"),
         fieldRecord("Constructor")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        const std::string path = folder.write("d.xml", row.xml);
        // The handler is made by hand because the test passes its own factory to parseXMLConfig.
        // The factory is declared first and is therefore destroyed last, after the handler.
        RefusingFactory factory;
        Drevik handler("");
        EXPECT_FALSE(handler.parseXMLConfig(path, &factory));
        EXPECT_EQ(handler.getparseXMLError(), replaceFile(row.record, path));
        // Holds for the field rows too: their message was made, but it is not added once a field
        // of it fails.
        EXPECT_EQ(handler.size(), 0u);
    }
}

// Records the message widths it is asked for; "Huge" finds no memory.
class WidthRecordingFactory : public ICDPlainFactory {
public:
    ICDMessage* new_ICDMessage(unsigned int id, std::string name, unsigned long long bits,
                               bool periodic, bool isRequest) override {
        // Recorded before the throw, so the request for Huge shows up in the list as well. An
        // empty list means that the reader refused the width without calling the factory.
        asked.push_back(bits);
        if (name == "Huge") throw std::bad_alloc();
        return ICDPlainFactory::new_ICDMessage(id, name, bits, periodic, isRequest);
    }
    std::vector<unsigned long long> asked;
};

// Drivers carry lengths of at most 65535 bytes: a longer message is refused
// before its buffers exist, and no exception leaves the reader.
TEST(ReaderDocument, MessageLongerThanTheBusCarriesIsRefusedBeforeItIsMade) {
    // Gives count messages M1, M2 and so on, with ids from 1 and the same width. Names and ids
    // differ, so the width is the one thing that can be refused.
    auto messages = [](const std::string& width, int count) {
        std::string body;
        for (int i = 1; i <= count; ++i)
            body += "<message name=\"M" + std::to_string(i) + "\" id=\"" + std::to_string(i) +
                    "\" width=\"" + width + "\"/>";
        return description(body);
    };
    // 65535 bytes are 524280 bits, the largest width that loads; 524281 is refused. 2^31 - 1 bits
    // would take about 256 MiB in each of the twenty messages. The record names M1 although the
    // highest id is added first, so widths are checked in document order before messages are
    // sorted. The last row has a valid width and fails inside the factory, and its record names no
    // message.
    const struct {
        const char* what;
        std::string xml;
        bool read;
        std::vector<unsigned long long> asked;
        std::string record;
    } rows[] = {
        {"65535 bytes", messages("524280", 1), true, {524280}, ""},
        {"one bit more", messages("524281", 1), false, {}, messageRecord("M1", "Error on converting width")},
        {"2^31 - 1 bits, twenty times", messages("2147483647", 20), false, {},
         messageRecord("M1", "Error on converting width")},
        {"negative", messages("-8", 1), false, {}, messageRecord("M1", "Error on converting width")},
        {"no memory", description("<message name=\"Huge\" id=\"1\" width=\"8\"/>"), false, {8},
         kHead + "Detail: {file}\nNot enough memory\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        const std::string path = folder.write("d.xml", row.xml);
        WidthRecordingFactory factory;
        // Held by a unique_ptr because icd_delete_handler_and_items takes the handler over by move
        // at the end of the row.
        auto handler = std::make_unique<Drevik>("");
        bool read = false;
        // The result is assigned inside the macro to a variable declared outside it, so one call
        // checks both that nothing is thrown and what is returned.
        EXPECT_NO_THROW(read = handler->parseXMLConfig(path, &factory));
        EXPECT_EQ(read, row.read);
        // Separates a refusal before the factory call from one after it: the wide messages leave
        // the list empty, while the failed allocation leaves 8 in it.
        EXPECT_EQ(factory.asked, row.asked);
        EXPECT_EQ(handler->getparseXMLError(), replaceFile(row.record, path));
        icd_delete_handler_and_items(std::move(handler));
    }
}

// About 21,000 nested elements overflowed the parser's stack and ended the
// process.
TEST(ReaderDocument, DeepNestingIsAParseErrorAndTheNextDescriptionIsRead) {
    // The 21000 elements are opened and not closed. The depth limit is reached first, so the
    // expected error is the nesting and not the end tag that fails to match.
    std::string deep = "<drevik name=\"T\"><hilevel>";
    for (int i = 0; i < 21000; ++i) deep += "<m>";
    Read r(deep + "</hilevel></drevik>");
    EXPECT_FALSE(r.result);
    // rfind with position 0 tests whether the text starts with the given one. A failure prints
    // just 80 characters, as the quoted rest of the document may run to some 63000.
    EXPECT_EQ(r.err.rfind("Parse error: " + r.path + " line 1: elements nested too deeply\nAt: <m><m>", 0), 0u)
        << r.err.substr(0, 80);
    EXPECT_EQ(r.iface.handler->getparseXMLError(), "");

    // Loads into the handler that has just failed, not into a new one, to show that the aborted
    // parse leaves nothing behind that disturbs the next read.
    const std::string next = r.folder.write("next.xml", description(txMessage("M", "1")));
    CaptureStdout();
    EXPECT_TRUE(r.iface.load(next)) << r.iface.handler->getparseXMLError();
    GetCapturedStdout();
    EXPECT_EQ(r.iface.messageNames(), std::vector<std::string>{"M"});
}

TEST(ReaderDocument, SyntaxErrorGoesToTheErrorStreamOnly) {
    // The hilevel is still open when the end tag of the root arrives.
    Read r("<drevik name=\"T\"><hilevel></drevik>");
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.err.rfind("Parse error: ", 0), 0u) << r.err;
    // The second line of the message quotes the place where parsing stopped. The first is checked
    // by its start alone, which leaves the wording between them free.
    EXPECT_NE(r.err.find("\nAt: "), std::string::npos) << r.err;
    EXPECT_EQ(r.iface.handler->getparseXMLError(), "");
    EXPECT_EQ(r.iface.handler->getName(), "");  // nothing but the file name applied
}

// The file and the line of the error, counted in the file as written.
TEST(ReaderDocument, SyntaxErrorNamesTheFileAndTheLine) {
    Read r("<drevik name=\"T\">\n  <hilevel>\n    <message name=\"M\" id=\"1\" width=\"8\"\n  </hilevel>\n</drevik>\n");
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.err.rfind("Parse error: " + r.path + " line 4: ", 0), 0u) << r.err;
}

// A closing tag that names another element is malformed, told with its
// line; one that matches loads.
TEST(ReaderDocument, AMismatchedEndTagIsAParseErrorWithItsLine) {
    const std::string enumField = "<field name=\"F\" type=\"enum\" width=\"8\" offset=\"0\">\n<values>\n"
                                  "<value name=\"a\">1</";
    const std::string tail = ">\n</values></field></message>\n</hilevel></drevik>\n";
    const std::string head =
        "<drevik name=\"T\"><hilevel>\n<message name=\"M\" id=\"1\" width=\"8\" iotype=\"tx\">\n";
    // vdlue has as many letters as value, so comparing the lengths of the two tags would not
    // notice the difference.
    Read mismatched(head + enumField + "vdlue" + tail);
    EXPECT_FALSE(mismatched.result);
    EXPECT_EQ(mismatched.err.rfind("Parse error: " + mismatched.path + " line 5: invalid closing tag name\nAt: ", 0),
              0u)
        << mismatched.err;
    EXPECT_EQ(mismatched.iface.handler->size(), 0u);
    // The same text with the right name loads, which shows that the end tag alone caused the
    // failure above.
    Read matched(head + enumField + "value" + tail);
    EXPECT_TRUE(matched.result) << matched.err << matched.iface.handler->getparseXMLError();
}

// Keywords the reader does not know keep today's meaning, and are told.
TEST(ReaderMessages, UnknownIotypeUiAndDisplayKeywordsAreToldAndKept) {
    // Message M has three unknown keywords and R has none. The value of ui is written Dial and
    // reported as dial, since keywords are brought to lower case before they are compared.
    Read r(description("<message name=\"M\" id=\"1\" width=\"8\" iotype=\"xt\">"
                       "<field name=\"F\" type=\"uint\" width=\"8\" offset=\"0\" ui=\"Dial\" display=\"hex\"/>"
                       "</message><message name=\"R\" id=\"2\" width=\"8\" iotype=\"rx\"/>"));
    ASSERT_TRUE(r.result) << r.iface.handler->getparseXMLError();
    // An unknown iotype has the same effect as a missing one: the message counts as received.
    EXPECT_TRUE(r.iface.handler->findMessage("M")->isRequestType());
    EXPECT_NE(r.out.find("WARNING:: message M: iotype 'xt' is neither tx nor rx; read as a received message\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("WARNING:: field M/F: ui 'dial' names no widget; the form chooses one\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("WARNING:: field M/F: display 'hex' is none of decimal, hexadecimal, binary; the default "
                         "base is used\n"),
              std::string::npos) << r.out;
    // rx is a known word, so R must not appear in any warning.
    EXPECT_EQ(r.out.find("message R"), std::string::npos) << r.out;
}

TEST(ReaderDocument, ValidationErrorAddsNoMessage) {
    // An attribute written twice is found only after every message was built.
    Read r("<drevik name=\"T\" version=\"2\"><hilevel>" + txMessage("A", "1") +
           "<message name=\"B\" name=\"B\" id=\"2\" width=\"8\"/></hilevel></drevik>");
    EXPECT_FALSE(r.result);
    // The two names are spelled alike, which makes the attribute doubled. In
    // NumericTextsAndCaseInsensitiveNames the pair name and NAME passes this check and the later
    // one counts.
    EXPECT_EQ(r.err, "Validation error: Attribute doubled\n");
    // Message A is sound, and it is not added either: adding waits until the whole document has
    // been validated.
    EXPECT_EQ(r.iface.handler->size(), 0u);
    EXPECT_EQ(r.iface.handler->getVersion(), "2");  // root attributes were applied
    EXPECT_EQ(r.iface.handler->getparseXMLError(), "");
}

// Reading does not clear the handler first. The second read therefore brings messages whose names
// are already taken, and the first of them, Report, is refused.
TEST(ReaderDocument, SecondReadOfTheSameFileFailsAtItsFirstMessage) {
    LoadedInterface iface;
    const std::string file = testDataFile("minimal.xml");
    ASSERT_TRUE(iface.load(file));
    EXPECT_FALSE(iface.load(file));
    // Spelled out instead of using messageRecord, because that helper has the interface name T in
    // its head and this fixture is called Minimal.
    EXPECT_EQ(iface.handler->getparseXMLError(),
              "Error parsing ICD Minimal\nICD File: " + file + "\nICD Message: Report\nDetail: " +
                  std::string(kAddMessage) + "\n");
    // The messages of the first read survive the failed second one.
    EXPECT_EQ(iface.messageNames(), (std::vector<std::string>{"Report", "Command"}));
}

TEST(ReaderDocument, RefusedMessageKeepsThoseAddedBeforeIt) {
    // By key the order is 3, 2, 1. The A with id 3 is added, the A with id 2 is refused for its
    // name, and C is not reached. What was added before the fault is not taken back.
    Read r(description(txMessage("A", "3") + txMessage("A", "2") + txMessage("C", "1")));
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.iface.messageNames(), (std::vector<std::string>{"A"}));
}

TEST(ReaderDocument, QueueIsEmptyAfterTheRead) {
    // Events queued before the read are not delivered after it.
    LoadedInterface iface;
    // Stopped so that the event pushed next stays in the queue until the load; the assertion below
    // confirms that it is there.
    iface.handler->stopDispatcher();
    iface.handler->pushICDEvent(ICD_EVENT_ONFIELDCHANGED);
    ASSERT_FALSE(iface.handler->isEmpty());
    CaptureStdout();
    ASSERT_TRUE(iface.load(testDataFile("all_types.xml")));
    GetCapturedStdout();
    EXPECT_TRUE(iface.handler->isEmpty());
}

// Without a resolution attribute, a double takes its display step from the weight.
TEST(ReaderFields, DoubleResolutionFollowsTheWeight) {
    struct Row { const char* weight; double resolution; };
    // The rows fit one rule: the step is the largest power of ten that does not exceed the
    // fractional part of the weight. For 2.5 the fraction is 0.5, giving 0.1; for 0.25 it is again
    // 0.1, not 0.01; for 0.05 it is 0.01.
    const Row rows[] = {{"2.5", 0.1}, {"0.05", 0.01}, {"0.25", 0.1}, {"0.001", 0.001}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.weight);
        Read r(inMessage(std::string("<field name=\"F\" type=\"double\" width=\"32\" offset=\"0\" weight=\"") +
                         row.weight + "\"/>"));
        ASSERT_TRUE(r.result) << r.iface.handler->getparseXMLError();
        EXPECT_DOUBLE_EQ(r.iface.field("M", "F")->getDataResolution(), row.resolution);
    }
    // A whole weight has no fractional part to derive a step from, so the field keeps the one it
    // was made with.
    Read whole(inMessage("<field name=\"F\" type=\"double\" width=\"32\" offset=\"0\" weight=\"3\"/>"));
    ASSERT_TRUE(whole.result);
    EXPECT_DOUBLE_EQ(whole.iface.field("M", "F")->getDataResolution(), 1e-06);  // its own
}

// With the real encoding a float starts at 0 even if its range begins at -5, while a double starts
// at its minimum. The mixed case of ReAl shows that the word is compared without regard to case.
TEST(ReaderFields, RealEncodingSetsFloatsToZeroOnly) {
    Read r(description("<message name=\"M\" id=\"1\" width=\"96\" iotype=\"tx\">"
                       "<field name=\"f\" type=\"float\" width=\"32\" offset=\"0\" min=\"-5\" max=\"9\" encoding=\"ReAl\"/>"
                       "<field name=\"d\" type=\"double\" width=\"64\" offset=\"32\" min=\"-5\" max=\"9\" encoding=\"real\"/>"
                       "</message>"));
    ASSERT_TRUE(r.result) << r.iface.handler->getparseXMLError();
    EXPECT_EQ(r.iface.field("M", "f")->get(), "0");
    EXPECT_EQ(r.iface.field("M", "d")->get(), "-5");  // keeps its range minimum
}

// ------------------------------------------------------------ fields sharing bits

// Two fields that would hold a common bit of the message's bytes overwrite
// each other on every commit: the second is refused. With big-endian order a
// field wider than 8 bits counts from the top of its units and a narrower one
// from the bottom, so fields whose bit ranges do not overlap can meet; which
// ones meet depends on the unit. Fields that meet in a byte without sharing a
// bit are sound, in either order.
struct PairRow {
    // order and unit are the attribute texts for endianness and streamformat. The starts and
    // widths are in bits, as in the description.
    const char* order;
    const char* unit;
    unsigned int aStart, aWidth, bStart, bWidth;
    // Whether the reader has to reject the second field. Rows with false are also packed and
    // unpacked.
    bool refused;
};

// Gives each row a readable trace, for example: bigendian word: 12 bits at 0, 4 bits at 12.
std::string pairLabel(const PairRow& r) {
    return std::string(r.order) + " " + r.unit + ": " + std::to_string(r.aWidth) + " bits at " +
           std::to_string(r.aStart) + ", " + std::to_string(r.bWidth) + " bits at " + std::to_string(r.bStart);
}

TEST(ReaderFieldsSharingBits, RefusedWhenTheyShareABitLoadedOtherwise) {
    // Take big-endian words with 12 bits at 0 and 4 bits at 12. The wide field counts from the top
    // of the 16-bit unit and holds bits 15 to 4; the narrow one counts from the bottom and holds
    // bits 12 to 15, so they collide. With 20 bits at 0 and 4 bits at 20, the wide field ends in
    // bits 15 to 12 of the second word and the narrow one holds bits 4 to 7 there, so both fit. In
    // dwords that second pair collides.
    const PairRow rows[] = {
        {"bigendian", "byte", 0, 20, 20, 4, true},
        {"bigendian", "byte", 0, 12, 12, 4, true},
        {"bigendian", "byte", 0, 8, 12, 8, false},
        {"bigendian", "byte", 0, 16, 16, 8, false},
        {"bigendian", "byte", 0, 20, 24, 8, false},
        {"bigendian", "byte", 0, 8, 8, 8, false},
        {"bigendian", "word", 0, 12, 12, 4, true},
        {"bigendian", "word", 0, 8, 12, 8, true},  // two bytes, 4 bits apart
        {"bigendian", "word", 0, 20, 24, 8, true},
        {"bigendian", "word", 0, 20, 20, 4, false},
        {"bigendian", "word", 0, 16, 16, 16, false},
        {"bigendian", "word", 0, 8, 8, 8, false},
        {"bigendian", "dword", 0, 20, 20, 4, true},
        {"bigendian", "dword", 0, 16, 16, 8, true},
        {"bigendian", "dword", 0, 20, 24, 8, true},
        {"bigendian", "dword", 0, 12, 12, 4, false},
        {"bigendian", "dword", 0, 16, 16, 16, false},
        {"bigendian", "dword", 0, 8, 8, 8, false},
        {"littleendian", "word", 0, 20, 20, 4, false},
        {"littleendian", "byte", 0, 12, 12, 4, false},
        {"littleendian", "dword", 0, 4, 4, 4, false},
    };
    for (const PairRow& row : rows) {
        SCOPED_TRACE(pairLabel(row));
        // Names and places vary from field to field, the type does not: unsigned fields read back
        // as plain bit patterns, without a sign to think about.
        auto field = [](const char* name, unsigned int start, unsigned int width) {
            return std::string("<field name=\"") + name + "\" type=\"uint\" offset=\"" + std::to_string(start) +
                   "\" width=\"" + std::to_string(width) + "\"/>";
        };
        // 32 bits are a whole number of bytes, words and dwords, so the message width is accepted
        // for each unit and a refusal can come from the fields alone.
        Read r(description("<message name=\"M\" id=\"1\" width=\"32\" iotype=\"tx\">" +
                               field("a", row.aStart, row.aWidth) + field("b", row.bStart, row.bWidth) +
                               "</message>",
                           std::string(" endianness=\"") + row.order + "\" streamformat=\"" + row.unit + "\""));
        if (row.refused) {
            EXPECT_FALSE(r.result);
            // The record names b: field a was accepted, and the clash is found when the second
            // field is added. fieldRecord cannot be used, since it names the field F.
            EXPECT_EQ(r.iface.handler->getparseXMLError(),
                      replaceFile(kHead + "ICD Message: M\nICD Field: b\nDetail: Adding field ( offset not "
                                          "incremental, field overlapping, endianness overlay, same name )\n",
                                  r.path));
            continue;
        }
        ASSERT_TRUE(r.result) << r.iface.handler->getparseXMLError();
        // Loaded neighbours keep each other's bits: all ones in one and zeros
        // in the other read back as written, both ways round.
        ICDGenericMessageField* a = r.iface.field("M", "a");
        // Both fields exist, because the read succeeded and they are not spare.
        ICDGenericMessageField* b = r.iface.field("M", "b");
        // The first round fills a with ones and b with zeros, the second swaps the roles. One
        // round would not be enough, since a field that clears bits of its neighbour shows up just
        // when it is the one packed last.
        for (int round = 0; round < 2; ++round) {
            ICDGenericMessageField* ones = round == 0 ? a : b;
            ICDGenericMessageField* zeros = round == 0 ? b : a;
            unsigned char bytes[4] = {0, 0, 0, 0};
            ICDRawData raw{bytes, sizeof bytes, 32, ICD_RAWDATA__OK};
            // The ones go in first and the zeros after them. If the fields shared a bit, the
            // second call would clear it and the value read back would lack it.
            ASSERT_TRUE(ones->packUnsigned(~0ULL, &raw));
            ASSERT_TRUE(zeros->packUnsigned(0, &raw));
            unsigned long long back = 0;
            ASSERT_TRUE(ones->unpackUnsigned(raw, &back));
            // The expected value is a one in each bit of the field, for example 0xFFF for 12 bits.
            // The widest field in the table has 20 bits, so the shift stays far below 64.
            EXPECT_EQ(back, (1ULL << ones->getLength()) - 1) << ones->getName();
        }
    }
}

// ------------------------------------------------------------ values the bits carry

// A range bound, a default or an entry that the field's bits cannot carry
// would be shown as one value and sent as another: refused with a record that
// names it. Values between two steps are carried (as the step they round to).
struct CarryRow {
    // Shown in the trace when a row fails.
    const char* label;
    std::string field;     // inside a transmit message M of 64 bits
    std::string refusal;   // the record's detail; empty: the description loads
};

// Builds the detail of the record, for example: Value the field cannot carry in 4 bits ( min = 20
// ). Bounds are given in decimal, so a max written as 0x10 has to be passed as 16.
std::string carryFailure(int bits, const std::string& what) {
    return "Value the field cannot carry in " + std::to_string(bits) + " bits ( " + what + " )";
}

// Values between steps are carried by rounding. With weight 0.5 in 4 bits, min 0.3 goes to raw 1,
// max 7 to 14 and default 5.1 to 10. A double of 32 bits with weight 0.000001 reaches 4294.967295,
// which is raw 2^32 - 1, the top step. An unsigned field with offsetvalue 10 would need raw -10
// for a min of 0, so that one is refused.
TEST(ReaderFieldValues, ValuesTheBitsCannotCarryAreRefused) {
    // The limits depend on the encoding. Four unsigned bits end at 15, and 16 bits of BCD hold
    // four digits, up to 9999. In 8 bits of sign and magnitude the flag is bit 6, so the magnitude
    // ends at 63 and 64 would set the flag. The expression f_raw*2 turns a max of 200 into 400,
    // above 255, but 127 into 254. For crc8 the reader knows no limits and accepts 300.
    const CarryRow rows[] = {
        {"min beyond 4 bits", R"(<field name="F" type="ushort" offset="0" width="4" min="20"/>)",
         carryFailure(4, "min = 20")},
        {"max beyond 4 bits", R"(<field name="F" type="ushort" offset="0" width="4" max="0x10"/>)",
         carryFailure(4, "max = 16")},
        {"range filling 4 bits", R"(<field name="F" type="ushort" offset="0" width="4" min="0" max="15"/>)", ""},
        {"default beyond 8 bits", R"(<field name="F" type="int" offset="0" width="8" default="200"/>)",
         carryFailure(8, "default = 200")},
        {"default not a number", R"(<field name="F" type="int" offset="0" width="8" default="abc"/>)",
         "Not a number ( default = abc )"},
        {"enumeration entry beyond 3 bits",
         R"(<field name="F" type="enum" offset="0" width="3"><values><value name="on">1</value><value name="a">9</value></values></field>)",
         carryFailure(3, "value a = 9")},
        {"enumeration entry of -1",
         R"(<field name="F" type="enum" offset="0" width="3"><values><value name="a">-1</value></values></field>)",
         carryFailure(3, "value a = -1")},
        {"enumeration entry beyond 32 bits",
         R"(<field name="F" type="enum" offset="0" width="32"><values><value name="a">4294967296</value></values></field>)",
         carryFailure(32, "value a = 4294967296")},
        {"enumeration entry of 2^31 in 31 bits",
         R"(<field name="F" type="enum" offset="0" width="31"><values><value name="a">2147483648</value></values></field>)",
         carryFailure(31, "value a = 2147483648")},
        {"enumeration entries up to 32 bits",
         R"(<field name="F" type="enum" offset="0" width="32"><values><value name="all">4294967295</value><value name="hi">0x80000000</value></values></field>)",
         ""},
        {"enumeration default beyond 3 bits",
         R"(<field name="F" type="enum" offset="0" width="3" default="9"><values><value name="a">7</value></values></field>)",
         carryFailure(3, "default = 9")},
        {"BCD max of five digits in 16 bits",
         R"(<field name="F" type="ushort" offset="0" width="16" encoding="bcd" max="10000"/>)",
         carryFailure(16, "max = 10000")},
        {"BCD default of five digits in 16 bits",
         R"(<field name="F" type="ushort" offset="0" width="16" encoding="bcd" default="10000"/>)",
         carryFailure(16, "default = 10000")},
        {"BCD range of four digits",
         R"(<field name="F" type="ushort" offset="0" width="16" encoding="bcd" max="9999" default="9999"/>)", ""},
        {"sign and magnitude min beyond the magnitude",
         R"(<field name="F" type="short" offset="0" width="8" encoding="sign_module" min="-64"/>)",
         carryFailure(8, "min = -64")},
        {"sign and magnitude default running into the sign flag",
         R"(<field name="F" type="short" offset="0" width="8" encoding="sign_module" default="64"/>)",
         carryFailure(8, "default = 64")},
        {"sign and magnitude range within the magnitude",
         R"(<field name="F" type="short" offset="0" width="8" encoding="sign_module" min="-63" max="63" default="-63"/>)",
         ""},
        {"expression max beyond 8 bits",
         R"(<field name="F" type="uint" offset="0" width="8" encoding="=f_raw*2" max="200"/>)",
         carryFailure(8, "max = 200")},
        {"expression range within 8 bits",
         R"(<field name="F" type="uint" offset="0" width="8" encoding="=f_raw*2" max="127"/>)", ""},
        {"string default longer than 2 bytes",
         R"(<field name="F" type="string" offset="0" width="16" default="abc"/>)",
         carryFailure(16, "default = abc")},
        {"string default of 2 bytes", R"(<field name="F" type="string" offset="0" width="16" default="ab"/>)", ""},
        {"boolean default that is no value",
         R"(<field name="F" type="boolean" offset="0" width="1" default="maybe"/>)",
         "No entry of that name ( default = maybe )"},
        {"values between steps",
         R"(<field name="F" type="double" offset="0" width="4" weight="0.5" min="0.3" max="7" default="5.1"/>)", ""},
        {"integer steps with an offset",
         R"(<field name="F" type="int" offset="0" width="8" weight="2" offsetvalue="10" default="11"/>)", ""},
        {"IEEE float with a negative range",
         R"(<field name="F" type="float" offset="0" width="32" encoding="real" min="-5" max="5" default="-2.5"/>)", ""},
        {"unsigned min below its offset",
         R"(<field name="F" type="uint" offset="0" width="32" offsetvalue="10" min="0"/>)", carryFailure(32, "min = 0")},
        {"unsigned range from its offset",
         R"(<field name="F" type="uint" offset="0" width="32" offsetvalue="10"/>)", ""},
        {"swap on more bytes than the type", R"(<field name="F" type="ushort" offset="0" width="32" encoding="swapbyte"/>)",
         "Setting transcoder (swapbyte)"},
        {"swap on part of a block", R"(<field name="F" type="short" offset="0" width="24" encoding="swapword"/>)",
         "Setting transcoder (swapword)"},
        {"swap on whole blocks", R"(<field name="F" type="int" offset="0" width="24" encoding="swapbyte"/>)", ""},
        {"IEEE float at its own top",
         R"(<field name="F" type="float" offset="0" width="32" encoding="real" min="-1e38" max="3.4e38" default="3.4e38"/>)",
         ""},
        {"IEEE double far beyond a linear range",
         R"(<field name="F" type="double" offset="0" width="64" encoding="real" min="-1e300" max="1e300" default="1e300"/>)",
         ""},
        {"default on the top step of a small weight",
         R"(<field name="F" type="double" offset="0" width="32" weight="0.000001" min="0" max="4294.967295" default="4294.967295"/>)",
         ""},
        {"plug-in encoding, not known to the reader",
         R"(<field name="F" type="uint" offset="0" width="8" encoding="crc8" max="300"/>)", ""},
    };
    for (const CarryRow& row : rows) {
        SCOPED_TRACE(row.label);
        // 64 bits leave room for the widest field of the table; a row that is refused fails for
        // its value or its encoding, not for lack of space.
        Read r(description("<message name=\"M\" id=\"1\" width=\"64\" iotype=\"tx\">" + row.field + "</message>"));
        // A row that should load ends here, since there is no record to compare.
        if (row.refusal.empty()) {
            EXPECT_TRUE(r.result) << r.iface.handler->getparseXMLError();
            continue;
        }
        EXPECT_FALSE(r.result);
        EXPECT_EQ(r.iface.handler->getparseXMLError(),
                  replaceFile(kHead + "ICD Message: M\nICD Field: F\nDetail: " + row.refusal + "\n", r.path));
    }
}

// A range left out of the description is one the encoding carries whole, so
// a field left to its minimum starts at a value its frame gives back.
TEST(ReaderFieldValues, RangesLeftOutAreTheOnesTheEncodingCarries) {
    // Pairs a field with the range it has to report. The figures are doubles because getRangeMin
    // and getRangeMax are compared with fractional values elsewhere in the reader's fields too.
    struct RangeRow {
        const char* field;  // inside a transmit message M of 64 bits
        double min, max;
    };
    // Sign and magnitude in 7 bits keeps 5 for the magnitude, so the range is -31 to 31. BCD in 10
    // bits has two full digits and 2 bits for the hundreds, which end at 3, hence 399. An
    // attribute replaces just its own side: with max 10 the lower end stays at -63, the one
    // derived from the encoding.
    const RangeRow rows[] = {
        {R"(<field name="F" type="short" offset="0" width="8" encoding="sign_module"/>)", -63, 63},
        {R"(<field name="F" type="short" offset="0" width="7" encoding="SIGN_MODULE"/>)", -31, 31},
        {R"(<field name="F" type="short" offset="0" width="8" encoding="sign_module" max="10"/>)", -63, 10},
        {R"(<field name="F" type="ushort" offset="0" width="16" encoding="bcd"/>)", 0, 9999},
        {R"(<field name="F" type="short" offset="0" width="16" encoding="bcd"/>)", 0, 9999},
        {R"(<field name="F" type="uint" offset="0" width="10" encoding="bcd"/>)", 0, 399},
        {R"(<field name="F" type="uint" offset="0" width="10" encoding="bcd" max="200"/>)", 0, 200},
        {R"(<field name="F" type="short" offset="0" width="8"/>)", -128, 127},
    };
    for (const RangeRow& row : rows) {
        SCOPED_TRACE(row.field);
        Read r(description(std::string("<message name=\"M\" id=\"1\" width=\"64\" iotype=\"tx\">") + row.field +
                           "</message>"));
        ASSERT_TRUE(r.result) << r.iface.handler->getparseXMLError();
        ICDGenericMessageField* field = r.iface.field("M", "F");
        EXPECT_EQ(field->getRangeMin(), row.min);
        EXPECT_EQ(field->getRangeMax(), row.max);
        // The initial value goes into the bytes and comes back out of them.
        unsigned char bytes[8] = {};
        // Eight zeroed bytes stand for the 64 bits of the message. The field is packed into them
        // directly, without a commit of the message.
        ICDRawData raw{bytes, sizeof bytes, 64, ICD_RAWDATA__OK};
        // Taken before unpack, which sets the field from the bytes. Reading it afterwards would
        // compare the decoded value with itself.
        const std::string initial = field->get();
        ASSERT_TRUE(field->pack(&raw));
        ASSERT_TRUE(field->unpack(raw));
        EXPECT_EQ(field->get(), initial);
        // The starting value is the range minimum, so a minimum that the encoding could not carry
        // would already fail in the round trip above.
        EXPECT_EQ(std::stod(initial), row.min);
    }
}

// A field of a received message never takes its default, so the default is
// not looked at.
TEST(ReaderFieldValues, ReadOnlyFieldsKeepIgnoringTheirDefault) {
    // The message has no iotype and is therefore a received one. The same default of 200 in 8
    // signed bits is refused in a transmit message, as the row on a default beyond 8 bits shows.
    Read r(description(R"(<message name="M" id="1" width="8"><field name="F" type="int" offset="0" width="8" default="200"/></message>)"));
    EXPECT_TRUE(r.result) << r.iface.handler->getparseXMLError();
}

// ------------------------------------------------------------ the format reference

#ifndef DESCRIPTION_FORMAT_DOC
#error "DESCRIPTION_FORMAT_DOC must name the description format reference"
#endif

// One ```xml block of the reference; an HTML comment "<!-- refused: TEXT -->"
// on the line before it says the reader refuses it with TEXT in its record.
struct DocExample {
    // The line of the opening fence in the reference, counted from 1, which leads from a failure
    // to its example.
    int line = 0;
    std::string xml;
    // Empty when the example is expected to load.
    std::string refusal;
};

// Walks through the reference line by line with one piece of state: open is null between examples
// and points to the current one inside a block. A file that cannot be opened is reported and gives
// an empty list.
std::vector<DocExample> docExamples() {
    std::ifstream in(DESCRIPTION_FORMAT_DOC);
    EXPECT_TRUE(in.is_open()) << DESCRIPTION_FORMAT_DOC;
    const std::string mark = "<!-- refused: ";
    std::vector<DocExample> examples;
    std::string line, previous;
    // Points into the vector, and push_back can move its elements. That does no harm here, because
    // a new example is added just while open is null, and open is then set to the new element.
    DocExample* open = nullptr;
    for (int number = 1; std::getline(in, line); ++number) {
        if (open != nullptr) {
            // A line that begins with the fence ends the block and is not part of the example.
            // Outside a block the line has to be exactly the xml fence to start one, so blocks in
            // other languages are skipped.
            if (line.rfind("```", 0) == 0)
                open = nullptr;
            else
                open->xml += line + "\n";
        } else if (line == "```xml") {
            examples.push_back({number, "", ""});
            open = &examples.back();
            // The 4 characters taken off are the blank and the end mark of the comment. The size
            // check makes sure that some text lies between the two marks and keeps the subtraction
            // from wrapping below zero. Just the line directly above the fence counts.
            if (previous.rfind(mark, 0) == 0 && previous.size() > mark.size() + 4)
                open->refusal = previous.substr(mark.size(), previous.size() - mark.size() - 4);
        }
        // Updated inside blocks too, so the mark of one example cannot carry over to the next.
        previous = line;
    }
    // An opening fence without its end would swallow the rest of the reference into one example.
    EXPECT_EQ(open, nullptr) << "an example is not closed";
    return examples;
}

TEST(DescriptionFormatReference, EveryExampleLoadsOrGivesItsError) {
    const std::vector<DocExample> examples = docExamples();
    // Keeps the test from passing on an empty list, for instance after a change of the fence
    // style. Raise or lower the number with the reference, not below what it shows.
    ASSERT_GE(examples.size(), 12u);
    for (const DocExample& example : examples) {
        SCOPED_TRACE("example at line " + std::to_string(example.line));
        Read r(example.xml);
        // Holds for the refused examples as well: they have to be well-formed XML and fail by the
        // rules of the format, not by a syntax error.
        EXPECT_EQ(r.err, "");
        if (example.refusal.empty()) {
            EXPECT_TRUE(r.result) << r.iface.handler->getparseXMLError();
            EXPECT_GT(r.iface.handler->size(), 0u);
        } else {
            EXPECT_FALSE(r.result);
            // The mark in the reference may quote a part of the record, so this is a search and
            // not a comparison.
            EXPECT_NE(r.iface.handler->getparseXMLError().find(example.refusal), std::string::npos)
                << r.iface.handler->getparseXMLError();
        }
    }
}

// The reference shows every field kind and every encoding in an example that
// loads.
TEST(DescriptionFormatReference, ShowsEveryKindAndEncoding) {
    // Joins the examples that load and searches them as one text. A kind that is shown in a
    // refused example alone does not count.
    std::string loaded;
    for (const DocExample& example : docExamples())
        if (example.refusal.empty()) loaded += example.xml;
    // The closing quote is part of the search; without it long64 would do for long and shortened
    // words would pass.
    for (const char* type : {"short", "ushort", "int", "uint", "long", "ulong", "long64", "ulong64", "float",
                             "double", "boolean", "enum", "string", "spare"})
        EXPECT_NE(loaded.find(std::string("type=\"") + type + "\""), std::string::npos) << type;
    // Here the closing quote is left off, because an expression goes on after its equals sign.
    for (const char* encoding : {"swapbyte", "swapword", "swapdword", "bcd", "sign_module", "real", "=", "crc8"})
        EXPECT_NE(loaded.find(std::string("encoding=\"") + encoding), std::string::npos) << encoding;
    for (const char* order : {"bigendian", "word"})
        EXPECT_NE(loaded.find(order), std::string::npos) << order;
}

// Statements of the reference that no example shows.

std::string detailOf(const Read& r) { return r.iface.handler->getparseXMLError(); }

TEST(DescriptionFormatReference, MessageWidthsInStreamUnits) {
    // Bytes: a width that is not a whole number of bytes takes the bytes it touches.
    Read bytes(description("<message name=\"M\" id=\"1\" width=\"12\" iotype=\"tx\"/>"));
    ASSERT_TRUE(bytes.result) << detailOf(bytes);
    // 12 bits touch two bytes: one whole and half of the next.
    EXPECT_EQ(bytes.iface.message("M")->getCommittedBytes().size(), 2u);
    // Words: a width that is not a whole number of words is refused.
    Read words(description("<message name=\"M\" id=\"1\" width=\"24\" iotype=\"tx\"/>",
                           " endianness=\"bigendian\" streamformat=\"word\""));
    // 24 bits are one and a half words of 16 bits. Bytes are the one unit here for which a partial
    // last unit is filled up.
    EXPECT_FALSE(words.result);
    EXPECT_NE(detailOf(words).find(kAddMessage), std::string::npos) << detailOf(words);
}

TEST(DescriptionFormatReference, NumbersInEveryNotationAndNothingElse) {
    // Puts the notations in places where a wrong reading gives another number: 0X1f is 31, and
    // -010 is octal -8, where a decimal reading would give -10. The width has blanks around it.
    Read r(description("<message name=\"M\" id=\"0X1f\" width=\" 16 \" iotype=\"tx\" priority=\"-010\">"
                       "<field name=\"a\" type=\"int\" offset=\"0\" width=\"8\" default=\"-010\"/>"
                       "<field name=\"b\" type=\"double\" offset=\"8\" width=\"8\" weight=\"0.5\" min=\"0\" "
                       "default=\"2.5e1\"/></message>"));
    ASSERT_TRUE(r.result) << detailOf(r);
    EXPECT_EQ(r.iface.message("M")->getId(), 31u);
    EXPECT_EQ(r.iface.message("M")->getPriority(), -8);
    EXPECT_EQ(r.iface.field("M", "a")->get(), "-8");
    // 2.5e1 is 25, which is raw 50 with the weight 0.5. The text comes back without the exponent.
    EXPECT_EQ(r.iface.field("M", "b")->get(), "25");
}

TEST(DescriptionFormatReference, BoundingErrorOnlyFromANegativeWeightWithItsOwnRange) {
    // This weight breaks both rules, and the record shows that the bounds are compared before the
    // weight is checked. Without min and max, as in the next read, that comparison passes and the
    // weight itself is refused.
    Read own(inMessage("<field name=\"F\" type=\"int\" width=\"8\" offset=\"0\" weight=\"-1\" min=\"127\" max=\"-127\"/>"));
    EXPECT_NE(detailOf(own).find("Bounding error."), std::string::npos) << detailOf(own);
    Read none(inMessage("<field name=\"F\" type=\"int\" width=\"8\" offset=\"0\" weight=\"-1\"/>"));
    EXPECT_NE(detailOf(none).find("Weight must be above 0 ( weight = -1 )"), std::string::npos) << detailOf(none);
    // An expression or a plug-in's encoding uses the weight its own way.
    for (const char* encoding : {"=f_raw*2", "crc8"}) {
        // A weight of 0 is accepted for these two, while the row WeightZero shows its refusal with
        // the default encoding.
        Read own(inMessage(std::string("<field name=\"F\" type=\"int\" width=\"8\" offset=\"0\" weight=\"0\" "
                                       "encoding=\"") + encoding + "\"/>"));
        EXPECT_TRUE(own.result) << encoding << "\n" << detailOf(own);
    }
}

TEST(DescriptionFormatReference, AStringOfNoBitsHoldsNoText) {
    // The default is checked while reading, so a text in a field without bits already fails there.
    Read refused(inMessage("<field name=\"F\" type=\"string\" width=\"0\" offset=\"8\" default=\"a\"/>"));
    EXPECT_NE(detailOf(refused).find("Value the field cannot carry in 0 bits ( default = a )"), std::string::npos)
        << detailOf(refused);
    Read r(inMessage("<field name=\"F\" type=\"string\" width=\"0\" offset=\"8\"/>"));
    ASSERT_TRUE(r.result) << detailOf(r);
    ICDMessage* m = r.iface.message("M");
    // set accepts a text that does not fit, and the failure comes later, in commitChanges. A
    // caller that looks at the result of set alone would not notice it.
    EXPECT_TRUE(r.iface.field("M", "F")->set("a"));
    CaptureStderr();
    EXPECT_FALSE(m->commitChanges());
    GetCapturedStderr();
    // The empty text needs no bits. It also shows that a failed commit does not block the message:
    // once the value fits, the next commit goes through.
    EXPECT_TRUE(r.iface.field("M", "F")->set(""));
    EXPECT_TRUE(m->commitChanges());
}

TEST(DescriptionFormatReference, APlugInsEncodingSendsNothingUntilItIsInstalled) {
    Read r(inMessage("<field name=\"F\" type=\"ushort\" width=\"16\" offset=\"0\" encoding=\"crc8\"/>"));
    ASSERT_TRUE(r.result) << detailOf(r);
    // The value can be set although the encoding is unknown; turning it into bits is what fails,
    // so the commit returns false and not the set.
    EXPECT_TRUE(r.iface.field("M", "F")->set("5"));
    CaptureStderr();
    EXPECT_FALSE(r.iface.message("M")->commitChanges());
    GetCapturedStderr();
}

// Read-only and reserved hold for the form; a script's set still reaches
// the field, and a reserved field's new value is sent.
TEST(DescriptionFormatReference, ScriptsSetReceivedAndReservedFields) {
    // Both messages have a field F, so a field is found by message and name together. R has no
    // iotype and is received; the field in T is reserved with the content 3.
    Read r(description("<message name=\"R\" id=\"1\" width=\"8\">"
                       "<field name=\"F\" type=\"uint\" width=\"8\" offset=\"0\"/></message>"
                       "<message name=\"T\" id=\"2\" width=\"8\" iotype=\"tx\">"
                       "<field name=\"F\" type=\"uint\" width=\"8\" offset=\"0\" reserved=\"true\">3</field>"
                       "</message>"));
    ASSERT_TRUE(r.result) << detailOf(r);
    EXPECT_TRUE(r.iface.field("R", "F")->isReadOnly());
    // isReadOnly is information for the form and is not enforced by set.
    EXPECT_TRUE(r.iface.field("R", "F")->set("7"));
    EXPECT_EQ(r.iface.field("R", "F")->get(), "7");
    ICDMessage* t = r.iface.message("T");
    // The reserved 3 is in the committed bytes although this test has not called commitChanges
    // yet.
    EXPECT_EQ(t->getCommittedBytes(), std::vector<unsigned char>{3});
    EXPECT_TRUE(r.iface.field("T", "F")->set("9"));
    // The new value reaches the bytes through this commit; set alone changes the field.
    EXPECT_TRUE(t->commitChanges());
    EXPECT_EQ(t->getCommittedBytes(), std::vector<unsigned char>{9});
}

// The display base is the form's only: the value, its text and its bytes
// are the same in every base.
TEST(DescriptionFormatReference, DisplayChangesOnlyTheForm) {
    // 200 is 0xC8, a number whose text differs in each of the three bases. A base that leaked into
    // get() would show at once.
    for (const char* display : {"decimal", "hexadecimal", "binary"}) {
        Read r(inMessage(std::string("<field name=\"F\" type=\"uint\" width=\"8\" offset=\"0\" default=\"200\" "
                                     "display=\"") + display + "\"/>"));
        ASSERT_TRUE(r.result) << detailOf(r);
        EXPECT_EQ(r.iface.field("M", "F")->get(), "200") << display;
        ASSERT_TRUE(r.iface.message("M")->commitChanges());
        EXPECT_EQ(r.iface.message("M")->getCommittedBytes()[0], 200) << display;
    }
}

// A range below its offsetvalue cannot start an unsigned field: "uint"
// skips the bound check and "ulong64" passes it, and the value check refuses
// both.
TEST(ReaderFields, RangeBelowTheOffsetValueIsRefusedOnUintAndUlong64) {
    // With an offsetvalue of 10, the min of 5 would need the raw value -5, which unsigned bits
    // cannot hold. The two types take different paths through the earlier bound check but have to
    // end in the same record.
    for (const char* type : {"uint", "ulong64"}) {
        Read r(inMessage(std::string("<field name=\"F\" type=\"") + type +
                         "\" width=\"8\" offset=\"0\" offsetvalue=\"10\" min=\"5\"/>"));
        EXPECT_FALSE(r.result) << type;
        EXPECT_NE(r.iface.handler->getparseXMLError().find("Value the field cannot carry in 8 bits ( min = 5 )"),
                  std::string::npos)
            << r.iface.handler->getparseXMLError();
    }
}

}  // namespace
