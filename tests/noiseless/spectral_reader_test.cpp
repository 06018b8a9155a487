// The spectral and scale factor decoders read the bytes straight from memory
// while enough of them lie ahead, and leave the BitReader exactly as the
// reader's own calls would have. This test keeps the plain version of those
// decoders, written on PeekBits / SkipBits / ReadBits and the canonical
// HuffmanDecode, as the reference, and runs both over random bits: every codebook, every band
// width, every starting cache state (bits already consumed, a partly loaded
// last word), ranges that end inside the band (zero bits and an over-read)
// and escape prefixes of any length. Output values and all four reader
// fields must be identical, at every vector level (the levels above the
// portable one run the decoders' build for BMI1, BMI2 and LZCNT).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <random>
#include <vector>

#include "bitstream/bit_reader.h"
#include "state/band_tables.h"
#include "noiseless/huffman.h"
#include "noiseless/side_info.h"
#include "noiseless/spectral_data.h"
#include "support/simd_levels.h"

using namespace fixaac;

namespace reference {

constexpr int64_t kEscapeCap = int64_t{1} << 30;

int32_t SignExtend(uint32_t v, int bits) {
    const uint32_t m = 1u << (bits - 1);
    return static_cast<int32_t>((v ^ m) - m);
}

int32_t ApplySign(int32_t v, uint32_t* signs) {
    if (v == 0) return 0;
    const bool negative = (*signs & 0x80000000u) != 0;
    *signs <<= 1;
    return negative ? -v : v;
}

int32_t ReadEscape(BitReader* reader) {
    int64_t count = 4;
    while (ReadBits(reader, 1) == 1) ++count;
    if (count < 32) {
        const int64_t word = ReadBits(reader, static_cast<uint32_t>(count));
        const int64_t value = (int64_t{1} << count) + word;
        return static_cast<int32_t>(value < kEscapeCap ? value : kEscapeCap);
    }
    for (int64_t left = count; left > 0 && reader->CachedBits >= 0;) {
        const uint32_t step = left > 31 ? 31u : static_cast<uint32_t>(left);
        SkipBits(reader, step);
        left -= step;
    }
    return static_cast<int32_t>(kEscapeCap);
}

void DecodeQuads(BitReader* reader, int codebook, int n, int32_t* out) {
    const CanonicalCodebook* book = &SpectrumCodebooks[codebook - 1];
    const int m = book->MaxCodeLength;
    const bool hasSigns = codebook >= 3;
    for (; n > 0; n -= 4, out += 4) {
        const uint32_t look = PeekBits(reader, static_cast<uint32_t>(m + 4)) << (28 - m);
        int32_t sym;
        const int len = HuffmanDecode(SpectrumSymbols, book, look, &sym);
        const int signCount = (sym >> 12) & 7;
        SkipBits(reader, static_cast<uint32_t>(len + signCount));
        int32_t v[4] = {SignExtend((sym >> 9) & 7, 3), SignExtend((sym >> 6) & 7, 3),
                        SignExtend((sym >> 3) & 7, 3), SignExtend(sym & 7, 3)};
        if (hasSigns) {
            uint32_t signs = look << len;
            for (int32_t& x : v) x = ApplySign(x, &signs);
        }
        for (int i = 0; i < 4; ++i) out[i] = v[i];
    }
}

void DecodePairs(BitReader* reader, int codebook, int n, int32_t* out) {
    const CanonicalCodebook* book = &SpectrumCodebooks[codebook - 1];
    const int m = book->MaxCodeLength;
    const bool hasSigns = codebook >= 7;
    for (; n > 0; n -= 2, out += 2) {
        const uint32_t look = PeekBits(reader, static_cast<uint32_t>(m + 2)) << (30 - m);
        int32_t sym;
        const int len = HuffmanDecode(SpectrumSymbols, book, look, &sym);
        const int signCount = (sym >> 10) & 3;
        SkipBits(reader, static_cast<uint32_t>(len + signCount));
        int32_t y, z;
        if (hasSigns) {
            uint32_t signs = look << len;
            y = ApplySign((sym >> 5) & 31, &signs);
            z = ApplySign(sym & 31, &signs);
        } else {
            y = SignExtend((sym >> 5) & 31, 5);
            z = SignExtend(sym & 31, 5);
        }
        out[0] = y;
        out[1] = z;
    }
}

void DecodeEscapePairs(BitReader* reader, int n, int32_t* out) {
    const CanonicalCodebook* book = &SpectrumCodebooks[10];
    for (; n > 0; n -= 2, out += 2) {
        const uint32_t look = PeekBits(reader, 14) << 18;
        int32_t sym;
        const int len = HuffmanDecode(SpectrumSymbols, book, look, &sym);
        const int signCount = (sym >> 12) & 3;
        SkipBits(reader, static_cast<uint32_t>(len + signCount));
        int32_t y = (sym >> 6) & 63;
        int32_t z = sym & 63;
        if (y == 16) y = ReadEscape(reader);
        if (z == 16) z = ReadEscape(reader);
        uint32_t signs = look << len;
        out[0] = ApplySign(y, &signs);
        out[1] = ApplySign(z, &signs);
    }
}

int ScaleFactorDelta(BitReader* reader) {
    const uint32_t look = PeekBits(reader, 19) << 13;
    int32_t delta;
    const int length = HuffmanDecode(ScaleFactorSymbols, &ScaleFactorCodebook, look, &delta);
    SkipBits(reader, static_cast<uint32_t>(length));
    return delta;
}

void ParseScaleFactorData(BitReader* reader, int groups, int maxSfb, int globalGain,
                          const uint8_t* codebooks, int16_t* scaleFactors) {
    int scaleFactor = globalGain;
    int intensity = 0;
    int noise = globalGain - 90 - 256;
    bool firstNoise = true;
    for (int i = 0; i < groups * maxSfb; ++i) {
        int value = 0;
        switch (codebooks[i]) {
            case 0:
            case 12:
                break;
            case 13:
                if (firstNoise) {
                    noise += static_cast<int>(ReadBits(reader, 9));
                    firstNoise = false;
                } else {
                    noise += ScaleFactorDelta(reader);
                }
                value = noise;
                break;
            case 14:
            case 15:
                intensity += ScaleFactorDelta(reader);
                value = intensity;
                break;
            default:
                scaleFactor += ScaleFactorDelta(reader);
                value = scaleFactor;
                break;
        }
        scaleFactors[i] = static_cast<int16_t>(value);
    }
}

}  // namespace reference

namespace {

struct Trial {
    std::vector<uint8_t> Bytes;
    int Skip;        // bits consumed before the band (sets up the cache state)
    int RangeBytes;  // bytes the reader may use
};

// Random bits with runs of ones now and then (long escape prefixes) and
// runs of zeros (the first codeword of each book).
Trial MakeTrial(std::mt19937* rng, int maxBytes) {
    Trial t;
    const int n = 1 + static_cast<int>((*rng)() % static_cast<uint32_t>(maxBytes));
    t.Bytes.resize(static_cast<size_t>(n) + 16);
    for (size_t i = 0; i < t.Bytes.size(); ++i) {
        const uint32_t r = (*rng)();
        t.Bytes[i] = (r % 13 == 0) ? 0xFF : (r % 17 == 0) ? 0x00 : static_cast<uint8_t>(r >> 8);
    }
    t.RangeBytes = n;
    t.Skip = static_cast<int>((*rng)() % 70);
    return t;
}

// skip bits consumed by mixed reads and skips, so that the cache is in any state.
void ConsumeMixed(BitReader* br, int skip) {
    for (int left = skip; left > 0;) {
        const int step = left > 13 ? 13 : left;
        if (left & 1) {
            ReadBits(br, static_cast<uint32_t>(step));
        } else {
            SkipBits(br, static_cast<uint32_t>(step));
        }
        left -= step;
    }
}

void Prepare(const Trial& t, BitReader* br) {
    BitReaderInit(br, t.RangeBytes, t.Bytes.data());
    ConsumeMixed(br, t.Skip);
}

void ExpectSameReader(const BitReader& a, const BitReader& b, const char* what, int trial) {
    ASSERT_EQ(a.NextByte, b.NextByte) << what << " trial " << trial;
    ASSERT_EQ(a.Cache, b.Cache) << what << " trial " << trial;
    ASSERT_EQ(a.CachedBits, b.CachedBits) << what << " trial " << trial;
    ASSERT_EQ(a.BytesLeft, b.BytesLeft) << what << " trial " << trial;
}

// n values of codebook cb (1..11): the plain decoders from a into want,
// the library's at the vector level from b into got.
void DecodeWithBoth(int cb, int n, BitReader* a, BitReader* b, int32_t* want, int32_t* got, int level) {
    if (cb <= 4) {
        reference::DecodeQuads(a, cb, n, want);
        ASSERT_EQ(DecodeQuads(b, cb, n, got, got + n, level), 0);
    } else if (cb <= 10) {
        reference::DecodePairs(a, cb, n, want);
        DecodePairs(b, cb, n, got, level);
    } else {
        reference::DecodeEscapePairs(a, n, want);
        DecodeEscapePairs(b, cb, n, got, level);
    }
}

TEST(SpectralReader, EveryCodebookMatchesThePlainReader) {
    for (const SimdLevel level : testsimd::RunnableSimdLevels()) {
        SCOPED_TRACE(testsimd::SimdLevelName(level));
        std::mt19937 rng(99);
        for (int cb = 1; cb <= 11; ++cb) {
            for (int trial = 0; trial < 3000; ++trial) {
                // Mostly long ranges (the direct path), some ending inside the band.
                const Trial t = MakeTrial(&rng, trial % 4 == 0 ? 24 : 600);
                const int n = 4 * (1 + static_cast<int>(rng() % 64));
                std::vector<int32_t> want(static_cast<size_t>(n), 0x5EED), got(want);
                BitReader a, b;
                Prepare(t, &a);
                Prepare(t, &b);
                DecodeWithBoth(cb, n, &a, &b, want.data(), got.data(), level);
                ASSERT_EQ(want, got) << "codebook " << cb << " trial " << trial;
                ExpectSameReader(a, b, "codebook", cb * 100000 + trial);
            }
        }
    }
}

// Books 1 and 3 take runs of their all-zero quad (codeword 0) as runs of
// leading zeros: sparse bits give zero runs of every length, past the run
// cap and across refills, ending inside a band or at its end, in ranges
// that end inside the band too.
TEST(SpectralReader, ZeroQuadRunsMatchThePlainReader) {
    for (const SimdLevel level : testsimd::RunnableSimdLevels()) {
        SCOPED_TRACE(testsimd::SimdLevelName(level));
        std::mt19937 rng(1414);
        for (const int cb : {1, 3}) {
            for (const uint32_t oneIn : {2u, 8u, 24u, 64u, 400u}) {
                for (int trial = 0; trial < 600; ++trial) {
                    Trial t = MakeTrial(&rng, trial % 4 == 0 ? 24 : 400);
                    for (uint8_t& byte : t.Bytes) {
                        byte = 0;
                        for (int bit = 0; bit < 8; ++bit)
                            if (rng() % oneIn == 0) byte |= static_cast<uint8_t>(1u << bit);
                    }
                    const int n = 4 * (1 + static_cast<int>(rng() % 128));
                    std::vector<int32_t> want(static_cast<size_t>(n), 0x5EED), got(want);
                    BitReader a, b;
                    Prepare(t, &a);
                    Prepare(t, &b);
                    DecodeWithBoth(cb, n, &a, &b, want.data(), got.data(), level);
                    ASSERT_EQ(want, got) << "codebook " << cb << " one in " << oneIn << " trial " << trial;
                    ExpectSameReader(a, b, "zero runs", cb * 100000 + trial);
                }
            }
        }
    }
}

// Writes the low `bits` bits of v, first bit first, at *bit of bytes.
void PutBits(std::vector<uint8_t>* bytes, int64_t* bit, uint32_t v, int bits) {
    for (int i = bits - 1; i >= 0; --i, ++*bit)
        if ((v >> i) & 1) (*bytes)[static_cast<size_t>(*bit >> 3)] |= static_cast<uint8_t>(0x80 >> (*bit & 7));
}

// n codebook 11 values of t through the plain reader (want) and the
// spectral one (got); both readers must end in the same state.
void DecodeEscapesWithBoth(const Trial& t, int n, std::vector<int32_t>* want, std::vector<int32_t>* got,
                           const char* what, int id, int level) {
    BitReader a, b;
    Prepare(t, &a);
    Prepare(t, &b);
    want->assign(static_cast<size_t>(n), 0);
    got->assign(static_cast<size_t>(n), 0);
    reference::DecodeEscapePairs(&a, n, want->data());
    DecodeEscapePairs(&b, ESC_HCB, n, got->data(), level);
    ExpectSameReader(a, b, what, id);
}

// The codeword of codebook 11 for the magnitudes (y, z), found by decoding
// every 12-bit prefix: (code, length).
std::pair<uint32_t, int> EscapeBookCodeword(int y, int z) {
    for (uint32_t code = 0; code < 4096; ++code) {
        int32_t sym = 0;
        const int len = HuffmanDecode(SpectrumSymbols, &SpectrumCodebooks[10], code << 20, &sym);
        if (((sym >> 6) & 63) == y && (sym & 63) == z) return {code >> (12 - len), len};
    }
    return {0, 0};
}

std::pair<uint32_t, int> DoubleEscapeCodeword() { return EscapeBookCodeword(16, 16); }

// Escapes of every prefix length: 0 to 40 ones, then a zero and a word.
TEST(SpectralReader, EscapePrefixesOfEveryLength) {
    for (const SimdLevel level : testsimd::RunnableSimdLevels()) {
        SCOPED_TRACE(testsimd::SimdLevelName(level));
        std::mt19937 rng(5);
        const auto [code, length] = DoubleEscapeCodeword();
        ASSERT_GT(length, 0);
        for (int ones = 0; ones <= 40; ++ones) {
            for (int skip = 0; skip < 40; skip += 3) {
                std::vector<uint8_t> bytes(64 + 16, 0);
                int64_t bit = skip;
                auto put = [&](uint32_t v, int bits) { PutBits(&bytes, &bit, v, bits); };
                put(code, length);
                put(rng() >> 30, 2);  // the two sign bits
                for (int i = 0; i < ones; ++i) put(1, 1);
                put(0, 1);
                put(rng(), 31);
                put(rng(), 31);
                for (int range : {64, 12, 6}) {
                    std::vector<int32_t> want, got;
                    DecodeEscapesWithBoth(Trial{bytes, skip, range}, 8, &want, &got, "escape", ones * 1000 + skip,
                                          level);
                    ASSERT_EQ(want, got) << "ones " << ones << " skip " << skip << " range " << range;
                    if (range == 64 && ones <= 8) {
                        ASSERT_GE(std::abs(want[0]), 16) << "an escape was read";
                    }
                }
            }
        }
    }
}

// Both values of a (16, 16) pair escaped, every pair of prefix lengths up
// to 30 ones: the two escapes are taken together from the bits left after
// the codeword where they fit, so the lengths around that bound (their sum
// near the bits left, which the start bit moves) must decode as the plain
// reader does.
TEST(SpectralReader, EscapePrefixPairsOfEveryLength) {
    for (const SimdLevel level : testsimd::RunnableSimdLevels()) {
        SCOPED_TRACE(testsimd::SimdLevelName(level));
        std::mt19937 rng(11);
        const auto [code, length] = DoubleEscapeCodeword();
        ASSERT_GT(length, 0);
        for (int onesY = 0; onesY <= 30; ++onesY) {
            for (int onesZ = 0; onesZ <= 30; ++onesZ) {
                const int skip = static_cast<int>(rng() % 40);
                std::vector<uint8_t> bytes(96, 0);
                int64_t bit = skip;
                auto put = [&](uint32_t v, int bits) { PutBits(&bytes, &bit, v, bits); };
                auto putEscape = [&](int ones) {
                    for (int i = 0; i < ones; ++i) put(1, 1);
                    put(0, 1);
                    const int count = 4 + ones;  // the word, in pieces of at most 16 bits
                    for (int left = count; left > 0; left -= 16) put(rng() & 0xFFFF, left < 16 ? left : 16);
                };
                put(code, length);
                put(rng() >> 30, 2);  // the two sign bits
                putEscape(onesY);
                putEscape(onesZ);
                put(code, length);  // a second pair, to see that the first ended in the right place
                put(rng() >> 30, 2);
                putEscape(static_cast<int>(rng() % 4));
                putEscape(static_cast<int>(rng() % 4));
                std::vector<int32_t> want, got;
                DecodeEscapesWithBoth(Trial{bytes, skip, 96}, 4, &want, &got, "escape pair", onesY * 100 + onesZ,
                                      level);
                ASSERT_EQ(want, got) << "ones " << onesY << ", " << onesZ << " skip " << skip;
                ASSERT_GE(std::abs(want[1]), 16) << "the second escape was read";
            }
        }
    }
}

// One value of the pair escaped, the other 0, 1 or 15 (no sign bit or one
// before the escape), every prefix length up to 30 ones: the escape of y
// alone and of z alone, through the lookup of short escapes and past it.
TEST(SpectralReader, EscapeOfOneValueOfEveryLength) {
    for (const SimdLevel level : testsimd::RunnableSimdLevels()) {
        SCOPED_TRACE(testsimd::SimdLevelName(level));
        std::mt19937 rng(12);
        for (const int other : {0, 1, 15}) {
            for (const bool yEscaped : {true, false}) {
                const auto [code, length] = yEscaped ? EscapeBookCodeword(16, other) : EscapeBookCodeword(other, 16);
                ASSERT_GT(length, 0);
                for (int ones = 0; ones <= 30; ++ones) {
                    const int skip = static_cast<int>(rng() % 40);
                    std::vector<uint8_t> bytes(96, 0);
                    int64_t bit = skip;
                    auto put = [&](uint32_t v, int bits) { PutBits(&bytes, &bit, v, bits); };
                    put(code, length);
                    put(rng() >> 30, other != 0 ? 2 : 1);  // the sign bits
                    for (int i = 0; i < ones; ++i) put(1, 1);
                    put(0, 1);
                    for (int left = 4 + ones; left > 0; left -= 16) put(rng() & 0xFFFF, left < 16 ? left : 16);
                    put(code, length);  // a second pair, to see that the first ended in the right place
                    put(rng() >> 30, other != 0 ? 2 : 1);
                    put(static_cast<uint32_t>(rng() % 2), 1);  // an escape of 0 or 1 ones
                    put(0, 1);
                    put(rng() & 0x1F, 5);
                    std::vector<int32_t> want, got;
                    DecodeEscapesWithBoth(Trial{bytes, skip, 96}, 4, &want, &got, "one escape", ones,
                                          level);
                    ASSERT_EQ(want, got) << "other " << other << (yEscaped ? " y" : " z") << " escaped, ones " << ones;
                    const int64_t least = ones < 26 ? int64_t{16} << ones : int64_t{1} << 30;  // capped at 2^30
                    ASSERT_GE(std::abs(want[yEscaped ? 0 : 1]), least) << "the escape was read";
                }
            }
        }
    }
}

// Scale factors: random section codebooks (spectrum, zero, noise with its
// 9-bit first value, intensity), random bits, every cache state.
TEST(SpectralReader, ScaleFactorsMatchThePlainReader) {
    for (const SimdLevel level : testsimd::RunnableSimdLevels()) {
        SCOPED_TRACE(testsimd::SimdLevelName(level));
        std::mt19937 rng(1234);
        for (int trial = 0; trial < 20000; ++trial) {
            const Trial t = MakeTrial(&rng, trial % 4 == 0 ? 20 : 200);
            const int groups = 1 + static_cast<int>(rng() % 8);
            const int maxSfb = static_cast<int>(rng() % 16);
            std::vector<uint8_t> codebooks(120);
            for (auto& cb : codebooks) cb = static_cast<uint8_t>(rng() % 16);
            const int gain = static_cast<int>(rng() % 256);
            std::vector<int16_t> want(120, 0x5EED), got(want);
            BitReader a, b;
            Prepare(t, &a);
            Prepare(t, &b);
            reference::ParseScaleFactorData(&a, groups, maxSfb > 120 / groups ? 120 / groups : maxSfb,
                                            gain, codebooks.data(), want.data());
            ParseScaleFactorData(&b, groups, maxSfb > 120 / groups ? 120 / groups : maxSfb, gain,
                                 codebooks.data(), got.data(), level);
            ASSERT_EQ(want, got) << "trial " << trial;
            ExpectSameReader(a, b, "scale factors", trial);
        }
    }
}

// The long window of channel 0 of core decoded band by band by the plain
// decoders (no pulses).
// One band of n values with section codebook c by the plain decoders;
// uncoded codebooks read nothing and give zeros.
void ReferenceBand(BitReader* reader, int c, int n, int32_t* out) {
    if (c >= 1 && c <= 4) {
        reference::DecodeQuads(reader, c, n, out);
    } else if (c >= 5 && c <= 10) {
        reference::DecodePairs(reader, c, n, out);
    } else if (c == 11) {
        reference::DecodeEscapePairs(reader, n, out);
    } else {
        std::fill(out, out + n, 0);
    }
}

std::vector<int32_t> ReferenceLongSpectrum(const CoreState& core, BitReader* reader) {
    const int maxSfb = core.Ics[0].max_sfb;
    const int16_t* b = &SwbOffsetLong[SwbLongStart[core.SampleRateIndex]];
    std::vector<int32_t> want(1024, 0x5EED);
    for (int sfb = 0; sfb < maxSfb; ++sfb) {
        const int n = b[sfb + 1] - b[sfb];
        if (n > 0) ReferenceBand(reader, core.SectionCodebook[0][sfb], n, want.data() + b[sfb]);
    }
    std::fill(want.begin() + b[maxSfb], want.end(), 0);
    return want;
}

// Section codebooks for the first `entries` band entries of channel 0:
// runs of one codebook, broken now and then by any of the 16.
void RandomCodebooks(std::mt19937* rng, int entries, CoreState* core) {
    uint8_t cb = static_cast<uint8_t>((*rng)() % 12);
    for (int i = 0; i < entries; ++i) {
        if ((*rng)() % 3 == 0) cb = static_cast<uint8_t>((*rng)() % 16);
        core->SectionCodebook[0][i] = cb;
    }
}

// Channel 0 of core over the bits of t by the plain decoders (reference)
// and by the library (decode): the same values and the same reader state.
template <class Reference, class Decode>
void ExpectSameChannel(const Trial& t, CoreState* core, Reference reference, Decode decode, const char* what,
                       int trial) {
    BitReader ra, rb;
    Prepare(t, &ra);
    Prepare(t, &rb);
    const std::vector<int32_t> want = reference(*core, &ra);
    for (int32_t& x : core->SpecCoef[0]) x = 0x5EED;
    ASSERT_EQ(decode(core, &rb, 0), 0);
    ASSERT_EQ(want, std::vector<int32_t>(core->SpecCoef[0], core->SpecCoef[0] + 1024)) << what << " trial " << trial;
    ExpectSameReader(ra, rb, what, trial);
}

// Whole long windows: runs of bands of one codebook (decoded as one run;
// every third trial with runs of a dozen bands on average, across the
// eight entries the run's end is found in at once), changes of codebook,
// uncoded bands, max_sfb past the rate's bands (widths that step
// backwards), stale entries past max_sfb that go on with the last
// codebook, against the plain decoders called band by band.
TEST(SpectralReader, LongSpectrumMatchesBandByBand) {
    for (const SimdLevel level : testsimd::RunnableSimdLevels()) {
        SCOPED_TRACE(testsimd::SimdLevelName(level));
        std::mt19937 rng(4711);
        auto core = std::make_unique<CoreState>();
        for (int trial = 0; trial < 3000; ++trial) {
            const Trial t = MakeTrial(&rng, trial % 4 == 0 ? 40 : 900);
            const int rate = static_cast<int>(rng() % 12);
            const int start = SwbLongStart[rate];
            const int own = NumSwbLong[rate];
            int maxSfb = trial % 5 == 0 ? own + static_cast<int>(rng() % 8) : static_cast<int>(rng() % (own + 1));
            if (start + maxSfb > kSwbLongLast) maxSfb = kSwbLongLast - start;
            *core = CoreState{};
            core->SimdLevel = level;
            core->SampleRateIndex = rate;
            core->Ics[0].window_sequence = ONLY_LONG_SEQUENCE;
            core->Ics[0].max_sfb = static_cast<uint8_t>(maxSfb);
            core->Ics[0].num_window_groups = 1;
            core->Ics[0].window_group_length[0] = 1;
            if (trial % 3 == 1) {
                uint8_t cb = static_cast<uint8_t>(rng() % 12);
                for (int i = 0; i < maxSfb; ++i) {
                    if (rng() % 12 == 0) cb = static_cast<uint8_t>(rng() % 12);
                    core->SectionCodebook[0][i] = cb;
                }
            } else {
                RandomCodebooks(&rng, maxSfb, core.get());
            }
            if (maxSfb > 0) {
                std::fill(core->SectionCodebook[0] + maxSfb, core->SectionCodebook[0] + kMaxBandEntries,
                          core->SectionCodebook[0][maxSfb - 1]);
            }
            ExpectSameChannel(t, core.get(), ReferenceLongSpectrum, DecodeLongSpectrum, "long spectrum", trial);
        }
    }
}

// Eight short windows of channel 0 of core decoded band by band, window by
// window within a group, by the plain decoders: the bitstream order of a
// group's codewords (bands within the rate's own table).
std::vector<int32_t> ReferenceShortSpectrum(const CoreState& core, BitReader* reader) {
    const IcsInfo& ics = core.Ics[0];
    const int16_t* b = &SwbOffsetShort[SwbShortStart[core.SampleRateIndex]];
    std::vector<int32_t> want(1024, 0);
    const uint8_t* codebooks = core.SectionCodebook[0];
    for (int g = 0, base = 0; g < ics.num_window_groups; base += 128 * ics.window_group_length[g], ++g) {
        for (int sfb = 0; sfb < ics.max_sfb; ++sfb) {
            const int c = codebooks[g * ics.max_sfb + sfb];
            const int n = b[sfb + 1] - b[sfb];
            for (int w = 0; w < ics.window_group_length[g]; ++w)
                ReferenceBand(reader, c, n, want.data() + base + 128 * w + b[sfb]);
        }
    }
    return want;
}

// Whole eight-short channels: groups of one and of several windows (the run
// buffer), runs of bands of one codebook across a group, uncoded bands,
// against the plain decoders band by band.
TEST(SpectralReader, ShortSpectrumMatchesBandByBand) {
    for (const SimdLevel level : testsimd::RunnableSimdLevels()) {
        SCOPED_TRACE(testsimd::SimdLevelName(level));
        std::mt19937 rng(815);
        auto core = std::make_unique<CoreState>();
        for (int trial = 0; trial < 2000; ++trial) {
            const Trial t = MakeTrial(&rng, trial % 4 == 0 ? 40 : 900);
            *core = CoreState{};
            core->SimdLevel = level;
            const int rate = static_cast<int>(rng() % 12);
            core->SampleRateIndex = rate;
            IcsInfo& ics = core->Ics[0];
            ics.window_sequence = EIGHT_SHORT_SEQUENCE;
            ics.max_sfb = static_cast<uint8_t>(rng() % (NumSwbShort[rate] + 1));
            int groups = 0;
            for (int left = 8; left > 0; ++groups) {
                const int len = 1 + static_cast<int>(rng() % static_cast<uint32_t>(left));
                ics.window_group_length[groups] = static_cast<uint8_t>(len);
                left -= len;
            }
            ics.num_window_groups = static_cast<uint8_t>(groups);
            RandomCodebooks(&rng, groups * ics.max_sfb, core.get());
            ExpectSameChannel(t, core.get(), ReferenceShortSpectrum, DecodeShortSpectrum, "short spectrum", trial);
        }
    }
}

// The codeword of codebook cb (1..10) that takes the most bits, its sign
// bits included: (code, length, bits taken).
struct LongestCodeword {
    uint32_t Code;
    int Length;
    int Taken;
};
LongestCodeword LongestOf(int cb) {
    LongestCodeword best{0, 0, 0};
    for (uint32_t p = 0; p < (1u << 16); ++p) {
        int32_t sym = 0;
        const int len = HuffmanDecode(SpectrumSymbols, &SpectrumCodebooks[cb - 1], p << 16, &sym);
        const int taken = len + (cb <= 4 ? (sym >> 12) & 7 : (sym >> 10) & 3);
        if (taken > best.Taken) best = {p >> (16 - len), len, taken};
    }
    return best;
}

// A run of codebook 11 right after a run of another codebook: the bit
// buffer goes on from the other loop, which may have used all but a few of
// its bits since its last refill (its longest codewords, and for books 1
// and 3 runs of zero quads between them, use up to 56), so the first
// codebook 11 codeword must not be looked up in bits the buffer does not
// hold. Every codebook, every start bit.
TEST(SpectralReader, EscapeRunAfterAnotherCodebookMatchesBandByBand) {
    std::mt19937 rng(1111);
    auto core = std::make_unique<CoreState>();
    const int rate = 4;  // 44.1 kHz
    const int16_t* b = &SwbOffsetLong[SwbLongStart[rate]];
    const int maxSfb = NumSwbLong[rate];
    for (int cb = 1; cb <= 10; ++cb) {
        const LongestCodeword longest = LongestOf(cb);
        ASSERT_GT(longest.Taken, 0);
        for (int trial = 0; trial < 300; ++trial) {
            const int skip = static_cast<int>(rng() % 64);
            const int bands = 1 + static_cast<int>(rng() % 20);  // of codebook cb, then codebook 11
            std::vector<uint8_t> bytes(4096, 0);
            int64_t bit = skip;
            auto put = [&](uint32_t v, int n) { PutBits(&bytes, &bit, v, n); };
            for (int i = 0; i < b[bands]; i += cb <= 4 ? 4 : 2) {
                // The zero quad of books 1 and 3 is the 1-bit codeword 0.
                if ((cb == 1 || cb == 3) && rng() % 4 != 0) {
                    put(0, 1);
                    continue;
                }
                put(longest.Code, longest.Length);
                put(rng(), longest.Taken - longest.Length);  // the sign bits
            }
            while (bit < 8 * static_cast<int64_t>(bytes.size()) - 32) put(rng(), 32);
            *core = CoreState{};
            core->SampleRateIndex = rate;
            core->Ics[0].window_sequence = ONLY_LONG_SEQUENCE;
            core->Ics[0].max_sfb = static_cast<uint8_t>(maxSfb);
            core->Ics[0].num_window_groups = 1;
            core->Ics[0].window_group_length[0] = 1;
            for (int sfb = 0; sfb < maxSfb; ++sfb)
                core->SectionCodebook[0][sfb] = static_cast<uint8_t>(sfb < bands ? cb : ESC_HCB);
            const Trial t{bytes, skip, static_cast<int>(bytes.size())};
            BitReader ra, rb;
            BitReaderInit(&ra, t.RangeBytes, t.Bytes.data());
            BitReaderInit(&rb, t.RangeBytes, t.Bytes.data());
            ConsumeMixed(&ra, skip);
            ConsumeMixed(&rb, skip);
            const std::vector<int32_t> want = ReferenceLongSpectrum(*core, &ra);
            ASSERT_EQ(DecodeLongSpectrum(core.get(), &rb, 0), 0);
            ASSERT_EQ(want, std::vector<int32_t>(core->SpecCoef[0], core->SpecCoef[0] + 1024))
                << "codebook " << cb << " trial " << trial;
            ExpectSameReader(ra, rb, "escape run after another", cb * 1000 + trial);
        }
    }
}

// The range ends right before an inaccessible page, so that a read past the
// reader's last byte faults: every codebook, the scale factors, ranges of
// every length up to 300 bytes, every starting cache state.
class GuardedRange {
public:
    GuardedRange() {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        if (base_ != nullptr && mprotect(base_ + page_, page_, PROT_NONE) != 0) {
            munmap(base_, 2 * page_);
            base_ = nullptr;
        }
    }
    ~GuardedRange() {
        if (base_ != nullptr) munmap(base_, 2 * page_);
    }
    bool Ok() const { return base_ != nullptr; }
    // The last n bytes before the guard page, filled from bytes.
    uint8_t* Place(const std::vector<uint8_t>& bytes, int n) {
        uint8_t* start = base_ + page_ - n;
        std::copy(bytes.begin(), bytes.begin() + n, start);
        return start;
    }

private:
    size_t page_ = 0;
    uint8_t* base_ = nullptr;
};

TEST(SpectralReader, NeverReadsPastTheRange) {
    for (const SimdLevel level : testsimd::RunnableSimdLevels()) {
        SCOPED_TRACE(testsimd::SimdLevelName(level));
        GuardedRange guard;
        ASSERT_TRUE(guard.Ok());
        std::mt19937 rng(2026);
        for (int trial = 0; trial < 4000; ++trial) {
            Trial t = MakeTrial(&rng, 300);
            const int cb = 1 + trial % 12;  // 12: the scale factors
            uint8_t* bytes = guard.Place(t.Bytes, t.RangeBytes);
            Trial ref = t;
            ref.Bytes.assign(t.Bytes.begin(), t.Bytes.begin() + t.RangeBytes);
            ref.Bytes.resize(t.Bytes.size(), 0);
            BitReader a, b;
            Prepare(ref, &a);
            BitReaderInit(&b, t.RangeBytes, bytes);
            ConsumeMixed(&b, t.Skip);
            if (cb == 12) {
                std::vector<uint8_t> codebooks(120);
                for (auto& c : codebooks) c = static_cast<uint8_t>(rng() % 16);
                std::vector<int16_t> want(120, 0), got(120, 0);
                reference::ParseScaleFactorData(&a, 8, 15, 100, codebooks.data(), want.data());
                ParseScaleFactorData(&b, 8, 15, 100, codebooks.data(), got.data(), level);
                ASSERT_EQ(want, got) << "trial " << trial;
            } else {
                const int n = 4 * (1 + static_cast<int>(rng() % 256));
                std::vector<int32_t> want(static_cast<size_t>(n), 0), got(want);
                DecodeWithBoth(cb, n, &a, &b, want.data(), got.data(), level);
                ASSERT_EQ(want, got) << "codebook " << cb << " trial " << trial;
            }
            ASSERT_EQ(a.Cache, b.Cache) << "trial " << trial;
            ASSERT_EQ(a.CachedBits, b.CachedBits) << "trial " << trial;
            ASSERT_EQ(a.BytesLeft, b.BytesLeft) << "trial " << trial;
            ASSERT_EQ(a.NextByte - ref.Bytes.data(), b.NextByte - bytes) << "trial " << trial;
        }
    }
}

// Near the end of the range the loops go on over a copy of its last bytes
// followed by zeros. Every range length up to 48 bytes right before a guard
// page, every cache state class, bands that end before, at and far past the
// range's end (over-reads deeper than the copy reaches), and whole long
// windows whose bands start in the last bytes: the values and the reader's
// four fields are those of the plain reader.
TEST(SpectralReader, RangesEndingNearTheBandsDecodeAsThePlainReader) {
    for (const SimdLevel level : testsimd::RunnableSimdLevels()) {
        SCOPED_TRACE(testsimd::SimdLevelName(level));
        GuardedRange guard;
        ASSERT_TRUE(guard.Ok());
        std::mt19937 rng(77);
        auto core = std::make_unique<CoreState>();
        for (int range = 1; range <= 48; ++range) {
            for (int skip : {0, 5, 13, 32, 37, 60}) {
                for (int cb = 1; cb <= 12; ++cb) {  // 12: a whole long window
                    for (int n : {4, 12, 40, 128, 1024}) {
                        Trial t = MakeTrial(&rng, 48);
                        t.Bytes.resize(64);
                        if (rng() % 3 == 0) std::fill(t.Bytes.begin(), t.Bytes.end(), 0);  // shortest codewords
                        t.RangeBytes = range;
                        uint8_t* bytes = guard.Place(t.Bytes, range);
                        std::vector<uint8_t> padded(t.Bytes.begin(), t.Bytes.begin() + range);
                        padded.resize(t.Bytes.size() + 1024, 0);
                        BitReader a, b;
                        BitReaderInit(&a, range, padded.data());
                        BitReaderInit(&b, range, bytes);
                        ConsumeMixed(&a, skip);
                        ConsumeMixed(&b, skip);
                        if (cb == 12) {
                            *core = CoreState{};
                            core->SimdLevel = level;
                            core->SampleRateIndex = 4;  // 44.1 kHz, 49 bands
                            core->Ics[0].window_sequence = ONLY_LONG_SEQUENCE;
                            core->Ics[0].max_sfb = static_cast<uint8_t>(n == 1024 ? 49 : n / 4);
                            core->Ics[0].num_window_groups = 1;
                            core->Ics[0].window_group_length[0] = 1;
                            for (int sfb = 0; sfb < 49; ++sfb)
                                core->SectionCodebook[0][sfb] = static_cast<uint8_t>(rng() % 12);
                            const std::vector<int32_t> want = ReferenceLongSpectrum(*core, &a);
                            ASSERT_EQ(DecodeLongSpectrum(core.get(), &b, 0), 0);
                            ASSERT_EQ(want, std::vector<int32_t>(core->SpecCoef[0], core->SpecCoef[0] + 1024))
                                << "range " << range << " skip " << skip << " max_sfb " << n / 4;
                        } else {
                            std::vector<int32_t> want(static_cast<size_t>(n), 0), got(want);
                            DecodeWithBoth(cb, n, &a, &b, want.data(), got.data(), level);
                            ASSERT_EQ(want, got)
                                << "codebook " << cb << " range " << range << " skip " << skip << " n " << n;
                        }
                        ASSERT_EQ(a.Cache, b.Cache) << "codebook " << cb << " range " << range << " skip " << skip;
                        ASSERT_EQ(a.CachedBits, b.CachedBits)
                            << "codebook " << cb << " range " << range << " skip " << skip;
                        ASSERT_EQ(a.BytesLeft, b.BytesLeft) << "codebook " << cb << " range " << range;
                        ASSERT_EQ(a.NextByte - padded.data(), b.NextByte - bytes)
                            << "codebook " << cb << " range " << range;
                    }
                }
            }
        }
    }
}

}  // namespace
