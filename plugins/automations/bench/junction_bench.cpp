// A message of four 8-bit fields joined into one 32-bit field: receptions
// decoded (the inputs and the joined field) and commits of the joined field
// (its value spread over the inputs, which read it back), on one thread.
// Targets: 200,000 decodes and 100,000 commits per second on one core.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "ICDMessage.h"
#include "ICDNumericMessageField.h"
#include "QCustomICDNumericMessageField.h"

namespace {

struct JoinedMessage {
    JoinedMessage() : message(std::make_unique<ICDMessage>(1, "M", 32, false, false))
    {
        std::vector<ICDGenericMessageField*> list;
        for (unsigned i = 0; i < 4; ++i) {
            inputs.emplace_back(std::make_unique<ICDNumericMessageField<unsigned short>>(
                8 * i, 8, "in" + std::to_string(i), 0, 255, 1, 0, false));
            message->addMessageField(inputs.back().get());
            list.push_back(inputs.back().get());
        }
        joined = std::make_unique<QCustomICDNumericMessageField<unsigned int>>(list, "joined", 0u, 0xFFFFFFFFu, 1u,
                                                                               0u, false);
        message->addMessageField(joined.get());
    }
    ~JoinedMessage() { message->removeMessageField(joined.get()); }

    std::unique_ptr<ICDMessage> message;
    std::vector<std::unique_ptr<ICDGenericMessageField>> inputs;
    std::unique_ptr<QCustomICDNumericMessageField<unsigned int>> joined;
};

void BM_DecodeJoinedMessage(benchmark::State& state)
{
    JoinedMessage m;
    std::vector<unsigned char> bytes = {0x12, 0x34, 0x56, 0x78};
    ICDRawData raw;
    raw.data = bytes.data();
    raw.length = bytes.size();
    for (auto _ : state) {
        ++bytes[0];
        benchmark::DoNotOptimize(m.message->unpack(raw, false));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeJoinedMessage);

void BM_CommitJoinedField(benchmark::State& state)
{
    JoinedMessage m;
    unsigned int value = 0x01020304;
    for (auto _ : state) {
        m.joined->set(++value);
        benchmark::DoNotOptimize(m.message->commitSingleField(m.joined.get()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommitJoinedField);

}  // namespace

BENCHMARK_MAIN();
