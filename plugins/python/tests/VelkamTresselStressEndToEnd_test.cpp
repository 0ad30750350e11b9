// A plug-in's Python transcoders under load, on an interface served by the
// Python bus driver: the driver's script thread receives a message at 1 kHz
// (decoded by the plug-in's script on the driver's thread), the dispatcher
// commits values that the plug-in's script encodes, and the plug-in's event
// callback reserves, commits and releases a Python-transcoded field on every
// clock tick. Nothing may hang (every wait has a time-out) and the counts of
// both sides agree at the end.
//
// Runs for 2 seconds; VELKAM_STRESS_SECONDS sets another duration.
#include "VelkamTestSupport.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "BoundInterface.h"
#include "ProxyPythonBusDriver.h"

using velkamtest::pyRepr;

namespace {

const std::string kDescription = testDataFile("all_types.xml");

// "Status" (identifier 0x10, 8 bytes) arrives every millisecond, with a
// clock tick; sending does nothing.
const char* const kDriverScript =
    "import threading, time\n"
    "import proxybus\n"
    "ID = proxybus.__proxy_identifier__\n"
    "halt = threading.Event()\n"
    "worker = None\n"
    "def run():\n"
    "    n = 0\n"
    "    while not halt.is_set():\n"
    "        n = (n + 1) % 0x1000\n"
    "        proxybus.onReceive(ID, 0x10, bytes([0, 0, 0, 0, n & 0xFF, n >> 8, 0, 0]))\n"
    "        proxybus.onClock(ID)\n"
    "        time.sleep(0.001)\n"
    "def start():\n"
    "    global worker\n"
    "    halt.clear()\n"
    "    worker = threading.Thread(target=run, daemon=True)\n"
    "    worker.start()\n"
    "    return True\n"
    "def stop():\n"
    "    halt.set()\n"
    "    worker.join(10)\n"
    "    return not worker.is_alive()\n"
    "proxybus.setStartCallback(ID, start)\n"
    "proxybus.setStopCallback(ID, stop)\n"
    "proxybus.setSendCallback(ID, lambda msg_id, data, err: True)\n"
    "proxybus.setUsClockPeriodCallback(ID, lambda: 1000)\n";

const char* const kPluginScript =
    "import proxyplugin as pp\n"
    "pid = pp.__proxy_plugin_identifier__\n"
    "hid = pp.__proxy_plugin_icd_identifier__\n"
    "counts = {'enc': 0, 'dec': 0, 'text': 0, 'ticks': 0, 'refused': 0}\n"
    "class Plain:\n"
    "    def encode(self, v):\n"
    "        counts['enc'] += 1\n"
    "        return v\n"
    "    def decode(self, raw):\n"
    "        counts['dec'] += 1\n"
    "        return raw\n"
    "class Text:\n"
    "    def encode(self, s):\n"
    "        counts['text'] += 1\n"
    "        return s\n"
    "    def decode(self, s): return s\n"
    "def on_event(e):\n"
    "    counts['last'] = e\n"
    "    if e != 1001: return\n"
    "    counts['ticks'] += 1\n"
    "    answers = [pp.setMessageFieldReserved(pid, hid, 'Text', 'f_text', 1),\n"
    "               pp.commitSingleMessageField(pid, hid, 'Text', 'f_text'),\n"
    "               pp.setMessageFieldReserved(pid, hid, 'Text', 'f_text', 0)]\n"
    "    counts['refused'] += answers.count(False)\n"
    "installed = [pp.setEncodingFrom(pid, hid, 'Numbers', 'f_ulong64', Plain()),\n"
    "             pp.setEncodingFrom(pid, hid, 'Status', 'f_ushort', Plain()),\n"
    "             pp.setEncodingFrom(pid, hid, 'Text', 'f_text', Text())]\n"
    "pp.setConsumeICDEventCallback(pid, hid, on_event)\n";

} // namespace

TEST(VelkamTresselStress, DriverDispatcherAndScriptConvertTogether)
{
    TempFolder folder;
    GenericDriver* driver = ProxyPythonBusDriverNS::CreateGenericDriver();
    ASSERT_NE(driver, nullptr);
    auto bound = std::make_unique<BoundInterface>(driver);
    std::string errors;
    ASSERT_TRUE(bound->readDescription(kDescription, &errors)) << errors;
    ASSERT_TRUE(bound->configureDriver(kDescription));
    ASSERT_TRUE(static_cast<ProxyPythonBusDriver*>(driver)->loadPythonFile(folder.write("bus.py", kDriverScript)))
        << bound->handler()->getBusErrorNotitication();
    ASSERT_TRUE(bound->bind());
    ProxyPythonPlugin::glob_python_driver_set.insert(bound->handler());

    auto* plugin = static_cast<ProxyPythonPlugin*>(ProxyPythonPluginNS::onCreate());
    plugin->setFileName(folder.write("stress.py", kPluginScript));
    testing::internal::CaptureStdout();
    plugin->onSetDrevik(bound->handler());
    testing::internal::GetCapturedStdout();
    PySession* session = plugin->getSession();
    ASSERT_EQ(pyRepr(session, "installed"), "[True, True, True]");

    ASSERT_TRUE(bound->start());
    ICDGenericMessageField* committed = bound->field("Numbers", "f_ulong64");
    // The start committed every initial value once already.
    const int before = bound->message("Numbers")->getMsgSent();
    const int encodedBefore = std::stoi(pyRepr(session, "counts['enc']"));
    int commits = 0;
    const auto end = std::chrono::steady_clock::now() + velkamtest::stressDuration(2);
    while (std::chrono::steady_clock::now() < end) {
        // A new value every time: each commit encodes the field once.
        ASSERT_TRUE(committed->set(std::to_string(commits % 1000 + 1)));
        ASSERT_TRUE(bound->commit()) << "a commit did not come back";
        ++commits;
    }
    // At least one reception before the driver stops: on a loaded machine the
    // seconds above need not have been enough for the driver's thread.
    EXPECT_TRUE(velkamtest::waitFor([&] { return bound->message("Status")->getMsgReceived() > 0; }, 120.0));
    // Every tick the callback saw, and every reception, is over once the
    // driver's thread has stopped and the bridge has caught up.
    EXPECT_TRUE(bound->release());
    ProxyPythonBusDriverNS::DestroyGenericDriver(driver);
    bound->handler()->sendICDEvent(9999);
    ASSERT_TRUE(velkamtest::waitFor([&] { return pyRepr(session, "counts.get('last')") == "9999"; }, 60.0));

    EXPECT_GT(commits, 0);
    EXPECT_EQ(pyRepr(session, "counts['enc']"), std::to_string(encodedBefore + commits));
    EXPECT_EQ(bound->message("Numbers")->getMsgSent() - before, commits);
    const int received = bound->message("Status")->getMsgReceived();
    EXPECT_GT(received, 0);
    EXPECT_EQ(pyRepr(session, "counts['dec']"), std::to_string(received));
    EXPECT_EQ(pyRepr(session, "counts['refused']"), "0");
    EXPECT_EQ(bound->handler()->getBusErrorNotitication(), "");
    std::printf("commits %d, receptions %d, ticks seen by the script %s\n", commits, received,
                pyRepr(session, "counts['ticks']").c_str());

    ProxyPythonPlugin::glob_python_driver_set.erase(bound->handler());
    ProxyPythonPluginNS::onDestroy();
    bound.reset();
}
