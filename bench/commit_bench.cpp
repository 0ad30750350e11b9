// The commit handshake of an interface item, and scripts writing and reading
// field values through the `interpreter` module, on a started interface of
// 100 messages x 10 fields over the recording fake driver.
//
// Targets, read off by hand: commit round trip median at most 0.5 ms and
// 99th percentile at most 5 ms (counters median_us and p99_us); at least
// 100,000 script write+read pairs per second (items_per_second).

#include <Python.h>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

std::string description()
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drevik name=\"Bench\" version=\"1\">\n  <hilevel>\n";
    for (int m = 0; m < kMessages; ++m) {
        out << "    <message name=\"m" << m << "\" id=\"" << m + 1 << "\" width=\"" << kFields * 16
            << "\" iotype=\"tx\">\n";
        for (int f = 0; f < kFields; ++f)
            out << "      <field name=\"f" << f << "\" type=\"ushort\" offset=\"" << f * 16 << "\" width=\"16\"/>\n";
        out << "    </message>\n";
    }
    out << "  </hilevel>\n</drevik>\n";
    return out.str();
}

// One started interface for the whole run; kept until the process ends.
struct Interface {
    Interface()
    {
        const std::string path =
            (std::filesystem::temp_directory_path() / ("commit_bench_" + std::to_string(::getpid()) + ".xml"))
                .string();
        std::ofstream(path) << description();
        loaded = handler->parseXMLConfig(path, &factory) && handler->size() == kMessages;
        std::filesystem::remove(path);
        bus.bind(handler);
        busUi = new ICDUiBusObject(&bus, handler);
        item = new KxInterfaceItem("Interface_0", handler->getName(), nullptr);
        item->handler = handler;
        item->bus = &bus;
        item->initialise();
        started = item->start() && item->onCommitChanges() == 0;
        TevlinInterfaceManager::getInstance()->addInterface(item);
    }
    ICDPlainFactory factory;
    Drevik* handler = new Drevik("");
    FakeGenericDriver driver;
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
    PyInterpreterInit__InterfaceManager(TevlinInterfaceManager::getInstance());
    static PySession* session = new PySession(PyMainInterp::PyMainInterpInstance()->newSubInterpreter());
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
