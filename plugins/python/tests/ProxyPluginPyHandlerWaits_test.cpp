// The handler functions of `proxyplugin` that may wait for the dispatcher
// let the interpreter lock go meanwhile: the dispatcher may be packing the
// same message, holding its commit lock, with a Python transcoder of that
// message waiting for the interpreter lock. Held across the wait, the lock
// would stop both threads for good; a watchdog ends the program then.
#include "VelkamTestSupport.h"

#include <chrono>

#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "Watchdog.h"

using velkamtest::PluginTest;
using velkamtest::waitFor;

namespace {

// `enabled` converts through a transcoder that, once armed, sets `inside`
// and sleeps in its encode, letting the interpreter lock go as a transcoder
// calling into any blocking Python does. `call_when_inside` makes the call
// as soon as the dispatcher is in there: from the event callback on the
// bridge's thread (event 9001), or from a thread of the script's own.
const char* const kWaitsScript =
    "import threading, time\n"
    "inside = threading.Event()\n"
    "armed = [False]\n"
    "class Slow:\n"
    "    def encode(self, value):\n"
    "        if armed[0]:\n"
    "            armed[0] = False\n"
    "            inside.set()\n"
    "            time.sleep(0.3)\n"
    "        return value\n"
    "    def decode(self, raw):\n"
    "        return raw\n"
    "installed = pp.setEncodingFrom(pid, hid, 'Command', 'enabled', Slow())\n"
    "reserved = pp.setMessageFieldReserved(pid, hid, 'Command', 'speed', 1)\n"
    "calls = {\n"
    "    'message': lambda: pp.commitSingleMessage(pid, hid, 'Command'),\n"
    "    'field': lambda: pp.commitSingleMessageField(pid, hid, 'Command', 'speed'),\n"
    "}\n"
    "answers = []\n"
    "chosen = ['message']\n"
    "def call_when_inside():\n"
    "    if not inside.wait(30):\n"
    "        answers.append('the dispatcher never converted')\n"
    "        return\n"
    "    answers.append(calls[chosen[0]]())\n"
    "def on_event(e):\n"
    "    if e == 9001:\n"
    "        call_when_inside()\n"
    "pp.setConsumeICDEventCallback(pid, hid, on_event)\n"
    "def from_own_thread():\n"
    "    threading.Thread(target=call_when_inside).start()\n";

class HandlerWaits : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        plugin = attached(kWaitsScript);
        ASSERT_EQ(repr(plugin, "[installed, reserved]"), "[True, True]");
    }

    ProxyPythonPlugin* plugin = nullptr;
};

TEST_F(HandlerWaits, CommitsWhileTheDispatcherConvertsTheSameMessage)
{
    const struct {
        const char* call;    // a key of `calls`
        const char* caller;  // how the script gets to make it
    } cases[] = {
        {"message", "event callback"},
        {"field", "event callback"},
        {"message", "own thread"},
        {"field", "own thread"},
    };
    testwatch::Watchdog watchdog("a commit of proxyplugin against the dispatcher", std::chrono::seconds(60));
    ICDGenericMessageField* enabled = icd.field("Command", "enabled");
    bool value = false;
    for (const auto& c : cases) {
        const std::string what = std::string(c.call) + " from the " + c.caller;
        run(plugin, std::string("answers.clear()\ninside.clear()\narmed[0] = True\nchosen[0] = '") + c.call + "'\n");
        if (std::string(c.caller) == "event callback")
            icd.handler->sendICDEvent(9001);
        else
            run(plugin, "from_own_thread()\n");
        // A pending value of the slow field: the dispatcher's commit packs it.
        value = !value;
        ASSERT_TRUE(enabled->set(value ? "true" : "false")) << what;
        icd.handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
        EXPECT_TRUE(waitFor([&] { return repr(plugin, "answers") != "[]"; }, 60.0)) << what;
        EXPECT_EQ(repr(plugin, "answers"), "[True]") << what;
    }
    run(plugin, "pp.setMessageFieldReserved(pid, hid, 'Command', 'speed', 0)\n");
}

} // namespace
