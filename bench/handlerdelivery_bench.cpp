// Event delivery through a real interface handler: 100 messages x 10
// numeric fields, events pushed from one thread and delivered by the
// handler's dispatcher thread, as fast as it can take them (saturated).
// Targets: 500,000 events/s (items_per_second) with nothing registered on
// the messages and fields; at most 5 ns to visit a field with nothing
// registered (BM_VisitQuietField).
//
// Argument ui_on_every_item: 1 registers a UI object on every message and
// field, as a bound form does; each of them is then called for every event.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Drevik.h"
#include "ICDEvents.h"
#include "ICDMessage.h"
#include "ICDNumericMessageField.h"
#include "ICDUiObject.h"

namespace {

constexpr int kMessages = 100;
constexpr int kFieldsPerMessage = 10;
constexpr unsigned int kBatch = 1000;

// Takes every event and does nothing with it.
struct Idle : ICDUiObject {};

// Counts deliveries on the handler and lets the pushing thread wait for them.
struct Counter : ICDUiObject {
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override {
        if (!ICDUiObject::consumeICDEvent(event, sequence)) return false;
        std::lock_guard<std::mutex> lock(_lock);
        if (++_delivered >= _target) _done.notify_one();
        return true;
    }
    void expect(unsigned long count) {
        std::lock_guard<std::mutex> lock(_lock);
        _target = _delivered + count;
    }
    void wait() {
        std::unique_lock<std::mutex> lock(_lock);
        _done.wait(lock, [&] { return _delivered >= _target; });
    }

private:
    std::mutex _lock;
    std::condition_variable _done;
    unsigned long _delivered = 0, _target = 0;
};

struct Interface {
    explicit Interface(bool uiOnEveryItem) {
        for (int m = 0; m < kMessages; ++m) {
            messages.push_back(std::make_unique<ICDMessage>(m + 1, "m" + std::to_string(m),
                                                            16 * kFieldsPerMessage, false, true));
            for (int f = 0; f < kFieldsPerMessage; ++f) {
                fields.push_back(std::make_unique<ICDNumericMessageField<unsigned short>>(
                    16 * f, 16, "f" + std::to_string(f), 0, 65535, 1, 0, true));
                messages.back()->addMessageField(fields.back().get());
            }
        }
        handler = std::make_unique<Drevik>("bench");
        for (auto& m : messages) handler->addMessage(m.get());
        handler->registerUiObject(&counter);
        if (uiOnEveryItem) {
            for (auto& m : messages) {
                ui.push_back(std::make_unique<Idle>());
                m->registerUiObject(ui.back().get());
            }
            for (auto& f : fields) {
                ui.push_back(std::make_unique<Idle>());
                f->registerUiObject(ui.back().get());
            }
        }
    }
    ~Interface() { handler.reset(); }  // the dispatcher stops before the tree goes

    std::vector<std::unique_ptr<ICDMessage>> messages;
    std::vector<std::unique_ptr<ICDNumericMessageField<unsigned short>>> fields;
    std::vector<std::unique_ptr<Idle>> ui;
    Counter counter;
    std::unique_ptr<Drevik> handler;
};

// Receptions (2300) are never dropped by the queue: each one is delivered.
void BM_SaturatedEvents(benchmark::State& state) {
    Interface iface(state.range(0) != 0);
    for (auto _ : state) {
        iface.counter.expect(kBatch);
        for (unsigned int i = 0; i < kBatch; ++i) iface.handler->sendICDEvent(ICD_EVENT_ONRECEIVEDMESSAGE);
        iface.counter.wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SaturatedEvents)->ArgName("ui_on_every_item")->Arg(0)->Arg(1)->UseRealTime();

// One field with nothing registered, given events directly.
void BM_VisitQuietField(benchmark::State& state) {
    ICDNumericMessageField<unsigned short> field(0, 16, "f", 0, 65535, 1, 0, true);
    unsigned long sequence = 0;
    for (auto _ : state) benchmark::DoNotOptimize(field.consumeICDEvent(ICD_EVENT_ONRECEIVEDMESSAGE, ++sequence));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VisitQuietField);

}  // namespace

BENCHMARK_MAIN();
