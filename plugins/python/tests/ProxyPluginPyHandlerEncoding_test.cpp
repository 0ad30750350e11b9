// Installing Python-backed transcoders on fields through `setEncodingFrom`,
// and the installed transcoders at work when the fields pack and unpack.
#include "VelkamTestSupport.h"

#include <cstdio>

#include "ICDFieldCodes.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"

using velkamtest::PluginTest;

namespace {

const char* const kEncodingObjects =
    "class Obj:\n"
    "    def __init__(self, enc=0, dec=0, **kw):\n"
    "        self.enc, self.dec, self.seen = enc, dec, []\n"
    "        self.__dict__.update(kw)\n"
    "    def encode(self, v):\n"
    "        self.seen.append(v)\n"
    "        return self.enc\n"
    "    def decode(self, raw):\n"
    "        self.seen.append(raw)\n"
    "        return self.dec\n"
    "class NoDecode:\n"
    "    def encode(self, v): return 1\n"
    "def install(m, f, o):\n"
    "    return pp.setEncodingFrom(pid, hid, m, f, o)\n";

// A field of no known data type (501), as no description makes one.
class UntypedField : public ICDGenericMessageField
{
public:
    UntypedField() : ICDGenericMessageField(504, 8, "f_untyped", false) {}
    std::string get() override { return std::string(); }
    bool isInRange() override { return true; }
    bool isSigned() override { return false; }
    bool pack(ICDRawData*) override { return true; }
    bool unpack(ICDRawData) override { return true; }
};

class EncodingTest : public PluginTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(icd.load(testDataFile("transcoders.xml"))) << icd.handler->getparseXMLError();
        plugin = attached(kEncodingObjects);
    }
    void TearDown() override
    {
        settleBridge(plugin);
        ProxyPythonPlugin::glob_python_driver_set.erase(icd.handler.get());
        PluginTest::TearDown();
    }
    std::string py(const std::string& expression) { return repr(plugin, expression); }

    ProxyPythonPlugin* plugin = nullptr;
};

} // namespace

// Each data type gets its transcoder, which the field accepts; a field of
// unknown type gets none.
TEST_F(EncodingTest, EachDataTypeGetsItsTranscoder)
{
    struct Row {
        const char* field;
        _ICD__data_type_ type;
        bool accepted;
        const char* name;  // the encoder name afterwards
    } rows[] = {
        {"f_bool", ICD_DATATYPE__BOOL, true, "py"},
        {"f_short", ICD_DATATYPE__SHORT, true, "py"},
        {"f_ushort", ICD_DATATYPE__USHORT, true, "py"},
        {"f_int", ICD_DATATYPE__INT, true, "py"},
        {"f_uint", ICD_DATATYPE__UINT, true, "py"},
        {"f_long", ICD_DATATYPE__LONG, true, "py"},
        {"f_ulong", ICD_DATATYPE__ULONG, true, "py"},
        {"f_long64", ICD_DATATYPE__LONG64, true, "py"},
        {"f_ulong64", ICD_DATATYPE__ULONG64, true, "py"},
        {"f_float", ICD_DATATYPE__FLOAT, true, "py"},
        {"f_double", ICD_DATATYPE__DOUBLE, true, "py"},
        {"f_text", ICD_DATATYPE__STRING, true, "ProxyPluginPyStringTranscoder"},
        {"f_mode", ICD_DATATYPE__UINT, true, "py"},
        {"f_untyped", ICD_DATATYPE__UNKNOWN, false, nullptr},
    };
    // The message's items are destroyed with it.
    ASSERT_TRUE(icd.message("Values")->addMessageField(new UntypedField()));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field);
        ICDGenericMessageField* field = icd.field("Values", row.field);
        ASSERT_NE(field, nullptr);
        ASSERT_EQ(field->getDataType(), row.type);
        const std::string before = field->getEncoderName();
        testing::internal::CaptureStdout();
        const std::string answer = py(std::string("install('Values', '") + row.field + "', Obj(name='py'))");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(answer, row.accepted ? "True" : "False");
        if (row.accepted) {
            EXPECT_EQ(field->getEncoderName(), row.name);
            EXPECT_EQ(out, std::string("INFO:: Encoder '") + row.name + "' on field '" + row.field +
                               "' applied properly\n");
        } else {
            EXPECT_EQ(field->getEncoderName(), before);
            EXPECT_EQ(out, "ERROR:: Encoder '" + before + "' on field '" + row.field + "' failed\n");
        }
    }
}

// The boolean field's unsigned int transcoder at work: the committed value
// goes to `encode` as an int, and its raw value lands in the message.
TEST_F(EncodingTest, AnInstalledTranscoderPacksTheField)
{
    testing::internal::CaptureStdout();
    // The script writes 0 for a true value: the raw bit shows whose
    // conversion ran.
    run(plugin, "b = Obj(enc=0)\nr = install('Values', 'f_bool', b)");
    testing::internal::GetCapturedStdout();
    ICDGenericMessageField* field = icd.field("Values", "f_bool");
    ASSERT_TRUE(field->set(true));
    icd.message("Values")->commitChanges();
    EXPECT_EQ(py("b.seen[-1:]"), "[1]");
    ICDRawData raw = icd.message("Values")->getRawData();
    ASSERT_GT(raw.length, 0u);
    EXPECT_EQ(raw.data[0] & 1, 0);
}

// A script's results that its field cannot hold are refused both ways, each
// with a line, never cut to the field's bits or type: an encode of 2^20 for
// a 16-bit field fails the commit, which keeps the bytes and the pending
// value; a decode of 70000 for an unsigned short fails the reception, which
// keeps the value the field had.
TEST_F(EncodingTest, ResultsTheFieldCannotHoldAreRefusedBothWays)
{
    testing::internal::CaptureStdout();
    run(plugin, "w = Obj(enc=1 << 20, dec=70000)\n"
                "r1 = install('Values', 'f_ushort', w)\n"
                "r2 = install('Report', 'r_value', w)\n");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(py("(r1, r2)"), "(True, True)");

    ICDMessage* values = icd.message("Values");
    ICDGenericMessageField* sent = icd.field("Values", "f_ushort");
    const std::vector<unsigned char> before = values->getCommittedBytes();
    ASSERT_TRUE(sent->set(std::string("669")));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(values->commitChanges());
    const std::string commitErr = testing::internal::GetCapturedStderr();
    EXPECT_NE(commitErr.find("ERROR:: field 'f_ushort': raw value 0x100000 does not fit its 16 bits\n"),
              std::string::npos)
        << commitErr;
    EXPECT_EQ(values->getLastRawDataError(), ICD_RAWDATA__PACK_FAILED);
    EXPECT_EQ(values->getCommittedBytes(), before);
    EXPECT_EQ(sent->get(), "669");
    EXPECT_TRUE(sent->hasPendingChanges());

    unsigned char bytes[4] = {1, 0, 0, 0};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(icd.handler->OnMessageReceive(3, bytes, 4));
    const std::string receiveErr = testing::internal::GetCapturedStderr();
    EXPECT_NE(receiveErr.find("ERROR: decode return value out of range\nfailed unpack r_value\n"),
              std::string::npos)
        << receiveErr;
    EXPECT_EQ(icd.field("Report", "r_value")->get(), "0");
    EXPECT_EQ(py("w.seen"), "[669, 1]");
}

// An object without `decode`: its AttributeError is shown to the script,
// which goes on; the inert transcoder is installed and True returned.
TEST_F(EncodingTest, AnObjectWithoutDecodeIsReportedAndInstalledInert)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run(plugin, "r = install('Values', 'f_short', NoDecode())\nafter = 'went on'\n");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(py("(r, after)"), "(True, 'went on')");
    EXPECT_NE(err.find("AttributeError: 'NoDecode' object has no attribute 'decode'"), std::string::npos) << err;
    EXPECT_EQ(out, "INFO:: Encoder 'ProxyPluginPyTranscoder' on field 'f_short' applied properly\n");
    EXPECT_EQ(py("sys.exc_info()[0]"), "None");
}

// With the Python bus driver: the INFO line comes before the field is looked
// up, also when it is missing; a missing message is found out before it.
TEST_F(EncodingTest, ThePythonDriverLineComesBeforeTheFieldLookup)
{
    ProxyPythonPlugin::glob_python_driver_set.insert(icd.handler.get());
    const std::string info = "INFO:: Using Python Encoder within a Python Bus Driver\n";
    struct Row {
        const char* message;
        const char* field;
        const char* answer;
        std::string out;
        std::string err;
    } rows[] = {
        {"Nothing", "f_bool", "False", "", "setEncoding Error::No Message named Nothing\n"},
        {"Values", "nothing", "False", info, "setEncoding Error::No Field named nothing in Message named Values\n"},
        {"Values", "f_ushort", "True", info + "INFO:: Encoder 'py' on field 'f_ushort' applied properly\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.message) + "." + row.field);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const std::string answer =
            py(std::string("install('") + row.message + "', '" + row.field + "', Obj(name='py'))");
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, row.answer);
        EXPECT_EQ(out, row.out);
        EXPECT_EQ(err, row.err);
    }
}

namespace {

// The field's bits in the committed bytes (whole bytes, least significant
// first).
unsigned long long bitsAt(const std::vector<unsigned char>& bytes, unsigned offset, unsigned width)
{
    unsigned long long value = 0;
    for (unsigned i = 0; i < width / 8; ++i)
        value |= static_cast<unsigned long long>(bytes[offset / 8 + i]) << (8 * i);
    return value;
}

} // namespace

// A raw number from a script's encode goes out only when the field's bits,
// read with the field's signedness, give it back: an unsigned field takes
// no fill above its bits (a raw number that reads as a small negative one is
// refused), a signed field takes its sign's. Each refusal names the field
// and the raw number, and leaves the bytes as they were.
TEST_F(EncodingTest, AScriptsRawNumberIsCheckedAgainstTheFieldsBitsAndSignedness)
{
    struct Row {
        const char* field;
        unsigned offset, width;
        const char* raw;          // Python expression of encode's result
        unsigned long long bits;  // what the bytes carry when it is taken
        bool taken;
    } rows[] = {
        {"f_ushort", 24, 16, "0xfffe", 0xfffe, true},
        {"f_ushort", 24, 16, "0xfffffffffffffffe", 0, false},
        {"f_ushort", 24, 16, "0xffffffffffffff00", 0, false},
        {"f_ushort", 24, 16, "0x10000", 0, false},
        {"f_uint", 72, 32, "0xffffff01", 0xffffff01, true},
        {"f_uint", 72, 32, "0xfffffffffffffffe", 0, false},
        {"f_uint", 72, 32, "0xffffffffffffff01", 0, false},
        {"f_short", 8, 16, "0xfffffffffffffffe", 0xfffe, true},
        {"f_short", 8, 16, "0xfffe", 0xfffe, true},
        {"f_short", 8, 16, "0x10000", 0, false},
        {"f_int", 40, 32, "0xffffffff00000000", 0, false},
    };
    ICDMessage* values = icd.message("Values");
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.field) + " " + row.raw);
        testing::internal::CaptureStdout();
        run(plugin, std::string("r = install('Values', '") + row.field + "', Obj(enc=" + row.raw + "))");
        testing::internal::GetCapturedStdout();
        ICDGenericMessageField* field = icd.field("Values", row.field);
        ASSERT_TRUE(field->set(std::to_string(++n)));
        const std::vector<unsigned char> before = values->getCommittedBytes();
        testing::internal::CaptureStderr();
        const bool committed = values->commitChanges();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(committed, row.taken) << err;
        if (row.taken) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(bitsAt(values->getCommittedBytes(), row.offset, row.width), row.bits);
        } else {
            unsigned long long raw = std::stoull(row.raw, nullptr, 16);
            char hex[32];
            std::snprintf(hex, sizeof hex, "%llx", raw);
            EXPECT_EQ(err, std::string("ERROR:: field '") + row.field + "': raw value 0x" + hex + " does not fit its " +
                               std::to_string(row.width) + " bits\n" + "ERROR:: message 'Values': field '" +
                               row.field + "' could not encode its value\n" +
                               "failed to commit changes on  message Values\n");
            EXPECT_EQ(values->getCommittedBytes(), before);
            // Reverted, so that the next row's commit packs only its own.
            values->revertChanges();
        }
    }
}

// A script's decode result the field's type cannot hold is refused with a
// line, the field named after it, and the field keeps its value: a finite
// number beyond a float's range is not taken for an infinity.
TEST_F(EncodingTest, ADecodedValueTheTypeCannotHoldIsRefused)
{
    struct Row {
        const char* field;
        const char* decoded;  // Python expression of decode's result
        bool taken;
        const char* shown;    // the field's value afterwards
    } rows[] = {
        {"f_float", "12.5", true, "12.5"},
        {"f_float", "1e300", false, "12.5"},
        {"f_float", "-1e300", false, "12.5"},
        {"f_double", "1e300", true, "1e+300"},
        {"f_ushort", "70000", false, "0"},
        {"f_ushort", "65535", true, "65535"},
    };
    ICDMessage* values = icd.message("Values");
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.field) + " " + row.decoded);
        testing::internal::CaptureStdout();
        run(plugin, std::string("r = install('Values', '") + row.field + "', Obj(dec=" + row.decoded + "))");
        testing::internal::GetCapturedStdout();
        std::vector<unsigned char> bytes(64, 0);
        ICDRawData raw = values->getRawData();
        raw.data = bytes.data();
        testing::internal::CaptureStderr();
        values->unpack(raw, false);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(icd.field("Values", row.field)->get(), row.shown);
        const std::string refused =
            std::string("ERROR: decode return value out of range\nfailed unpack ") + row.field + "\n";
        if (row.taken)
            EXPECT_EQ(err.find(refused), std::string::npos) << err;
        else
            EXPECT_NE(err.find(refused), std::string::npos) << err;
    }
}
