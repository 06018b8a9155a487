// In-place decimation-in-time complex FFT of 64 or 512 points with fixed
// scaling: the output is the forward DFT (kernel e^(-j 2 pi n k / N)) divided
// by N / 4. A first pass without general twiddles (radix-4 for 64 points,
// radix-8 for 512) is followed by radix-4 passes with Q30 twiddles.
//
// The caller keeps every input magnitude below 2^26, which bounds every
// intermediate sum by 8 * 2^26 = 2^29. The additions nevertheless go through
// the wrapping helpers, so that out-of-contract input wraps instead of being
// undefined; within the contract they are plain additions.
#include "synthesis/fft.h"

#include "bitstream/fixed_point.h"

namespace fixaac {
namespace {

constexpr int kPoints[2] = {64, 512};
constexpr int kLog2Points[2] = {6, 9};
constexpr int kBitReverseStart[2] = {0, 17};

inline int32_t Add(int32_t a, int32_t b) { return AddWrap(a, b); }
inline int32_t Sub(int32_t a, int32_t b) { return SubWrap(a, b); }

inline void SwapComplex(int32_t* buf, int a, int b) {
    const int32_t re = buf[2 * a];
    const int32_t im = buf[2 * a + 1];
    buf[2 * a] = buf[2 * b];
    buf[2 * a + 1] = buf[2 * b + 1];
    buf[2 * b] = re;
    buf[2 * b + 1] = im;
}

// 4-point butterflies on consecutive complex values, scale kept.
void FftFirstPassRadix4(int32_t* buf, int groups) {
    for (int q = 0; q < groups; ++q, buf += 8) {
        const int32_t ar = Add(buf[0], buf[2]), br = Sub(buf[0], buf[2]);
        const int32_t ai = Add(buf[1], buf[3]), bi = Sub(buf[1], buf[3]);
        const int32_t cr = Add(buf[4], buf[6]), dr = Sub(buf[4], buf[6]);
        const int32_t ci = Add(buf[5], buf[7]), di = Sub(buf[5], buf[7]);
        buf[0] = Add(ar, cr);
        buf[1] = Add(ai, ci);
        buf[2] = Add(br, di);
        buf[3] = Sub(bi, dr);
        buf[4] = Sub(ar, cr);
        buf[5] = Sub(ai, ci);
        buf[6] = Sub(br, di);
        buf[7] = Add(bi, dr);
    }
}

// 8-point butterflies on consecutive complex values, output halved.
void FftFirstPassRadix8(int32_t* buf, int groups) {
    constexpr int32_t kSqrtHalf = 0x5A82799A;  // sqrt(1/2) = 0.70710678 in Q31
    for (int q = 0; q < groups; ++q, buf += 16) {
        int32_t* p = buf;
        const int32_t ar = Add(p[0], p[2]), br = Sub(p[0], p[2]);
        const int32_t ai = Add(p[1], p[3]), bi = Sub(p[1], p[3]);
        const int32_t cr = Add(p[4], p[6]), dr = Sub(p[4], p[6]);
        const int32_t ci = Add(p[5], p[7]), di = Sub(p[5], p[7]);
        const int32_t a0r = Add(ar, cr), a2r = Sub(ar, cr);
        const int32_t a0i = Add(ai, ci), a2i = Sub(ai, ci);
        const int32_t a1r = Sub(br, di), a3r = Add(br, di);
        const int32_t a1i = Add(bi, dr), a3i = Sub(bi, dr);

        const int32_t er = Add(p[8], p[10]), fr = Sub(p[8], p[10]);
        const int32_t ei = Add(p[9], p[11]), fi = Sub(p[9], p[11]);
        const int32_t gr = Add(p[12], p[14]), hr = Sub(p[12], p[14]);
        const int32_t gi = Add(p[13], p[15]), hi = Sub(p[13], p[15]);
        const int32_t b0r = Add(er, gr) >> 1, b2r = Sub(er, gr) >> 1;
        const int32_t b0i = Add(ei, gi) >> 1, b2i = Sub(ei, gi) >> 1;

        p[0] = Add(a0r >> 1, b0r);
        p[8] = Sub(a0r >> 1, b0r);
        p[1] = Add(a0i >> 1, b0i);
        p[9] = Sub(a0i >> 1, b0i);

        p[4] = Add(a2r >> 1, b2i);
        p[12] = Sub(a2r >> 1, b2i);
        p[5] = Sub(a2i >> 1, b2r);
        p[13] = Add(a2i >> 1, b2r);

        // A product by kSqrtHalf through MulHigh multiplies by sqrt(1/2) and halves.
        const int32_t t1r = Sub(fr, hi), t3r = Add(fr, hi);
        const int32_t t1i = Add(fi, hr), t3i = Sub(fi, hr);
        const int32_t m1 = MulHigh(kSqrtHalf, Sub(t1r, t1i));
        const int32_t m2 = MulHigh(kSqrtHalf, Add(t1r, t1i));
        const int32_t m3 = MulHigh(kSqrtHalf, Sub(t3r, t3i));
        const int32_t m4 = MulHigh(kSqrtHalf, Add(t3r, t3i));

        p[6] = Sub(a1r >> 1, m1);
        p[14] = Add(a1r >> 1, m1);
        p[7] = Sub(a1i >> 1, m2);
        p[15] = Add(a1i >> 1, m2);

        p[2] = Add(a3r >> 1, m4);
        p[10] = Sub(a3r >> 1, m4);
        p[3] = Sub(a3i >> 1, m3);
        p[11] = Add(a3i >> 1, m3);
    }
}

// (xr + j xi) * e^(-j phi) / 4 with three multiplies. c = cos + sin, s = -sin,
// both Q30, so c + 2s = cos - sin stays within Q30 and every product quarters.
inline void Rotate(int32_t c, int32_t s, int32_t xr, int32_t xi, int32_t* yr, int32_t* yi) {
    const int32_t z = MulHigh(s, Add(xr, xi));
    *yr = Sub(MulHigh(c + 2 * s, xr), z);
    *yi = Add(MulHigh(c, xi), z);
}

// Radix-4 passes from span g on; each pass divides by 4 (the untwiddled leg by
// the shift of 2, the twiddled legs through the Q30 products).
void FftRadix4Passes(int32_t* buf, int blocks, int g, const int32_t* table) {
    while (blocks != 0) {
        for (int q = 0; q < blocks; ++q) {
            const int base = 4 * g * q;
            const int32_t* e = table;
            for (int j = 0; j < g; ++j, e += 6) {
                const int k0 = base + j, k1 = k0 + g, k2 = k0 + 2 * g, k3 = k0 + 3 * g;
                const int32_t ar = buf[2 * k0] >> 2, ai = buf[2 * k0 + 1] >> 2;
                int32_t br, bi, ur, ui, wr, wi;
                Rotate(e[0], e[1], buf[2 * k1], buf[2 * k1 + 1], &br, &bi);  // angle 2t
                Rotate(e[2], e[3], buf[2 * k2], buf[2 * k2 + 1], &ur, &ui);  // angle t
                Rotate(e[4], e[5], buf[2 * k3], buf[2 * k3 + 1], &wr, &wi);  // angle 3t

                const int32_t e0r = Sub(ar, br), e0i = Sub(ai, bi);
                const int32_t e1r = Add(ar, br), e1i = Add(ai, bi);
                const int32_t fr = Add(ur, wr), fi = Sub(wi, ui);
                const int32_t gr = Sub(ur, wr), gi = Add(wi, ui);

                buf[2 * k3] = Add(e0r, fi);
                buf[2 * k3 + 1] = Add(e0i, gr);
                buf[2 * k2] = Sub(e1r, fr);
                buf[2 * k2 + 1] = Sub(e1i, gi);
                buf[2 * k1] = Sub(e0r, fi);
                buf[2 * k1 + 1] = Sub(e0i, gr);
                buf[2 * k0] = Add(e1r, fr);
                buf[2 * k0 + 1] = Add(e1i, gi);
            }
        }
        table += 6 * g;
        blocks >>= 2;
        g *= 4;
    }
}

}  // namespace

void FftBitReverse(int32_t* buf, int sizeIndex) {
    if (sizeIndex != 0 && sizeIndex != 1) return;
    const int h = kPoints[sizeIndex] / 2;
    const uint8_t* list = BitReversePairs + kBitReverseStart[sizeIndex];
    // Index k = (t, a, b) with t the top bit, a the middle bits and b the low
    // bit maps to (b, r(a), t): one pair (a, r(a)) settles four swaps.
    for (; *list != 0; list += 2) {
        const int a = list[0], b = list[1];
        SwapComplex(buf, 2 * a, 2 * b);
        SwapComplex(buf, 2 * a + 1, h + 2 * b);
        SwapComplex(buf, h + 2 * a, 2 * b + 1);
        SwapComplex(buf, h + 2 * a + 1, h + 2 * b + 1);
    }
    ++list;
    // Middle bits that reverse onto themselves, 0 first: only t and b trade.
    SwapComplex(buf, 1, h);
    for (; *list != 0; ++list) {
        const int a = *list;
        SwapComplex(buf, 2 * a + 1, h + 2 * a);
    }
}

void Fft(int sizeIndex, int32_t* buf) {
    if (sizeIndex != 0 && sizeIndex != 1) return;
    FftBitReverse(buf, sizeIndex);
    FftPasses(sizeIndex, buf);
}

void FftPasses(int sizeIndex, int32_t* buf) {
    if (sizeIndex != 0 && sizeIndex != 1) return;
    const int n = kPoints[sizeIndex];
    if (kLog2Points[sizeIndex] & 1) {
        FftFirstPassRadix8(buf, n / 8);
        FftRadix4Passes(buf, n / 32, 8, FftTwiddlesOdd);
    } else {
        FftFirstPassRadix4(buf, n / 4);
        FftRadix4Passes(buf, n / 16, 4, FftTwiddlesEven);
    }
}

}  // namespace fixaac
