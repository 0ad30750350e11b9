// Installing Python-backed transcoders on fields through `setEncodingFrom`,
// and the installed transcoders at work when the fields pack and unpack.
#include "VelkamTestSupport.h"

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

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
    EXPECT_EQ(commitErr, "ERROR:: interface 'Transcoders' message 'Values': field 'f_ushort' could not encode its "
                         "value: raw value 0x100000 does not fit its 16 bits\n"
                         "failed to commit changes on  message Values\n");
    EXPECT_EQ(values->getLastRawDataError(), ICD_RAWDATA__PACK_FAILED);
    EXPECT_EQ(values->getCommittedBytes(), before);
    EXPECT_EQ(sent->get(), "669");
    EXPECT_TRUE(sent->hasPendingChanges());

    unsigned char bytes[4] = {1, 0, 0, 0};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(icd.handler->OnMessageReceive(3, bytes, 4));
    const std::string receiveErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(receiveErr, "failed unpack r_value of interface 'Transcoders' message 'Report': decode returned "
                          "70000, out of range for unsigned short (0 to 65535)\n"
                          "Error on recv: 3 ( stream encoding )\n");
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
            EXPECT_EQ(err, std::string("ERROR:: interface 'Transcoders' message 'Values': field '") + row.field +
                               "' could not encode its value: raw value 0x" + hex + " does not fit its " +
                               std::to_string(row.width) + " bits\n" +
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
        // A value the field cannot show as a number, as the IEEE encoding
        // refuses one received.
        {"f_double", "float('nan')", false, "1e+300"},
        {"f_float", "float('nan')", false, "12.5"},
        {"f_double", "float('inf')", false, "1e+300"},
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
        const std::string refused = std::string("failed unpack ") + row.field +
                                    " of interface 'Transcoders' message 'Values': decode returned ";
        if (row.taken)
            EXPECT_EQ(err.find(refused), std::string::npos) << err;
        else
            EXPECT_NE(err.find(refused), std::string::npos) << err;
    }
}

namespace {

// The plug-in attached to a second interface of the same description, named
// "Second": its script's handler identifiers are h1 and h2.
class TwoInterfacesTest : public EncodingTest
{
protected:
    void SetUp() override
    {
        EncodingTest::SetUp();
        ASSERT_TRUE(second.load(testDataFile("transcoders.xml")));
        second.handler->setName("Second");
        run(plugin, "h1 = hid\n"
                    "class Raising:\n"
                    "    def encode(self, v): raise ValueError('bad value %r' % (v,))\n"
                    "    def decode(self, raw): raise ValueError('bad raw %r' % (raw,))\n");
        testing::internal::CaptureStdout();
        plugin->onSetDrevik(second.handler.get());
        testing::internal::GetCapturedStdout();
        run(plugin, "h2 = hid\n");
    }
    void TearDown() override
    {
        run(plugin, "hid = h1\n");  // the bridge the fixture settles
        EncodingTest::TearDown();
    }
    LoadedInterface second;
};

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));  // a line cut off
    return lines;
}

} // namespace

// Each bad result of a script's encode or decode, met on two interfaces at
// once (one thread each), is told in one whole line per interface naming
// the interface, the message, the field and the reason; nothing else is
// written but each message's own line ("Error on recv", "failed to commit").
TEST_F(TwoInterfacesTest, EachFailureIsOneWholeLineNamingWhereAndWhy)
{
    struct Row {
        bool encode;
        const char* message;
        const char* field;
        const char* object;
        const char* reason;  // the line's end, or its start up to the script's place for a raise
    } rows[] = {
        {false, "Report", "r_value", "Obj(dec='abc')", "decode returned 'abc', not an int"},
        {false, "Report", "r_value", "Obj(dec=None)", "decode returned None, not an int"},
        {false, "Report", "r_value", "Obj(dec=70000)", "decode returned 70000, out of range for unsigned short (0 to 65535)"},
        {false, "Report", "r_value", "Raising()", "decode returns python errors: <class 'ValueError'>: bad raw 1 (File "},
        {false, "Values", "f_double", "Obj(dec=float('nan'))", "decode returned nan, not a number"},
        {true, "Values", "f_int", "Obj(enc=None)", "encode returned None, not an int"},
        {true, "Values", "f_int", "Obj(enc=3.5)", "encode returned 3.5, not an int"},
        {true, "Values", "f_int", "Obj(enc=-1)", "encode returned -1: return value out of range (0 to 18446744073709551614)"},
        {true, "Values", "f_int", "Raising()", "encode returns python errors: <class 'ValueError'>: bad value 7 (File "},
    };
    LoadedInterface* interfaces[] = {&icd, &second};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.object);
        testing::internal::CaptureStdout();
        run(plugin, std::string("o = ") + row.object + "\n" + "r1 = pp.setEncodingFrom(pid, h1, '" + row.message +
                        "', '" + row.field + "', o)\n" + "r2 = pp.setEncodingFrom(pid, h2, '" + row.message + "', '" +
                        row.field + "', o)\n");
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(py("(r1, r2)"), "(True, True)");
        for (LoadedInterface* one : interfaces)
            if (row.encode)
                ASSERT_TRUE(one->field(row.message, row.field)->set(std::string("7")));

        std::atomic<int> ready{0};
        testing::internal::CaptureStderr();
        std::vector<std::thread> threads;
        for (LoadedInterface* one : interfaces)
            threads.emplace_back([&, one] {
                ++ready;
                while (ready.load() < 2)
                    std::this_thread::yield();
                ICDMessage* message = one->message(row.message);
                if (row.encode) {
                    EXPECT_FALSE(message->commitChanges());
                } else {
                    std::vector<unsigned char> bytes(message->getRawData().length, 0);
                    bytes[0] = 1;
                    EXPECT_FALSE(one->handler->OnMessageReceive(message->getId(), bytes.data(),
                                                                static_cast<unsigned short>(bytes.size())));
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        const std::string err = testing::internal::GetCapturedStderr();

        const std::string messageLine = row.encode ? std::string("failed to commit changes on  message ") + row.message
                                                   : "Error on recv: " + std::to_string(icd.message(row.message)->getId()) +
                                                         " ( stream encoding )";
        int told[2] = {0, 0};
        for (const std::string& line : linesOf(err)) {
            bool known = line == messageLine;
            for (int i = 0; i < 2; ++i) {
                const std::string where = "interface '" + interfaces[i]->handler->getName() + "' message '" +
                                          row.message + "'";
                const std::string expected =
                    (row.encode ? "ERROR:: " + where + ": field '" + row.field + "' could not encode its value: "
                                : std::string("failed unpack ") + row.field + " of " + where + ": ") +
                    row.reason;
                const bool raised = std::string(row.reason).find("(File ") != std::string::npos;
                if (raised ? line.rfind(expected, 0) == 0 && line.back() == ')' : line == expected) {
                    ++told[i];
                    known = true;
                }
            }
            EXPECT_TRUE(known) << line;
        }
        EXPECT_EQ(told[0], 1) << err;
        EXPECT_EQ(told[1], 1) << err;
        // The next row's failures are new ones, and its values its own.
        testing::internal::CaptureStderr();
        for (LoadedInterface* one : interfaces) {
            one->message(row.message)->revertChanges();
            one->handler->failureTally().tellCounts();
        }
        testing::internal::GetCapturedStderr();
    }
}
