// Binding the form of a large interface (500 messages of 20 fields) and
// refreshing its widgets: how long the handler binder takes to load and bind
// the generated form, and what one refresh tick costs in steady state when
// none, 10 % or all of the fields change between ticks. A tick's figures:
// its time (from the event sent to the widget work done) and its CPU time on
// the two threads that do the work (counters dispatcher_ms, gui_ms and their
// sum cpu_ms, per tick), which a loaded machine disturbs less.
//
//     binder_bench                  the figures, on 500 messages
//     binder_bench --messages=10    a smoke run: proves the benchmarks run

#include <benchmark/benchmark.h>

#include "BenchOptions.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Fence.h"
#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "ICDUiObject.h"
#include "QDrevik.h"
#include "QICDAbstractFactory.h"
#include "QICDObjectHandler.h"

namespace {

unsigned int g_messages = 500;  // --messages=<n>
constexpr unsigned int kFields = 20;
constexpr unsigned int kFieldBits = 16;
constexpr unsigned int kMessageBytes = kFields * kFieldBits / 8;
// Fields cycle through the kinds and widgets a description typically holds.
ICDGenericMessageField* makeField(QICDAbstractFactory& factory, unsigned int index, unsigned int start)
{
    static std::map<std::string, unsigned int> entries{{"OFF", 0}, {"ON", 1}, {"STANDBY", 2}};
    const std::string name = "field_" + std::to_string(index);
    ICDGenericMessageField* field = nullptr;
    switch (index % 5) {
    case 0:
        field = factory.new_ICDUnsignedShortMessageField(start, kFieldBits, name, 0, 60000, 1, 0, false);
        field->setType("ushort");
        break;
    case 1:
        field = factory.new_ICDEnumMessageField(start, kFieldBits, name, entries, false);
        field->setType("enum");
        field->setPreferredUiRapresentation("combobox");
        break;
    case 2:
        field = factory.new_ICDBooleanMessageField(start, name, false);
        field->setType("boolean");
        field->setPreferredUiRapresentation("checkbox");
        break;
    case 3:
        field = factory.new_ICDDoubleMessageField(start, kFieldBits, name, 0, 1000, 0.01, 0, true);
        field->setType("double");
        break;
    default:
        field = factory.new_ICDIntegerMessageField(start, kFieldBits, name, 0, 60000, 1, 0, false);
        field->setType("int");
        field->setPreferredUiRapresentation("slider");
    }
    field->setUnit("unit");
    return field;
}

// The interface, its generated form loaded and bound (or, for comparison,
// the same interface without a form).
struct BoundInterface {
    explicit BoundInterface(bool withForm) : handler("large")
    {
        for (unsigned int id = 1; id <= g_messages; ++id) {
            messages.emplace_back(factory.new_ICDMessage(id, "message " + std::to_string(id), kFields * kFieldBits,
                                                         false, true));
            ICDMessage* message = messages.back().get();
            for (unsigned int i = 0; i < kFields; ++i) {
                fields.emplace_back(makeField(factory, i, i * kFieldBits));
                message->addMessageField(fields.back().get());
            }
            handler.addMessage(message);
        }
        handler.registerUiObject(&fence);
        if (!withForm)
            return;
        binder = std::make_unique<QICDObjectHandler>(&handler, nullptr);
        binder->uiFile = QDir(folder.path()).filePath("large.ui");
        binder->setupUi(&window);
        binder->connectUi();
        QCoreApplication::processEvents();
    }

    ~BoundInterface()
    {
        binder.reset();
        handler.unregisterUiObject(&fence);
    }

    // The text of every field, in table order.
    std::vector<std::string> texts()
    {
        std::vector<std::string> all;
        for (auto& field : fields)
            all.push_back(field->get());
        return all;
    }

    // Every message received with the bytes given.
    void receiveAll(std::vector<unsigned char>& bytes)
    {
        for (unsigned int id = 1; id <= g_messages; ++id)
            handler.OnMessageReceive(id, bytes.data(), static_cast<unsigned short>(bytes.size()));
    }

    // Waits until every event queued before has been delivered, and gives
    // the dispatcher thread's CPU time then. Every reception queues an event
    // that every consumer of the interface sees: they are drained before a
    // tick is timed.
    double drain()
    {
        const int before = fence.passed;
        handler.sendICDEvent(Fence::kEvent);
        while (fence.passed == before)
            std::this_thread::yield();
        return fence.cpuMs.load();
    }

    // One refresh tick: the event through every binder on the dispatcher
    // thread, then the widget work it queued on this (the GUI) thread. Adds
    // the CPU time of each thread's part.
    void refresh(double* dispatcherMs = nullptr, double* guiMs = nullptr)
    {
        handler.sendICDEvent(ICD_EVENT_UPDATEUI);
        const double dispatcher = drain();
        const double gui = Fence::threadCpuMs();
        QCoreApplication::processEvents();
        if (dispatcherMs)
            *dispatcherMs += dispatcher - lastDispatcherMs;
        if (guiMs)
            *guiMs += Fence::threadCpuMs() - gui;
        lastDispatcherMs = dispatcher;
    }

    QICDAbstractFactory factory;
    std::vector<std::unique_ptr<ICDMessage>> messages;
    std::vector<std::unique_ptr<ICDGenericMessageField>> fields;
    QDrevik handler;  // destroyed before the items: it stops its dispatcher
    Fence fence;
    double lastDispatcherMs = 0;
    QTemporaryDir folder;
    QWidget window;
    std::unique_ptr<QICDObjectHandler> binder;
};

// Made in main once the application stands, and gone before it goes.
std::unique_ptr<BoundInterface> g_bound;
std::unique_ptr<BoundInterface> g_unbound;

BoundInterface& bound()
{
    return *g_bound;
}

// Loading the generated form and binding every message, field and widget.
void BM_SetupAndConnect(benchmark::State& state)
{
    const QString uiFile = bound().binder->uiFile;  // written already
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<QWidget>();
        auto binder = std::make_unique<QICDObjectHandler>(&bound().handler, nullptr);
        binder->uiFile = uiFile;
        state.ResumeTiming();
        if (!binder->setupUi(window.get()) || !binder->connectUi())
            state.SkipWithError("the form did not load");
        state.PauseTiming();
        // Events the loading posted, handled before the widgets go: each
        // widget destroyed with events pending searches the whole queue.
        QCoreApplication::processEvents();
        binder.reset();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SetupAndConnect)->Unit(benchmark::kMillisecond)->Iterations(1);

// Binding alone, on a form already loaded.
void BM_Connect(benchmark::State& state)
{
    const QString uiFile = bound().binder->uiFile;  // written already
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<QWidget>();
        auto binder = std::make_unique<QICDObjectHandler>(&bound().handler, nullptr);
        binder->uiFile = uiFile;
        binder->setupUi(window.get());
        state.ResumeTiming();
        if (!binder->connectUi())
            state.SkipWithError("the form did not bind");
        state.PauseTiming();
        // Events the loading posted, handled before the widgets go: each
        // widget destroyed with events pending searches the whole queue.
        QCoreApplication::processEvents();
        binder.reset();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Connect)->Unit(benchmark::kMillisecond)->Iterations(1);

// One refresh tick over the bound interface. Between ticks (not timed) every
// message is received again with the first `changing` fields of each
// message flipped between two values, so that share of the fields shows a new
// text at every tick (the counter "changing" is measured, not assumed).
void refreshTicks(benchmark::State& state, BoundInterface& b)
{
    const unsigned int changing = static_cast<unsigned int>(state.range(0)) * kFields / 100;
    // Value 1 against 0 in every changing field (first byte of each
    // little-endian slot): in range for every kind, enumerations included, so
    // the figures show the writes, not a restyle at every tick.
    std::vector<unsigned char> even(kMessageBytes, 0x00);
    std::vector<unsigned char> odd = even;
    for (unsigned int i = 0; i < changing; ++i)
        odd[i * kFieldBits / 8] = 0x01;
    b.receiveAll(odd);
    b.drain();
    const std::vector<std::string> oddTexts = b.texts();
    b.receiveAll(even);
    b.drain();
    const std::vector<std::string> evenTexts = b.texts();
    std::size_t differing = 0;
    for (std::size_t i = 0; i < oddTexts.size(); ++i)
        differing += oddTexts[i] != evenTexts[i];
    b.refresh();
    b.refresh();  // steady state

    bool flip = false;
    double dispatcherMs = 0;
    double guiMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        flip = !flip;
        b.receiveAll(flip ? odd : even);
        b.lastDispatcherMs = b.drain();
        state.ResumeTiming();
        b.refresh(&dispatcherMs, &guiMs);
    }
    state.counters["fields"] = double(g_messages * kFields);
    state.counters["changing"] = double(differing);
    state.counters["dispatcher_ms"] = benchmark::Counter(dispatcherMs, benchmark::Counter::kAvgIterations);
    state.counters["gui_ms"] = benchmark::Counter(guiMs, benchmark::Counter::kAvgIterations);
    state.counters["cpu_ms"] = benchmark::Counter(dispatcherMs + guiMs, benchmark::Counter::kAvgIterations);
}
void BM_RefreshTick(benchmark::State& state) { refreshTicks(state, bound()); }

BENCHMARK(BM_RefreshTick)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The same ticks without a form: what the event delivery to the messages and
// fields costs by itself, for comparison with the bound figures.
void BM_RefreshTickWithoutForm(benchmark::State& state) { refreshTicks(state, *g_unbound); }
BENCHMARK(BM_RefreshTickWithoutForm)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

// Items and binders log lines as they are made; keep the figures readable.
void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg)
        fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

int main(int argc, char** argv)
{
    takeBenchOptions(argc, argv, {{"--messages=", &g_messages}});
    qInstallMessageHandler(quietDebug);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_bound = std::make_unique<BoundInterface>(true);  // writes the form the binding benchmarks load
    g_unbound = std::make_unique<BoundInterface>(false);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_unbound.reset();
    g_bound.reset();
    return 0;
}
