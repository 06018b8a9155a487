// Windowing, overlap-add and 16-bit PCM output of one channel.
//
// Time values x come from the DCT-IV at 16 units per PCM step with inverted
// sign. Every windowed term is one MulHigh of a Q31 window value with a time
// value (w * v / 2, toward minus infinity), so the frame's windowed output z
// and the overlap history are at 8 units per PCM step: a PCM sample is
// (overlap + z + 4) >> 3, saturated to 16 bits. The sign inversion is absorbed
// by the signs of the rising half.
//
// The sums are 32-bit and not saturated; for decodable streams they stay in
// range, for arbitrary coefficients they wrap (through the wrapping helpers)
// rather than being undefined.
#include "synthesis/windowing.h"

#include "bitstream/fixed_point.h"

namespace fixaac {
namespace {

constexpr int kLong = 1024;
constexpr int kShort = 128;

// Rising half R[k] (k = 0..n-1) of the block u[0..n-1]: with a_j = u[n/2 + j],
// R[j] = -mh(s_j, a_j) and R[n - 1 - j] = mh(c_j, a_j). MulHigh lies within
// [-2^30, 2^30], so the negation cannot overflow.
inline int32_t Rising(const int32_t* win, const int32_t* u, int n, int k) {
    const int h = n / 2;
    if (k < h) return -MulHigh(win[2 * k], u[h + k]);
    const int j = n - 1 - k;
    return MulHigh(win[2 * j + 1], u[h + j]);
}

// Falling half F[k] of the block u[0..n-1]: with d_j = u[n/2 - 1 - j],
// F[j] = mh(c_j, d_j) and F[n - 1 - j] = mh(s_j, d_j).
inline int32_t Falling(const int32_t* win, const int32_t* u, int n, int k) {
    const int h = n / 2;
    if (k < h) return MulHigh(win[2 * k + 1], u[h - 1 - k]);
    const int j = n - 1 - k;
    return MulHigh(win[2 * j], u[h - 1 - j]);
}

}  // namespace

void OverlapOnlyLong(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                     int prevShape) {
    const int32_t* rise = LongWindow(prevShape);
    const int32_t* fall = LongWindow(shape);
    // Both halves from their ends at once: positions j and 1023 - j share
    // a_j = x[512 + j] (rising) and d_j = x[511 - j] (falling) and the
    // window pair (s_j, c_j). Every position is still read for the PCM
    // before its overlap word is replaced.
    for (int j = 0; j < kLong / 2; ++j) {
        const int k = kLong - 1 - j;
        const int32_t a = x[kLong / 2 + j];
        const int32_t d = x[kLong / 2 - 1 - j];
        out[j * stride] = ToPcm(overlap[j], -MulHigh(rise[2 * j], a));
        out[k * stride] = ToPcm(overlap[k], MulHigh(rise[2 * j + 1], a));
        overlap[j] = MulHigh(fall[2 * j + 1], d);
        overlap[k] = MulHigh(fall[2 * j], d);
    }
}

// The PCM of a long rising half: positions j and 1023 - j from a_j =
// x[512 + j] with the window pair (s_j, c_j).
inline void LongRisingToPcm(const int32_t* rise, const int32_t* x, const int32_t* overlap, int16_t* out,
                            int stride) {
    for (int j = 0; j < kLong / 2; ++j) {
        const int k = kLong - 1 - j;
        const int32_t a = x[kLong / 2 + j];
        out[j * stride] = ToPcm(overlap[j], -MulHigh(rise[2 * j], a));
        out[k * stride] = ToPcm(overlap[k], MulHigh(rise[2 * j + 1], a));
    }
}

// The overlap of a long falling half: positions j and 1023 - j from d_j =
// x[511 - j].
inline void LongFalling(const int32_t* fall, const int32_t* x, int32_t* overlap) {
    for (int j = 0; j < kLong / 2; ++j) {
        const int32_t d = x[kLong / 2 - 1 - j];
        overlap[j] = MulHigh(fall[2 * j + 1], d);
        overlap[kLong - 1 - j] = MulHigh(fall[2 * j], d);
    }
}

// Second half: flat (x >> 1, not a product with the window value nearest 1)
// for 448 samples, the falling short half, then 448 zeros. All PCM is
// taken before the overlap words are replaced.
void OverlapLongStart(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                      int prevShape) {
    LongRisingToPcm(LongWindow(prevShape), x, overlap, out, stride);
    const int32_t* fall = ShortWindow(shape);
    for (int n = 0; n < 448; ++n) overlap[n] = x[511 - n] >> 1;
    for (int n = 448; n < 576; ++n) overlap[n] = Falling(fall, x, kShort, n - 448);
    for (int n = 576; n < kLong; ++n) overlap[n] = 0;
}

// First half: 448 zeros, the rising short half of the block x[896..1023]
// with the previous shape, then flat (x >> 1).
void OverlapLongStop(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                     int prevShape) {
    const int32_t* rise = ShortWindow(prevShape);
    for (int n = 0; n < 448; ++n) out[n * stride] = ToPcm(overlap[n], 0);
    for (int n = 448; n < 576; ++n) {
        out[n * stride] = ToPcm(overlap[n], Rising(rise, x + 896, kShort, n - 448));
    }
    for (int n = 576; n < kLong; ++n) out[n * stride] = ToPcm(overlap[n], x[1535 - n] >> 1);
    LongFalling(LongWindow(shape), x, overlap);
}

namespace {

// Position 448 + 128 m + k (k = 0..127) of the eight-short sequence: the
// rising half of window m (Rise, m < 8) plus the falling half of window
// m - 1 (Fall, m >= 1). Positions k and 127 - k at once (they share a_k,
// d_k and the window pair); each goes to the PCM with its old overlap word
// (FrontPcm for k < 64, BackPcm for k >= 64) or, from 1024 on, into the new
// overlap at n - 1024. The flags are fixed per window, so each
// instantiation is a loop without branches.
template <bool Rise, bool Fall, bool FrontPcm, bool BackPcm>
inline void EightShortWindow(const int32_t* x, int m, const int32_t* rise, const int32_t* win, int32_t* overlap,
                             int16_t* out, int stride) {
    const int32_t* u = x + kShort * m;        // rising half of window m
    const int32_t* v = x + kShort * (m - 1);  // falling half of window m - 1
    const int start = 448 + kShort * m;
    for (int k = 0; k < kShort / 2; ++k) {
        int32_t front = 0, back = 0;
        if (Rise) {
            const int32_t a = u[kShort / 2 + k];
            front = -MulHigh(rise[2 * k], a);
            back = MulHigh(rise[2 * k + 1], a);
        }
        if (Fall) {
            const int32_t d = v[kShort / 2 - 1 - k];
            front = AddWrap(front, MulHigh(win[2 * k + 1], d));
            back = AddWrap(back, MulHigh(win[2 * k], d));
        }
        const int n = start + k;
        const int nBack = start + kShort - 1 - k;
        if (FrontPcm) {
            out[n * stride] = ToPcm(overlap[n], front);
        } else {
            overlap[n - kLong] = front;
        }
        if (BackPcm) {
            out[nBack * stride] = ToPcm(overlap[nBack], back);
        } else {
            overlap[nBack - kLong] = back;
        }
    }
}

}  // namespace

// Eight short windows at 448 + 128w. Position 448 + 128m + k holds the rising
// half of window m (m < 8) plus the falling half of window m - 1 (m >= 1), so
// z is nonzero on 448..1599 only. Every overlap[n] is read for the PCM before
// position n + 1024 replaces it: window by window, position 448 + 128 m + k
// lies below 1024 up to the first half of window 4, and its second half
// writes words 0..63, read above already.
void OverlapEightShort(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                       int prevShape) {
    const int32_t* win = ShortWindow(shape);
    for (int n = 0; n < 448; ++n) out[n * stride] = ToPcm(overlap[n], 0);
    EightShortWindow<true, false, true, true>(x, 0, ShortWindow(prevShape), win, overlap, out, stride);
    for (int m = 1; m <= 3; ++m) EightShortWindow<true, true, true, true>(x, m, win, win, overlap, out, stride);
    EightShortWindow<true, true, true, false>(x, 4, win, win, overlap, out, stride);
    for (int m = 5; m <= 7; ++m) EightShortWindow<true, true, false, false>(x, m, win, win, overlap, out, stride);
    EightShortWindow<false, true, false, false>(x, 8, win, win, overlap, out, stride);
    for (int n = 576; n < kLong; ++n) overlap[n] = 0;
}

}  // namespace fixaac
