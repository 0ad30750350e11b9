// A Python plug-in's transcoders on an interface whose bus driver is the
// Python bus driver running the sample loop-back script: committed values
// go out encoded by the plug-in's script, the driver's script loops them
// back on its own Python thread state, and they are decoded by the plug-in's
// script again, in the plug-in's own interpreter.
#include "VelkamTestSupport.h"

#include <memory>
#include <string>

#include "BoundInterface.h"
#include "ProxyPythonBusDriver.h"

using velkamtest::pyRepr;

namespace {

const std::string kDriverScript = std::string(EXAMPLES_DIR) + "/loopback_bus_driver.py";
const std::string kDescription = testDataFile("all_types.xml");

// Doubles numbers on the bus and halves them back; upper case on the bus,
// lower case back with a mark. Each records what it was given and which
// interpreter ran it (`sys.tag` is set in the plug-in's own).
const char* const kPluginScript =
    "import sys\n"
    "import proxyplugin as pp\n"
    "pid = pp.__proxy_plugin_identifier__\n"
    "hid = pp.__proxy_plugin_icd_identifier__\n"
    "sys.tag = 'plugin'\n"
    "def here():\n"
    "    import sys as s\n"
    "    return getattr(s, 'tag', 'elsewhere')\n"
    "class Twice:\n"
    "    name = 'twice'\n"
    "    def __init__(self): self.enc, self.dec, self.where = [], [], set()\n"
    "    def encode(self, v):\n"
    "        self.enc.append(v); self.where.add(here())\n"
    "        return v * 2\n"
    "    def decode(self, raw):\n"
    "        self.dec.append(raw); self.where.add(here())\n"
    "        return raw // 2\n"
    "class Shout:\n"
    "    def __init__(self): self.enc, self.dec, self.where = [], [], set()\n"
    "    def encode(self, s):\n"
    "        self.enc.append(s); self.where.add(here())\n"
    "        return s.upper()\n"
    "    def decode(self, s):\n"
    "        self.dec.append(s); self.where.add(here())\n"
    "        return s.lower() + '!'\n"
    "twice, shout = Twice(), Shout()\n"
    "installed = [pp.setEncodingFrom(pid, hid, 'Numbers', 'f_ulong64', twice),\n"
    "             pp.setEncodingFrom(pid, hid, 'Text', 'f_text', shout)]\n";

class VelkamTresselEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(driver, nullptr);
        std::string errors;
        ASSERT_TRUE(bound->readDescription(kDescription, &errors)) << errors;
        ASSERT_TRUE(bound->configureDriver(kDescription));
        ASSERT_TRUE(static_cast<ProxyPythonBusDriver*>(driver)->loadPythonFile(kDriverScript))
            << bound->handler()->getBusErrorNotitication();
        ASSERT_TRUE(bound->bind());
        // As the main program does while it binds the drivers.
        ProxyPythonPlugin::glob_python_driver_set.insert(bound->handler());
        ASSERT_TRUE(bound->start());
        plugin = static_cast<ProxyPythonPlugin*>(ProxyPythonPluginNS::onCreate());
        plugin->setFileName(folder.write("transcoding.py", kPluginScript));
        testing::internal::CaptureStdout();
        plugin->onSetDrevik(bound->handler());
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(pyRepr(plugin->getSession(), "installed"), "[True, True]");
    }
    void TearDown() override
    {
        EXPECT_TRUE(bound->release());
        ProxyPythonBusDriverNS::DestroyGenericDriver(driver);
        ProxyPythonPlugin::glob_python_driver_set.erase(bound->handler());
        ProxyPythonPluginNS::onDestroy();
        bound.reset();
    }
    std::string py(const std::string& expression) { return pyRepr(plugin->getSession(), expression); }

    TempFolder folder;
    GenericDriver* driver = ProxyPythonBusDriverNS::CreateGenericDriver();
    std::unique_ptr<BoundInterface> bound = std::make_unique<BoundInterface>(driver);
    ProxyPythonPlugin* plugin = nullptr;
};

} // namespace

TEST_F(VelkamTresselEndToEnd, ValuesGoOutEncodedAndComeBackDecodedByThePluginsScript)
{
    ASSERT_TRUE(bound->field("Numbers", "f_ulong64")->set(std::string("600")));
    ASSERT_TRUE(bound->field("Text", "f_text")->set(std::string("loop")));
    ASSERT_TRUE(bound->commit());
    // The loop-back happens inside the send, so by the fence both messages
    // came back and were decoded.
    EXPECT_EQ(bound->message("Numbers")->getMsgReceived(), 1);
    EXPECT_EQ(bound->message("Text")->getMsgReceived(), 1);
    EXPECT_EQ(py("(twice.enc[-1:], twice.dec[-1:])"), "([600], [1200])");
    EXPECT_EQ(py("(shout.enc[-1:], shout.dec[-1:])"), "(['loop'], ['LOOP'])");
    EXPECT_EQ(bound->field("Numbers", "f_ulong64")->get(), "600");
    EXPECT_EQ(bound->field("Text", "f_text")->get(), "loop!");
    // The driver thread held the driver's own thread state; the objects ran
    // in the plug-in's interpreter all the same.
    EXPECT_EQ(py("twice.where | shout.where"), "{'plugin'}");
    EXPECT_EQ(bound->field("Numbers", "f_ulong64")->getEncoderName(), "twice");
    EXPECT_EQ(bound->handler()->getBusErrorNotitication(), "");
}
