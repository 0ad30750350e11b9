// A script replaces a boolean field's Python-backed transcoder again and
// again while another thread, as a bus driver's, decodes that field all the
// time: a decode in progress keeps using the transcoder it started with, so
// the run must be clean under the address and thread sanitizers.
#include "VelkamTestSupport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ICDGenericMessageField.h"
#include "ICDMessage.h"

using velkamtest::PluginTest;
using velkamtest::waitFor;

namespace {

const char* const kReplaceScript =
    "decoded = 0\n"
    "class Flag:\n"
    "    def encode(self, v): return v\n"
    "    def decode(self, raw):\n"
    "        global decoded\n"
    "        decoded += 1\n"
    "        return raw & 1\n"
    "def replace(times):\n"
    "    return [pp.setEncodingFrom(pid, hid, 'Report', 'r_flag', Flag()) for _ in range(times)].count(True)\n";

class ReplaceTest : public PluginTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(icd.load(testDataFile("transcoders.xml"))) << icd.handler->getparseXMLError();
        plugin = attached(kReplaceScript);
    }
    void TearDown() override
    {
        settleBridge(plugin);
        PluginTest::TearDown();
    }
    std::string py(const std::string& expression) { return repr(plugin, expression); }
    ProxyPythonPlugin* plugin = nullptr;
};

} // namespace

TEST_F(ReplaceTest, ReplacingABooleanFieldsTranscoderWhileADriverThreadDecodesIt)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(py("replace(1)"), "1");
    ICDGenericMessageField* flag = icd.field("Report", "r_flag");
    std::atomic<bool> stop{false};
    std::atomic<long> decodes{0}, refused{0};
    std::thread driver([&] {
        // Bit 16 set: the flag is true once decoded.
        unsigned char bytes[4] = {0, 0, 1, 0};
        ICDRawData raw;
        raw.data = bytes;
        raw.length = sizeof bytes;
        while (!stop.load()) {
            refused += !flag->unpack(raw);
            ++decodes;
        }
    });
    ASSERT_TRUE(waitFor([&] { return decodes.load() > 10; }));
    // Each replacement lets the driver's thread in between (it waits for the
    // interpreter lock inside its conversion).
    for (int round = 0; round < 10; ++round) {
        EXPECT_EQ(py("replace(20)"), "20");
        const long seen = decodes.load();
        ASSERT_TRUE(waitFor([&] { return decodes.load() > seen + 5; })) << "the driver thread stalled";
    }
    stop = true;
    driver.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(flag->get(), "true");
    EXPECT_EQ(py("decoded > 0"), "True");
}
