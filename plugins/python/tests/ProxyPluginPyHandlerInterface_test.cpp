// The handler bridge: events from a handler's dispatcher to the script's
// event callback on the bridge's own thread, and the handler functions of
// `proxyplugin`, on a handler read from the bench description.
#include "VelkamTestSupport.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "ICDNumericMessageField.h"
#include "ProxyPluginPyHandlerInterface.h"

using velkamtest::PluginTest;
using velkamtest::waitFor;

namespace {

std::string addressText(const void* address)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", address);
    return text;
}

// Another consumer of the handler: counts what reaches it.
class CountingConsumer : public ICDUiObject
{
public:
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override
    {
        if (!ICDUiObject::consumeICDEvent(event, sequence))
            return false;
        if (event >= 9000)
            ++marked;
        if (event == ICD_EVENT_COMMITCHANGES || event == ICD_EVENT_ONCHANGESCOMMITTED ||
            event == ICD_EVENT_SENDMESSAGES || event == ICD_EVENT_ONFIELDCHANGED)
            ++commits;
        return true;
    }
    std::atomic<int> marked{0};
    std::atomic<int> commits{0};
};

// Records the events a test looks at (the handler raises others of its own);
// hooks[event] runs after an event is recorded.
const char* const kRecorder =
    "import threading, time\n"
    "events = []\n"
    "hooks = {}\n"
    "watched = (1001, 1002, 1005, 1007, 2300, 3000, 4000, 4001, 4002)\n"
    "def on_event(e):\n"
    "    if e >= 9000 or e in watched:\n"
    "        events.append(e)\n"
    "    hook = hooks.get(e)\n"
    "    if hook: hook()\n"
    "pp.setConsumeICDEventCallback(pid, hid, on_event)\n"
    "def reserve(flag, m='Command', f='speed'):\n"
    "    return pp.setMessageFieldReserved(pid, hid, m, f, flag)\n";

class BridgeTest : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        plugin = attached(kRecorder);
        bridge = plugin->getPluginInterface()->getHandlerInterface(addressText(icd.handler.get()));
        ASSERT_NE(bridge, nullptr);
    }
    std::string events() { return repr(plugin, "events"); }
    // Sends a marker through the handler and waits until the script saw it:
    // everything the dispatcher delivered before it has reached the script.
    void settle(unsigned int marker = 9999)
    {
        icd.handler->sendICDEvent(marker);
        const std::string wanted = std::to_string(marker);
        ASSERT_TRUE(waitFor([&] { return repr(plugin, "events[-1:]") == "[" + wanted + "]"; })) << events();
    }

    ProxyPythonPlugin* plugin = nullptr;
    ProxyPluginPyHandlerInterface* bridge = nullptr;
};

} // namespace

TEST_F(BridgeTest, RefreshAndStateRequestsNeverReachTheScript)
{
    icd.handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED); // empties the dispatcher's queue: send it alone
    ASSERT_TRUE(waitFor([&] { return events() == "[1002]"; })) << events();
    for (unsigned int event : {3000u, 4000u, 4001u, 4002u, 1001u, 2300u})
        icd.handler->sendICDEvent(event);
    settle();
    EXPECT_EQ(events(), "[1002, 1001, 2300, 9999]");
}

TEST_F(BridgeTest, AnEventWithARepeatedSequenceNumberArrivesOnce)
{
    const unsigned long sequence = 1ul << 40; // beyond the dispatcher's own numbers
    testing::internal::CaptureStdout();
    EXPECT_TRUE(bridge->consumeICDEvent(2300, sequence));
    EXPECT_FALSE(bridge->consumeICDEvent(2300, sequence));
    testing::internal::GetCapturedStdout();
    settle();
    EXPECT_EQ(events(), "[2300, 9999]");
}

TEST_F(BridgeTest, ASlowScriptKeepsTheOrderAndDoesNotHoldTheDispatcher)
{
    CountingConsumer other;
    icd.handler->registerUiObject(&other);
    run(plugin, "gate = threading.Event()\nhooks[9000] = gate.wait");
    for (unsigned int event = 9000; event < 9020; ++event)
        icd.handler->sendICDEvent(event);
    // The script waits in its first event while the dispatcher goes on.
    ASSERT_TRUE(waitFor([&] { return other.marked.load() == 20; }));
    ASSERT_TRUE(waitFor([&] { return events() == "[9000]"; })) << events();
    EXPECT_GE(bridge->queuedEvents(), 1u);
    run(plugin, "gate.set()");
    ASSERT_TRUE(waitFor([&] { return repr(plugin, "len(events)") == "20"; })) << events();
    EXPECT_EQ(repr(plugin, "events == list(range(9000, 9020))"), "True") << events();
    icd.handler->unregisterUiObject(&other);
}

TEST_F(BridgeTest, AnEventSentFromTheCallbackComesBackLater)
{
    run(plugin, "def send():\n"
                "    pp.sendICDEvent(pid, hid, 9101)\n"
                "    events.append('sent')\n"
                "hooks[9100] = send");
    icd.handler->sendICDEvent(9100);
    ASSERT_TRUE(waitFor([&] { return repr(plugin, "len(events)") == "3"; })) << events();
    EXPECT_EQ(events(), "[9100, 'sent', 9101]");
}

TEST_F(BridgeTest, BusErrorsBySeverity)
{
    run(plugin, "r = [pp.raiseError(pid, hid, 'high', 7)]");
    ASSERT_TRUE(waitFor([&] { return events() == "[1007]"; })) << events();
    run(plugin, "r.append(pp.raiseError(pid, hid, 'low', 1))");
    ASSERT_TRUE(waitFor([&] { return events() == "[1007, 1005]"; })) << events();
    run(plugin, "r.append(pp.raiseError(pid, hid, 'only text', -1))");
    settle();
    EXPECT_EQ(events(), "[1007, 1005, 9999]");
    EXPECT_EQ(icd.handler->getBusErrorNotitication(), "only text");
    EXPECT_EQ(repr(plugin, "r"), "[True, True, True]");
}

TEST_F(BridgeTest, ReservationsAreTakenAndGivenBackOnce)
{
    ICDGenericMessageField* speed = icd.field("Command", "speed");
    EXPECT_EQ(repr(plugin, "[reserve(1), reserve(1), reserve(0), reserve(0)]"), "[True, False, True, False]");
    EXPECT_FALSE(speed->isReserved());

    // Held by someone else: refused, and nothing recorded for later.
    ICDUiObject other;
    ASSERT_TRUE(speed->setReservationTo(&other));
    EXPECT_EQ(repr(plugin, "[reserve(1), reserve(0)]"), "[False, False]");
    ASSERT_TRUE(speed->releaseReservationTo(&other));
    EXPECT_EQ(repr(plugin, "[reserve(1), reserve(0)]"), "[True, True]");
    EXPECT_EQ(repr(plugin, "[reserve(1, 'Nothing'), reserve(1, 'Command', 'nothing')]"), "[False, False]");
}

// Another holder takes and gives back the field as fast as it can while the
// script does the same: every reservation the script is told it took is one
// it can give back, and at the end the field is free.
TEST_F(BridgeTest, ContendedReservationsNeverLeaveAStaleHolder)
{
    ICDGenericMessageField* speed = icd.field("Command", "speed");
    std::atomic<bool> stop{false};
    std::atomic<int> otherTook{0};
    std::thread rival([&] {
        ICDUiObject holder;
        while (!stop.load()) {
            if (speed->setReservationTo(&holder)) {
                ++otherTook;
                speed->releaseReservationTo(&holder);
            }
            std::this_thread::yield();
        }
    });
    run(plugin, "taken = lost = 0\n"
                "end = time.monotonic() + 2.0\n"
                "while time.monotonic() < end:\n"
                "    if reserve(1):\n"
                "        taken += 1\n"
                "        if not reserve(0): lost += 1\n");
    stop = true;
    rival.join();
    EXPECT_EQ(repr(plugin, "lost"), "0");
    EXPECT_NE(repr(plugin, "taken"), "0");
    EXPECT_GT(otherTook.load(), 0);
    EXPECT_FALSE(speed->isReserved());
    EXPECT_EQ(repr(plugin, "[reserve(1), reserve(0)]"), "[True, True]");
}

TEST_F(BridgeTest, CommitsActOnTheMessageWithoutEvents)
{
    ICDMessage* command = icd.message("Command");
    CountingConsumer other;
    icd.handler->registerUiObject(&other);
    settle(9998); // whatever loading the description raised has gone by

    EXPECT_EQ(repr(plugin, "pp.commitSingleMessageField(pid, hid, 'Command', 'speed')"), "False");
    EXPECT_EQ(repr(plugin, "[reserve(1), pp.commitSingleMessageField(pid, hid, 'Command', 'speed'), reserve(0)]"),
              "[True, True, True]");
    command->setRequested(false);
    EXPECT_EQ(repr(plugin, "pp.commitSingleMessage(pid, hid, 'Command')"), "True");
    EXPECT_TRUE(command->isRequested());
    EXPECT_EQ(repr(plugin, "pp.commitSingleMessage(pid, hid, 'Nothing')"), "False");
    settle();
    EXPECT_EQ(other.commits.load(), 0);
    icd.handler->unregisterUiObject(&other);
}

// A commit that fails is not reported as done.
TEST_F(BridgeTest, AFailedMessageCommitAnswersFalse)
{
    auto* speed = dynamic_cast<ICDNumericMessageField<unsigned short>*>(icd.field("Command", "speed"));
    ASSERT_NE(speed, nullptr);
    speed->setEncodingFrom(static_cast<ICDGenericTranscoder<unsigned short>*>(nullptr));  // can no longer encode
    ASSERT_TRUE(speed->set(std::string("5")));
    testing::internal::CaptureStderr();
    EXPECT_EQ(repr(plugin, "pp.commitSingleMessage(pid, hid, 'Command')"), "False");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("failed to commit changes on  message Command\n"), std::string::npos) << err;
    EXPECT_EQ(icd.message("Command")->getLastRawDataError(), ICD_RAWDATA__PACK_FAILED);
}

TEST_F(BridgeTest, EncoderNamesAndEncoders)
{
    EXPECT_EQ(repr(plugin, "pp.getEncoderName(pid, hid, 'Command', 'nothing')"), "None");
    EXPECT_EQ(repr(plugin, "type(pp.getEncoderName(pid, hid, 'Command', 'speed'))"), "<class 'str'>");

    ProxyPythonPlugin::glob_python_driver_set.insert(icd.handler.get());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(repr(plugin, "[pp.setEncodingFrom(pid, hid, 'Nothing', 'speed', None), "
                           "pp.setEncodingFrom(pid, hid, 'Command', 'nothing', None), "
                           "pp.setEncodingFrom(pid, hid, 'Command', 'enabled', None)]"),
              "[False, False, True]");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ProxyPythonPlugin::glob_python_driver_set.erase(icd.handler.get());
    // None has no `encode`: the lookup's error is shown and the inert
    // transcoder installed.
    EXPECT_EQ(err, "setEncoding Error::No Message named Nothing\n"
                   "setEncoding Error::No Field named nothing in Message named Command\n"
                   "AttributeError: 'NoneType' object has no attribute 'encode'\n");
    const std::string info = "INFO:: Using Python Encoder within a Python Bus Driver\n";
    EXPECT_EQ(out.substr(0, 2 * info.size()), info + info);
    EXPECT_EQ(out.substr(2 * info.size()),
              "INFO:: Encoder 'ProxyPluginPyTranscoder' on field 'enabled' applied properly\n");
}

TEST_F(BridgeTest, ClockTicksAreDroppedWhenTheScriptFallsBehind)
{
    run(plugin, "gate = threading.Event()\nhooks[9000] = gate.wait");
    icd.handler->sendICDEvent(9000);
    ASSERT_TRUE(waitFor([&] { return events() == "[9000]"; }));
    unsigned long sequence = 1ul << 40;
    for (int i = 0; i < 300; ++i)
        bridge->consumeICDEvent(ICD_EVENT_ONBUSCLOCK, ++sequence);
    EXPECT_EQ(bridge->queuedEvents(), ProxyPluginPyHandlerInterface::kClockDropAt);
    bridge->consumeICDEvent(2300, ++sequence);
    EXPECT_EQ(bridge->queuedEvents(), ProxyPluginPyHandlerInterface::kClockDropAt + 1);
    run(plugin, "gate.set()");
    settle();
    EXPECT_EQ(repr(plugin, "events[-2:]"), "[2300, 9999]");
}

// However slow the script's callback, its queue stays bounded: events
// beyond the bound are dropped (the bus's start and stop never), the first
// drop is told, and the count is told when the bus stops.
TEST_F(BridgeTest, EventsBeyondTheBoundAreDroppedCountedAndTold)
{
    run(plugin, "gate = threading.Event()\nhooks[9000] = gate.wait\nwatched = watched + (1003,)");
    icd.handler->sendICDEvent(9000);
    ASSERT_TRUE(waitFor([&] { return events() == "[9000]"; }));
    const std::size_t bound = ProxyPluginPyHandlerInterface::kEventDropAt;
    unsigned long sequence = 1ul << 40;
    testing::internal::CaptureStderr();
    for (std::size_t i = 0; i < bound + 10; ++i)
        bridge->consumeICDEvent(2300, ++sequence);
    const std::size_t queuedAtTheBound = bridge->queuedEvents();
    bridge->consumeICDEvent(ICD_EVENT_ONBUSSTOPPED, ++sequence);
    const std::size_t queuedWithTheStop = bridge->queuedEvents();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(queuedAtTheBound, bound);
    EXPECT_EQ(queuedWithTheStop, bound + 1);
    EXPECT_EQ(bridge->droppedEvents(), 10u);
    const std::string name = "interface '" + icd.handler->getName() + "'";
    EXPECT_EQ(err, "WARNING:: plug-in events of " + name +
                       " are dropped: the script's event callback is slower than they come; the events dropped "
                       "are counted\n"
                       "WARNING:: 10 plug-in events of " + name + " were dropped while the bus ran\n");
    run(plugin, "gate.set()");
    // The marker would be dropped while the queue is full.
    ASSERT_TRUE(waitFor([&] { return bridge->queuedEvents() == 0; }));
    settle();
    EXPECT_EQ(repr(plugin, "events[-3:]"), "[2300, 1003, 9999]");
    EXPECT_EQ(repr(plugin, "len(events)"), std::to_string(1 + bound + 1 + 1));
}

TEST_F(BridgeTest, UnknownPluginsAndHandlersAreReported)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(repr(plugin, "[pp.sendICDEvent('nobody', hid, 1), pp.sendICDEvent(pid, 'nothing', 1), "
                           "pp.raiseError(pid, hid, 'x')]"),
              "[None, None, False]");
    plugin->getSession()->eval("sys.stderr.flush()");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("RuntimeError: no proxyinterface found"), std::string::npos) << err;
    EXPECT_NE(err.find("RuntimeError: no proxyHandlderinterface found"), std::string::npos) << err;
    EXPECT_NE(err.find("AttributeError: wrong args: must be msg [string],severity [int]"), std::string::npos) << err;
}

TEST_F(BridgeTest, AnEventCallbackThatRaisesOrExitsIsReportedAndTheNextEventArrives)
{
    run(plugin, "def fail():\n"
                "    raise ValueError('event failed')\n"
                "hooks[9200] = fail\n"
                "hooks[9201] = lambda: sys.exit(3)");
    testing::internal::CaptureStderr();
    icd.handler->sendICDEvent(9200);
    icd.handler->sendICDEvent(9201);
    settle();
    plugin->getSession()->eval("sys.stderr.flush()");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(events(), "[9200, 9201, 9999]");
    EXPECT_NE(err.find("ValueError: event failed"), std::string::npos) << err;
    EXPECT_NE(err.find("SystemExit"), std::string::npos) << err;
}

// An event callback that raises on every event prints its traceback once
// for the run; the same exception again is counted, and the count told once
// the bus stopped event has reached the script. After the stop it is still
// only counted, whatever stops the bus. A few thousand events stand for a
// flood.
TEST_F(BridgeTest, AnEventCallbackThatAlwaysRaisesIsToldOnceAndCountedUntilTheStop)
{
    constexpr int kFlood = 3000;
    run(plugin, "def always(e):\n"
                "    events.append(e)\n"
                "    if e < 9900:\n"
                "        raise RuntimeError('always')\n"
                "pp.setConsumeICDEventCallback(pid, hid, always)\n");
    testing::internal::CaptureStderr();
    for (int i = 0; i < kFlood; ++i)
        icd.handler->sendICDEvent(9300);
    settle();
    icd.handler->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
    settle(9998);
    icd.handler->sendICDEvent(9300);
    settle();
    plugin->getSession()->eval("sys.stderr.flush()");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(repr(plugin, "events.count(9300)"), std::to_string(kFlood + 1));

    // One traceback, the first of the flood, then the count; the one after
    // the stop is counted, not printed again.
    const std::string traceback = "RuntimeError: always\n";
    const std::string counted = "proxyplugin: the event callback of interface 'Bench' raised " +
                                std::to_string(kFlood) + " more times as told (RuntimeError: always)\n";
    const std::size_t first = err.find(traceback);
    const std::size_t count = err.find(counted);
    ASSERT_NE(first, std::string::npos) << err;
    ASSERT_NE(count, std::string::npos) << err.substr(0, 2000);
    EXPECT_LT(first, count);
    EXPECT_EQ(err.rfind(traceback), first) << err;
    EXPECT_LT(err.size(), 2000u);
}
