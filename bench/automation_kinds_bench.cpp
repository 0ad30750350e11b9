// The loop, pulse, trigger and buzzer automations on their events.
//
// Ticks: 333 aperiodic transmit messages of one 16-bit field; a loop of 100
// clock cycles on 333 of them, a pulse on each field (idle: no commit
// starts one) and a trigger from each message to the next: 1,000 engines.
// A tick is the delivery of the clock event until the dispatcher is idle
// again; every 100th tick the loops ask for their messages.
//
// Buzzers: 100 buzzers "on level" on the fields, each evaluating its
// expression (False: no ring) at the end of every transmit cycle. One
// watched event until the dispatcher is idle; counter evaluations_per_s.
//
// One core: run under `taskset -c 0`.

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BuzzerData.h"
#include "BuzzerEvent.h"
#include "BuzzerProducer.h"
#include "Drevik.h"
#include "Fence.h"
#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "ICDPlainFactory.h"
#include "ICDUiBuzzerObject.h"
#include "ICDUiLoopObject.h"
#include "ICDUiPulseObject.h"
#include "ICDUiTriggerObject.h"

namespace {

struct Interface {
    explicit Interface(unsigned int count) : handler("kinds")
    {
        for (unsigned int id = 1; id <= count; ++id) {
            messages.emplace_back(factory.new_ICDMessage(id, "message " + std::to_string(id), 16, false, false));
            fields.emplace_back(factory.new_ICDUnsignedShortMessageField(0, 16, "f", 0, 60000, 1, 0, false));
            fields.back()->setType("ushort");
            messages.back()->addMessageField(fields.back().get());
            handler.addMessage(messages.back().get());
        }
        handler.registerUiObject(&fence);
        handler.sendICDEvent(ICD_EVENT_ONBUSSTARTED);
        drain();
    }
    ~Interface() { handler.unregisterUiObject(&fence); }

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
};

struct EngineKinds : Interface {
    EngineKinds() : Interface(333)
    {
        for (std::size_t i = 0; i < messages.size(); ++i) {
            ICDMessage* message = messages[i].get();
            engines.emplace_back(std::make_unique<ICDUiLoopObject>(message, 100));
            engines.emplace_back(std::make_unique<ICDUiPulseObject>(message, "f", "0", 5));
            engines.emplace_back(
                std::make_unique<ICDUiTriggerObject>(message, messages[(i + 1) % messages.size()].get()));
        }
        engines.emplace_back(std::make_unique<ICDUiTriggerObject>(messages[0].get(), messages[1].get()));
    }
    ~EngineKinds() { engines.clear(); }
    std::vector<std::unique_ptr<ICDUiObject>> engines;
};

void BM_TickLoopsPulsesTriggers(benchmark::State& state)
{
    static EngineKinds* kinds = new EngineKinds();  // kept: engines print once
    for (auto _ : state) {
        kinds->handler.sendICDEvent(ICD_EVENT_ONBUSCLOCK);
        kinds->drain();
    }
    state.counters["engines"] = static_cast<double>(kinds->engines.size());
}
BENCHMARK(BM_TickLoopsPulsesTriggers)->Unit(benchmark::kMicrosecond)->UseRealTime();

struct Buzzers : Interface {
    Buzzers() : Interface(100)
    {
        for (auto& message : messages)
            buzzers.emplace_back(std::make_unique<ICDUiBuzzerObject>(
                message.get(), "f", new BuzzerEvent{ICD_EVENT_ONSENTMESSAGES, 0, "val > 100000"},
                new BuzzerData{440, 0, 1, ""}));
    }
    ~Buzzers() { buzzers.clear(); }
    std::vector<std::unique_ptr<ICDUiBuzzerObject>> buzzers;
};

void BM_BuzzersOnLevel(benchmark::State& state)
{
    if (BuzzerProducer::_session == nullptr) {
        state.SkipWithError("no Python session");
        return;
    }
    static Buzzers* buzzers = new Buzzers();
    for (auto _ : state) {
        buzzers->handler.sendICDEvent(ICD_EVENT_ONSENTMESSAGES);
        buzzers->drain();
    }
    state.counters["evaluations_per_s"] = benchmark::Counter(
        static_cast<double>(buzzers->buzzers.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuzzersOnLevel)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
