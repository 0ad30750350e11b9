// Every transcoder kind, called through the interface as a field calls it.
// Targets on one core: linear, swap, IEEE and sign-magnitude at least 100
// million operations per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "icdtranscoder.h"

namespace {

// Every case is instantiated for each T, so all these constructors must compile for double, int
// and float, even for kinds the registrations below leave out.
template <class T>
std::unique_ptr<ICDGenericTranscoder<T>> make(int kind) {
    switch (kind) {
    case 0: return std::make_unique<ICDDefaultTranscoder<T>>(T(2), T(1), "Default");
    case 1: return std::make_unique<ICDSwapTranscoder<T>>(T(1), T(0), sizeof(T) >= 4 ? 4 : 2, 1, "SwapTranscoder");
    case 2: return std::make_unique<ICDBCDTranscoder<T>>(0, "BCD");
    case 3: return std::make_unique<ICDCodeSignedTranscoder<T>>(16, "CodeSigned");
    case 4: return std::make_unique<ICDRealFloatingPointTranscoder<T>>(T(1), T(0), "RealFloatingPoint");
    case 5: return std::make_unique<ICDSpareTranscoder<T>>("spare");
    default: return std::make_unique<ICDStringExprTranscoder<T>>("f_raw*f_lsb+f_off", 0.5, 10, 0, 100,
                                                                "String Expression");
    }
}

// Indexed by the number make() switches on, so both orders must agree; 6 reaches the default there
// and is the last valid index here.
const char* kKindNames[] = {"linear", "swap", "bcd", "signmagnitude", "ieee", "spare", "expression"};

template <class T>
void BM_Encode(benchmark::State& state) {
    auto t = make<T>(static_cast<int>(state.range(0)));
    state.SetLabel(kKindNames[state.range(0)]);
    ICDGenericTranscoder<T>* base = t.get();
    T value = T(1);
    unsigned long long raw = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(base->encode(value, &raw));
        benchmark::DoNotOptimize(raw);
        value = value + T(1);
        // Cycles through 1 to 9000, whole numbers that int, float and double all hold exactly.
        if (value > T(9000)) value = T(1);
    }
    state.SetItemsProcessed(state.iterations());
}

template <class T>
void BM_Decode(benchmark::State& state) {
    auto t = make<T>(static_cast<int>(state.range(0)));
    state.SetLabel(kKindNames[state.range(0)]);
    ICDGenericTranscoder<T>* base = t.get();
    // Raw values as a message carries them: what the kind encodes.
    unsigned long long raws[256];
    for (unsigned i = 0; i < 256; ++i) {
        // Gives the slot a defined value in case encode() writes nothing, as its result is not
        // looked at. The values then encoded are 1, 4, 7 and so on up to 766.
        raws[i] = i;
        base->encode(T(i * 3 + 1), &raws[i]);
    }
    unsigned i = 0;
    T value = T(0);
    for (auto _ : state) {
        // The mask wraps the index without a branch: 256 & 255 is 0. It stays in step when the
        // unsigned counter overflows, as 256 divides its range.
        benchmark::DoNotOptimize(base->decode(raws[i++ & 255], &value));
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(BM_Encode, double)->DenseRange(0, 6);
BENCHMARK_TEMPLATE(BM_Decode, double)->DenseRange(0, 6);
// Kinds 0 to 3 and 6: ieee and spare are measured for double above, and ieee for float below.
BENCHMARK_TEMPLATE(BM_Encode, int)->DenseRange(0, 3)->Arg(6);
BENCHMARK_TEMPLATE(BM_Decode, int)->DenseRange(0, 3)->Arg(6);
BENCHMARK_TEMPLATE(BM_Encode, float)->Arg(4);
BENCHMARK_TEMPLATE(BM_Decode, float)->Arg(4);

void BM_StringPassThrough(benchmark::State& state) {
    ICDDefaultStringTranscoder t("DeafultStringTranscoder");
    ICDStringTranscoder* base = &t;
    const std::string in = "a short text";
    std::string out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(base->encode(in, &out));
        benchmark::DoNotOptimize(base->decode(in, &out));
    }
    // Each pass makes two calls, an encode and a decode, so the rate counts both.
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_StringPassThrough);

}  // namespace

BENCHMARK_MAIN();
