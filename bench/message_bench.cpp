// Commit and decode of one 64-byte message holding 32 unsigned 16-bit raw
// fields, little endian, scaled by weight 0.5 and offset -10: the layout the
// peer codecs are compared on. A scaled unsigned 16-bit field is a double
// field whose range starts at 0 (so its raw bits read unsigned).
//
// Targets on one core: 1,500,000 decodes and 1,000,000 commits per second;
// in fields: 70 M decoded, 150 M raw unpacked and 45 M committed per second.
// Read "fields" (fields/s); BM_MinimalLoop* decode the same bytes by hand,
// the limit the codec is measured against.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ICDMessage.h"
#include "ICDNumericMessageField.h"
#include "ICDUiObject.h"
#include "icdrawmessagefield.h"

namespace {

constexpr int kFields = 32;

void reportFields(benchmark::State& state)
{
    state.counters["fields"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFields,
                                                  benchmark::Counter::kIsRate);
}

struct ScaledMessage {
    ICDMessage msg{1, "bench", 512, false, false};
    std::vector<std::unique_ptr<ICDNumericMessageField<double>>> fields;
    ScaledMessage()
    {
        for (unsigned i = 0; i < 32; ++i) {
            fields.emplace_back(new ICDNumericMessageField<double>(i * 16, 16, "f" + std::to_string(i), 0,
                                                                   32000, 0.5, -10, false));
            msg.addMessageField(fields.back().get());
        }
    }
};

// Decodes two receptions in turn, so the buffer copy happens every time and
// every field changes.
void decodeAlternating(benchmark::State& state, ScaledMessage& m)
{
    std::vector<unsigned char> a(64), b(64);
    for (int i = 0; i < 64; ++i) {
        a[i] = static_cast<unsigned char>(i);
        b[i] = static_cast<unsigned char>(255 - i);
    }
    ICDRawData ra{a.data(), 64, 1, ICD_RAWDATA__OK}, rb{b.data(), 64, 1, ICD_RAWDATA__OK};
    bool flip = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.msg.unpack(flip ? ra : rb, false));
        flip = !flip;
    }
}

void BM_Decode(benchmark::State& state)
{
    ScaledMessage m;
    decodeAlternating(state, m);
    state.SetItemsProcessed(state.iterations());
    reportFields(state);
}
BENCHMARK(BM_Decode);

// Takes the refresh only after a change of what its field shows, as the
// form's field binder does; here nobody refreshes, so the marks stay set.
class Watcher : public ICDUiObject {
public:
    Watcher() { actOnlyOn(kRefreshWhenShownChanged); }
};

// BM_Decode with a watching object on every field: the decoder's cost of
// the marks a form's refresh relies on.
void BM_DecodeWatched(benchmark::State& state)
{
    ScaledMessage m;
    std::vector<std::unique_ptr<Watcher>> watchers;
    for (auto& f : m.fields) {
        watchers.emplace_back(new Watcher);
        f->registerUiObject(watchers.back().get());
    }
    decodeAlternating(state, m);
    for (std::size_t i = 0; i < watchers.size(); ++i)
        m.fields[i]->unregisterUiObject(watchers[i].get());
    state.SetItemsProcessed(state.iterations());
    reportFields(state);
}
BENCHMARK(BM_DecodeWatched);

// The bit view alone: each of the 32 fields reads its raw unsigned number.
void BM_RawUnpack(benchmark::State& state)
{
    ScaledMessage m;
    std::vector<unsigned char> a(64);
    for (int i = 0; i < 64; ++i) a[i] = static_cast<unsigned char>(i * 7);
    ICDRawData raw{a.data(), 64, 1, ICD_RAWDATA__OK};
    unsigned long long out = 0;
    for (auto _ : state) {
        for (auto& f : m.fields) {
            f->unpackUnsigned(raw, &out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations());
    reportFields(state);
}
BENCHMARK(BM_RawUnpack);

// The limit: the same 32 little-endian 16-bit numbers read and scaled by
// hand, with nothing but the arithmetic.
void BM_MinimalLoopDecode(benchmark::State& state)
{
    std::vector<unsigned char> a(64), b(64);
    for (int i = 0; i < 64; ++i) {
        a[i] = static_cast<unsigned char>(i);
        b[i] = static_cast<unsigned char>(255 - i);
    }
    double values[32];
    bool flip = false;
    for (auto _ : state) {
        const unsigned char* bytes = flip ? a.data() : b.data();
        for (int i = 0; i < 32; ++i) {
            std::uint16_t raw;
            std::memcpy(&raw, bytes + 2 * i, 2);
            values[i] = raw * 0.5 + -10.0;
        }
        benchmark::DoNotOptimize(values);
        benchmark::ClobberMemory();
        flip = !flip;
    }
    state.SetItemsProcessed(state.iterations());
    reportFields(state);
}
BENCHMARK(BM_MinimalLoopDecode);

// The limit of a commit: 32 values scaled back and written by hand.
void BM_MinimalLoopCommit(benchmark::State& state)
{
    std::vector<unsigned char> out(64);
    double values[32];
    for (int i = 0; i < 32; ++i) values[i] = 123.5 + i;
    for (auto _ : state) {
        benchmark::DoNotOptimize(values);
        for (int i = 0; i < 32; ++i) {
            const auto raw = static_cast<std::uint16_t>((values[i] - -10.0) / 0.5);
            std::memcpy(out.data() + 2 * i, &raw, 2);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    reportFields(state);
}
BENCHMARK(BM_MinimalLoopCommit);

// Every field pending, then one commit.
void BM_Commit(benchmark::State& state)
{
    ScaledMessage m;
    for (auto& f : m.fields) f->set(123.5);
    for (auto _ : state) {
        for (auto& f : m.fields) f->restorePendingChanges();
        m.msg.commitChanges();
    }
    state.SetItemsProcessed(state.iterations());
    reportFields(state);
}
BENCHMARK(BM_Commit);

// The same with the 32 values set first (no handler attached).
void BM_SetAndCommit(benchmark::State& state)
{
    ScaledMessage m;
    double v = 0;
    for (auto _ : state) {
        v = v == 0 ? 100.5 : 0;
        for (auto& f : m.fields) f->set(v);
        m.msg.commitChanges();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetAndCommit);

}  // namespace

BENCHMARK_MAIN();
