// The interface control panel on the dispatcher thread: the cost of its
// reaction to a refresh event whose counters did not change, and a burst of
// bus errors from a driver thread while the GUI thread runs a 50 ms timer.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "Drevik.h"
#include "FakeGenericDriver.h"
#include "GenericBusObject.h"
#include "GenericInterfaceItem.h"
#include "GuiInterfaceItem.h"
#include "ICDEvents.h"
#include "QICDMessageBox.h"
#include "QICDObjectHandler.h"

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "panel_bench";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

// Just enough of an interface item for the panel.
class BenchItem : public GenericInterfaceItem {
public:
    BenchItem() : GenericInterfaceItem("Interface_0") {}
    bool start() override { return bus->start(); }
    bool stop() override
    {
        bus->stop();
        return true;
    }
    bool isStarted() override { return bus->isStarted(); }
    bool hasPendingChanges() override { return false; }
    int buslogStart(int, std::string) override { return -1; }
    void buslogStop() override {}
    void onPluginAction(unsigned int) override {}
    void update() override {}
    void initialise() override {}
    int onCommitChanges() override { return 0; }
    bool addItem(ICDUiObject*) override { return true; }
    bool removeItem(unsigned int) override { return false; }
    bool removeItem(ICDUiObject*) override { return false; }
    unsigned int indexOf(ICDUiObject*) override { return 0xFFFFFFFFu; }
    ICDUiObject* getItem(unsigned int) override { return nullptr; }
    unsigned int size() override { return 0; }
};

struct Interface {
    Interface()
    {
        app();
        // No box may block a benchmark.
        QICDMessageBox::setDialogFunction([](const QICDMessageBox::Dialog&) { return QICDMessageBox::Answer(); });
        item.handler = &handler;
        item.bus = &bus;
        panel = std::make_unique<GuiInterfaceItem>(&binder, &item, nullptr);
        driver.setCounters(100, 200, 0);
    }
    ~Interface()
    {
        panel.reset();
        QCoreApplication::processEvents();
    }
    FakeGenericDriver driver;
    GenericBusObject bus{&driver};
    Drevik handler{"bench"};
    QICDObjectHandler binder{&handler, nullptr};
    BenchItem item;
    std::unique_ptr<GuiInterfaceItem> panel;
};

// A long-lived thread that stands for the handler's dispatcher: it runs one
// batch of calls at a time on request and reports how long the batch took.
class Dispatcher {
public:
    explicit Dispatcher(std::function<void()> call) : _call(std::move(call)), _thread([this] { run(); }) {}
    ~Dispatcher()
    {
        {
            std::lock_guard<std::mutex> lock(_lock);
            _quit = true;
        }
        _wake.notify_all();
        _thread.join();
    }
    std::chrono::steady_clock::duration batch(int calls)
    {
        std::unique_lock<std::mutex> lock(_lock);
        _calls = calls;
        _done = false;
        _wake.notify_all();
        _wake.wait(lock, [&] { return _done; });
        return _spent;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(_lock);
        for (;;) {
            _wake.wait(lock, [&] { return _quit || _calls > 0; });
            if (_quit)
                return;
            const int calls = std::exchange(_calls, 0);
            lock.unlock();
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < calls; ++i)
                _call();
            const auto spent = std::chrono::steady_clock::now() - start;
            lock.lock();
            _spent = spent;
            _done = true;
            _wake.notify_all();
        }
    }

    std::function<void()> _call;
    std::mutex _lock;
    std::condition_variable _wake;
    int _calls = 0;
    bool _done = false;
    bool _quit = false;
    std::chrono::steady_clock::duration _spent{};
    std::thread _thread;
};

// The dispatcher's side only: calls from another thread, the queued GUI work
// run between batches, outside the measured time.
void BM_RefreshWithUnchangedCounters(benchmark::State& state)
{
    Interface iface;
    unsigned long seq = 1u << 20;
    Dispatcher dispatcher([&] { iface.panel->consumeICDEvent(ICD_EVENT_UPDATEUI, ++seq); });
    constexpr int kBatch = 1000;
    double total = 0;
    for (auto _ : state) {
        const double spent = std::chrono::duration<double>(dispatcher.batch(kBatch)).count();
        state.SetIterationTime(spent);
        total += spent;
        QCoreApplication::processEvents();
    }
    // The figure to read: microseconds per refresh event on the dispatcher.
    state.counters["us_per_refresh"] = total * 1e6 / (static_cast<double>(state.iterations()) * kBatch);
}
BENCHMARK(BM_RefreshWithUnchangedCounters)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 10,000 high-severity errors from a driver thread: the time until all are
// in the panel's list, and the worst lateness of a 50 ms GUI timer meanwhile.
void BM_ErrorBurst(benchmark::State& state)
{
    constexpr int kErrors = 10000;
    for (auto _ : state) {
        Interface iface;
        int listed = 0;
        QObject counter;
        QObject::connect(iface.panel.get(), &GuiInterfaceItem::addBusErrorItemSignal, &counter,
                         [&](const QString&) { ++listed; }, Qt::QueuedConnection);

        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(50);
        QElapsedTimer sinceTick;
        qint64 worstLateMs = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            worstLateMs = std::max(worstLateMs, sinceTick.restart() - 50);
        });
        QCoreApplication::processEvents();
        ticker.start();
        sinceTick.start();

        QElapsedTimer burst;
        burst.start();
        std::thread driver([&] {
            for (int i = 0; i < kErrors; ++i)
                iface.handler.OnBusError("burst", BUS_ERROR_HIGH);
        });
        while (listed < kErrors && burst.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double burstMs = burst.elapsed();
        driver.join();
        ticker.stop();
        state.SetIterationTime(burstMs / 1000.0);
        state.counters["listed"] = listed;
        state.counters["burst_ms"] = burstMs;
        state.counters["timer_late_ms_max"] = static_cast<double>(worstLateMs);
    }
}
BENCHMARK(BM_ErrorBurst)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
