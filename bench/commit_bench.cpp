// The commit handshake of an interface item, and scripts writing and reading
// field values through the `interpreter` module, on a started interface of
// 100 messages x 10 fields over the recording fake driver.
//
// Targets, read off by hand: commit round trip median at most 0.5 ms and
// 99th percentile at most 5 ms (counters median_us and p99_us); at least
// 100,000 script write+read pairs per second (items_per_second).
//
// Setting and committing on tables of 60, 300 and 1,000 messages of 16
// fields (a third of them periodic): 800 values in 50 messages, and every
// field, then one commit. Target: the time per value (per_value) of the
// three tables within a factor of 1.5 of each other. And the bus clock while
// a script sets every field of the 1,000-message table with commit on the
// fly: no tick dropped (ticks_dropped 0), and every periodic message (20
// ms) sent at its period (longest_gap_ms, the longest time one went without
// a frame, under 40 ms; watched every 5 ms or every tick).

#include <Python.h>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Drevik.h"
#include "FakeGenericDriver.h"
#include "GenericBusObject.h"
#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "ICDPlainFactory.h"
#include "ICDUiBusObject.h"
#include "KxInterfaceItem.h"
#include "PyMainInterp.h"
#include "PySession.h"
#include "TevlinInterfaceManager.h"
#include "interpreter.h"

namespace {

constexpr int kMessages = 100;
constexpr int kFields = 10;

// Every third message periodic when `periodEvery` is 3 (period 20 ms).
std::string description(const std::string& name = "Bench", int messages = kMessages, int fields = kFields,
                        int periodEvery = 0)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drevik name=\"" << name
        << "\" version=\"1\">\n  <hilevel>\n";
    for (int m = 0; m < messages; ++m) {
        out << "    <message name=\"m" << m << "\" id=\"" << m + 1 << "\" width=\"" << fields * 16
            << "\" iotype=\"tx\"";
        if (periodEvery != 0 && m % periodEvery == 0)
            out << " usecperiodtime=\"20000\"";
        out << ">\n";
        for (int f = 0; f < fields; ++f)
            out << "      <field name=\"f" << f << "\" type=\"ushort\" offset=\"" << f * 16 << "\" width=\"16\"/>\n";
        out << "    </message>\n";
    }
    out << "  </hilevel>\n</drevik>\n";
    return out.str();
}

// The recording driver, but a send is only counted: a run sends tens of
// thousands of frames, which the record would copy and keep.
class CountingDriver : public FakeGenericDriver {
public:
    bool Send(int, unsigned char*, size_t, int) override
    {
        sends.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    std::atomic<unsigned long> sends{0};
};

// One started interface for the whole run; kept until the process ends.
struct Interface {
    explicit Interface(const std::string& name = "Bench", int messages = kMessages, int fields = kFields,
                       int periodEvery = 0)
    {
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("commit_bench_" + name + "_" + std::to_string(::getpid()) + ".xml"))
                                     .string();
        std::ofstream(path) << description(name, messages, fields, periodEvery);
        loaded = handler->parseXMLConfig(path, &factory) && handler->size() == static_cast<std::size_t>(messages);
        handler->setBusClockPeriod(1000);
        std::filesystem::remove(path);
        bus.bind(handler);
        busUi = new ICDUiBusObject(&bus, handler);
        item = new KxInterfaceItem("Interface_" + name, handler->getName(), nullptr);
        item->handler = handler;
        item->bus = &bus;
        item->initialise();
        started = item->start() && item->onCommitChanges() == 0;
        TevlinInterfaceManager::getInstance()->addInterface(item);
    }
    ICDPlainFactory factory;
    Drevik* handler = new Drevik("");
    CountingDriver driver;
    GenericBusObject bus{&driver};
    ICDUiBusObject* busUi = nullptr;
    KxInterfaceItem* item = nullptr;
    bool loaded = false;
    bool started = false;
};

Interface& bench()
{
    static Interface* instance = new Interface;
    return *instance;
}

constexpr int kTableFields = 16;

// The started table of `messages` messages of 16 fields; kept until the
// process ends.
Interface& table(int messages)
{
    static std::map<int, Interface*> tables;
    Interface*& instance = tables[messages];
    if (instance == nullptr)
        instance = new Interface("T" + std::to_string(messages), messages, kTableFields, 3);
    return *instance;
}

// Sets every field of `count` messages spread over the table, then commits
// once; the figure is the time per value set.
void setAndCommit(benchmark::State& state, int count)
{
    const int messages = static_cast<int>(state.range(0));
    Interface& b = table(messages);
    if (!b.loaded || !b.started) {
        state.SkipWithError("the interface did not start");
        return;
    }
    if (count == 0)
        count = messages;
    std::vector<ICDGenericMessageField*> fields;
    for (int i = 0; i < count; ++i) {
        ICDMessage* message = b.handler->getMessage(static_cast<unsigned int>(i * messages / count));
        for (unsigned int f = 0; f < message->size(); ++f)
            fields.push_back(message->getMessageField(f));
    }
    unsigned int value = 0;
    for (auto _ : state) {
        ++value;
        for (std::size_t i = 0; i < fields.size(); ++i)
            fields[i]->set(std::to_string((value + i) % 60000));
        if (b.item->onCommitChanges() != 0) {
            state.SkipWithError("commit failed");
            break;
        }
    }
    const double values = static_cast<double>(state.iterations()) * static_cast<double>(fields.size());
    state.counters["per_value"] = benchmark::Counter(values, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["values"] = static_cast<double>(fields.size());
}

void BM_SetAndCommit800Values(benchmark::State& state) { setAndCommit(state, 50); }
BENCHMARK(BM_SetAndCommit800Values)->ArgName("messages")->Arg(60)->Arg(300)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SetEveryFieldAndCommit(benchmark::State& state) { setAndCommit(state, 0); }
BENCHMARK(BM_SetEveryFieldAndCommit)->ArgName("messages")->Arg(60)->Arg(300)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Watches the sends of periodic messages: the longest time, in clock
// periods, a periodic message went without a frame while the script ran.
class SendWatch {
public:
    SendWatch(Drevik* handler, int clockMs) : _handler(handler), _clock(clockMs) {}
    ~SendWatch()
    {
        _stop.store(true);
        if (_thread.joinable())
            _thread.join();
    }
    // Ticks the handler every clock period, as a driver's clock would.
    void start()
    {
        _thread = std::thread([this] {
            auto next = std::chrono::steady_clock::now();
            while (!_stop.load()) {
                next += _clock;
                std::this_thread::sleep_until(next);
                _handler->OnBusClock();
                if (++_ticks % std::max(1, 5 / int(_clock.count())) == 0)
                    watch();
            }
        });
    }
    void stop()
    {
        _stop.store(true);
        if (_thread.joinable())
            _thread.join();
    }
    // Largest gap between two sends of one periodic message, in ms.
    double longestGapMs() const { return _longest_gap_ms; }

private:
    void watch()
    {
        const auto now = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < _handler->size(); ++i) {
            ICDMessage* message = _handler->getMessage(static_cast<unsigned int>(i));
            if (!message->isPeriodic())
                continue;
            auto& seen = _seen[message];
            const int sent = message->getMsgSent();
            if (seen.first == 0 && seen.second.time_since_epoch().count() == 0) {
                seen = {sent, now};
                continue;
            }
            if (sent != seen.first) {
                seen = {sent, now};
                continue;
            }
            const double gap = std::chrono::duration<double, std::milli>(now - seen.second).count();
            _longest_gap_ms = std::max(_longest_gap_ms, gap);
        }
    }
    Drevik* _handler;
    std::chrono::milliseconds _clock;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    unsigned long _ticks = 0;
    std::map<ICDMessage*, std::pair<int, std::chrono::steady_clock::time_point>> _seen;
    double _longest_gap_ms = 0;
};

PySession* benchSession()
{
    PyInterpreterInit__InterfaceManager(TevlinInterfaceManager::getInstance());
    static PySession* session = new PySession(PyMainInterp::PyMainInterpInstance()->newSubInterpreter());
    return session;
}

// A script sets every field of the 1,000-message table with commit on the
// fly while the clock ticks every clock_ms: 20 ms, the replay driver's
// clock, and 1 ms, twenty times its pace, so that a queue running full
// shows. Five runs of the script each.
void BM_ScriptSetsEveryFieldOnTheFly(benchmark::State& state)
{
    Interface& b = table(1000);
    if (!b.loaded || !b.started) {
        state.SkipWithError("the interface did not start");
        return;
    }
    PySession* session = benchSession();
    if (session->eval("import interpreter\n"
                      "t = interpreter.interface('T1000')\n"
                      "def every(v):\n"
                      "    for m in range(1000):\n"
                      "        for f in range(16):\n"
                      "            t.setField('m%d' % m, 'f%d' % f, str((v + f) % 60000))\n") != 0) {
        state.SkipWithError(session->getLastError().c_str());
        return;
    }
    b.item->setCommitOnTheFly(true);
    const std::uint64_t droppedBefore = b.handler->clockTicksDropped();
    double longestGap = 0;
    int value = 0;
    for (auto _ : state) {
        SendWatch watch(b.handler, static_cast<int>(state.range(0)));
        watch.start();
        if (session->eval("every(" + std::to_string(++value) + ")") != 0) {
            state.SkipWithError(session->getLastError().c_str());
            break;
        }
        // The queue drains before the clock stops.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (b.handler->waitingCount() > 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        watch.stop();
        longestGap = std::max(longestGap, watch.longestGapMs());
    }
    b.item->setCommitOnTheFly(false);
    state.counters["ticks_dropped"] = static_cast<double>(b.handler->clockTicksDropped() - droppedBefore);
    // A periodic message of 20 ms: a gap above 40 ms missed a period.
    state.counters["longest_gap_ms"] = longestGap;
}
BENCHMARK(BM_ScriptSetsEveryFieldOnTheFly)->ArgName("clock_ms")->Arg(20)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CommitRoundTrip(benchmark::State& state)
{
    Interface& b = bench();
    if (!b.loaded || !b.started) {
        state.SkipWithError("the interface did not start");
        return;
    }
    std::vector<double> latencies;
    unsigned int value = 0;
    for (auto _ : state) {
        ICDMessage* message = b.handler->getMessage(value % kMessages);
        message->getMessageField(value % kFields)->set(std::to_string(value % 60000));
        ++value;
        const auto start = std::chrono::steady_clock::now();
        const int result = b.item->onCommitChanges();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        latencies.push_back(elapsed.count() * 1e6);
        if (result != 0) {
            state.SkipWithError("commit failed");
            break;
        }
    }
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
}
BENCHMARK(BM_CommitRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ScriptFieldWriteRead(benchmark::State& state)
{
    Interface& b = bench();
    if (!b.loaded || !b.started) {
        state.SkipWithError("the interface did not start");
        return;
    }
    PySession* session = benchSession();
    constexpr int kPairs = 1000;
    if (session->eval("import interpreter\n"
                      "a = interpreter.interface('Bench')\n"
                      "def pairs(n):\n"
                      "    for i in range(n):\n"
                      "        a.setField('m7', 'f3', str(i))\n"
                      "        a.getField('m7', 'f3')\n") != 0) {
        state.SkipWithError(session->getLastError().c_str());
        return;
    }
    for (auto _ : state) {
        if (session->eval("pairs(" + std::to_string(kPairs) + ")") != 0) {
            state.SkipWithError(session->getLastError().c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_ScriptFieldWriteRead)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
