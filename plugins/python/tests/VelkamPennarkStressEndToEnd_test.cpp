// A Python plug-in's commits against its own Python transcoders, all at
// once, on an interface over the dummy driver: the driver replays a message
// every 20 ms (decoded by the plug-in's script on the driver's thread), this
// thread commits through the fence as the Commit button does (the dispatcher
// encodes through the script), the plug-in's event callback commits the same
// message and a reserved field of it at every clock tick, reception and end
// of a transmit cycle, and a thread of the script's own does the same in a
// loop. A commit that waits for the message
// while holding the interpreter lock stops everything for good: a watchdog
// then ends the program with the stacks of every thread.
//
// Runs for 3 seconds; VELKAM_STRESS_SECONDS sets another duration.
#include "VelkamTestSupport.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "BoundInterface.h"
#include "PennarkLibrary.h"
#include "Watchdog.h"

using velkamtest::pyRepr;
using velkamtest::waitFor;

namespace {

const char* const kDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<drevik name="Bench" version="1.0">
  <lowlevel>
    <config input="./replay.txt" output="./sent.bin"/>
  </lowlevel>
  <hilevel>
    <message name="Command" id="1" width="32" iotype="tx">
      <field name="speed" type="ushort" offset="0" width="16" min="0" max="65535"/>
      <field name="mode" type="uint" offset="16" width="8" min="0" max="255"/>
      <field name="enabled" type="boolean" offset="24" width="1"/>
    </message>
    <message name="Status" id="2" width="16">
      <field name="level" type="ushort" offset="0" width="16" min="0" max="65535"/>
    </message>
  </hilevel>
</drevik>
)";

// Every field converts through the script; now and then a conversion lets
// the interpreter lock go (as any blocking Python call does) while the
// thread converting holds the message. The callback commits with the field
// `mode` reserved, the script's own thread with `enabled`: each answer is
// then True, whatever the other does meanwhile.
const char* const kPluginScript =
    "import threading, time\n"
    "counts = {'encode': 0, 'decode': 0, 'callback': 0, 'thread': 0, 'refused': 0, 'last': 0}\n"
    "class Counting:\n"
    "    def encode(self, value):\n"
    "        counts['encode'] += 1\n"
    "        if counts['encode'] % 5 == 0:\n"
    "            time.sleep(0.0002)\n"
    "        return value\n"
    "    def decode(self, raw):\n"
    "        counts['decode'] += 1\n"
    "        return raw\n"
    "installed = [pp.setEncodingFrom(pid, hid, m, f, Counting()) for m, f in\n"
    "             (('Command', 'speed'), ('Command', 'mode'), ('Command', 'enabled'), ('Status', 'level'))]\n"
    "def commit(field, key):\n"
    "    answers = [pp.commitSingleMessage(pid, hid, 'Command'),\n"
    "               pp.setMessageFieldReserved(pid, hid, 'Command', field, 1),\n"
    "               pp.commitSingleMessageField(pid, hid, 'Command', field),\n"
    "               pp.setMessageFieldReserved(pid, hid, 'Command', field, 0)]\n"
    "    counts[key] += 1\n"
    "    counts['refused'] += answers.count(False)\n"
    "def on_event(e):\n"
    "    counts['last'] = e\n"
    "    if e in (1001, 2101, 2300):\n"
    "        commit('mode', 'callback')\n"
    "pp.setConsumeICDEventCallback(pid, hid, on_event)\n"
    "halt = threading.Event()\n"
    "def own():\n"
    "    while not halt.is_set():\n"
    "        commit('enabled', 'thread')\n"
    "        time.sleep(0.001)\n"
    "worker = threading.Thread(target=own)\n";

} // namespace

TEST(VelkamPennarkStress, PluginCommitsTranscodersAndTheDispatcherAllAtOnce)
{
    const std::chrono::seconds duration = velkamtest::stressDuration(3);
    testwatch::Watchdog watchdog("the stress of a Python plug-in over the dummy driver",
                                 duration + std::chrono::seconds(120));
    PennarkLibrary library;
    ASSERT_TRUE(library.resolve());
    TempFolder folder;
    const std::string description = folder.write("bench.xml", kDescription);
    folder.write("replay.txt", "# time tag, identifier, bytes\n0 2 01:00\n20000 2 02:00\n");
    GenericDriver* driver = library.create();
    ASSERT_NE(driver, nullptr);
    auto bound = std::make_unique<BoundInterface>(driver);
    std::string errors;
    ASSERT_TRUE(bound->readDescription(description, &errors)) << errors;
    ASSERT_TRUE(bound->configureDriver(description));
    ASSERT_TRUE(bound->bind());

    auto* plugin = static_cast<ProxyPythonPlugin*>(ProxyPythonPluginNS::onCreate());
    plugin->setFileName(folder.write("stress.py", std::string(velkamtest::scriptHeader()) + kPluginScript));
    testing::internal::CaptureStdout();
    plugin->onSetDrevik(bound->handler());
    testing::internal::GetCapturedStdout();
    PySession* session = plugin->getSession();
    ASSERT_EQ(pyRepr(session, "installed"), "[True, True, True, True]");

    ASSERT_TRUE(bound->start());
    ASSERT_EQ(session->eval("worker.start()"), 0) << session->getLastError();
    ICDGenericMessageField* speed = bound->field("Command", "speed");
    int commits = 0;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(speed->set(std::to_string(commits % 60000 + 1)));
        ASSERT_TRUE(bound->commit()) << "a commit did not come back";
        ++commits;
        // The callback keeps up with the transmit cycles.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The callback, the script's thread and the driver's receptions each have
    // had their turn at least once before the run ends: on a loaded machine
    // the seconds above need not have been enough for one of them.
    EXPECT_TRUE(waitFor(
        [&] { return pyRepr(session, "all(counts[k] > 0 for k in ('callback', 'thread', 'decode'))") == "True"; },
        120.0));
    ASSERT_EQ(session->eval("halt.set()\nworker.join(60)\nassert not worker.is_alive()"), 0)
        << session->getLastError();
    EXPECT_TRUE(bound->release());
    EXPECT_EQ(library.destroy(driver), 0);
    // The callback has caught up once it sees a marker sent after the rest.
    bound->handler()->sendICDEvent(9999);
    ASSERT_TRUE(waitFor([&] { return pyRepr(session, "counts['last']") == "9999"; }, 120.0));

    EXPECT_GT(commits, 0);
    EXPECT_NE(pyRepr(session, "counts['callback']"), "0");
    EXPECT_NE(pyRepr(session, "counts['thread']"), "0");
    EXPECT_NE(pyRepr(session, "counts['decode']"), "0");
    EXPECT_EQ(pyRepr(session, "counts['refused']"), "0");
    EXPECT_EQ(bound->handler()->getBusErrorNotitication(), "");
    std::printf("commits %d; by the callback %s, by the script's thread %s; conversions %s and %s\n", commits,
                pyRepr(session, "counts['callback']").c_str(), pyRepr(session, "counts['thread']").c_str(),
                pyRepr(session, "counts['encode']").c_str(), pyRepr(session, "counts['decode']").c_str());

    ProxyPythonPluginNS::onDestroy();
    bound.reset();
}
