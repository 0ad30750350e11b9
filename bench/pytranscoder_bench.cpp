// Python-backed transcoders of a plug-in: one numeric encode plus decode
// through the session guard from a thread that holds no interpreter lock,
// and the decoding of a received message whose ten fields are all converted
// by the plug-in's script.
#include <Python.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Drevik.h"
#include "ICDMessage.h"
#include "ICDPlainFactory.h"
#include "ProxyPluginPyNumericTranscoder.h"
#include "ProxyPythonPlugin.h"
#include "PySession.h"

namespace {

constexpr int kFields = 10;

const char* const kScript = "import proxyplugin as pp\n"
                            "pid = pp.__proxy_plugin_identifier__\n"
                            "hid = pp.__proxy_plugin_icd_identifier__\n"
                            "class Plain:\n"
                            "    def encode(self, v): return v\n"
                            "    def decode(self, raw): return raw\n"
                            "plain = Plain()\n"
                            "installed = [pp.setEncodingFrom(pid, hid, 'Block', 'f%d' % i, Plain())\n"
                            "             for i in range(10)]\n";

// A receive message of ten 16-bit fields.
std::string description()
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drevik name=\"Bench\" version=\"1.0\">\n"
                      "<hilevel>\n<message name=\"Block\" id=\"1\" width=\"160\">\n";
    for (int i = 0; i < kFields; ++i)
        xml += "<field name=\"f" + std::to_string(i) + "\" type=\"ushort\" offset=\"" + std::to_string(16 * i) +
               "\" width=\"16\"/>\n";
    return xml + "</message>\n</hilevel>\n</drevik>\n";
}

// One handler (no bus) with one plug-in attached, made once per process.
struct Bench
{
    Bench()
    {
        const auto folder =
            std::filesystem::temp_directory_path() / ("pytranscoder_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const std::string xml = (folder / "bench.xml").string();
        const std::string script = (folder / "bench.py").string();
        std::ofstream(xml) << description();
        std::ofstream(script) << kScript;
        handler = new Drevik("Bench");
        handler->parseXMLConfig(xml, &factory);
        plugin = static_cast<ProxyPythonPlugin*>(ProxyPythonPluginNS::onCreate());
        plugin->setFileName(script);
        plugin->onSetDrevik(handler);
        std::filesystem::remove_all(folder);
        PySession::Use use(plugin->getSession());
        PyObject* object = PyDict_GetItemString(plugin->getSession()->getGlobalDict(), "plain");
        numeric = new ProxyPluginPyNumericTranscoder<int>(plugin->getSession(), object, false, false);
    }

    ICDPlainFactory factory;
    Drevik* handler;
    ProxyPythonPlugin* plugin;
    ProxyPluginPyNumericTranscoder<int>* numeric;
};

Bench& bench()
{
    static Bench* instance = new Bench; // lives until the process ends, as plug-ins do
    return *instance;
}

// Conversions per second: each iteration is one encode and one decode.
void BM_NumericEncodeDecodeThroughTheGuard(benchmark::State& state)
{
    Bench& b = bench();
    int value = 0;
    unsigned long long raw = 0;
    for (auto _ : state) {
        b.numeric->encode(value + 1, &raw);
        b.numeric->decode(raw, &value);
    }
    if (value != static_cast<int>(state.iterations()))
        state.SkipWithError("a conversion failed");
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_NumericEncodeDecodeThroughTheGuard);

// Received messages decoded per second, ten Python conversions each.
void BM_MessageOfTenPythonFields(benchmark::State& state)
{
    Bench& b = bench();
    ICDMessage* message = b.handler->findMessage("Block");
    unsigned char bytes[2 * kFields] = {};
    ICDRawData raw;
    raw.data = bytes;
    raw.length = sizeof bytes;
    unsigned short n = 0;
    for (auto _ : state) {
        ++n;
        bytes[0] = static_cast<unsigned char>(n & 0xFF);
        if (!message->unpack(raw, false)) {
            state.SkipWithError("a message was refused");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MessageOfTenPythonFields);

} // namespace

BENCHMARK_MAIN();
