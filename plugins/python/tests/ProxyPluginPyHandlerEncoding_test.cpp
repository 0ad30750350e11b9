// Installing Python-backed transcoders on fields through `setEncodingFrom`,
// and the installed transcoders at work when the fields pack and unpack.
#include "VelkamTestSupport.h"

#include <cstdio>

#include "ICDFieldCodes.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"

using velkamtest::PluginTest;

namespace {

const char* const kObjects =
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
        plugin = attached(kObjects);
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
