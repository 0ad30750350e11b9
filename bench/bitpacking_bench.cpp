// Field pack and unpack through the raw bit view. Target on one core: at
// least 50 million packs or unpacks per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "icdrawmessagefield.h"

namespace {

// Times single-field packs and unpacks on a 16-byte buffer. The three integer benchmarks take
// their argument sets from geometry and turn each into a View through makeView before the loop, so
// construction is not timed. The character benchmark builds its own View and times a pack and an
// unpack together.
class View : public ICDRawMessageField {
public:
    View(unsigned long long start, unsigned long long bits, _icd_endianness e, _icd_stream_format f)
        : ICDRawMessageField(start, bits) {
        setBitStream(e, f);
    }
    // The benchmarks call the typed pack and unpack methods directly, so these overrides do no
    // work.
    bool pack(ICDRawData*) override { return false; }
    bool unpack(ICDRawData) override { return false; }
};

// Arguments: endianness (0 little, 1 big), stream format, start bit, width.
void geometry(benchmark::internal::Benchmark* b) {
    // Start plus width is at most 64 here (3 + 61), inside the 128 bits of the buffers; a new set
    // must fit too.
    b->Args({0, 8, 4, 12})->Args({1, 8, 4, 12})->Args({1, 16, 12, 8})->Args({1, 32, 8, 16})->Args({0, 8, 0, 64})
        ->Args({1, 8, 3, 61});
}

View makeView(const benchmark::State& state) {
    // The constructor takes start and width first, while the arguments list them last, hence
    // indexes 2 and 3 before 0 and 1.
    return View(state.range(2), state.range(3), static_cast<_icd_endianness>(state.range(0)),
                static_cast<_icd_stream_format>(state.range(1)));
}

void BM_PackUnsigned(benchmark::State& state) {
    View view = makeView(state);
    std::vector<unsigned char> bytes(16, 0x5A);
    ICDRawData raw{bytes.data(), bytes.size()};
    unsigned long long value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(view.packUnsigned(value++, &raw));
        // Makes the compiler assume the packed bytes are read, so the stores cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PackUnsigned)->Apply(geometry);

void BM_UnpackUnsigned(benchmark::State& state) {
    View view = makeView(state);
    std::vector<unsigned char> bytes(16, 0x5A);
    ICDRawData raw{bytes.data(), bytes.size()};
    unsigned long long out = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(view.unpackUnsigned(raw, &out));
        // Keeps the decoded value alive as well as the call's result.
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnpackUnsigned)->Apply(geometry);

void BM_UnpackSigned(benchmark::State& state) {
    View view = makeView(state);
    std::vector<unsigned char> bytes(16, 0xA5);
    ICDRawData raw{bytes.data(), bytes.size()};
    long long out = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(view.unpackSigned(raw, &out));
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnpackSigned)->Apply(geometry);

void BM_CharacterRoundTrip(benchmark::State& state) {
    // From bit 8 the 64 bits end at bit 72, from bit 4 at bit 68.
    View view(state.range(0), 64, ICD_ENDIANNESS__LITTLE, ICD_STREAMFORMAT__BYTE);
    std::vector<unsigned char> bytes(16, 0);
    ICDRawData raw{bytes.data(), bytes.size()};
    unsigned char text[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    unsigned char out[8] = {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(view.packAsCharArray(text, &raw, 8));
        benchmark::DoNotOptimize(view.unpackAsCharArray(raw, out, 8));
    }
    // One item is a pack plus an unpack of 8 characters, so this rate counts pairs.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CharacterRoundTrip)->Arg(8)->Arg(4);  // byte aligned, then bit by bit

}  // namespace

BENCHMARK_MAIN();
