// Throughput of the event tree: events pushed from one thread and delivered
// by the handler's dispatcher thread, alone and through a tree of 100
// messages x 10 fields, and the cost of one delivery walk over that tree.
// Read the figures by hand: events/s (items_per_second) and consumer
// visits/s (the "visits" counter).

#include <benchmark/benchmark.h>
#include <sched.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "../Drevik/tests/StubEventTree.h"
#include "ICDEvents.h"

namespace {

constexpr int kMessages = 100;
constexpr int kFieldsPerMessage = 10;
constexpr unsigned int kBatch = 1000;                  // events pushed per iteration
constexpr unsigned int kEvent = ICD_EVENT_COMMITCHANGES;  // never dropped

// A handler over a tree of stub messages and fields that counts deliveries
// and lets the pushing thread wait for a given count.
struct Tree {
    explicit Tree(int messages, int fieldsPerMessage) {
        for (int m = 0; m < messages; ++m) {
            _messages.push_back(std::make_unique<stub::StubMessage>("m", nullptr));
            for (int f = 0; f < fieldsPerMessage; ++f) {
                _fields.push_back(std::make_unique<stub::StubField>("f", nullptr));
                _messages.back()->addField(_fields.back().get());
            }
        }
        // Built last, so the dispatcher stops before the tree goes.
        handler = std::make_unique<stub::StubHandler>(nullptr);
        for (auto& m : _messages) handler->addMessage(m.get());
        handler->reaction = [this](unsigned int, unsigned long) {
            std::lock_guard<std::mutex> lock(_lock);
            if (++_delivered >= _target) _done.notify_one();
        };
    }
    ~Tree() { handler.reset(); }

    void pushAndWait(unsigned int count) {
        {
            std::lock_guard<std::mutex> lock(_lock);
            _target = _delivered + count;
        }
        for (unsigned int i = 0; i < count; ++i) handler->pushICDEvent(kEvent);
        std::unique_lock<std::mutex> lock(_lock);
        _done.wait(lock, [&] { return _delivered >= _target; });
    }

    std::size_t consumers() const { return 1 + _messages.size() + _fields.size(); }

    std::unique_ptr<stub::StubHandler> handler;

private:
    std::vector<std::unique_ptr<stub::StubMessage>> _messages;
    std::vector<std::unique_ptr<stub::StubField>> _fields;
    std::mutex _lock;
    std::condition_variable _done;
    unsigned long _delivered = 0, _target = 0;
};

// Pins the calling thread, and the threads it starts from now on, to one
// CPU; restores the previous set when it goes.
class OneCore {
public:
    OneCore() {
        sched_getaffinity(0, sizeof(_saved), &_saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &_saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof(one), &one);
    }
    ~OneCore() { sched_setaffinity(0, sizeof(_saved), &_saved); }

private:
    cpu_set_t _saved;
};

void reportVisits(benchmark::State& state, std::size_t consumersPerEvent) {
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["visits"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBatch * consumersPerEvent, benchmark::Counter::kIsRate);
}

// Queue and thread alone: a handler without messages.
void BM_PushToDelivery_HandlerOnly(benchmark::State& state) {
    std::unique_ptr<OneCore> pin;
    if (state.range(0)) pin = std::make_unique<OneCore>();
    Tree tree(0, 0);
    for (auto _ : state) tree.pushAndWait(kBatch);
    reportVisits(state, tree.consumers());
}
BENCHMARK(BM_PushToDelivery_HandlerOnly)->ArgName("one_core")->Arg(0)->Arg(1)->UseRealTime();

// Pushed and delivered through 100 messages x 10 fields.
void BM_PushToDelivery_Tree100x10(benchmark::State& state) {
    std::unique_ptr<OneCore> pin;
    if (state.range(0)) pin = std::make_unique<OneCore>();
    Tree tree(kMessages, kFieldsPerMessage);
    for (auto _ : state) tree.pushAndWait(kBatch);
    reportVisits(state, tree.consumers());
}
BENCHMARK(BM_PushToDelivery_Tree100x10)->ArgName("one_core")->Arg(0)->Arg(1)->UseRealTime();

// One delivery walk over the tree on the calling thread, without the queue.
void BM_DeliveryWalk_Tree100x10(benchmark::State& state) {
    Tree tree(kMessages, kFieldsPerMessage);
    unsigned long sequence = 0;
    for (auto _ : state) {
        for (unsigned int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(tree.handler->consumeICDEvent(kEvent, ++sequence));
    }
    reportVisits(state, tree.consumers());
}
BENCHMARK(BM_DeliveryWalk_Tree100x10);

}  // namespace

BENCHMARK_MAIN();
