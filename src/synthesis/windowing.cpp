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
constexpr int kKbdShape = 1;

inline const int32_t* LongWindow(int shape) {
    return shape == kKbdShape ? KbdWindowLong : SineWindowLong;
}
inline const int32_t* ShortWindow(int shape) {
    return shape == kKbdShape ? KbdWindowShort : SineWindowShort;
}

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

// (overlap + z + 4) >> 3: rounds half up from 3 fraction bits, then clips.
inline int16_t ToPcm(int32_t overlap, int32_t z) {
    return SaturateToInt16(AddWrap(AddWrap(overlap, z), 4) >> 3);
}

}  // namespace

void OverlapOnlyLong(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                     int prevShape) {
    const int32_t* rise = LongWindow(prevShape);
    const int32_t* fall = LongWindow(shape);
    for (int n = 0; n < kLong; ++n) {
        out[n * stride] = ToPcm(overlap[n], Rising(rise, x, kLong, n));
        overlap[n] = Falling(fall, x, kLong, n);
    }
}

// Second half: flat (x >> 1, not a product with the window value nearest 1)
// for 448 samples, the falling short half, then 448 zeros.
void OverlapLongStart(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                      int prevShape) {
    const int32_t* rise = LongWindow(prevShape);
    const int32_t* fall = ShortWindow(shape);
    for (int n = 0; n < kLong; ++n) {
        out[n * stride] = ToPcm(overlap[n], Rising(rise, x, kLong, n));
        if (n < 448) {
            overlap[n] = x[511 - n] >> 1;
        } else if (n < 576) {
            overlap[n] = Falling(fall, x, kShort, n - 448);
        } else {
            overlap[n] = 0;
        }
    }
}

// First half: 448 zeros, the rising short half of the block x[896..1023]
// with the previous shape, then flat (x >> 1).
void OverlapLongStop(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                     int prevShape) {
    const int32_t* rise = ShortWindow(prevShape);
    const int32_t* fall = LongWindow(shape);
    for (int n = 0; n < kLong; ++n) {
        int32_t z = 0;
        if (n >= 576) {
            z = x[1535 - n] >> 1;
        } else if (n >= 448) {
            z = Rising(rise, x + 896, kShort, n - 448);
        }
        out[n * stride] = ToPcm(overlap[n], z);
        overlap[n] = Falling(fall, x, kLong, n);
    }
}

// Eight short windows at 448 + 128w. Position 448 + 128m + k holds the rising
// half of window m (m < 8) plus the falling half of window m - 1 (m >= 1), so
// z is nonzero on 448..1599 only. Walking n upward, overlap[n] is read for the
// PCM before position n + 1024 replaces it.
void OverlapEightShort(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                       int prevShape) {
    const int32_t* firstRise = ShortWindow(prevShape);
    const int32_t* win = ShortWindow(shape);
    for (int n = 0; n < 448; ++n) out[n * stride] = ToPcm(overlap[n], 0);
    for (int n = 448; n < 1600; ++n) {
        const int m = (n - 448) / kShort;
        const int k = (n - 448) % kShort;
        int32_t z = 0;
        if (m < 8) z = Rising(m == 0 ? firstRise : win, x + kShort * m, kShort, k);
        if (m >= 1) z = AddWrap(z, Falling(win, x + kShort * (m - 1), kShort, k));
        if (n < kLong) {
            out[n * stride] = ToPcm(overlap[n], z);
        } else {
            overlap[n - kLong] = z;
        }
    }
    for (int n = 576; n < kLong; ++n) overlap[n] = 0;
}

}  // namespace fixaac
