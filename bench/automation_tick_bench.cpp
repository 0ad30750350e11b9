// The ramp automations on the bus clock, and finding a field's widgets.
//
// Ticks: 100 transmit messages of 10 fields, one ramp engine of 1 clock
// cycle on every field (1,000 engines). On periodic messages a tick is the
// delivery of the clock event and 1,000 single-field commits; on aperiodic
// messages each step also asks for a transmit cycle, so the time runs from
// the tick until the dispatcher is idle again, and the figure that matters
// is how many engines fit a 20 ms bus clock (counter engines_per_20ms).
//
// Finder: the construction of QWidgetFindAndReplace on the 500 x 20 form of
// binder_bench, searching the whole application or only the frames of the
// field's message.
//
// One core: run under `taskset -c 0`.
//
//     automation_tick_bench                      the figures
//     automation_tick_bench --form_messages=20   a smoke run: the finder on a small form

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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Drevik.h"
#include "Fence.h"
#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "ICDPlainFactory.h"
#include "ICDUiEnhancedAutoIncrementObject.h"
#include "QDrevik.h"
#include "QICDAbstractFactory.h"
#include "QICDFormWriter.h"
#include "QICDObjectHandler.h"
#include "QICDObjectMessage.h"
#include "QWidgetFindAndReplace.h"

namespace {

// 100 transmit messages x 10 unsigned 16-bit fields, a ramp on each field.
struct RampedInterface {
    static constexpr unsigned int kMessages = 100;
    static constexpr unsigned int kFields = 10;

    explicit RampedInterface(bool periodic) : handler("ramps")
    {
        for (unsigned int id = 1; id <= kMessages; ++id) {
            messages.emplace_back(factory.new_ICDMessage(id, "message " + std::to_string(id), kFields * 16, false,
                                                         false));
            ICDMessage* message = messages.back().get();
            // Periodic, with a period no test reaches: the message never
            // sends by itself, and the ramps raise no transmit cycle.
            if (periodic)
                message->setUsPeriodTime(3600u * 1000000u);
            for (unsigned int i = 0; i < kFields; ++i) {
                fields.emplace_back(factory.new_ICDUnsignedShortMessageField(i * 16, 16, "f" + std::to_string(i),
                                                                            0, 60000, 1, 0, false));
                fields.back()->setType("ushort");
                message->addMessageField(fields.back().get());
            }
            handler.addMessage(message);
        }
        handler.registerUiObject(&fence);
        handler.sendICDEvent(ICD_EVENT_ONBUSSTARTED);  // clock ticks reach the messages from now on
        drain();
        for (auto& message : messages)
            for (unsigned int i = 0; i < kFields; ++i)
                engines.emplace_back(std::make_unique<ICDUiEnhancedAutoIncrementObject>(
                    message.get(), "f" + std::to_string(i), 1, 0, 50000, 1));
    }
    ~RampedInterface()
    {
        engines.clear();
        handler.unregisterUiObject(&fence);
    }

    // Returns once every event queued before has been delivered.
    void drain()
    {
        const int before = fence.passed;
        handler.sendICDEvent(Fence::kEvent);
        while (fence.passed == before)
            std::this_thread::yield();
    }

    ICDPlainFactory factory;
    std::vector<std::unique_ptr<ICDMessage>> messages;
    std::vector<std::unique_ptr<ICDGenericMessageField>> fields;
    Drevik handler;  // destroyed before the items: it stops its dispatcher
    Fence fence;
    std::vector<std::unique_ptr<ICDUiEnhancedAutoIncrementObject>> engines;
};

// One clock tick until the dispatcher is idle again.
void ticks(benchmark::State& state, bool periodic)
{
    static std::unique_ptr<RampedInterface> ramps[2];
    std::unique_ptr<RampedInterface>& iface = ramps[periodic ? 1 : 0];
    if (!iface)
        iface = std::make_unique<RampedInterface>(periodic);
    for (auto _ : state) {
        iface->handler.sendICDEvent(ICD_EVENT_ONBUSCLOCK);
        iface->drain();
    }
    state.counters["engines"] = static_cast<double>(iface->engines.size());
    // Engines that one 20 ms clock period can serve at this speed.
    state.counters["engines_per_20ms"] = benchmark::Counter(
        static_cast<double>(iface->engines.size()) * 0.020 * state.iterations(),
        benchmark::Counter::kIsRate);
}

void BM_TickPeriodicMessages(benchmark::State& state) { ticks(state, true); }
BENCHMARK(BM_TickPeriodicMessages)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TickAperiodicMessages(benchmark::State& state) { ticks(state, false); }
BENCHMARK(BM_TickAperiodicMessages)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---------------------------------------------------------------- finder

int g_formMessages = 500;  // --form_messages: the finder's form

// The 500 x 20 interface of binder_bench, its generated form loaded and bound.
struct BoundForm {
    static constexpr unsigned int kFields = 20;

    BoundForm() : handler("large")
    {
        for (int id = 1; id <= g_formMessages; ++id) {
            messages.emplace_back(factory.new_ICDMessage(id, "message " + std::to_string(id), kFields * 16, false,
                                                         true));
            ICDMessage* message = messages.back().get();
            for (unsigned int i = 0; i < kFields; ++i) {
                fields.emplace_back(factory.new_ICDUnsignedShortMessageField(i * 16, 16, "field_" + std::to_string(i),
                                                                            0, 60000, 1, 0, false));
                fields.back()->setType("ushort");
                message->addMessageField(fields.back().get());
            }
            handler.addMessage(message);
        }
        binder = std::make_unique<QICDObjectHandler>(&handler, nullptr);
        binder->uiFile = QDir(folder.path()).filePath("large.ui");
        binder->setupUi(&window);
        binder->connectUi();
        QCoreApplication::processEvents();
    }
    ~BoundForm() { binder.reset(); }

    QICDAbstractFactory factory;
    std::vector<std::unique_ptr<ICDMessage>> messages;
    std::vector<std::unique_ptr<ICDGenericMessageField>> fields;
    QDrevik handler;
    QTemporaryDir folder;
    QWidget window;
    std::unique_ptr<QICDObjectHandler> binder;
};

std::unique_ptr<BoundForm> g_form;

// The frames the message binder holds for a message.
QList<QWidget*> framesOf(ICDMessage* message)
{
    for (std::size_t i = 0; i < message->getUiObjectCount(); ++i)
        if (auto* b = dynamic_cast<QICDObjectMessage*>(message->getUiObject(i)))
            return b->frames;
    return {};
}

void finder(benchmark::State& state, bool scoped)
{
    ICDMessage* message = g_form->messages[g_form->messages.size() / 2].get();
    ICDGenericMessageField* field = message->getMessageField(7);
    const QString prefix = QString::fromStdString(QICDFormWriter::fieldBaseName(field));
    const QList<QWidget*> roots = framesOf(message);
    if (roots.isEmpty())
        state.SkipWithError("the message has no frame");
    std::size_t found = 0;
    for (auto _ : state) {
        QWidgetFindAndReplace f = scoped ? QWidgetFindAndReplace(prefix, roots) : QWidgetFindAndReplace(prefix);
        found = static_cast<std::size_t>(f._found.size());
    }
    state.counters["found"] = static_cast<double>(found);
}

void BM_FinderWholeApplication(benchmark::State& state) { finder(state, false); }
BENCHMARK(BM_FinderWholeApplication)->Unit(benchmark::kMillisecond);

void BM_FinderScoped(benchmark::State& state) { finder(state, true); }
BENCHMARK(BM_FinderScoped)->Unit(benchmark::kMicrosecond);

}  // namespace

// Items and binders log lines as they are made; keep the figures readable.
void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg)
        fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

int main(int argc, char** argv)
{
    takeBenchOptions(argc, argv, {{"--form_messages=", &g_formMessages}});
    if (g_formMessages < 1) {
        std::fprintf(stderr, "automation_tick_bench: --form_messages must be at least 1\n");
        return 1;
    }
    qInstallMessageHandler(quietDebug);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_form = std::make_unique<BoundForm>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_form.reset();
    return 0;
}
