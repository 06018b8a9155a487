// Micro-benchmarks of the stages that dominate decoding, called directly
// through their internal interfaces on synthetic data of realistic ranges.
//
// Every stage that works in place gets a fresh copy of its input per
// iteration (a 4 KiB memcpy); BM_CopyBlock measures that copy alone, so it can
// be subtracted. Items processed are spectral lines (or time samples), so the
// reported rate reads as lines per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bitstream/bit_reader.h"
#include "noiseless/huffman.h"
#include "noiseless/spectral_data.h"
#include "simd/simd_level.h"
#include "state/decoder_state.h"
#include "spectral/inverse_quant.h"
#include "spectral/inverse_quant_avx2.h"
#include "spectral/tns.h"
#include "synthesis/dct4.h"
#include "synthesis/fft.h"
#include "synthesis/synthesis_avx2.h"
#include "synthesis/synthesis_avx512.h"
#include "synthesis/synthesis.h"
#include "synthesis/windowing.h"

namespace {

// The stages with an AVX2 twin take a last argument avx2: 0 times the
// portable code, 1 the AVX2 code that the decoder runs when the CPU has it.
bool SkipWithoutAvx2(benchmark::State& state, int64_t avx2) {
    if (avx2 != 0 && !fixaac::CpuHasAvx2()) {
        state.SkipWithError("this CPU has no AVX2");
        return true;
    }
    return false;
}

using namespace fixaac;

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Random values uniform in [-bound, bound).
std::vector<int32_t> RandomWords(size_t n, int32_t bound, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> d(-bound, bound - 1);
    std::vector<int32_t> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

void BM_CopyBlock(benchmark::State& state) {
    const std::vector<int32_t> src = RandomWords(1024, 1 << 20, 1);
    std::vector<int32_t> dst(1024);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), 4096);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_CopyBlock);

// ---- Huffman ---------------------------------------------------------------------
// Random bits are the input a prefix code is optimal for: a codeword of length
// L occurs with probability 2^-L, so they exercise the code lengths in the
// proportion a well-matched encoder produces.

void BM_HuffmanScaleFactor(benchmark::State& state) {
    const std::vector<uint8_t> bits = RandomBytes(1 << 16, 2);
    for (auto _ : state) {
        BitReader br;
        BitReaderInit(&br, static_cast<int32_t>(bits.size()), bits.data());
        int32_t acc = 0;
        for (int i = 0; i < 1024; ++i) {
            int32_t sym = 0;
            const int len = HuffmanDecode(ScaleFactorSymbols, &ScaleFactorCodebook,
                                          PeekBits(&br, ScaleFactorCodebook.MaxCodeLength), &sym);
            SkipBits(&br, static_cast<uint32_t>(len));
            acc += sym;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_HuffmanScaleFactor);

// 1024 spectral values of one codebook from random bits, as one section
// (avx2 1: the decoders' build for BMI1, BMI2 and LZCNT, which the vector
// levels run).
void BM_SpectralCodebook(benchmark::State& state) {
    const int cb = static_cast<int>(state.range(0));
    if (SkipWithoutAvx2(state, state.range(1))) return;
    const int32_t level = state.range(1) != 0 ? SIMD_AVX2 : SIMD_PORTABLE;
    const std::vector<uint8_t> bits = RandomBytes(1 << 16, 3 + static_cast<uint32_t>(cb));
    std::vector<int32_t> out(1024);
    for (auto _ : state) {
        BitReader br;
        BitReaderInit(&br, static_cast<int32_t>(bits.size()), bits.data());
        if (cb <= 4) {
            DecodeQuads(&br, cb, 1024, out.data(), out.data() + 1024, level);
        } else if (cb <= 10) {
            DecodePairs(&br, cb, 1024, out.data(), level);
        } else {
            DecodeEscapePairs(&br, cb, 1024, out.data(), level);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_SpectralCodebook)
    ->ArgsProduct({benchmark::CreateDenseRange(1, 11, 1), {0, 1}})
    ->ArgNames({"codebook", "avx2"});

// ---- inverse quantization ----------------------------------------------------------

// Quantized values distributed as in music at medium rates: mostly 0 and
// |q| <= 3, a tail up to 63 and a few escapes.
std::vector<int32_t> QuantizedLines(uint32_t seed, int escapes) {
    std::mt19937 rng(seed);
    std::vector<int32_t> q(1024);
    for (auto& v : q) {
        const uint32_t r = rng() % 100;
        int32_t m = 0;
        if (r < 45) m = 0;
        else if (r < 90) m = 1 + static_cast<int32_t>(rng() % 3);
        else if (r < static_cast<uint32_t>(100 - escapes)) m = 4 + static_cast<int32_t>(rng() % 60);
        else m = 64 + static_cast<int32_t>(rng() % 2000);
        v = (rng() & 1) ? -m : m;
    }
    return q;
}

void BM_InverseQuantizeBand(benchmark::State& state) {
    const int escapes = static_cast<int>(state.range(0));
    if (SkipWithoutAvx2(state, state.range(1))) return;
    uint32_t (*const quantize)(int32_t*, int, int16_t) =
        state.range(1) != 0 ? InverseQuantizeBandAvx2 : InverseQuantizeBand;
    const std::vector<int32_t> src = QuantizedLines(4, escapes);
    std::vector<int32_t> buf(1024);
    for (auto _ : state) {
        std::memcpy(buf.data(), src.data(), 4096);
        uint32_t bits = 0;
        // 32 bands of 32 lines with different scale factors.
        for (int b = 0; b < 32; ++b)
            bits |= quantize(buf.data() + 32 * b, 32, static_cast<int16_t>(90 + b));
        benchmark::DoNotOptimize(bits);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_InverseQuantizeBand)->ArgsProduct({{0, 2}, {0, 1}})->ArgNames({"escape_pct", "avx2"});

// ---- FFT and DCT-IV --------------------------------------------------------------------

// One level's FFT on random input of the size state.range(0) selects.
void RunFft(benchmark::State& state, void (*fft)(int, int32_t*)) {
    const int sizeIndex = static_cast<int>(state.range(0));
    const int n = sizeIndex == 0 ? 64 : 512;
    const std::vector<int32_t> src = RandomWords(2 * static_cast<size_t>(n), 1 << 25, 5);
    std::vector<int32_t> buf(2 * static_cast<size_t>(n));
    for (auto _ : state) {
        std::memcpy(buf.data(), src.data(), buf.size() * 4);
        fft(sizeIndex, buf.data());
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Fft(benchmark::State& state) {
    if (SkipWithoutAvx2(state, state.range(1))) return;
    RunFft(state, state.range(1) != 0 ? FftAvx2 : Fft);
}
BENCHMARK(BM_Fft)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"size_index", "avx2"});

// Dct4 with a guard-bit count: 4 or more takes the plain path, below the
// rescaled one. Long (state.range(0) 1): one 1024 block; short: eight 128
// blocks (one frame) through eightShort.
void RunDct4(benchmark::State& state, void (*dct4)(int, int32_t*, int), void (*eightShort)(int32_t*, int)) {
    const int sizeIndex = static_cast<int>(state.range(0));
    const int guard = static_cast<int>(state.range(1));
    const int32_t bound = guard >= 4 ? (1 << 24) : (1 << 29);
    const std::vector<int32_t> src = RandomWords(1024, bound, 6);
    std::vector<int32_t> buf(1024);
    for (auto _ : state) {
        std::memcpy(buf.data(), src.data(), 4096);
        if (sizeIndex == 1) {
            dct4(1, buf.data(), guard);
        } else {
            eightShort(buf.data(), guard);
        }
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}

void BM_Dct4(benchmark::State& state) {
    if (SkipWithoutAvx2(state, state.range(2))) return;
    if (state.range(2) != 0) {
        RunDct4(state, Dct4Avx2, [](int32_t* x, int guard) {
            for (int w = 0; w < 8; ++w) Dct4Avx2(0, x + 128 * w, guard);
        });
    } else {
        RunDct4(state, Dct4, [](int32_t* x, int guard) {
            for (int w = 0; w < 8; ++w) Dct4(0, x + 128 * w, guard);
        });
    }
}
BENCHMARK(BM_Dct4)->ArgsProduct({{1, 0}, {6, 2}, {0, 1}})->ArgNames({"long", "guard", "avx2"});

// The AVX-512 twins of the FFT and the DCT-IV on the same data (skipped on a
// CPU without AVX-512 F/BW/DQ/VL).
bool SkipWithoutAvx512(benchmark::State& state) {
    if (CpuHasAvx512()) return false;
    state.SkipWithError("this CPU has no AVX-512");
    return true;
}

void BM_FftAvx512(benchmark::State& state) {
    if (!SkipWithoutAvx512(state)) RunFft(state, FftAvx512);
}
BENCHMARK(BM_FftAvx512)->Arg(0)->Arg(1)->ArgName("size_index");

void BM_Dct4Avx512(benchmark::State& state) {
    if (!SkipWithoutAvx512(state)) RunDct4(state, Dct4Avx512, Dct4EightShortAvx512);
}
BENCHMARK(BM_Dct4Avx512)->ArgsProduct({{1, 0}, {6, 2}})->ArgNames({"long", "guard"});

// ---- windowing and overlap-add ------------------------------------------------------------

using OverlapFn = void (*)(const int32_t*, int32_t*, int16_t*, int, int, int);

void BM_Overlap(benchmark::State& state) {
    static const OverlapFn kFns[2][4] = {
        {OverlapOnlyLong, OverlapLongStart, OverlapEightShort, OverlapLongStop},
        {OverlapOnlyLongAvx2, OverlapLongStartAvx2, OverlapEightShortAvx2, OverlapLongStopAvx2}};
    if (SkipWithoutAvx2(state, state.range(1))) return;
    const OverlapFn fn = kFns[state.range(1) != 0 ? 1 : 0][state.range(0)];
    const std::vector<int32_t> x = RandomWords(1024, 1 << 19, 7);
    std::vector<int32_t> overlap = RandomWords(1024, 1 << 18, 8);
    std::vector<int16_t> pcm(2048);
    for (auto _ : state) {
        fn(x.data(), overlap.data(), pcm.data(), 2, 0, 1);
        benchmark::DoNotOptimize(pcm.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_Overlap)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->ArgNames({"window_sequence", "avx2"});

// ---- TNS -----------------------------------------------------------------------------------

void BM_TnsFilter(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    // Moderate reflection codes, 4-bit resolution: a stable filter.
    const int8_t codes[20] = {5, -3, 2, -1, 1, 0, -1, 1, 0, 0, 1, -1, 0, 1, 0, 0, -1, 0, 1, 0};
    int32_t lpc[kTnsMaxOrder];
    int32_t scratch[kTnsMaxOrder];
    TnsCoefToLpc(order, 4, codes, lpc, scratch);
    const std::vector<int32_t> src = RandomWords(1024, 1 << 20, 9);
    std::vector<int32_t> buf(1024);
    int32_t hist[kTnsMaxOrder];
    for (auto _ : state) {
        std::memcpy(buf.data(), src.data(), 4096);
        benchmark::DoNotOptimize(TnsAllPoleFilter(size, 0, order, buf.data(), lpc, hist));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * size);
}
BENCHMARK(BM_TnsFilter)->Args({12, 900})->Args({8, 600})->Args({7, 100})->ArgNames({"order", "lines"});

// ---- whole synthesis of one channel ----------------------------------------------------------

// SynthesizeChannel on a state with one channel: DCT-IV, window, overlap-add
// and PCM of a long (window_sequence 0) or eight-short (2) frame, at the
// level AAC_DEC_Init would choose on this machine.
void BM_SynthesizeChannel(benchmark::State& state) {
    static CoreState core{};
    static AacDecHandle handle{};
    handle.Core = &core;
    core.SimdLevel = fixaac::BestSimdLevel();
    handle.Channels = 2;
    core.Ics[0].window_sequence = static_cast<uint8_t>(state.range(0));
    core.Ics[0].window_shape = 0;
    const std::vector<int32_t> src = RandomWords(1024, 1 << 22, 10);
    std::vector<int16_t> pcm(2048);
    for (auto _ : state) {
        std::memcpy(core.SpecCoef[0], src.data(), 4096);
        core.Headroom[0] = 8;
        SynthesizeChannel(&handle, 0, 0, pcm.data());
        benchmark::DoNotOptimize(pcm.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_SynthesizeChannel)->Arg(0)->Arg(2)->ArgName("window_sequence");

}  // namespace

BENCHMARK_MAIN();
