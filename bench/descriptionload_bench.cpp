// Reading a large interface description: 2,000 messages of 32 fields each,
// every field type word in turn, with the plain factory. The target is well
// under 0.5 s per load on one core; read the figure by hand (ms per
// iteration).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Drevik.h"
#include "ICDItemRelease.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "ICDPlainFactory.h"

namespace {

constexpr int kMessages = 2000;
constexpr int kFieldsPerMessage = 32;

// One 8-bit slot per field.
std::string fieldElement(int index) {
    static const char* const kTypes[] = {"uint", "int",    "short",   "ushort", "long",  "ulong",
                                         "long64", "ulong64", "double", "boolean", "enum", "string"};
    const std::string type = kTypes[index % 12];
    std::ostringstream out;
    out << "      <field name=\"f" << index << "\" type=\"" << type << "\" offset=\"" << index * 8
        << "\" width=\"" << (type == "boolean" ? 1 : 8) << "\"";
    if (type == "uint" || type == "int") out << " min=\"0\" max=\"100\" default=\"0x10\"";
    if (type == "double") out << " weight=\"0.5\" unit=\"V\"";
    if (type == "enum")
        out << "><values><value name=\"off\">0</value><value name=\"on\">1</value>"
               "<value name=\"fault\">2</value></values></field>\n";
    else
        out << "/>\n";
    return out.str();
}

std::string generatedDescription() {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drevik name=\"Load\" version=\"1\">\n"
           "  <hilevel>\n";
    for (int m = 0; m < kMessages; ++m) {
        out << "    <message name=\"m" << m << "\" id=\"" << m << "\" width=\""
            << kFieldsPerMessage * 8 << "\"" << (m % 2 ? " iotype=\"tx\" usecperiodtime=\"20000\"" : "")
            << ">\n";
        for (int f = 0; f < kFieldsPerMessage; ++f) out << fieldElement(f);
        out << "    </message>\n";
    }
    out << "  </hilevel>\n</drevik>\n";
    return out.str();
}

// The generated file, written once and removed at exit.
struct DescriptionFile {
    DescriptionFile()
        : path((std::filesystem::temp_directory_path() /
                ("drevik_load_bench_" + std::to_string(::getpid()) + ".xml"))
                   .string()) {
        std::ofstream(path) << generatedDescription();
    }
    ~DescriptionFile() { std::filesystem::remove(path); }
    std::string path;
};


void BM_LoadDescription(benchmark::State& state) {
    static DescriptionFile file;
    ICDPlainFactory factory;
    for (auto _ : state) {
        state.PauseTiming();
        auto handler = std::make_unique<Drevik>("");
        state.ResumeTiming();
        const bool loaded = handler->parseXMLConfig(file.path, &factory);
        state.PauseTiming();
        if (!loaded || handler->size() != kMessages) state.SkipWithError("the description did not load");
        icd_delete_handler_and_items(std::move(handler));
        state.ResumeTiming();
    }
    state.counters["fields"] = kMessages * kFieldsPerMessage;
}
BENCHMARK(BM_LoadDescription)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
