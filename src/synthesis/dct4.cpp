// DCT-IV of one transform block, in place, through an N/2-point complex FFT:
//   y[k] = -(1 / (2N)) * sum_n x[n] * cos(pi / N * (n + 1/2) * (k + 1/2)),
// N = 1024 (size index 1) or 128 (size index 0). The pre-twiddle folds the N
// real values into N/2 complex ones and rotates them (dividing by 4, sign
// inverted), the FFT divides by N/8, the post-twiddle rotates and unfolds
// (dividing by 4). Input and output are in the units of the spectral
// coefficients.
//
// With at least 4 guard bits every input magnitude is below 2^27, the sums
// x0 + y0 fit and the pre-twiddled values stay below 2^26 as the FFT needs.
// With fewer, the input is shifted down by es = 4 - guard bits and the output
// shifted back up with saturation. Additions go through the wrapping helpers:
// within those bounds they never wrap, and out-of-contract input (a Headroom
// that understates the data) wraps instead of being undefined.
#include "synthesis/dct4.h"

#include "bitstream/fixed_point.h"
#include "state/decoder_state.h"
#include "synthesis/fft.h"
#include "synthesis/synthesis_avx2.h"
#include "synthesis/windowing.h"

namespace fixaac {
namespace {

constexpr int kBlockLen[2] = {128, 1024};
constexpr int kPreTwiddleStart[2] = {0, 128};
constexpr int kPostTwiddleStride[2] = {8, 1};  // pairs per step through PostTwiddleTable
constexpr int kLong = 1024;

// Saturating left shift by es (1..5) into [-2^30, 2^30 - 1]; es = 0 stores v.
inline int32_t StoreShifted(int32_t v, int es) {
    if (es == 0) return v;
    const int32_t t = v >> 31;
    if (t != (v >> (30 - es))) return t ^ 0x3FFFFFFF;
    return ShlWrap(v, es);
}

}  // namespace

// Pair table values w0 = -2^30 (cos a + sin a), w1 = -2^30 sin a with
// 0 < a < pi/2, so w0 - 2 * w1 = -2^30 (cos a - sin a) fits.
void Dct4PreTwiddle(int sizeIndex, int32_t* buf, int es) {
    const int n = kBlockLen[sizeIndex];
    const int32_t* w = PreTwiddleTable + kPreTwiddleStart[sizeIndex];
    for (int i = 0; i < n / 4; ++i, w += 4) {
        const int32_t x0 = buf[2 * i] >> es;
        const int32_t x1 = buf[2 * i + 1] >> es;
        const int32_t y0 = buf[n - 1 - 2 * i] >> es;
        const int32_t y1 = buf[n - 2 - 2 * i] >> es;

        int32_t z = MulHigh(w[1], AddWrap(x0, y0));
        buf[2 * i + 1] = SubWrap(MulHigh(w[0], y0), z);
        buf[2 * i] = AddWrap(MulHigh(w[0] - 2 * w[1], x0), z);

        z = MulHigh(w[3], AddWrap(y1, x1));
        buf[n - 1 - 2 * i] = SubWrap(MulHigh(w[2], x1), z);
        buf[n - 2 - 2 * i] = AddWrap(MulHigh(w[2] - 2 * w[3], y1), z);
    }
}

namespace {

// Bit reversal of n over 6 bits (N = 128) or 9 bits (N = 1024), n < 256:
// where the pre-twiddle of Dct4 puts complex value n for the FFT.
struct ReversalTable {
    uint16_t Value[2][256];
};
constexpr ReversalTable MakeReversal() {
    ReversalTable t{};
    constexpr int kBits[2] = {6, 9};
    for (int size = 0; size < 2; ++size) {
        for (int n = 0; n < 256; ++n) {
            int r = 0;
            for (int b = 0; b < kBits[size]; ++b) r |= ((n >> b) & 1) << (kBits[size] - 1 - b);
            t.Value[size][n] = static_cast<uint16_t>(r);
        }
    }
    return t;
}
constexpr ReversalTable kReversal = MakeReversal();
static_assert(kReversal.Value[0][1] == 32 && kReversal.Value[1][1] == 256 && kReversal.Value[1][6] == 192);

// Dct4PreTwiddle from buf into out, complex value m written at position
// rev(m) as FftBitReverse would move it (rev(N/2 - 1 - i) = N/2 - 1 - rev(i)).
// Plain: es = 0, known at compile time so that the input shifts fold away.
template <bool Plain>
void PreTwiddleReversedSteps(int sizeIndex, const int32_t* buf, int32_t* out, int shift) {
    const int es = Plain ? 0 : shift;
    const int n = kBlockLen[sizeIndex];
    const int32_t* w = PreTwiddleTable + kPreTwiddleStart[sizeIndex];
    const uint16_t* rev = kReversal.Value[sizeIndex];
    for (int i = 0; i < n / 4; ++i, w += 4) {
        const int32_t x0 = buf[2 * i] >> es;
        const int32_t x1 = buf[2 * i + 1] >> es;
        const int32_t y0 = buf[n - 1 - 2 * i] >> es;
        const int32_t y1 = buf[n - 2 - 2 * i] >> es;
        int32_t* front = out + 2 * rev[i];
        int32_t* back = out + 2 * (n / 2 - 1 - rev[i]);

        int32_t z = MulHigh(w[1], AddWrap(x0, y0));
        front[1] = SubWrap(MulHigh(w[0], y0), z);
        front[0] = AddWrap(MulHigh(w[0] - 2 * w[1], x0), z);

        z = MulHigh(w[3], AddWrap(y1, x1));
        back[1] = SubWrap(MulHigh(w[2], x1), z);
        back[0] = AddWrap(MulHigh(w[2] - 2 * w[3], y1), z);
    }
}

void PreTwiddleReversed(int sizeIndex, const int32_t* buf, int32_t* out, int es) {
    if (es == 0) {
        PreTwiddleReversedSteps<true>(sizeIndex, buf, out, es);
    } else {
        PreTwiddleReversedSteps<false>(sizeIndex, buf, out, es);
    }
}

// Step i of Dct4PostTwiddle from src: the output words 2i, 2i + 1,
// n - 2 - 2i and n - 1 - 2i (p: the step's two table pairs, stride words
// apart).
struct PostTwiddleWords {
    int32_t Front0, Front1, Back1, Back0;
};
inline PostTwiddleWords PostTwiddleStep(const int32_t* src, int n, int i, const int32_t* p, int stride, int es) {
    const int32_t ar1 = src[2 * i];
    const int32_t ai1 = src[2 * i + 1];
    const int32_t ar2 = src[n - 2 - 2 * i];
    const int32_t ai2 = SubWrap(0, src[n - 1 - 2 * i]);

    PostTwiddleWords t;
    int32_t c = p[0], s = p[1];
    int32_t z = MulHigh(s, AddWrap(ar1, ai1));
    t.Back0 = StoreShifted(SubWrap(z, MulHigh(c, ai1)), es);
    t.Front0 = StoreShifted(AddWrap(MulHigh(c - 2 * s, ar1), z), es);

    c = p[stride];
    s = p[stride + 1];
    z = MulHigh(s, AddWrap(ar2, ai2));
    t.Back1 = StoreShifted(SubWrap(z, MulHigh(c, ai2)), es);
    t.Front1 = StoreShifted(AddWrap(MulHigh(c - 2 * s, ar2), z), es);
    return t;
}

// Dct4PostTwiddle from src into dst (the same buffer or another); Plain as
// in PreTwiddleReversedSteps.
template <bool Plain>
void PostTwiddleSteps(int sizeIndex, const int32_t* src, int32_t* buf, int shift) {
    const int es = Plain ? 0 : shift;
    const int n = kBlockLen[sizeIndex];
    const int stride = 2 * kPostTwiddleStride[sizeIndex];
    const int32_t* p = PostTwiddleTable;
    for (int i = 0; i < n / 4; ++i, p += stride) {
        const PostTwiddleWords t = PostTwiddleStep(src, n, i, p, stride, es);
        buf[n - 1 - 2 * i] = t.Back0;
        buf[2 * i] = t.Front0;
        buf[n - 2 - 2 * i] = t.Back1;
        buf[2 * i + 1] = t.Front1;
    }
}

void PostTwiddle(int sizeIndex, const int32_t* src, int32_t* buf, int es) {
    if (es == 0) {
        PostTwiddleSteps<true>(sizeIndex, src, buf, es);
    } else {
        PostTwiddleSteps<false>(sizeIndex, src, buf, es);
    }
}

// The window routine of a long window_sequence at positions j and
// 1023 - j (j < 512) from a_j = x[512 + j] and d_j = x[511 - j], as
// OverlapOnlyLong, OverlapLongStart and OverlapLongStop compute them: PCM
// from the old overlap words, then the new ones. Short is j >= 448, where
// the short half of LONG_START (falling) or LONG_STOP (rising) lies, its
// window pair j - 448; below it those halves are flat (x >> 1) and zero.
template <int Sequence, bool Short>
inline void WindowLongPair(int j, int32_t a, int32_t d, const int32_t* rise, const int32_t* fall, int32_t* overlap,
                           int16_t* out, int stride) {
    const int k = 1023 - j;
    if (Sequence != LONG_STOP_SEQUENCE || Short) {
        const int r = Sequence == LONG_STOP_SEQUENCE ? j - 448 : j;
        out[j * stride] = ToPcm(overlap[j], -MulHigh(rise[2 * r], a));
        out[k * stride] = ToPcm(overlap[k], MulHigh(rise[2 * r + 1], a));
    } else {
        out[j * stride] = ToPcm(overlap[j], 0);
        out[k * stride] = ToPcm(overlap[k], a >> 1);
    }
    if (Sequence != LONG_START_SEQUENCE || Short) {
        const int f = Sequence == LONG_START_SEQUENCE ? j - 448 : j;
        overlap[j] = MulHigh(fall[2 * f + 1], d);
        overlap[k] = MulHigh(fall[2 * f], d);
    } else {
        overlap[j] = d >> 1;
        overlap[k] = 0;
    }
}

// The long post-twiddle from src with the window routine on its output:
// step i yields x[2i], x[2i + 1], x[1022 - 2i] and x[1023 - 2i], which are
// d_j and a_j of j = 511 - 2i and 510 - 2i, so each step windows its eight
// positions completely and nothing is stored in between. Steps 0..31 are
// the positions 448..511 (and their mirrors).
template <int Sequence, bool Short>
inline void PostTwiddleWindowSteps(const int32_t* src, int begin, int end, int es, const int32_t* rise,
                                   const int32_t* fall, int32_t* overlap, int16_t* out, int stride) {
    const int32_t* p = PostTwiddleTable + 2 * begin;
    for (int i = begin; i < end; ++i, p += 2) {
        const PostTwiddleWords t = PostTwiddleStep(src, kLong, i, p, 2, es);
        WindowLongPair<Sequence, Short>(511 - 2 * i, t.Back0, t.Front0, rise, fall, overlap, out, stride);
        WindowLongPair<Sequence, Short>(510 - 2 * i, t.Back1, t.Front1, rise, fall, overlap, out, stride);
    }
}

// Plain: es = 0, known here so that the output shifts fold away.
template <int Sequence, bool Plain>
void PostTwiddleWindow(const int32_t* src, int es, const int32_t* rise, const int32_t* fall, int32_t* overlap,
                       int16_t* out, int stride) {
    const int e = Plain ? 0 : es;
    PostTwiddleWindowSteps<Sequence, true>(src, 0, 32, e, rise, fall, overlap, out, stride);
    PostTwiddleWindowSteps<Sequence, false>(src, 32, kLong / 4, e, rise, fall, overlap, out, stride);
}

template <int Sequence>
void PostTwiddleWindow(const int32_t* src, int es, const int32_t* rise, const int32_t* fall, int32_t* overlap,
                       int16_t* out, int stride) {
    if (es == 0) {
        PostTwiddleWindow<Sequence, true>(src, es, rise, fall, overlap, out, stride);
    } else {
        PostTwiddleWindow<Sequence, false>(src, es, rise, fall, overlap, out, stride);
    }
}

// A guard-bit count is at least -1 (a value of -2^31); anything lower can
// only come from a faulty caller and is treated as -1, which bounds the
// shift at 5.
inline int InputShift(int guardBits) {
    if (guardBits >= 4) return 0;
    return guardBits < -1 ? 5 : 4 - guardBits;
}

}  // namespace

// Pairs c = 2^30 (cos b + sin b), s = 2^30 sin b with 0 <= b <= pi/4, so
// c - 2s = 2^30 (cos b - sin b) fits. Pair i serves complex value i, pair
// i + 1 complex value N/2 - 1 - i; the negation of ai2 comes before the
// products because MulHigh truncation makes the order visible.
void Dct4PostTwiddle(int sizeIndex, int32_t* buf, int es) { PostTwiddle(sizeIndex, buf, buf, es); }

void Dct4(int sizeIndex, int32_t* block, int guardBits) {
    if (sizeIndex != 0 && sizeIndex != 1) return;
    const int es = InputShift(guardBits);
    // Dct4PreTwiddle, Fft and Dct4PostTwiddle, with the FFT's bit reversal
    // done by the pre-twiddle as it writes a scratch block and the
    // post-twiddle bringing the values back.
    int32_t scratch[1024];
    PreTwiddleReversed(sizeIndex, block, scratch, es);
    FftPasses(sizeIndex, scratch);
    PostTwiddle(sizeIndex, scratch, block, es);
}

void Dct4LongWindow(int32_t* x, int guardBits, int sequence, int32_t* overlap, int16_t* out, int stride, int shape,
                    int prevShape) {
    const int es = InputShift(guardBits);
    int32_t scratch[1024];
    PreTwiddleReversed(1, x, scratch, es);
    FftPasses(1, scratch);
    if (sequence == ONLY_LONG_SEQUENCE) {
        PostTwiddleWindow<ONLY_LONG_SEQUENCE>(scratch, es, LongWindow(prevShape), LongWindow(shape), overlap, out,
                                              stride);
    } else if (sequence == LONG_START_SEQUENCE) {
        PostTwiddleWindow<LONG_START_SEQUENCE>(scratch, es, LongWindow(prevShape), ShortWindow(shape), overlap,
                                               out, stride);
    } else {
        PostTwiddleWindow<LONG_STOP_SEQUENCE>(scratch, es, ShortWindow(prevShape), LongWindow(shape), overlap,
                                              out, stride);
    }
}

}  // namespace fixaac
