// What a value set becomes while the bus stops and starts, over the replay
// driver (its output file is its bus) and over a Python driver of the test's
// own that records every frame its send callback is given. The interface is
// put together as the main program does, with the interface item's Qt-free
// parts: the commit handshake and Commit On the Fly.
//
// Every row ends with the bus running and the dispatcher idle, and checks
// the record: every commit that answered 0 is in it, nothing is pending or
// due, and the last frame of each message carries what `getField` shows.
// The commit rows:
//  - model: threads set values, commit them (the interface's commit, a
//    plug-in's commit of one message, Commit On the Fly) and revert them
//    (a script's revert event, the panel's revert of each message) while
//    another thread stops and starts the bus;
//  - a burst of values set while the bus runs, then a stop and a start;
//  - a value set while the bus is stopped, then a start.
// The revert rows: a script sets values, commits them, sets others and
// reverts them through the event while another thread stops and starts the
// bus; each revert is done, and no value it reverted is ever sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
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
    ItemParts(Drevik* handler, GenericBusObject* bus, bool commitOnTheFly)
        : _handler(handler), _bus(bus), _commit_on_the_fly(commitOnTheFly) {}
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override {
        if (!ICDUiObject::consumeICDEvent(event, sequence)) return false;
        if (event == ICD_EVENT_COMMITSYNC)
            handshake.onFence();
        else
            onTheFly.onEvent(_handler, event, _commit_on_the_fly, _bus->isStarted());
        return true;
    }
    KxCommitHandshake handshake;
    KxCommitOnTheFly onTheFly;

private:
    Drevik* _handler;
    GenericBusObject* _bus;
    const bool _commit_on_the_fly;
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

// What a bench is made of besides its driver.
struct Shape {
    bool commitOnTheFly = true;
    // The last message is periodic, sent on a bus clock (the Python driver's
    // script then ticks one).
    bool periodicLast = false;
};

// One interface of kMessages transmit messages M<i>, each an owner byte (i)
// and a 32-bit value, over the driver of `kind`.
class Bench {
public:
    // A Python driver whose script refuses every frame of message
    // `refused` (its index) while the bus runs; -1 refuses none.
    Bench(Kind kind, const TempFolder& folder, int refused = -1, Shape shape = {})
        : _kind(kind), _folder(folder), _refused(refused), _shape(shape) {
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
        _parts = std::make_unique<ItemParts>(handler(), &_bound->bus, _shape.commitOnTheFly);
        handler()->registerUiObject(_parts.get());
        return ::testing::AssertionSuccess();
    }

    // As the interface item: the bus starts, the handler hears of it, and
    // the start returns once it has.
    bool start() {
        if (!_bound->bus.start()) return false;
        handler()->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
        return idle();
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
    // Waits until the dispatcher has taken every event queued so far: a
    // fence goes behind them, and no bus stop or start takes it out.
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
                   "\" width=\"40\" iotype=\"tx\"" +
                   (_shape.periodicLast && i == kMessages - 1 ? " usecperiodtime=\"20000\"" : "") +
                   ">\n      <field name=\"owner\" type=\"uint\" offset=\"0\" "
                   "width=\"8\" default=\"" + std::to_string(i) + "\"/>\n"
                   "      <field name=\"value\" type=\"uint\" offset=\"8\" width=\"32\"/>\n    </message>\n";
        return xml + "  </hilevel>\n</drevik>\n";
    }
    // Records every frame its send callback is given, one line each.
    std::string script() const {
        const std::string recorder =
            "import proxybus\n"
            "ID = proxybus.__proxy_identifier__\n"
            "_record = open(r'" + _output + "', 'w')\n"
            "def send(msg_id, data, err):\n"
            "    if msg_id == " + std::to_string(kFirstId + _refused) + " and " + (_refused >= 0 ? "True" : "False") +
            ":\n"
            "        return False\n"
            "    _record.write('%d %s\\n' % (msg_id, data.hex()))\n"
            "    _record.flush()\n"
            "    return True\n"
            "proxybus.setSendCallback(ID, send)\n";
        if (!_shape.periodicLast)
            return recorder + "proxybus.setStartCallback(ID, lambda: True)\n"
                              "proxybus.setStopCallback(ID, lambda: True)\n";
        // A clock thread while the bus runs, as the sample loop-back script.
        return recorder +
               "import threading\n"
               "_halt = threading.Event()\n"
               "_clock = None\n"
               "def _tick():\n"
               "    while not _halt.wait(0.02):\n"
               "        proxybus.onClock(ID)\n"
               "def start():\n"
               "    global _clock\n"
               "    if _clock is None or not _clock.is_alive():\n"
               "        _halt.clear()\n"
               "        _clock = threading.Thread(target=_tick, daemon=True)\n"
               "        _clock.start()\n"
               "    return True\n"
               "def stop():\n"
               "    _halt.set()\n"
               "    if _clock is not None:\n"
               "        _clock.join(timeout=10.0)\n"
               "    return True\n"
               "proxybus.setStartCallback(ID, start)\n"
               "proxybus.setStopCallback(ID, stop)\n"
               "proxybus.setUsClockPeriodCallback(ID, lambda: 20000)\n";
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
    const Shape _shape;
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

// Stops and starts the bus, at uneven paces, as long as `going` says.
void stopAndStartWhile(Bench& bench, const std::function<bool()>& going) {
    std::mt19937 pace(7);
    while (going()) {
        bench.stop();
        std::this_thread::sleep_for(std::chrono::microseconds(pace() % 2000));
        EXPECT_TRUE(bench.start());
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + pace() % 4000));
    }
}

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
    std::thread stopper([&] { stopAndStartWhile(bench, [&] { return owning.load() > 0; }); });
    for (std::thread& owner : owners) owner.join();
    stopper.join();
    std::vector<Confirmed> all;
    for (const auto& each : confirmed) all.insert(all.end(), each.begin(), each.end());
    return all;
}

// How a row whose output is captured ends: what each message shows, then,
// the bench finished, the frames it sent and its error stream.
struct Ending {
    std::uint32_t shown[kMessages];
    std::vector<Frame> frames;
    std::string err;
};

Ending finishCaptured(Bench& bench) {
    Ending end;
    for (int i = 0; i < kMessages; ++i) end.shown[i] = bench.shown(i);
    end.frames = bench.finish();
    testing::internal::GetCapturedStdout();
    end.err = testing::internal::GetCapturedStderr();
    return end;
}

// The record of a row that ended with the bus running and nothing owed:
// every commit that answered 0 is in it, the last frame of each message
// carries what `getField` shows (a message never sent shows 0), and nothing
// was refused: a send that a stop or start overtook is no failure, and is
// not told as one.
void checkRecord(const Ending& end, const std::vector<Confirmed>& confirmed) {
    EXPECT_EQ(end.err.find("failed to send"), std::string::npos) << end.err.substr(0, 2000);
    const auto& shown = end.shown;
    std::map<int, std::vector<std::uint32_t>> carried;
    for (const Frame& frame : end.frames) carried[frame.message].push_back(frame.value);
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
    const Ending end = finishCaptured(bench);
    checkRecord(end, confirmed);
    if (c.scenario == Scenario::BurstThenStopAndStart) {
        EXPECT_EQ(end.shown[0], 200u);
    }
    if (c.scenario == Scenario::SetWhileStopped) {
        EXPECT_EQ(end.shown[0], 7u);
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
    // A Commit On the Fly round queued behind the last commit's fence may
    // meet one more refusal: counted once the dispatcher has taken it.
    const bool idleRunning = bench.idle();
    const bool owed = bench.message(0)->owesRefusedFrame();
    const int refusals = bench.message(0)->getMsgSendFailed();
    bench.stop();
    const bool idle = bench.idle();
    bench.finish();
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(idleRunning);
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

// Polls `done` until it holds, for at most 10 s.
bool waitUntil(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The values a revert takes back have this bit set, and no value committed
// has: a frame carrying it is a reverted value sent.
constexpr std::uint32_t kRevertedBit = 0x80000000u;

struct RevertCase {
    const char* name;
    Kind kind;
    bool periodic;  // the second message reverted is periodic
};

void PrintTo(const RevertCase& c, std::ostream* os) { *os << c.name; }

class RevertAcrossStops : public ::testing::TestWithParam<RevertCase> {};

// A script's rounds, Commit On the Fly off: set M0 to i and commit; set M0
// and the last message (periodic in some rows) to i with kRevertedBit and
// raise the revert event; then wait until the dispatcher has taken
// everything queued so far. By then the revert is done, whatever stops and
// starts another thread made meanwhile: neither field holds a pending value.
// A revert left undone would send its values with the next round's commit:
// no frame may carry one.
TEST_P(RevertAcrossStops, EveryRevertIsDoneAndNoValueItRevertedIsSent) {
    const RevertCase c = GetParam();
    TempFolder folder;
    Shape shape;
    shape.commitOnTheFly = false;
    shape.periodicLast = c.periodic;
    Bench bench(c.kind, folder, /*refused=*/-1, shape);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(bench.setUp());
    ASSERT_TRUE(bench.start());
    const int reverted[] = {0, kMessages - 1};
    std::atomic<bool> racing{true};
    std::thread stopper([&] { stopAndStartWhile(bench, [&] { return racing.load(); }); });
    std::vector<Confirmed> confirmed;
    int rounds = 0;
    int undone = 0;
    std::string firstUndone;  // told once the output is no longer captured
    const auto until = Clock::now() + std::chrono::milliseconds(1000);
    for (std::uint32_t i = 1; i <= 100 || Clock::now() < until; ++i, ++rounds) {
        EXPECT_TRUE(bench.value(0)->set(i));
        if (bench.commit() == 0) confirmed.push_back({0, i});
        for (int m : reverted) EXPECT_TRUE(bench.value(m)->set(i | kRevertedBit));
        bench.handler()->sendICDEvent(ICD_EVENT_REVERTCHANGES);
        if (!bench.idle()) {
            firstUndone = "round " + std::to_string(i) + ": the dispatcher did not pass the revert";
            ++undone;
            break;
        }
        for (int m : reverted) {
            if (!bench.value(m)->hasPendingChanges()) continue;
            if (undone++ == 0)
                firstUndone = "round " + std::to_string(i) + ": M" + std::to_string(m) + " holds " +
                              bench.value(m)->get() + " after its revert";
            break;  // one revert per round
        }
    }
    racing = false;
    stopper.join();
    // The script's next commit sends what a stop left due.
    const bool started = bench.start();
    const int lastCommit = started ? bench.commit() : -1;
    const bool settled = started && bench.settle();
    // The periodic message carries its committed bytes from its next tick on.
    ICDMessage* last = bench.message(kMessages - 1);
    const int ticked = last->getMsgSent() + 2;
    const bool periodicSent = !c.periodic || waitUntil([&] { return last->getMsgSent() >= ticked; });
    const Ending end = finishCaptured(bench);
    EXPECT_EQ(undone, 0) << "reverts not done in " << rounds << " rounds; the first: " << firstUndone;
    ASSERT_TRUE(started);
    EXPECT_EQ(lastCommit, 0);
    EXPECT_TRUE(settled);
    EXPECT_TRUE(periodicSent);

    std::size_t sentReverted = 0;
    for (const Frame& frame : end.frames) {
        if ((frame.value & kRevertedBit) != 0 && sentReverted++ == 0)
            ADD_FAILURE() << "M" << frame.message << " sent the reverted value " << (frame.value & ~kRevertedBit);
    }
    EXPECT_EQ(sentReverted, 0u) << "frames carrying a reverted value, of " << end.frames.size();
    checkRecord(end, confirmed);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, RevertAcrossStops,
                         ::testing::Values(RevertCase{"Replay", Kind::Replay, false},
                                           RevertCase{"Python", Kind::Python, false},
                                           RevertCase{"ReplayWithPeriodic", Kind::Replay, true},
                                           RevertCase{"PythonWithPeriodic", Kind::Python, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
