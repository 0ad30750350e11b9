// Receptions paced through a real interface handler from a driver thread,
// as a bus delivers them: interfaces of 1 x 32, 32 x 32 and 100 x 32 fields
// (16-bit little-endian raw values, weight 0.5, offset -10), at 1,000 to
// 50,000 receptions per second, for RECEPTION_LOAD_SECONDS (default 1)
// each. Every reception is decoded by the handler and its event (2300)
// delivered by the dispatcher thread down the tree; a UI object on the last
// field of the last message stands for the last consumer.
//
// Counters, read by hand:
//   dispatcher_cpu   share of one core the dispatcher thread used
//   driver_cpu       share of one core the driver thread used (decoding)
//   queue_max/_p99   events waiting, sampled after every reception
//   lat_p50/p99/max  microseconds from the driver's call to the last consumer
// Targets at 21,000 receptions/s on 100 x 32: dispatcher at most 15 % of a
// core, never more than 1,000 events waiting, p99 latency under 1 ms.
//
// BM_MinimalLoop decodes the same bytes by hand at the same rates: the
// driver-side limit (its "driver_cpu" is what decoding alone costs).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Drevik.h"
#include "ICDEvents.h"
#include "ICDMessage.h"
#include "ICDNumericMessageField.h"
#include "ICDUiObject.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFields = 32;
constexpr int kBytes = 2 * kFields;

double runSeconds() {
    const char* text = std::getenv("RECEPTION_LOAD_SECONDS");
    return text ? std::atof(text) : 1.0;
}

double threadCpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

// The last consumer of every delivery: matches the k-th reception event
// with the k-th reception's time stamp, and learns the dispatcher thread.
struct LastConsumer : ICDUiObject {
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override {
        if (!ICDUiObject::consumeICDEvent(event, sequence)) return false;
        if (event != ICD_EVENT_ONRECEIVEDMESSAGE) return true;
        if (!knowsThread.load(std::memory_order_relaxed)) {
            pthread_getcpuclockid(pthread_self(), &dispatcherClock);
            knowsThread.store(true);
        }
        const std::size_t k = taken.load(std::memory_order_relaxed);
        if (k < stamps->size())
            latencies[k] = std::chrono::duration<double, std::micro>(Clock::now() - (*stamps)[k]).count();
        taken.store(k + 1, std::memory_order_release);
        return true;
    }
    const std::vector<Clock::time_point>* stamps = nullptr;
    std::vector<double> latencies;
    std::atomic<std::size_t> taken{0};
    std::atomic<bool> knowsThread{false};
    clockid_t dispatcherClock{};
};

struct Interface {
    explicit Interface(int messageCount) {
        for (int m = 0; m < messageCount; ++m) {
            messages.push_back(std::make_unique<ICDMessage>(m + 1, "m" + std::to_string(m), 8 * kBytes, false, true));
            for (int f = 0; f < kFields; ++f) {
                fields.push_back(std::make_unique<ICDNumericMessageField<double>>(
                    16 * f, 16, "f" + std::to_string(f), 0, 32000, 0.5, -10, true));
                messages.back()->addMessageField(fields.back().get());
            }
        }
        handler = std::make_unique<Drevik>("load");
        for (auto& m : messages) handler->addMessage(m.get());
        fields.back()->registerUiObject(&last);
    }
    ~Interface() {
        handler.reset();  // the dispatcher stops before the tree goes
        fields.back()->unregisterUiObject(&last);
    }
    std::vector<std::unique_ptr<ICDMessage>> messages;
    std::vector<std::unique_ptr<ICDNumericMessageField<double>>> fields;
    LastConsumer last;
    std::unique_ptr<Drevik> handler;
};

std::vector<std::vector<unsigned char>> receptionBytes() {
    std::vector<std::vector<unsigned char>> frames(2, std::vector<unsigned char>(kBytes));
    for (int i = 0; i < kBytes; ++i) {
        frames[0][i] = static_cast<unsigned char>(i);
        frames[1][i] = static_cast<unsigned char>(255 - i);
    }
    return frames;
}

// Calls `receive(k)` `count` times at `rate` per second from a thread of its
// own; answers that thread's CPU seconds.
template <class Receive>
double paceFromDriverThread(double rate, std::size_t count, Receive receive) {
    double cpu = 0;
    std::thread driver([&] {
        clockid_t clock;
        pthread_getcpuclockid(pthread_self(), &clock);
        const double cpuStart = threadCpuSeconds(clock);
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
        const Clock::time_point start = Clock::now();
        for (std::size_t k = 0; k < count; ++k) {
            std::this_thread::sleep_until(start + period * static_cast<long>(k));
            receive(k);
        }
        cpu = threadCpuSeconds(clock) - cpuStart;
    });
    driver.join();
    return cpu;
}

// Arguments: messages in the interface (32 fields each), receptions per second.
void BM_ReceptionLoad(benchmark::State& state) {
    const int messageCount = static_cast<int>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    const double seconds = runSeconds();
    const auto count = static_cast<std::size_t>(rate * seconds);
    const auto frames = receptionBytes();
    for (auto _ : state) {
        Interface iface(messageCount);
        std::vector<Clock::time_point> stamps(count);
        std::vector<double> waiting(count);
        iface.last.stamps = &stamps;
        iface.last.latencies.assign(count, 0);
        Drevik& handler = *iface.handler;
        // Wakes the dispatcher once, so that its CPU clock is known before timing.
        handler.sendICDEvent(ICD_EVENT_UPDATEUI);
        while (handler.waitingCount() != 0) std::this_thread::yield();

        const Clock::time_point wallStart = Clock::now();
        double dispatcherStart = 0;
        bool haveDispatcher = false;
        const double driverCpu = paceFromDriverThread(rate, count, [&](std::size_t k) {
            if (!haveDispatcher && iface.last.knowsThread.load()) {
                dispatcherStart = threadCpuSeconds(iface.last.dispatcherClock);
                haveDispatcher = true;
            }
            const unsigned int id = 1 + static_cast<unsigned int>(k % messageCount);
            auto& bytes = const_cast<std::vector<unsigned char>&>(frames[(k / messageCount) % 2]);
            stamps[k] = Clock::now();
            handler.OnMessageReceive(id, bytes.data(), static_cast<unsigned short>(bytes.size()));
            waiting[k] = static_cast<double>(handler.waitingCount());
        });
        // Every reception event reaches the last consumer; wait for the last
        // one (generously: the figures say how far behind it fell).
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (iface.last.taken.load(std::memory_order_acquire) < count && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
        const double dispatcherCpu =
            haveDispatcher ? threadCpuSeconds(iface.last.dispatcherClock) - dispatcherStart : 0;

        state.counters["dispatcher_cpu"] = dispatcherCpu / wall;
        state.counters["driver_cpu"] = driverCpu / wall;
        state.counters["queue_max"] = *std::max_element(waiting.begin(), waiting.end());
        state.counters["queue_p99"] = percentile(waiting, 0.99);
        state.counters["lat_p50_us"] = percentile(iface.last.latencies, 0.50);
        state.counters["lat_p99_us"] = percentile(iface.last.latencies, 0.99);
        state.counters["lat_max_us"] = percentile(iface.last.latencies, 1.0);
        state.counters["delivered"] = static_cast<double>(iface.last.taken.load());
    }
}

// The limit: the same bytes decoded by hand on the driver thread at the
// same rates, with no handler, queue or tree.
void BM_MinimalLoop(benchmark::State& state) {
    const int messageCount = static_cast<int>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    const double seconds = runSeconds();
    const auto count = static_cast<std::size_t>(rate * seconds);
    const auto frames = receptionBytes();
    std::vector<double> values(static_cast<std::size_t>(messageCount) * kFields);
    for (auto _ : state) {
        const Clock::time_point wallStart = Clock::now();
        const double driverCpu = paceFromDriverThread(rate, count, [&](std::size_t k) {
            const std::size_t message = k % messageCount;
            const unsigned char* bytes = frames[(k / messageCount) % 2].data();
            double* out = values.data() + message * kFields;
            for (int i = 0; i < kFields; ++i) {
                std::uint16_t raw;
                std::memcpy(&raw, bytes + 2 * i, 2);
                out[i] = raw * 0.5 + -10.0;
            }
            benchmark::DoNotOptimize(out);
        });
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
        state.counters["driver_cpu"] = driverCpu / wall;
    }
}

void loads(benchmark::internal::Benchmark* b) {
    b->ArgNames({"messages", "per_s"});
    for (int messages : {1, 32, 100})
        for (int rate : {1000, 5000, 21000, 50000}) b->Args({messages, rate});
    b->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ReceptionLoad)->Apply(loads);
BENCHMARK(BM_MinimalLoop)->Apply(loads);

}  // namespace

BENCHMARK_MAIN();
