// Reading a large interface description: 2,000 messages of 32 fields each,
// every field type word in turn, with the plain factory. Read the figures by
// hand:
//  - BM_LoadDescription: repeated loads in one process (ms per iteration);
//  - BM_FirstReadInFreshProcess: one load in a new process (this program
//    started again with --first-read), which is what a user waits for. It
//    reports the reading thread's CPU time (cpu_ms, also the iteration
//    time), the peak resident memory above the process as it stood just
//    before the read (peak_B_per_field), the resident memory and the heap
//    still held once the read returned (kept_B_per_field, heap_B_per_field),
//    the heap blocks taken per field (allocs_per_field) and the peak
//    resident memory of the whole process (process_peak_MB).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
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

// ---------------------------------------------------------- first read

// What one load in a fresh process cost; the child prints it on one line.
struct FirstRead {
    double cpuSeconds = 0;
    long long peakAboveStart = 0;  // bytes of resident memory
    long long processPeak = 0;     // bytes of resident memory, the whole process
    long long keptAboveStart = 0;  // bytes of resident memory
    long long heapAboveStart = 0;  // bytes of heap in use
    long long allocations = 0;     // heap blocks taken during the read
};

// A field of /proc/self/status, in bytes.
long long statusBytes(const char* key) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    long long kb = 0;
    const std::size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, key, keyLength) == 0) kb = std::atoll(line + keyLength);
    std::fclose(status);
    return kb * 1024;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long long heapInUse() { return static_cast<long long>(mallinfo2().uordblks); }

// Counts heap blocks while `counting` is set; only the reading thread
// allocates much during the read, but every thread is counted.
std::atomic<bool> counting{false};
std::atomic<long long> allocationCount{0};

// The child's side: one load, then its figures on the standard output.
int firstReadChild(const std::string& path) {
    ICDPlainFactory factory;
    auto handler = std::make_unique<Drevik>("");
    const long long rssStart = statusBytes("VmRSS:");
    const long long heapStart = heapInUse();
    const double cpuStart = threadCpuSeconds();
    counting = true;
    const bool loaded = handler->parseXMLConfig(path, &factory);
    counting = false;
    FirstRead r;
    r.cpuSeconds = threadCpuSeconds() - cpuStart;
    r.processPeak = statusBytes("VmHWM:");
    r.peakAboveStart = r.processPeak - rssStart;
    r.keptAboveStart = statusBytes("VmRSS:") - rssStart;
    r.heapAboveStart = heapInUse() - heapStart;
    r.allocations = allocationCount;
    if (!loaded || handler->size() != kMessages) return 1;
    std::printf("%.6f %lld %lld %lld %lld %lld\n", r.cpuSeconds, r.peakAboveStart, r.keptAboveStart,
                r.heapAboveStart, r.allocations, r.processPeak);
    std::fflush(stdout);
    std::_Exit(0);  // the figures are out; tearing the interface down is not measured
}

// Starts this program again to load the file once; false when that failed.
bool runFirstRead(const std::string& path, FirstRead* r) {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string flag = "--first-read=" + path;
    char* argv[] = {self.data(), flag.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(out[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return false;
    return std::sscanf(text.c_str(), "%lf %lld %lld %lld %lld %lld", &r->cpuSeconds,
                       &r->peakAboveStart, &r->keptAboveStart, &r->heapAboveStart, &r->allocations,
                       &r->processPeak) == 6;
}

void BM_FirstReadInFreshProcess(benchmark::State& state) {
    static DescriptionFile file;
    constexpr double kFields = kMessages * kFieldsPerMessage;
    FirstRead r;
    for (auto _ : state) {
        if (!runFirstRead(file.path, &r)) {
            state.SkipWithError("the fresh process did not load the description");
            return;
        }
        state.SetIterationTime(r.cpuSeconds);
    }
    state.counters["cpu_ms"] = r.cpuSeconds * 1e3;
    state.counters["peak_B_per_field"] = static_cast<double>(r.peakAboveStart) / kFields;
    state.counters["process_peak_MB"] = static_cast<double>(r.processPeak) / 1e6;
    state.counters["kept_B_per_field"] = static_cast<double>(r.keptAboveStart) / kFields;
    state.counters["heap_B_per_field"] = static_cast<double>(r.heapAboveStart) / kFields;
    state.counters["allocs_per_field"] = static_cast<double>(r.allocations) / kFields;
}
BENCHMARK(BM_FirstReadInFreshProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Counting operator new covers the library too: it resolves to this one.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
    const std::string flag = "--first-read=";
    if (argc == 2 && std::strncmp(argv[1], flag.c_str(), flag.size()) == 0)
        return firstReadChild(argv[1] + flag.size());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
