// Fixed-point primitives shared by every signal-processing stage.
//
// Values are int32 with an implied binary point, written Qn (stored integer
// divided by 2^n). Right shifts of signed values are arithmetic (guaranteed
// since C++20). Products are truncated toward minus infinity, never rounded:
// the PCM output depends on that.
#ifndef FIXAAC_BITSTREAM_FIXED_POINT_H
#define FIXAAC_BITSTREAM_FIXED_POINT_H

#include <cstdint>

namespace fixaac {

static_assert((-1 >> 1) == -1, "arithmetic right shift of negative values is required");

// Upper word of the exact 64-bit product: floor(a * b / 2^32). Formats:
// Qm x Qn -> Q(m + n - 32); a Q31 factor halves the scale, a Q30 one quarters it.
// The result always fits: its extremes are 2^30 and -2^30.
inline int32_t MulHigh(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 32);
}

// Zero bits above the highest set bit of x taken as unsigned; 32 for x = 0.
inline int CountLeadingZeros(uint32_t x) {
    return x == 0 ? 32 : __builtin_clz(x);
}

// (x XOR s) - s with s the sign mask, in 32-bit two's complement: the most
// negative value maps to itself (its CountLeadingZeros is 0).
inline int32_t AbsInt32(int32_t x) {
    const uint32_t s = static_cast<uint32_t>(x >> 31);
    return static_cast<int32_t>((static_cast<uint32_t>(x) ^ s) - s);
}

// acc + a * b, the product exact in 64 bits, the sum wrapping modulo 2^64.
inline int64_t MulAccumulate64(int64_t acc, int32_t a, int32_t b) {
    const uint64_t product = static_cast<uint64_t>(static_cast<int64_t>(a) * b);
    return static_cast<int64_t>(static_cast<uint64_t>(acc) + product);
}

// Clip to int16: the low 16 bits when x fits, else 32767 or -32768.
inline int16_t SaturateToInt16(int32_t x) {
    const int32_t s = x >> 31;
    if (s == (x >> 15)) return static_cast<int16_t>(x);
    return static_cast<int16_t>(s ^ 0x7FFF);
}

// Wrapping 32-bit helpers for the places where two's-complement wrap is the
// defined behaviour (signed overflow would be undefined).
inline int32_t AddWrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t SubWrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t ShlWrap(int32_t a, int n) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) << n);
}

// Approximately 1/sqrt(x). x: Q30, normalised by the caller into
// [2^28, 2^30) (0.25 .. 1); result: Q29, clamped to 0x3FFFFFFF. Four Newton
// steps from the start value 3 - 2x; the steps define the value, not the
// true function. Intermediate values wrap in 32 bits.
inline int32_t InverseSqrt(int32_t x) {
    // 0x60000000 is 3.0 in Q29; -2^30 is -0.5 in Q31, so MulHigh(x, -2^30)
    // is -x/2 in Q29 (Q30 x Q31) and four times that is -2x in Q29.
    int32_t y = AddWrap(0x60000000, ShlWrap(MulHigh(x, -(1 << 30)), 2));
    for (int i = 0; i < 4; ++i) {
        const int32_t d = MulHigh(y, y);                       // Q26
        const int32_t e = MulHigh(x, d);                       // Q24
        y = MulHigh(y, SubWrap(0x0C000000, ShlWrap(e, 2)));    // 3.0 in Q26; result Q23
        y = ShlWrap(y, 5);                                     // back to Q29
    }
    return (y >> 30) != 0 ? 0x3FFFFFFF : y;
}

}  // namespace fixaac

#endif  // FIXAAC_BITSTREAM_FIXED_POINT_H
