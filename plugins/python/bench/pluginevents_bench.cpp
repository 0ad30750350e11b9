// ICD events delivered to a Python plug-in script: the end-to-end rate from a
// handler's queue to a trivial script callback, and what one delivery to the
// bridge costs the dispatcher while the script is busy.
#include <Python.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Drevik.h"
#include "ICDPlainFactory.h"
#include "ProxyPluginPyHandlerInterface.h"
#include "ProxyPluginPyInterface.h"
#include "ProxyPythonPlugin.h"
#include "PySession.h"

namespace {

const char* const kScript = "import threading\n"
                            "import proxyplugin as pp\n"
                            "pid = pp.__proxy_plugin_identifier__\n"
                            "hid = pp.__proxy_plugin_icd_identifier__\n"
                            "count = 0\n"
                            "gate = threading.Event()\n"
                            "gate.set()\n"
                            "def on_event(e):\n"
                            "    global count\n"
                            "    count += 1\n"
                            "    if e == 9500: gate.wait()\n"
                            "pp.setConsumeICDEventCallback(pid, hid, on_event)\n";

// One handler (no bus) with one plug-in attached, made once per process.
struct Bench
{
    Bench()
    {
        const auto folder = std::filesystem::temp_directory_path() / ("pluginevents_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const std::string script = (folder / "bench.py").string();
        std::ofstream(script) << kScript;
        handler = new Drevik("Bench");
        plugin = static_cast<ProxyPythonPlugin*>(ProxyPythonPluginNS::onCreate());
        plugin->setFileName(script);
        plugin->onSetDrevik(handler);
        char id[32];
        std::snprintf(id, sizeof id, "%p", static_cast<void*>(handler));
        bridge = plugin->getPluginInterface()->getHandlerInterface(id);
        std::filesystem::remove_all(folder);
    }

    long count()
    {
        PySession::Use use(plugin->getSession());
        PyObject* value = PyDict_GetItemString(plugin->getSession()->getGlobalDict(), "count");
        return value != nullptr ? PyLong_AsLong(value) : -1;
    }
    void run(const char* statement) { plugin->getSession()->eval(statement); }
    // Waits until the script has taken `total` events.
    void waitForCount(long total)
    {
        while (count() < total)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    Drevik* handler;
    ProxyPythonPlugin* plugin;
    ProxyPluginPyHandlerInterface* bridge;
};

Bench& bench()
{
    static Bench* instance = new Bench; // lives until the process ends, as plug-ins do
    return *instance;
}

// Events raised on the handler, taken by the script: events per second end
// to end.
void BM_HandlerEventsToScript(benchmark::State& state)
{
    Bench& b = bench();
    const int batch = static_cast<int>(state.range(0));
    long total = b.count();
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            b.handler->sendICDEvent(9000);
        total += batch;
        b.waitForCount(total);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_HandlerEventsToScript)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The dispatcher's side of one delivery while the script sleeps in its
// callback: the check of the sequence number and the append to the queue.
void BM_DeliveryWhileTheScriptSleeps(benchmark::State& state)
{
    Bench& b = bench();
    b.run("gate.clear()");
    long total = b.count();
    b.handler->sendICDEvent(9500);
    b.waitForCount(total + 1);
    static unsigned long sequence = 1ul << 40; // beyond the dispatcher's own numbers
    const std::size_t droppedBefore = b.bridge->droppedEvents();
    for (auto _ : state)
        b.bridge->consumeICDEvent(2300, ++sequence);
    b.run("gate.set()");
    // The queue keeps at most its bound; the rest is dropped and counted.
    const std::size_t dropped = b.bridge->droppedEvents() - droppedBefore;
    state.counters["dropped"] = static_cast<double>(dropped);
    b.waitForCount(total + 1 + static_cast<long>(state.iterations()) - static_cast<long>(dropped));
}
BENCHMARK(BM_DeliveryWhileTheScriptSleeps)->Iterations(100000)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
