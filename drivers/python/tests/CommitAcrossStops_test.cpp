// What a value set becomes while the bus stops and starts, over the replay
// driver (its output file is its bus) and over a Python driver of the test's
// own that records every frame its send callback is given. The interface is
// put together as the main program does, with the interface item's Qt-free
// parts: the commit handshake and Commit On the Fly.
//
// Every row ends with the bus running and the dispatcher idle, and checks
// the record: every commit that answered 0 is in it, nothing is pending or
// due, and the last frame of each message carries what `getField` shows.
//  - model: threads set values, commit them (the interface's commit, a
//    plug-in's commit of one message, Commit On the Fly) and revert them
//    (a script's revert event, the panel's revert of each message) while
//    another thread stops and starts the bus;
//  - a burst of values set while the bus runs, then a stop and a start;
//  - a value set while the bus is stopped, then a start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BoundInterface.h"
#include "ICDEvents.h"
#include "ICDMessage.h"
#include "ICDUiObject.h"
#include "KxCommitHandshake.h"
#include "KxCommitOnTheFly.h"
#include "PennarkLibrary.h"
#include "ProxyPythonBusDriver.h"
#include "TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMessages = 6;
constexpr unsigned int kFirstId = 100;

// The interface item's reactions to the handler's events that commits need:
// fences for the handshake, the rest for Commit On the Fly.
class ItemParts : public ICDUiObject {
public:
    ItemParts(Drevik* handler, GenericBusObject* bus) : _handler(handler), _bus(bus) {}
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override {
        if (!ICDUiObject::consumeICDEvent(event, sequence)) return false;
        if (event == ICD_EVENT_COMMITSYNC)
            handshake.onFence();
        else
            onTheFly.onEvent(_handler, event, true, _bus->isStarted());
        return true;
    }
    KxCommitHandshake handshake;
    KxCommitOnTheFly onTheFly;

private:
    Drevik* _handler;
    GenericBusObject* _bus;
};

// One frame on the bus: the message's index and the value it carried.
struct Frame {
    int message;
    std::uint32_t value;
};

std::uint32_t valueOf(const unsigned char* bytes) {
    std::uint32_t value = 0;
    for (int i = 4; i >= 1; --i) value = value << 8 | bytes[i];
    return value;
}

enum class Kind { Replay, Python };

// One interface of kMessages aperiodic transmit messages M<i>, each an owner
// byte (i) and a 32-bit value, over the driver of `kind`.
class Bench {
public:
    // A Python driver whose script refuses every frame of message
    // `refused` (its index) while the bus runs; -1 refuses none.
    Bench(Kind kind, const TempFolder& folder, int refused = -1) : _kind(kind), _folder(folder), _refused(refused) {
        _output = folder.file(kind == Kind::Replay ? "bench.bin" : "frames.txt");
        if (kind == Kind::Replay) {
            if (_library.resolve()) _driver = _library.create();
        } else {
            _driver = ProxyPythonBusDriverNS::CreateGenericDriver();
        }
        if (_driver != nullptr) _bound = std::make_unique<BoundInterface>(_driver);
    }
    ~Bench() { finish(); }

    ::testing::AssertionResult setUp() {
        if (!_bound) return ::testing::AssertionFailure() << "no driver";
        const std::string description = _folder.write("bench.xml", descriptionText());
        _folder.write("bench.txt", "# nothing is received\n");
        std::string errors;
        if (!_bound->readDescription(description, &errors)) return ::testing::AssertionFailure() << errors;
        if (!_bound->configureDriver(description)) return ::testing::AssertionFailure() << "description refused";
        if (_kind == Kind::Python &&
            !static_cast<ProxyPythonBusDriver*>(_driver)->loadPythonFile(_folder.write("bench.py", script())))
            return ::testing::AssertionFailure() << handler()->getBusErrorNotitication();
        if (!_bound->bind()) return ::testing::AssertionFailure() << "not bound";
        _parts = std::make_unique<ItemParts>(handler(), &_bound->bus);
        handler()->registerUiObject(_parts.get());
        return ::testing::AssertionSuccess();
    }

    // As the interface item: the bus starts, the handler hears of it, and
    // the start returns once it has.
    bool start() {
        if (!_bound->bus.start()) return false;
        handler()->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
        return _parts->handshake.waitForFence(_parts->handshake.raiseFence(handler()));
    }
    void stop() {
        _bound->bus.stop();
        handler()->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
    }
    // As a script's commit through the interface item.
    int commit() {
        if (!_bound->bus.isStarted()) return KxCommitHandshake::NOT_STARTED;
        return _parts->handshake.commit(handler());
    }
    // As a plug-in's commit of one message.
    void commitMessage(int index) {
        ICDMessage* m = message(index);
        m->commitChanges();
        m->touch();
    }

    // Waits, with the bus running, until nothing set is left pending or due
    // and the dispatcher has taken every event queued.
    bool settle() {
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end) {
            if (!idle()) return false;
            if (handler()->isEmpty() && !owesTheBus()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Waits until the dispatcher has taken every event queued so far.
    bool idle() { return _parts->handshake.waitForFence(_parts->handshake.raiseFence(handler())); }
    bool owesTheBus() {
        return handler()->anySetValuePending() || handler()->anyTransmitDue() || handler()->anyMessageOwesFrame();
    }

    ICDMessage* message(int index) { return _bound->message("M" + std::to_string(index)); }
    ICDGenericMessageField* value(int index) { return _bound->field("M" + std::to_string(index), "value"); }
    std::uint32_t shown(int index) { return static_cast<std::uint32_t>(std::stoul(value(index)->get())); }
    Drevik* handler() { return _bound->handler(); }

    // Ends the bus and the driver; then the frames it was given, in order.
    std::vector<Frame> finish() {
        if (_driver == nullptr) return _frames;
        if (_parts) handler()->unregisterUiObject(_parts.get());
        _bound->release();
        if (_kind == Kind::Replay)
            _library.destroy(_driver);
        else
            ProxyPythonBusDriverNS::DestroyGenericDriver(_driver);
        _driver = nullptr;
        _frames = readFrames();
        return _frames;
    }

private:
    std::string descriptionText() const {
        std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drevik name=\"bench\" version=\"1.0\">\n"
            "  <lowlevel>\n    <config input=\"./bench.txt\" output=\"./bench.bin\"/>\n  </lowlevel>\n"
            "  <hilevel>\n";
        for (int i = 0; i < kMessages; ++i)
            xml += "    <message name=\"M" + std::to_string(i) + "\" id=\"" + std::to_string(kFirstId + i) +
                   "\" width=\"40\" iotype=\"tx\">\n      <field name=\"owner\" type=\"uint\" offset=\"0\" "
                   "width=\"8\" default=\"" + std::to_string(i) + "\"/>\n"
                   "      <field name=\"value\" type=\"uint\" offset=\"8\" width=\"32\"/>\n    </message>\n";
        return xml + "  </hilevel>\n</drevik>\n";
    }
    // Records every frame its send callback is given, one line each.
    std::string script() const {
        return "import proxybus\n"
               "ID = proxybus.__proxy_identifier__\n"
               "_record = open(r'" + _output + "', 'w')\n"
               "def send(msg_id, data, err):\n"
               "    if msg_id == " + std::to_string(kFirstId + _refused) + " and " + (_refused >= 0 ? "True" : "False") +
               ":\n"
               "        return False\n"
               "    _record.write('%d %s\\n' % (msg_id, data.hex()))\n"
               "    _record.flush()\n"
               "    return True\n"
               "proxybus.setStartCallback(ID, lambda: True)\n"
               "proxybus.setStopCallback(ID, lambda: True)\n"
               "proxybus.setSendCallback(ID, send)\n";
    }
    std::vector<Frame> readFrames() const {
        std::vector<Frame> frames;
        const std::string text = TempFolder::read(_output);
        if (_kind == Kind::Replay) {
            for (std::size_t at = 0; at + 5 <= text.size(); at += 5) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(text.data() + at);
                frames.push_back({bytes[0], valueOf(bytes)});
            }
            return frames;
        }
        std::istringstream lines(text);
        unsigned int id;
        std::string hex;
        while (lines >> id >> hex) {
            std::vector<unsigned char> bytes;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            if (bytes.size() == 5) frames.push_back({static_cast<int>(id - kFirstId), valueOf(bytes.data())});
        }
        return frames;
    }

    Kind _kind;
    const TempFolder& _folder;
    int _refused;
    std::string _output;
    PennarkLibrary _library;
    GenericDriver* _driver = nullptr;
    std::unique_ptr<BoundInterface> _bound;
    std::unique_ptr<ItemParts> _parts;
    std::vector<Frame> _frames;
};

// A value committed with the answer 0, as `getField` showed it then.
struct Confirmed {
    int message;
    std::uint32_t value;
};

// Threads each own two messages and set 1, 2, 3, ... on them, then commit
// through the interface, commit the message as a plug-in does, revert (the
// whole interface through the event, or the message as the panel does), or
// leave it to Commit On the Fly; another thread stops and starts the bus.
std::vector<Confirmed> runModel(Bench& bench) {
    constexpr int kOwners = 3;
    const auto end = Clock::now() + std::chrono::milliseconds(400);
    std::atomic<int> owning{kOwners};
    std::vector<std::vector<Confirmed>> confirmed(kOwners);
    std::vector<std::thread> owners;
    for (int t = 0; t < kOwners; ++t)
        owners.emplace_back([&, t] {
            std::uint32_t next[2] = {1, 1};
            for (int step = 0; step < 40 || Clock::now() < end; ++step) {
                const int mine = step % 2;
                const int index = t + kOwners * mine;
                const std::uint32_t v = next[mine]++;
                EXPECT_TRUE(bench.value(index)->set(v));
                switch (v % 5) {
                case 0:
                    if (bench.commit() == 0) confirmed[t].push_back({index, bench.shown(index)});
                    break;
                case 1: bench.commitMessage(index); break;
                case 2: bench.handler()->sendICDEvent(ICD_EVENT_REVERTCHANGES); break;
                case 3: bench.message(index)->revertChanges(); break;
                default: break;  // Commit On the Fly takes it
                }
            }
            --owning;
        });
    std::thread stopper([&] {
        std::mt19937 pace(7);
        while (owning.load() > 0) {
            bench.stop();
            std::this_thread::sleep_for(std::chrono::microseconds(pace() % 2000));
            EXPECT_TRUE(bench.start());
            std::this_thread::sleep_for(std::chrono::microseconds(1000 + pace() % 4000));
        }
    });
    for (std::thread& owner : owners) owner.join();
    stopper.join();
    std::vector<Confirmed> all;
    for (const auto& each : confirmed) all.insert(all.end(), each.begin(), each.end());
    return all;
}

enum class Scenario { Model, BurstThenStopAndStart, SetWhileStopped };

struct Case {
    const char* name;
    Kind kind;
    Scenario scenario;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommitAcrossStops : public ::testing::TestWithParam<Case> {};

TEST_P(CommitAcrossStops, EveryValueSetIsOnTheWireOnceTheBusRunsAndTheDispatcherIsIdle) {
    const Case c = GetParam();
    TempFolder folder;
    Bench bench(c.kind, folder);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(bench.setUp());
    ASSERT_TRUE(bench.start());
    std::vector<Confirmed> confirmed;
    switch (c.scenario) {
    case Scenario::Model:
        confirmed = runModel(bench);
        ASSERT_TRUE(bench.start());
        // A plug-in's commit of one message leaves it due for the next
        // transmit cycle; this commit is one.
        EXPECT_EQ(bench.commit(), 0);
        break;
    case Scenario::BurstThenStopAndStart:
        for (std::uint32_t v = 1; v <= 200; ++v) ASSERT_TRUE(bench.value(0)->set(v));
        bench.stop();
        ASSERT_TRUE(bench.start());
        break;
    case Scenario::SetWhileStopped:
        bench.stop();
        ASSERT_TRUE(bench.value(0)->set(7u));
        ASSERT_TRUE(bench.start());
        break;
    }
    EXPECT_TRUE(bench.settle()) << "still owed to the bus: pending " << bench.handler()->anySetValuePending()
                                << ", due " << bench.handler()->anyTransmitDue();
    std::uint32_t shown[kMessages];
    for (int i = 0; i < kMessages; ++i) shown[i] = bench.shown(i);
    const std::vector<Frame> frames = bench.finish();
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Nothing was refused: a send that a stop or start overtook is no
    // failure, and is not told as one.
    EXPECT_EQ(err.find("failed to send"), std::string::npos) << err.substr(0, 2000);

    std::map<int, std::vector<std::uint32_t>> carried;
    for (const Frame& frame : frames) carried[frame.message].push_back(frame.value);
    std::size_t lost = 0;
    for (const Confirmed& each : confirmed) {
        const auto& values = carried[each.message];
        if (std::find(values.begin(), values.end(), each.value) == values.end() && lost++ == 0)
            ADD_FAILURE() << "M" << each.message << " = " << each.value << " answered 0 and never went out";
    }
    EXPECT_EQ(lost, 0u) << "of " << confirmed.size() << " commits answered 0";
    for (int i = 0; i < kMessages; ++i) {
        const auto& values = carried[i];
        if (values.empty()) {
            EXPECT_EQ(shown[i], 0u) << "M" << i << " was never sent";
            continue;
        }
        EXPECT_EQ(values.back(), shown[i]) << "the last frame of M" << i;
    }
    if (c.scenario == Scenario::BurstThenStopAndStart) {
        EXPECT_EQ(shown[0], 200u);
    }
    if (c.scenario == Scenario::SetWhileStopped) {
        EXPECT_EQ(shown[0], 7u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    BothDrivers, CommitAcrossStops,
    ::testing::Values(Case{"ModelReplay", Kind::Replay, Scenario::Model},
                      Case{"ModelPython", Kind::Python, Scenario::Model},
                      Case{"BurstThenStopAndStartReplay", Kind::Replay, Scenario::BurstThenStopAndStart},
                      Case{"BurstThenStopAndStartPython", Kind::Python, Scenario::BurstThenStopAndStart},
                      Case{"SetWhileStoppedReplay", Kind::Replay, Scenario::SetWhileStopped},
                      Case{"SetWhileStoppedPython", Kind::Python, Scenario::SetWhileStopped}),
    [](const auto& info) { return std::string(info.param.name); });

// A frame the running bus refuses is a failed send, told once: the first
// refusal of the message with its line, the next ones counted and told when
// the bus stops; each commit that met one answers 10, and the value stays
// owed to the bus. (Commit On the Fly sends each value set too: how many
// refusals the commits meet varies, the message's count of failed sends
// says how many there were.)
TEST(CommitAcrossStops, ASendTheRunningBusRefusesIsToldOnceAndItsRepeatsCounted) {
    TempFolder folder;
    Bench bench(Kind::Python, folder, /*refused=*/0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(bench.setUp());
    ASSERT_TRUE(bench.start());
    std::vector<int> answers;
    for (std::uint32_t v = 1; v <= 3; ++v) {
        EXPECT_TRUE(bench.value(0)->set(v));
        answers.push_back(bench.commit());
    }
    const bool owed = bench.message(0)->owesRefusedFrame();
    const int refusals = bench.message(0)->getMsgSendFailed();
    bench.stop();
    const bool idle = bench.idle();
    bench.finish();
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(idle);
    EXPECT_EQ(answers, (std::vector<int>{10, 10, 10}));
    EXPECT_TRUE(owed);
    EXPECT_GE(refusals, 3);
    std::vector<std::string> told;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("failed to send", 0) == 0) told.push_back(line.substr(0, line.find(" [event ")));
    EXPECT_EQ(told, (std::vector<std::string>{"failed to send M0", "failed to send M0 " + std::to_string(refusals - 1) +
                                                                       " more times, told once"}))
        << err.substr(0, 2000);
}

}  // namespace
