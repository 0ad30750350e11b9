// The numbers of a field's description: read by one rule, never wrapped,
// and a range that starts at the offset carried with an unsigned raw.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "FieldTestSupport.h"
#include "ICDGenericMessageField.h"
#include "LoadedInterface.h"
#include "TempFolder.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// One transmit message M of `width` bits holding the field F.
struct Loaded {
    explicit Loaded(const std::string& fieldAttributes, unsigned width = 8, const std::string& iotype = "tx")
    {
        // At bit 0 unless the attributes give an offset.
        const std::string offset = fieldAttributes.find("offset=") == std::string::npos ? "offset=\"0\" " : "";
        const std::string xml = "<drevik name=\"T\"><hilevel><message name=\"M\" id=\"1\" width=\"" +
                                std::to_string(width) + "\" iotype=\"" + iotype + "\"><field name=\"F\" " +
                                offset + fieldAttributes + "/></message></hilevel></drevik>";
        const std::string path = folder.write("d.xml", xml);
        CaptureStdout();
        CaptureStderr();
        result = iface.load(path);
        out = GetCapturedStdout();
        GetCapturedStderr();
    }
    ICDGenericMessageField* field() { return iface.field("M", "F"); }
    std::string detail()
    {
        const std::string record = iface.handler->getparseXMLError();
        const std::size_t at = record.find("Detail: ");
        return at == std::string::npos ? record : record.substr(at + 8, record.size() - at - 9);
    }
    TempFolder folder;
    LoadedInterface iface;
    bool result = false;
    std::string out;  // what the read wrote to the standard output
};

// The offset signal of so many sensors: 8 bits, raw 0..255, value -40..215.
TEST(FieldReaderOffsetSignal, ARangeFromItsOffsetUpHasAnUnsignedRaw)
{
    for (const char* kind : {"short", "int", "long64", "double", "float"}) {
        for (const char* range : {"max=\"215\"", "min=\"-40\" max=\"215\"", "min=\"-40\""}) {
            SCOPED_TRACE(std::string(kind) + " " + range);
            Loaded d(std::string("type=\"") + kind + "\" width=\"8\" offsetvalue=\"-40\" " + range);
            ASSERT_TRUE(d.result) << d.detail();
            ICDGenericMessageField* f = d.field();
            EXPECT_FALSE(f->isSigned());
            EXPECT_EQ("-40", f->get());
            const struct {
                const char* text;
                bool taken;
                std::uint8_t byte;
                const char* shown;
            } rows[] = {{"-40", true, 0x00, "-40"},
                        {"215", true, 0xFF, "215"},
                        {"88", true, 0x80, "88"},
                        {"216", false, 0x80, "88"},
                        {"-41", false, 0x80, "88"}};
            for (const auto& r : rows) {
                CaptureStderr();
                EXPECT_EQ(r.taken, f->set(std::string(r.text))) << r.text;
                GetCapturedStderr();
                fieldtest::Bytes bytes(1);
                ICDRawData raw = bytes.raw();
                ASSERT_TRUE(f->pack(&raw));
                EXPECT_EQ(r.byte, bytes.bytes[0]) << r.text;
                EXPECT_EQ(r.shown, f->get()) << r.text;
            }
            // Received both ways.
            for (const auto& [byte, shown] : std::vector<std::pair<std::uint8_t, const char*>>{
                     {0xFF, "215"}, {0x00, "-40"}, {0x81, "89"}}) {
                fieldtest::Bytes bytes(std::vector<std::uint8_t>{byte});
                ASSERT_TRUE(f->unpack(bytes.raw()));
                EXPECT_EQ(shown, f->get());
            }
        }
    }
}

// A range that goes below the offset keeps its signed raw, as before.
TEST(FieldReaderOffsetSignal, ARangeBelowItsOffsetKeepsItsSignedRaw)
{
    Loaded d("type=\"short\" width=\"8\" offsetvalue=\"-40\"");
    ASSERT_TRUE(d.result) << d.detail();
    EXPECT_TRUE(d.field()->isSigned());
    EXPECT_EQ("-168", d.field()->get());
    Loaded top("type=\"short\" width=\"8\" offsetvalue=\"-40\" min=\"-41\" max=\"87\"");
    ASSERT_TRUE(top.result) << top.detail();
    EXPECT_TRUE(top.field()->isSigned());
    Loaded beyond("type=\"short\" width=\"8\" offsetvalue=\"-40\" min=\"-41\" max=\"215\"");
    EXPECT_FALSE(beyond.result);
    EXPECT_EQ("Value the field cannot carry in 8 bits ( max = 215 )", beyond.detail());
}

// min, max, weight and offsetvalue are read as every other number of a
// description is, and refused where the kind cannot hold them.
TEST(FieldReaderAttributes, RangeNumbersAreReadByOneRuleAndNeverWrap)
{
    const struct {
        const char* attributes;
        bool loads;
        const char* detailOrStart;  // the record's detail, or the start value
    } rows[] = {
        {"type=\"ushort\" width=\"16\" min=\"70000\"", false, "Error converting attributes: Min '70000' "},
        {"type=\"short\" width=\"16\" min=\"-32769\"", false, "Error converting attributes: Min '-32769' "},
        {"type=\"ushort\" width=\"16\" max=\"65536\"", false, "Error converting attributes: Max '65536' "},
        {"type=\"ushort\" width=\"16\" min=\"65535\"", true, "65535"},
        {"type=\"short\" width=\"16\" min=\"-32768\"", true, "-32768"},
        {"type=\"int\" width=\"16\" min=\" 5 \"", true, "5"},
        {"type=\"int\" width=\"16\" min=\"100.0\"", true, "100"},
        {"type=\"int\" width=\"32\" min=\"-1E6\"", true, "-1000000"},
        {"type=\"int\" width=\"16\" min=\"0x10\"", true, "16"},
        {"type=\"int\" width=\"16\" min=\"010\"", true, "8"},
        {"type=\"int\" width=\"16\" min=\"2.5\"", false, "Error converting attributes: Min '2.5' "},
        {"type=\"int\" width=\"16\" weight=\" 2 \" offsetvalue=\"1e1\"", true, "-65526"},
        {"type=\"double\" width=\"16\" min=\"1e-50\" weight=\"1e-50\"", true, "1e-50"},
        {"type=\"double\" width=\"16\" min=\"abc\"", false, "Error converting attributes: Min 'abc' "},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.attributes);
        Loaded d(r.attributes, 32);
        ASSERT_EQ(r.loads, d.result) << d.detail();
        EXPECT_EQ(r.detailOrStart, r.loads ? d.field()->get() : d.detail());
    }
}

// Every field starts at its default, else at its range minimum exactly.
TEST(FieldReaderStart, AFieldStartsAtItsDefaultElseExactlyAtItsMinimum)
{
    const struct {
        const char* attributes;
        const char* start;
    } rows[] = {
        {"type=\"double\" width=\"64\" encoding=\"real\" min=\"0.5\"", "0.5"},
        {"type=\"double\" width=\"64\" encoding=\"real\" min=\"12.5\"", "12.5"},
        {"type=\"float\" width=\"32\" encoding=\"real\" min=\"100\" max=\"200\"", "100"},
        {"type=\"float\" width=\"32\" encoding=\"real\" min=\"-5\" max=\"5\"", "0"},
        {"type=\"float\" width=\"32\" encoding=\"real\"", "0"},
        {"type=\"double\" width=\"16\" weight=\"0.5\" min=\"1.5\"", "1.5"},
        {"type=\"double\" width=\"64\" encoding=\"real\" min=\"1\" default=\"2.25\"", "2.25"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.attributes);
        Loaded d(r.attributes, 64);
        ASSERT_TRUE(d.result) << d.detail();
        EXPECT_EQ(r.start, d.field()->get());
    }
}


// Each refusal names the attribute and the cause at fault.
TEST(FieldReaderErrors, EachRecordNamesItsCause)
{
    const struct {
        const char* field;  // attributes, or a whole field element
        const char* detail;
    } rows[] = {
        {"type=\"int\" width=\"8\" min=\"200\" max=\"100\"", "Min above max ( min = 200, max = 100 )"},
        {"type=\"double\" width=\"16\" weight=\"1e308\"",
         "Weight reaches beyond the numbers of the type in 16 bits ( weight = 1e308 )"},
        {"type=\"int\" width=\"8\" resolution=\"-1\"", "Resolution below 0 ( resolution = -1 )"},
        {"type=\"spare\" width=\"-4\"", "Spare outside its message of 8 bits ( offset = 0, width = -4 )"},
        {"type=\"spare\" width=\"16\"", "Spare outside its message of 8 bits ( offset = 0, width = 16 )"},
        {"type=\"boolean\" width=\"1\" default=\"yes\"", "No entry of that name ( default = yes )"},
        // An expression whose raw number for the start value its bits
        // cannot hold: the value is at fault, not the place.
        {"type=\"int\" width=\"8\" encoding=\"=300\"", "Value the field cannot carry in 8 bits ( value = -128 )"},
        // A tab or a line end in an attribute stays on the Detail line.
        {"type=\"int\" width=\"8\" min=\"1\t2\"", "Error converting attributes: Min '1&#9;2' "},
        {"type=\"int\" width=\"8\" min=\"1&#10;2\"", "Error converting attributes: Min '1&#10;2' "},
        {"type=\"in\tt\" width=\"8\"", "Constructor: unknown field type ( type = in&#9;t )"},
        {"type=\"int\" width=\"8\" resolution=\"x\ty\"", "Converting resolution (x&#9;y)"},
        {"type=\"int\" width=\"8\" default=\"300\t\"", "Value the field cannot carry in 8 bits ( default = 300&#9; )"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.field);
        Loaded d(r.field);
        EXPECT_FALSE(d.result);
        EXPECT_EQ(r.detail, d.detail());
    }
}

// A field of a received message that no reception could read (its bits
// run across more than 64 bits of its units) is refused; every field a
// reception can read still loads, whatever its bits may hold.
TEST(FieldReaderErrors, AReceivedFieldNoReceptionCanReadIsRefused)
{
    const struct {
        const char* field;
        unsigned width;
        const char* detail;  // null: it loads
    } rows[] = {
        {"type=\"ulong64\" width=\"64\" offset=\"4\"", 72, "Field cannot be read at its place in the message ( offset = 4 )"},
        {"type=\"double\" width=\"64\" offset=\"1\" encoding=\"real\"", 72,
         "Field cannot be read at its place in the message ( offset = 1 )"},
        {"type=\"enum\" width=\"61\" offset=\"4\"><values><value name=\"a\">1</value></values></field><field "
         "name=\"G\" type=\"int\" width=\"1\" offset=\"70\"",
         72, "Field cannot be read at its place in the message ( offset = 4 )"},
        {"type=\"ulong64\" width=\"64\" offset=\"8\"", 72, nullptr},
        {"type=\"ulong64\" width=\"60\" offset=\"4\"", 64, nullptr},
        {"type=\"string\" width=\"16\" offset=\"4\"", 24, nullptr},
        {"type=\"int\" width=\"8\" encoding=\"=1/f_raw\"", 8, nullptr},
        {"type=\"int\" width=\"8\" encoding=\"someplugin\"", 8, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.field);
        Loaded d(r.field, r.width, "rx");
        EXPECT_EQ(r.detail == nullptr, d.result) << d.detail();
        if (r.detail) EXPECT_EQ(r.detail, d.detail());
    }
}

TEST(FieldReaderErrors, SoundRangesOfEveryEncodingLoad)
{
    const struct {
        const char* field;
        unsigned width;
        const char* start;
    } rows[] = {
        {"type=\"spare\" width=\"8\"", 8, nullptr},
        {"type=\"int\" width=\"8\" min=\"100\" max=\"100\"", 8, "100"},
        {"type=\"short\" width=\"4\" encoding=\"bcd\" default=\"9\"", 8, "9"},
        {"type=\"short\" width=\"16\" encoding=\"bcd\" max=\"9999\" default=\"9999\"", 16, "9999"},
        {"type=\"float\" width=\"32\" encoding=\"sign_module\"", 32, "-1073741760"},
        {"type=\"double\" width=\"64\" encoding=\"sign_module\"", 64, "-4611686018427387392"},
        {"type=\"boolean\" width=\"1\" default=\"True\"", 8, "true"},
        {"type=\"double\" width=\"64\" weight=\"1e280\"", 64, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.field);
        Loaded d(r.field, r.width);
        ASSERT_TRUE(d.result) << d.detail();
        if (r.start) EXPECT_EQ(r.start, d.field()->get());
    }
}

// Raw numbers in the bits a field of `width` bits at offset 0 takes in an
// 8-byte message (written by a plain unsigned field there).
struct RawBits {
    explicit RawBits(unsigned width) : plain("type=\"ulong64\" width=\"" + std::to_string(width) + "\"", 64) {}
    std::vector<std::uint8_t> of(unsigned long long raw)
    {
        EXPECT_TRUE(plain.field()->set(std::to_string(raw)));
        fieldtest::Bytes bytes(8);
        ICDRawData data = bytes.raw();
        EXPECT_TRUE(plain.field()->pack(&data));
        return bytes.bytes;
    }
    Loaded plain;
};

std::vector<std::uint8_t> packed(ICDGenericMessageField* f)
{
    fieldtest::Bytes bytes(8);
    ICDRawData data = bytes.raw();
    EXPECT_TRUE(f->pack(&data));
    return bytes.bytes;
}

// Binary-coded decimal and sign and magnitude on every kind: a range left
// to the width is one the encoding carries, both ways. Its ends are taken
// by setField and read back from their bytes; every number the bits can be
// received as lies in the range and is set again into the same bytes (the
// negative zero of sign and magnitude aside, which is set as 0).
TEST(FieldReaderEncodingEnds, ARangeLeftToTheWidthIsCarriedBothWays)
{
    const struct {
        const char* attributes;
        unsigned width;
        const char* min;
        const char* max;
    } rows[] = {
        {"type=\"short\" encoding=\"bcd\"", 4, "0", "9"},
        {"type=\"ushort\" encoding=\"bcd\"", 4, "0", "9"},
        {"type=\"short\" encoding=\"bcd\"", 10, "0", "399"},
        {"type=\"int\" encoding=\"bcd\"", 7, "0", "79"},
        {"type=\"long64\" encoding=\"bcd\"", 9, "0", "199"},
        {"type=\"short\" encoding=\"bcd\"", 16, "0", "9999"},
        {"type=\"short\" encoding=\"bcd\"", 20, "0", "32767"},  // the kind's top, not the digits'
        {"type=\"long\" encoding=\"bcd\"", 38, "0", "2147483647"},
        {"type=\"long\" encoding=\"bcd\"", 32, "0", "99999999"},
        {"type=\"ulong64\" encoding=\"bcd\"", 64, "0", "9999999999999999"},
        {"type=\"float\" encoding=\"bcd\"", 8, "0", "9.9e-05"},
        {"type=\"float\" encoding=\"bcd\"", 12, "0", "0.000999"},
        {"type=\"float\" encoding=\"bcd\"", 30, "0", "39.999996"},
        {"type=\"float\" encoding=\"bcd\"", 32, "0", "99.99999"},
        {"type=\"double\" encoding=\"bcd\"", 10, "0", "3.99e-10"},
        {"type=\"double\" encoding=\"bcd\"", 64, "0", "9999.999999999998"},
        {"type=\"short\" encoding=\"sign_module\"", 2, "0", "0"},
        {"type=\"short\" encoding=\"sign_module\"", 8, "-63", "63"},
        {"type=\"ushort\" encoding=\"sign_module\"", 9, "0", "127"},
        {"type=\"int\" encoding=\"sign_module\"", 11, "-511", "511"},
        {"type=\"short\" encoding=\"sign_module\"", 17, "-32767", "32767"},
        {"type=\"float\" encoding=\"sign_module\"", 10, "-255", "255"},
        {"type=\"float\" encoding=\"sign_module\"", 26, "-16777215", "16777215"},
        {"type=\"float\" encoding=\"sign_module\"", 27, "-33554430", "33554430"},
        {"type=\"float\" encoding=\"sign_module\"", 32, "-1073741760", "1073741760"},
        {"type=\"float\" encoding=\"sign_module\"", 33, "-2147483520", "2147483520"},
        {"type=\"double\" encoding=\"sign_module\"", 12, "-1023", "1023"},
        {"type=\"double\" encoding=\"sign_module\"", 55, "-9007199254740991", "9007199254740991"},
        {"type=\"double\" encoding=\"sign_module\"", 56, "-18014398509481982", "18014398509481982"},
        {"type=\"double\" encoding=\"sign_module\"", 64, "-4611686018427387392", "4611686018427387392"},
        {"type=\"long64\" encoding=\"sign_module\"", 64, "-4611686018427387903", "4611686018427387903"},
    };
    for (const auto& r : rows) {
        const std::string attributes = std::string(r.attributes) + " width=\"" + std::to_string(r.width) + "\"";
        SCOPED_TRACE(attributes);
        Loaded d(attributes, 64);
        ASSERT_TRUE(d.result) << d.detail();
        ICDGenericMessageField* f = d.field();
        EXPECT_EQ(r.min, f->get());  // it starts at its minimum
        for (const char* end : {r.min, r.max}) {
            ASSERT_TRUE(f->set(std::string(end))) << end;
            EXPECT_EQ(end, f->get());
            const std::vector<std::uint8_t> bytes = packed(f);
            f->set(std::string(r.min == end ? r.max : r.min));
            fieldtest::Bytes received(bytes);
            ASSERT_TRUE(f->unpack(received.raw()));
            EXPECT_EQ(end, f->get());
        }
        if (r.width > 10) continue;
        RawBits bits(r.width);
        for (unsigned long long raw = 0; raw < (1ULL << r.width); ++raw) {
            fieldtest::Bytes received(bits.of(raw));
            CaptureStderr();
            const bool taken = f->unpack(received.raw());
            GetCapturedStderr();
            if (!taken) continue;
            const std::string shown = f->get();
            SCOPED_TRACE("received " + std::to_string(raw) + " as " + shown);
            EXPECT_TRUE(f->isInRange());
            ASSERT_TRUE(f->set(shown));
            if (std::stod(shown) != 0) EXPECT_EQ(received.bytes, packed(f));
        }
    }
}

// What setField takes and sends, the reader takes as a range end or a
// default, and what the bits cannot carry neither takes.
TEST(FieldReaderEncodingEnds, SetFieldAndTheReaderAgree)
{
    const struct {
        const char* attributes;
        const char* text;
        bool carried;
        std::vector<std::uint8_t> bytes;  // what setField sends
    } rows[] = {
        {"type=\"short\" width=\"4\" encoding=\"bcd\"", "9", true, {0x09}},
        {"type=\"short\" width=\"4\" encoding=\"bcd\"", "10", false, {}},
        {"type=\"short\" width=\"16\" encoding=\"bcd\"", "9999", true, {0x99, 0x99}},
        {"type=\"short\" width=\"16\" encoding=\"bcd\"", "-1", false, {}},
        {"type=\"float\" width=\"16\" encoding=\"bcd\"", "0.000247", true, {0x47, 0x02}},
        {"type=\"float\" width=\"16\" encoding=\"bcd\"", "0.01", false, {}},
        {"type=\"double\" width=\"16\" encoding=\"bcd\"", "1.999e-9", true, {0x99, 0x19}},
        {"type=\"short\" width=\"8\" encoding=\"sign_module\"", "-63", true, {0x7F}},
        {"type=\"short\" width=\"8\" encoding=\"sign_module\"", "64", false, {}},
        {"type=\"float\" width=\"32\" encoding=\"sign_module\"", "-1073741760", true, {0xC0, 0xFF, 0xFF, 0x7F}},
        {"type=\"float\" width=\"32\" encoding=\"sign_module\"", "1073741824", false, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.attributes) + " " + r.text);
        Loaded d(r.attributes, 64);
        ASSERT_TRUE(d.result) << d.detail();
        CaptureStderr();
        EXPECT_EQ(r.carried, d.field()->set(std::string(r.text)));
        GetCapturedStderr();
        if (r.carried) {
            std::vector<std::uint8_t> bytes = packed(d.field());
            bytes.resize(r.bytes.size());
            EXPECT_EQ(r.bytes, bytes);
        }
        const std::string end = r.text[0] == '-' ? "min" : "max";
        Loaded ranged(std::string(r.attributes) + " " + end + "=\"" + r.text + "\"", 64);
        EXPECT_EQ(r.carried, ranged.result) << ranged.detail();
        Loaded defaulted(std::string(r.attributes) + " default=\"" + r.text + "\"", 64);
        EXPECT_EQ(r.carried, defaulted.result) << defaulted.detail();
        if (!r.carried)
            EXPECT_EQ("Value the field cannot carry in " + std::to_string(d.field()->getLength()) + " bits ( " + end +
                          " = " + r.text + " )",
                      ranged.detail());
    }
}

// An encoding that carries the value itself says so when a weight or an
// offset is given, and the description still loads.
TEST(FieldReaderErrors, AWeightAnEncodingIgnoresIsTold)
{
    Loaded d("type=\"short\" width=\"8\" encoding=\"sign_module\" weight=\"2\" offsetvalue=\"10\"");
    ASSERT_TRUE(d.result) << d.detail();
    EXPECT_NE(d.out.find("WARNING:: field M/F: encoding 'sign_module' carries the value itself; weight 2 and "
                         "offsetvalue 10 are not applied\n"),
              std::string::npos)
        << d.out;
    EXPECT_EQ("-63", d.field()->get());
}

}  // namespace

namespace {

// Inputs a fuzzer found the reader taking with undefined arithmetic or
// holding other than written: each is refused with its record, or loads
// and holds what its bits carry.
TEST(FieldReaderFuzzerInputs, EachIsRefusedOrCarriedSoundly)
{
    const struct {
        const char* attributes;
        const char* detail;  // null: it loads
        const char* start;   // what a loaded field starts at
        std::vector<std::uint8_t> bytes;  // and sends
    } rows[] = {
        // Sign and magnitude on an unsigned kind: no negative magnitude.
        {"type=\"uint\" width=\"8\" encoding=\"sign_module\"", nullptr, "0", {0x00}},
        {"type=\"ushort\" width=\"8\" encoding=\"sign_module\" min=\"63\"", nullptr, "63", {0x3F}},
        // A minimum whose nearest float lies below the raw range: every
        // encoding starts at the float next inside it and sends its raw
        // number (a swapped one went out as 7ffffffd, +15032384512).
        {"type=\"float\" width=\"32\" weight=\"7\" offsetvalue=\"-1000.25\" encoding=\"swapbyte\"", nullptr,
         "-15032385536", {0x80, 0x00, 0x00, 0x8F}},
        {"type=\"float\" width=\"32\" weight=\"7\" offsetvalue=\"-1000.25\" encoding=\"swapword\"", nullptr,
         "-15032385536", {0x00, 0x80, 0x8F, 0x00}},
        {"type=\"float\" width=\"32\" weight=\"7\" offsetvalue=\"-1000.25\"", nullptr, "-15032385536",
         {0x8F, 0x00, 0x00, 0x80}},
        {"type=\"float\" width=\"32\" weight=\"7\" offsetvalue=\"-1000.25\" encoding=\"swapbyte\" min=\"-1000.25\"",
         nullptr, "-1000.25", {0x00, 0x00, 0x00, 0x00}},
        {"type=\"short\" width=\"16\" encoding=\"swapbyte\" min=\"-2\"", nullptr, "-2", {0xFF, 0xFE}},
        // A field of no bits carries only what a reception of none gives.
        {"type=\"int\" width=\"0\" default=\"215\"", "Value the field cannot carry in 0 bits ( default = 215 )",
         nullptr, {}},
        {"type=\"float\" width=\"0\" default=\"215\"",
         "Value the field cannot carry in 0 bits ( default = 215 )", nullptr, {}},
        {"type=\"int\" width=\"0\" offsetvalue=\"5\" default=\"0\"",
         "Value the field cannot carry in 0 bits ( default = 0 )", nullptr, {}},
        {"type=\"int\" width=\"0\" default=\"0\"", nullptr, "0", {}},
        {"type=\"int\" width=\"0\" offsetvalue=\"5\" default=\"5\"", nullptr, "5", {}},
        {"type=\"int\" width=\"0\"", nullptr, "0", {}},
        // Whole numbers are whole in their exact text.
        {"type=\"int\" width=\"16.00000000000000000001\"", "Converting width attribute", nullptr, {}},
        {"type=\"int\" width=\"8\" offset=\"7.99999999999999999999\"", "Converting offset/start attribute",
         nullptr, {}},
        {"type=\"int\" width=\"1.6e1\" offset=\"8.0\"", nullptr, "-32768", {0x00, 0x00, 0x80}},
        {"type=\"int\" width=\"8\" min=\"1.00000000000000000001\"",
         "Error converting attributes: Min '1.00000000000000000001' ", nullptr, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.attributes);
        Loaded d(r.attributes, 32);
        ASSERT_EQ(r.detail == nullptr, d.result) << d.detail();
        if (r.detail) {
            EXPECT_EQ(r.detail, d.detail());
            continue;
        }
        EXPECT_EQ(r.start, d.field()->get());
        std::vector<std::uint8_t> bytes = packed(d.field());
        bytes.resize(r.bytes.size());
        EXPECT_EQ(r.bytes, bytes);
    }
}

std::string hexOf(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (std::uint8_t b : bytes) {
        const char digits[] = "0123456789abcdef";
        text += (text.empty() ? "" : " ") + std::string{digits[b >> 4], digits[b & 15]};
    }
    return text;
}

// A zero goes out as the positive zero of its encoding, whatever was held
// and sent before: a peer reads the sign flag of a negative one.
TEST(FieldReaderZeros, AZeroIsSentAsThePositiveZeroOfEveryEncoding)
{
    const struct {
        const char* attributes;
        std::vector<std::pair<const char*, const char*>> steps;  // text set, bytes sent
    } rows[] = {
        {"type=\"float\" width=\"16\" encoding=\"sign_module\"",
         {{"5", "05 00"}, {"-0.5", "00 00"}, {"0", "00 00"}, {"-5", "05 40"}, {"0", "00 00"}}},
        {"type=\"double\" width=\"12\" encoding=\"sign_module\"", {{"-3", "03 04"}, {"-0.9", "00 00"}}},
        {"type=\"short\" width=\"8\" encoding=\"sign_module\"", {{"-5", "45"}, {"0", "00"}, {"-0", "00"}}},
        {"type=\"float\" width=\"32\" encoding=\"real\" weight=\"10\"",
         {{"-10", "00 00 80 bf"}, {"-1e-45", "00 00 00 00"}, {"0", "00 00 00 00"}}},
        {"type=\"double\" width=\"64\" encoding=\"real\" weight=\"4\" min=\"-1\"",
         {{"-1", "00 00 00 00 00 00 d0 bf"}, {"-5e-324", "00 00 00 00 00 00 00 00"}, {"-0", "00 00 00 00 00 00 00 00"}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.attributes);
        Loaded d(r.attributes, 64);
        ASSERT_TRUE(d.result) << d.detail();
        for (const auto& [text, sent] : r.steps) {
            SCOPED_TRACE(text);
            CaptureStderr();
            EXPECT_TRUE(d.field()->set(std::string(text)));
            GetCapturedStderr();
            std::vector<std::uint8_t> bytes = packed(d.field());
            bytes.resize((std::string(sent).size() + 1) / 3);
            EXPECT_EQ(sent, hexOf(bytes));
            if (std::string(sent).find_first_not_of("0 ") == std::string::npos) {
                EXPECT_EQ("0", d.field()->get());
            }
        }
    }
}

// Binary-coded decimal and sign and magnitude carry the value itself: given
// a weight and an offset they start at their own minimum, take every value
// of their own range, and say once that the weight and offset are not
// applied.
TEST(FieldReaderErrors, AnEncodingThatIgnoresWeightAndOffsetStartsAtItsOwnMinimum)
{
    const struct {
        const char* attributes;
        const char* start;
        std::vector<std::uint8_t> startBytes;
        const char* top;
        std::vector<std::uint8_t> topBytes;
    } rows[] = {
        {"type=\"ushort\" width=\"16\" encoding=\"bcd\" weight=\"2\" offsetvalue=\"10\"", "0", {0x00, 0x00},
         "9999", {0x99, 0x99}},
        {"type=\"short\" width=\"16\" encoding=\"bcd\" weight=\"2\" offsetvalue=\"10\"", "0", {0x00, 0x00},
         "9999", {0x99, 0x99}},
        {"type=\"float\" width=\"32\" encoding=\"bcd\" weight=\"0.5\" offsetvalue=\"-3\"", "0",
         {0x00, 0x00, 0x00, 0x00}, "99.99999", {0x92, 0x99, 0x99, 0x99}},
        {"type=\"short\" width=\"8\" encoding=\"sign_module\" weight=\"2\" offsetvalue=\"1000\"", "-63", {0x7F},
         "63", {0x3F}},
        {"type=\"short\" width=\"8\" encoding=\"sign_module\" weight=\"2\" offsetvalue=\"-1000\"", "-63", {0x7F},
         "63", {0x3F}},
        {"type=\"double\" width=\"12\" encoding=\"sign_module\" weight=\"0.5\"", "-1023", {0xFF, 0x07}, "1023",
         {0xFF, 0x03}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.attributes);
        Loaded d(r.attributes, 32);
        ASSERT_TRUE(d.result) << d.detail();
        const std::string told = "carries the value itself;";
        const std::size_t at = d.out.find(told);
        EXPECT_NE(at, std::string::npos) << d.out;
        EXPECT_EQ(d.out.find(told, at + 1), std::string::npos) << d.out;
        ICDGenericMessageField* f = d.field();
        EXPECT_EQ(r.start, f->get());
        std::vector<std::uint8_t> start = packed(f);
        start.resize(r.startBytes.size());
        EXPECT_EQ(r.startBytes, start);
        for (const char* end : {r.start, r.top}) EXPECT_TRUE(f->set(std::string(end))) << end;
        std::vector<std::uint8_t> bytes = packed(f);
        bytes.resize(r.topBytes.size());
        EXPECT_EQ(r.topBytes, bytes);
        EXPECT_EQ(r.top, f->get());
    }
}

}  // namespace

namespace {

// Wide float and double fields whose offset a float holds exactly but
// writes shorter (-2147483648, whose shortest float text is -2.1474836e9):
// a minimum at the offset, a step above, a step below and at the far end
// of the raw range loads, starts there and sends its raw number; only a
// minimum no raw number gives is refused, as setField refuses its text. A
// float that cannot hold the minimum written starts at the float nearest
// it that the bits carry.
TEST(FieldReaderWideMinimums, EveryMinimumTheBitsCarryLoads)
{
    const struct {
        const char* type;
        unsigned width;
        const char* min;
        bool loads;
        const char* start;
        long long raw;  // what it sends, read as a signed number
    } rows[] = {
        {"float", 33, "-2147483648", true, "-2147483648", 0},  // at the offset
        {"float", 33, "-2147483641", true, "-2147483648", 0},  //   a step above, held as the offset's float
        {"float", 33, "-2147483655", false, nullptr, 0},       //   a step below: no raw number of a range from the offset
        {"float", 33, "-32212254720", true, "-32212254720", -4294967296LL},  // the far end
        {"float", 33, "-32212254727", false, nullptr, 0},                    //   a step beyond
        {"float", 64, "-2147483648", true, "-2147483648", 0},
        {"float", 64, "-2147483655", false, nullptr, 0},
        {"double", 33, "-2147483648", true, "-2147483648", 0},
        {"double", 33, "-2147483641", true, "-2147483641", 1},
        {"double", 33, "-2147483655", true, "-2147483655", -1},  // a signed raw number
        {"double", 48, "-2147483648", true, "-2147483648", 0},
        {"double", 48, "-2147483641", true, "-2147483641", 1},
        {"double", 48, "-2147483655", true, "-2147483655", -1},
        {"double", 48, "-985164565970944", true, "-985164565970944", -140737488355328LL},
        {"double", 48, "-985164565970951", false, nullptr, 0},
        {"double", 63, "-2147483648", true, "-2147483648", 0},
        {"double", 63, "-2147483641", true, "-2147483641", 1},
        {"double", 63, "-32281802131139198976", true, "-32281802131139198976", -4611686018427387904LL},
        {"double", 63, "-32281802131139198983", false, nullptr, 0},
        {"double", 64, "-2147483648", true, "-2147483648", 0},
        {"double", 64, "-2147483641", true, "-2147483641", 1},
        {"double", 64, "-2147483655", true, "-2147483655", -1},
        {"double", 64, "-64563604260130914304", true, "-64563604260130914304", std::numeric_limits<long long>::min()},
        {"double", 64, "-64563604260130914311", false, nullptr, 0},
    };
    for (const auto& r : rows) {
        const std::string attributes = std::string("type=\"") + r.type + "\" width=\"" + std::to_string(r.width) +
                                       "\" weight=\"7\" offsetvalue=\"-2147483648\" min=\"" + r.min + "\"";
        SCOPED_TRACE(attributes);
        Loaded d(attributes, 64);
        ASSERT_EQ(r.loads, d.result) << d.detail();
        if (!r.loads) {
            EXPECT_EQ("Value the field cannot carry in " + std::to_string(r.width) + " bits ( min = " + r.min + " )",
                      d.detail());
            continue;
        }
        ICDGenericMessageField* f = d.field();
        EXPECT_EQ(r.start, f->get());
        const unsigned long long bits =
            r.width == 64 ? static_cast<unsigned long long>(r.raw)
                          : static_cast<unsigned long long>(r.raw) & ((1ULL << r.width) - 1);
        std::vector<std::uint8_t> sent(8);
        for (unsigned i = 0; i < 8; ++i)
            sent[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        EXPECT_EQ(sent, packed(f));
        // setField takes the minimum's text too, onto the same raw number.
        ASSERT_TRUE(f->set(std::string("0")) || f->set(std::string("-1000")));
        EXPECT_TRUE(f->set(std::string(r.min)));
        EXPECT_EQ(sent, packed(f));
    }
}

}  // namespace
