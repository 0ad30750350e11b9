// The main window over one large interface, as a user meets it: the program
// run headless (offscreen) in GUI mode on a generated session of one
// interface over the dummy replay driver. Every field is an unsigned short;
// the first 100 messages are received (the driver replays them, one per
// 20 ms clock tick, with new values at every reception) and the others are
// aperiodic transmit messages.
//
//  - BM_FirstStart/<messages>/<fields>: a first start (the form is written,
//    loaded and bound) until the window is idle: the process's CPU time
//    (cpu_s, also the iteration time) and its peak resident memory
//    (peak_MB).
//  - BM_Running/<messages>/<fields>: a later start; once the window is idle
//    its start script starts the bus, and the process's share of one core
//    over the measuring window is taken (core_percent; the driver, the
//    dispatcher and the window together).
//  - BM_ShownAndFirstClick/<messages>/<fields>: a later start (the form
//    written by a first start before) until the window answers a user's
//    first click: from the launch of the program to the window's Show event
//    (launch_to_shown_s), and from there until a click on File, queued as a
//    user's is once the window shows, opens its menu (shown_to_click_s); the
//    iteration time is the sum. A Qt input plug-in built beside this
//    benchmark (WindowBenchClick) makes the click inside the program.
//
//     window_bench                                  the figures
//     window_bench --messages=20 --fields=4 --seconds=0.2 --idle_seconds=0.2
//                                                   a smoke run on one small form
//     taskset -c 3 window_bench --benchmark_filter=ShownAndFirstClick --benchmark_repetitions=5
//                                                   the window's answer, on one core
//     WINDOW_BENCH_PROGRAM=<other build>/bin/Quorvel window_bench
//                                                   the same figures of another build

#include <benchmark/benchmark.h>

#include "BenchOptions.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kReceived = 100;
// --messages, --fields: one form instead of the figures' sizes.
int g_messages = 0;
int g_fields = 0;
double g_seconds = 10.0;  // --seconds: the running measure
// --idle_seconds: how long the program must use (nearly) no CPU to count as
// idle; a smoke run on a small form can take a shorter look.
double g_idleSeconds = 1.0;

// The byte text of one reception: every field `value`, little endian.
std::string bytesOf(int fields, int value)
{
    std::ostringstream out;
    char byte[4];
    for (int f = 0; f < fields; ++f) {
        const int v = (value + f) & 0xffff;
        std::snprintf(byte, sizeof byte, "%02X", v & 0xff);
        out << (f ? ":" : "") << byte;
        std::snprintf(byte, sizeof byte, "%02X", v >> 8);
        out << ":" << byte;
    }
    return out.str();
}

// A fresh folder with the description, the replay file and two sessions
// over them: "bench.ini" as it is, "running.ini" with a start script that
// starts the bus. The form is written there by the first start.
struct Session {
    Session(int messages, int fields)
    {
        char pattern[] = "/tmp/window_bench_XXXXXX";
        folder = mkdtemp(pattern);
        std::ofstream xml(folder / "bench.xml");
        xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drevik name=\"Bench\" version=\"1\">\n"
            << "  <lowlevel><config input=\"./replay.txt\" output=\"./sent.bin\"/></lowlevel>\n  <hilevel>\n";
        for (int m = 0; m < messages; ++m) {
            xml << "    <message name=\"M" << m << "\" id=\"" << m + 1 << "\" width=\"" << fields * 16 << "\""
                << (m < kReceived ? "" : " iotype=\"tx\"") << ">\n";
            for (int f = 0; f < fields; ++f)
                xml << "      <field name=\"f" << f << "\" type=\"ushort\" offset=\"" << f * 16
                    << "\" width=\"16\"/>\n";
            xml << "    </message>\n";
        }
        xml << "  </hilevel>\n</drevik>\n";
        // Two passes over the received messages with other values: every
        // reception changes every field of its message.
        std::ofstream replay(folder / "replay.txt");
        const int received = messages < kReceived ? messages : kReceived;
        for (int pass = 0; pass < 2; ++pass)
            for (int m = 0; m < received; ++m)
                replay << (pass * received + m) * 20 << " " << m + 1 << " " << bytesOf(fields, m + 7 * pass) << "\n";
        const std::string keys = "[Globals]\nInterfaceSize=1\n[Interface_0]\nConfigFile=./bench.xml\nBusDriver=" +
                                 std::string(PENNARK_LIBRARY_PATH) + "\nUiFile=./bench.ui\n";
        std::ofstream(folder / "bench.ini") << keys;
        std::ofstream(folder / "running.ini") << keys << "IniScript=./start.py\n";
        // The bus starts once the benchmark has seen the window idle (the
        // file "go" appears): the running figure then holds nothing of the
        // start-up.
        std::ofstream(folder / "start.py")
            << "import os, threading, time\nimport interpreter\n"
            << "def start():\n"
            << "    while not os.path.exists(" << (folder / "go") << "):\n"
            << "        time.sleep(0.1)\n"
            << "    started = interpreter.interface('Bench').start()\n"
            << "    print('window_bench: bus started' if started else 'window_bench: no start', flush=True)\n"
            << "threading.Thread(target=start, daemon=True).start()\n";
    }
    ~Session() { fs::remove_all(folder); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    fs::path folder;
};

// The program under measure: the one built beside this benchmark, or
// another build's (WINDOW_BENCH_PROGRAM) to compare two versions side by side.
std::string programPath()
{
    const char* other = std::getenv("WINDOW_BENCH_PROGRAM");
    return other && *other ? other : QUORVEL_PATH;
}

// The program running on a session, its output in a file.
class Program {
public:
    // `extra`: more of the environment, "NAME=value" each.
    Program(const Session& session, const char* ini, const std::vector<std::string>& extra = {})
        : _output(session.folder / "output.txt")
    {
        const std::string iniPath = (session.folder / ini).string();
        std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen"};
        env.insert(env.end(), extra.begin(), extra.end());
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "APPDATA=", 8) != 0 &&
                std::strncmp(*e, "QT_PLUGIN_PATH=", 15) != 0 && std::strncmp(*e, "QT_QPA_GENERIC_PLUGINS=", 23) != 0)
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = programPath();
        std::string flag = "-I";
        std::string iniArg = iniPath;
        char* argv[] = {program.data(), flag.data(), iniArg.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, _output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program()
    {
        if (_pid <= 0)
            return;
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
    }

    bool running() const { return _pid > 0 && waitpid(_pid, nullptr, WNOHANG) == 0; }

    // User and system time of the process so far, in seconds.
    double cpuSeconds() const
    {
        std::ifstream stat("/proc/" + std::to_string(_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t end = text.rfind(')');
        if (end == std::string::npos)
            return -1;
        std::istringstream fields(text.substr(end + 2));
        std::string skip;
        for (int i = 3; i < 14; ++i)
            fields >> skip;
        unsigned long long user = 0, system = 0;
        fields >> user >> system;
        return double(user + system) / double(sysconf(_SC_CLK_TCK));
    }

    // Peak resident memory in bytes.
    double peakBytes() const
    {
        std::ifstream status("/proc/" + std::to_string(_pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0)
                return std::strtod(line.c_str() + 6, nullptr) * 1024.0;
        return -1;
    }

    bool printed(const std::string& text) const
    {
        std::ifstream in(_output);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.find(text) != std::string::npos;
    }

    // Waits until the process has used (nearly) no CPU for --idle_seconds (a
    // whole second unless told): 2 % of a core at most, and never less than
    // one tick of the clock the kernel counts CPU time in. False when it
    // ended or `limit` passed first.
    bool waitUntilIdle(std::chrono::seconds limit) const
    {
        const double allowed = std::max(0.02 * g_idleSeconds, 1.5 / double(sysconf(_SC_CLK_TCK)));
        const auto deadline = std::chrono::steady_clock::now() + limit;
        double before = cpuSeconds();
        while (std::chrono::steady_clock::now() < deadline && running()) {
            std::this_thread::sleep_for(std::chrono::duration<double>(g_idleSeconds));
            const double now = cpuSeconds();
            if (now - before < allowed)
                return true;
            before = now;
        }
        return false;
    }

    bool waitFor(const std::string& text, std::chrono::seconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline && running()) {
            if (printed(text))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    fs::path _output;
    pid_t _pid = -1;
};

void BM_FirstStart(benchmark::State& state)
{
    double cpu = 0, peak = 0;
    for (auto _ : state) {
        Session session(int(state.range(0)), int(state.range(1)));
        Program program(session, "bench.ini");
        if (!program.waitUntilIdle(std::chrono::seconds(900))) {
            state.SkipWithError("the window did not become idle");
            return;
        }
        cpu = program.cpuSeconds();
        peak = program.peakBytes();
        state.SetIterationTime(cpu);
    }
    state.counters["cpu_s"] = cpu;
    state.counters["peak_MB"] = peak / 1e6;
}

void BM_Running(benchmark::State& state)
{
    double share = 0;
    for (auto _ : state) {
        Session session(int(state.range(0)), int(state.range(1)));
        {
            // The form written by a first start, as a user has it later on.
            Program first(session, "bench.ini");
            if (!first.waitUntilIdle(std::chrono::seconds(900))) {
                state.SkipWithError("the first start did not become idle");
                return;
            }
        }
        Program program(session, "running.ini");
        if (!program.waitUntilIdle(std::chrono::seconds(900))) {
            state.SkipWithError("the window did not become idle");
            return;
        }
        std::ofstream(session.folder / "go") << "go\n";
        if (!program.waitFor("window_bench: bus started", std::chrono::seconds(60))) {
            state.SkipWithError("the bus did not start");
            return;
        }
        // The start's own reactions settle first.
        std::this_thread::sleep_for(std::chrono::milliseconds(int(1000 * std::min(g_seconds, 2.0))));
        const double before = program.cpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(int(1000 * g_seconds)));
        const double used = program.cpuSeconds() - before;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!program.running()) {
            state.SkipWithError("the program ended");
            return;
        }
        share = 100.0 * used / wall;
        state.SetIterationTime(used);
    }
    state.counters["core_percent"] = share;
}

// When the clicking plug-in saw the window shown and its File menu answer,
// on the monotonic clock (steady_clock's), in seconds; negative until then.
struct ClickTimes {
    double shown = -1;
    double answered = -1;
    bool loaded = false;
};

ClickTimes readClickTimes(const fs::path& file)
{
    ClickTimes times;
    std::ifstream in(file);
    std::string what;
    long long ns = 0;
    while (in >> what >> ns) {
        if (what == "shown")
            times.shown = double(ns) / 1e9;
        else if (what == "answered")
            times.answered = double(ns) / 1e9;
        else if (what == "loaded")
            times.loaded = true;
    }
    return times;
}

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One run of the program with the clicking plug-in, until its File menu
// answered the first click: false when it ended or `limit` passed first.
bool runUntilFirstClick(const Session& session, double* launchToShown, double* shownToClick)
{
    const fs::path timesFile = session.folder / "click_times.txt";
    fs::remove(timesFile);
    const double launched = steadySeconds();
    Program program(session, "bench.ini",
                    {"QT_PLUGIN_PATH=" WINDOW_BENCH_PLUGINS, "QT_QPA_GENERIC_PLUGINS=WindowBenchClick",
                     "WINDOW_BENCH_TIMES=" + timesFile.string()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(900);
    // The plug-in is in place as the program's QApplication is made: a
    // program that did not load it would never answer.
    const auto loadedBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    ClickTimes times;
    while (times.answered < 0 && std::chrono::steady_clock::now() < deadline && program.running() &&
           (times.loaded || std::chrono::steady_clock::now() < loadedBy)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        times = readClickTimes(timesFile);
    }
    if (times.shown < 0 || times.answered < 0)
        return false;
    *launchToShown = times.shown - launched;
    *shownToClick = times.answered - times.shown;
    return true;
}

void BM_ShownAndFirstClick(benchmark::State& state)
{
    Session session(int(state.range(0)), int(state.range(1)));
    double launchToShown = 0, shownToClick = 0;
    // The first start writes the form: the later ones are measured.
    if (!runUntilFirstClick(session, &launchToShown, &shownToClick)) {
        state.SkipWithError("the first start's window did not answer");
        return;
    }
    for (auto _ : state) {
        if (!runUntilFirstClick(session, &launchToShown, &shownToClick)) {
            state.SkipWithError("the window did not answer");
            return;
        }
        state.SetIterationTime(launchToShown + shownToClick);
    }
    state.counters["launch_to_shown_s"] = launchToShown;
    state.counters["shown_to_click_s"] = shownToClick;
}

void sizes(benchmark::internal::Benchmark* b, std::initializer_list<std::pair<int, int>> figures)
{
    if (g_messages > 0) {
        b->Args({g_messages, g_fields > 0 ? g_fields : 20});
        return;
    }
    for (const auto& [messages, fields] : figures)
        b->Args({messages, fields});
}

}  // namespace

int main(int argc, char** argv)
{
    takeBenchOptions(argc, argv,
                     {{"--messages=", &g_messages},
                      {"--fields=", &g_fields},
                      {"--seconds=", &g_seconds},
                      {"--idle_seconds=", &g_idleSeconds}});
    benchmark::RegisterBenchmark("BM_FirstStart", BM_FirstStart)
        ->Apply([](benchmark::internal::Benchmark* b) { sizes(b, {{1000, 20}, {2000, 32}}); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_Running", BM_Running)
        ->Apply([](benchmark::internal::Benchmark* b) { sizes(b, {{200, 20}, {1000, 20}}); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_ShownAndFirstClick", BM_ShownAndFirstClick)
        ->Apply([](benchmark::internal::Benchmark* b) { sizes(b, {{100, 16}, {300, 16}, {1000, 16}}); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
