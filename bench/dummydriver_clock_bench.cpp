// Period and jitter of the dummy driver's replay clock, with one and with
// eight drivers replaying at once, and with one driver whose equipment makes
// every tenth tick late (it takes 30 ms, longer than the 20 ms period). Each
// run measures the intervals between consecutive OnBusClock callbacks of
// every driver. The clock keeps its period on average: period_us stays at
// 20000, late ticks included (the tick after a late one comes sooner).
//
// The default run is short so that CI can smoke-run it; for the figures, run
// it by hand over ten seconds:
//     dummydriver_clock_bench --replay_seconds=10
#include <benchmark/benchmark.h>

#include "BenchOptions.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DummyDriverLibrary.h"

namespace {

using Clock = std::chrono::steady_clock;

double g_replaySeconds = 0.5;

// Notes the moment of every clock tick; accepts every message. With
// `lateEvery` n, every nth tick takes `lateBy` before it returns.
class TickRecorder : public IGenericBusEqp {
public:
    explicit TickRecorder(int lateEvery = 0, Clock::duration lateBy = {})
        : _late_every(lateEvery), _late_by(lateBy) {}

    void OnBusError(std::string, _bus_error_severity) override {}
    void OnChangeStateRequest(_eqp_state_request) override {}
    bool OnMessageReceive(unsigned int, unsigned char*, unsigned short) override { return true; }
    void OnBusClock() override {
        bool late = false;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _ticks.push_back(Clock::now());
            late = _late_every > 0 && _ticks.size() % _late_every == 0;
        }
        if (late) std::this_thread::sleep_for(_late_by);
    }
    _icd_endianness GetEndianness() override { return ICD_ENDIANNESS__LITTLE; }
    _icd_stream_format GetStreamFormat() override { return ICD_STREAMFORMAT__BYTE; }

    // Microseconds between consecutive ticks.
    std::vector<double> intervals() const {
        std::lock_guard<std::mutex> lock(_mutex);
        std::vector<double> result;
        for (std::size_t i = 1; i < _ticks.size(); ++i) {
            result.push_back(
                std::chrono::duration<double, std::micro>(_ticks[i] - _ticks[i - 1]).count());
        }
        return result;
    }

private:
    const std::size_t _late_every;
    const Clock::duration _late_by;
    mutable std::mutex _mutex;
    std::vector<Clock::time_point> _ticks;
};

// The driver prints every replayed record and its library notes every
// driver it makes; keep that off the report.
class Silenced {
public:
    Silenced(std::FILE* stream) : _stream(stream), _fd(fileno(stream)) {
        std::fflush(_stream);
        _saved = dup(_fd);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, _fd);
        close(null);
    }
    ~Silenced() {
        std::fflush(_stream);
        dup2(_saved, _fd);
        close(_saved);
    }
    Silenced(const Silenced&) = delete;
    Silenced& operator=(const Silenced&) = delete;

private:
    std::FILE* _stream;
    int _fd;
    int _saved;
};

class ReplayFiles {
public:
    ReplayFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pennark-bench-XXXXXX").string();
        _folder = mkdtemp(pattern.data());
        std::ofstream(_folder + "/in.txt") << "# replayed traffic\n"
                                              "0 1 01:02:03:04\n"
                                              "20000 2 0A:0B\n"
                                              "40000 3 FF:00:FF:00:FF:00:FF:00\n";
        std::ofstream(description()) << "<drevik><lowlevel><config input=\"./in.txt\" "
                                        "output=\"./out.bin\"/></lowlevel></drevik>\n";
    }
    ~ReplayFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(_folder, ignored);
    }
    std::string description() const { return _folder + "/desc.xml"; }

private:
    std::string _folder;
};

struct Stats {
    double mean = 0, median = 0, jitter = 0, worst = 0;
    std::size_t count = 0;
};

Stats statsOf(const std::vector<double>& values) {
    Stats s;
    s.count = values.size();
    if (values.empty()) return s;
    for (double v : values) s.mean += v;
    s.mean /= values.size();
    for (double v : values) {
        s.jitter += (v - s.mean) * (v - s.mean);
        s.worst = std::max(s.worst, std::abs(v - s.mean));
    }
    s.jitter = std::sqrt(s.jitter / values.size());
    std::vector<double> sorted = values;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    s.median = sorted[sorted.size() / 2];
    return s;
}

// Replays with `driverCount` drivers for the replay time; every tick of
// each takes `lateBy` every `lateEvery` ticks.
void replay(benchmark::State& state, std::size_t driverCount, int lateEvery,
            Clock::duration lateBy) {
    ReplayFiles files;
    std::vector<double> intervals;
    for (auto _ : state) {
        Silenced quietOut(stdout), quietErr(stderr);
        std::vector<std::unique_ptr<TickRecorder>> recorders;
        std::vector<GenericDriver*> drivers;
        for (std::size_t i = 0; i < driverCount; ++i) {
            recorders.push_back(std::make_unique<TickRecorder>(lateEvery, lateBy));
            drivers.push_back(CreateGenericDriver());
            drivers.back()->LoadICDXML(files.description(), recorders.back().get());
            drivers.back()->RegisterToBus(recorders.back().get());
        }
        for (auto* driver : drivers) driver->Start();
        std::this_thread::sleep_for(std::chrono::duration<double>(g_replaySeconds));
        for (auto* driver : drivers) DestroyGenericDriver(driver);
        for (const auto& recorder : recorders) {
            const auto own = recorder->intervals();
            intervals.insert(intervals.end(), own.begin(), own.end());
        }
    }
    const Stats s = statsOf(intervals);
    state.counters["period_us"] = s.mean;
    // The typical interval, which stalls of a loaded machine hardly move.
    state.counters["median_us"] = s.median;
    state.counters["jitter_us"] = s.jitter;  // standard deviation of the period
    state.counters["worst_dev_us"] = s.worst;
    state.counters["intervals"] = static_cast<double>(s.count);
}

void BM_ReplayClock(benchmark::State& state) {
    replay(state, static_cast<std::size_t>(state.range(0)), 0, {});
}
BENCHMARK(BM_ReplayClock)
    ->ArgName("drivers")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ReplayClockWithLateTicks(benchmark::State& state) {
    replay(state, 1, 10, std::chrono::milliseconds(30));
}
BENCHMARK(BM_ReplayClockWithLateTicks)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    takeBenchOptions(argc, argv, {{"--replay_seconds=", &g_replaySeconds}});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
