// Receptions delivered by an interface handler beside N value loggers: an
// interface of 1,000 messages of one read-only 8-byte text field, the first
// N of them logged (the loggers' binders registered on their fields, as an
// applied value logger has it), and receptions of every message in turn,
// decoded on this thread and delivered by the handler's dispatcher thread.
// Each iteration sends 1,000 receptions and waits until they are delivered;
// the loggers' calls to the GUI thread are served after each iteration.
//
// Counters, read by hand:
//   items_per_second    receptions delivered per second
//   dispatcher_ns       the dispatcher thread's CPU time per reception
// Target: dispatcher_ns with 50 loggers within 20 % of the figure without
// any; and the same with 1,000 (every message logged).
//
//     logger_reception_bench                   the figures
//     logger_reception_bench --messages=50     a smoke run on a small interface

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include "BenchOptions.h"

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Drevik.h"
#include "ICDEvents.h"
#include "ICDMessage.h"
#include "ICDStringMessageField.h"
#include "QICDLoggerObjectMessageField.h"

namespace {

int g_messages = 1000;  // --messages: the interface's size

double threadCpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// On the handler: counts the receptions delivered, lets this thread wait for
// them, and learns the dispatcher thread's CPU clock.
struct Counter : ICDUiObject {
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override
    {
        if (!ICDUiObject::consumeICDEvent(event, sequence) || event != ICD_EVENT_ONRECEIVEDMESSAGE)
            return true;
        std::lock_guard<std::mutex> lock(_lock);
        if (!_knows_clock) {
            pthread_getcpuclockid(pthread_self(), &dispatcherClock);
            _knows_clock = true;
        }
        if (++_delivered >= _target)
            _done.notify_one();
        return true;
    }
    void expect(unsigned long count)
    {
        std::lock_guard<std::mutex> lock(_lock);
        _target = _delivered + count;
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(_lock);
        _done.wait(lock, [&] { return _delivered >= _target; });
    }
    bool knowsClock()
    {
        std::lock_guard<std::mutex> lock(_lock);
        return _knows_clock;
    }
    clockid_t dispatcherClock{};

private:
    std::mutex _lock;
    std::condition_variable _done;
    unsigned long _delivered = 0, _target = 0;
    bool _knows_clock = false;
};

struct Interface {
    explicit Interface(int loggers) : handler(std::make_unique<Drevik>("bench"))
    {
        for (int m = 0; m < g_messages; ++m) {
            messages.push_back(std::make_unique<ICDMessage>(m + 1, "M" + std::to_string(m), 64, false, false));
            fields.push_back(std::make_unique<ICDStringMessageField>(0, 64, "text", true));
            messages.back()->addMessageField(fields.back().get());
            handler->addMessage(messages.back().get());
        }
        handler->registerUiObject(&counter);
        for (int m = 0; m < loggers && m < g_messages; ++m)
            binders.push_back(std::make_unique<QICDLoggerObjectMessageField>(
                messages[static_cast<std::size_t>(m)].get(), fields[static_cast<std::size_t>(m)].get(), nullptr));
    }
    ~Interface()
    {
        binders.clear();
        handler->unregisterUiObject(&counter);
        handler.reset();  // the dispatcher stops before the tree goes
    }

    // Every message once, each text the reception's number.
    void receiveEach()
    {
        for (int m = 0; m < g_messages; ++m) {
            char bytes[8] = {};
            const std::string text = std::to_string(++_sent % 10000000);
            text.copy(bytes, sizeof bytes);
            handler->OnMessageReceive(static_cast<unsigned int>(m + 1), reinterpret_cast<unsigned char*>(bytes),
                                      sizeof bytes);
        }
    }

    std::vector<std::unique_ptr<ICDMessage>> messages;
    std::vector<std::unique_ptr<ICDStringMessageField>> fields;
    Counter counter;
    std::unique_ptr<Drevik> handler;
    std::vector<std::unique_ptr<QICDLoggerObjectMessageField>> binders;

private:
    long long _sent = 0;
};

void BM_ReceptionsBesideLoggers(benchmark::State& state)
{
    Interface iface(static_cast<int>(state.range(0)));
    // One round first, so that the dispatcher thread is known.
    iface.counter.expect(static_cast<unsigned long>(g_messages));
    iface.receiveEach();
    iface.counter.wait();
    QCoreApplication::processEvents();
    if (!iface.counter.knowsClock()) {
        state.SkipWithError("no reception was delivered");
        return;
    }
    const double cpuBefore = threadCpuSeconds(iface.counter.dispatcherClock);
    for (auto _ : state) {
        iface.counter.expect(static_cast<unsigned long>(g_messages));
        iface.receiveEach();
        iface.counter.wait();
        state.PauseTiming();
        QCoreApplication::processEvents();  // the loggers' calls, one each at most
        state.ResumeTiming();
    }
    const double cpu = threadCpuSeconds(iface.counter.dispatcherClock) - cpuBefore;
    const auto receptions = static_cast<double>(state.iterations()) * g_messages;
    state.SetItemsProcessed(state.iterations() * g_messages);
    state.counters["dispatcher_ns"] = receptions > 0 ? cpu * 1e9 / receptions : 0;
}
BENCHMARK(BM_ReceptionsBesideLoggers)->ArgName("loggers")->Arg(0)->Arg(50)->Arg(1000)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    takeBenchOptions(argc, argv, {{"--messages=", &g_messages}});
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
