/*
 * Checks the fixed-point helpers one by one against exact integers, mostly at range ends, where
 * rounding, wrapping and saturation differ. The cases share no state.
 */
#include "bitstream/fixed_point.h"

#include <gtest/gtest.h>

#include <climits>

namespace fixaac {
namespace {

constexpr int32_t kMin = INT32_MIN;

TEST(FixedPoint, MulHighTruncatesTowardMinusInfinity) {
    struct Case { int32_t a, b, expected; };
    const Case cases[] = {
        {0x7FFFFFFF, 0x7FFFFFFF, 0x3FFFFFFF}, {kMin, kMin, 0x40000000}, {kMin, 0x7FFFFFFF, -(1 << 30)},
        {1, 1, 0}, {-1, 1, -1}, {-5, 0x7FFFFFFF, -3}, {5, 0x7FFFFFFF, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(MulHigh(c.a, c.b), c.expected) << c.a << " * " << c.b;
    // -5 * (2^31 - 1) / 2^32 lies just above -2.5 and floors to -3, while the positive product
    // floors to 2, so a sign can't be moved outside the call.
    EXPECT_NE(MulHigh(-5, 0x7FFFFFFF), -MulHigh(5, 0x7FFFFFFF));
}

TEST(FixedPoint, CountLeadingZeros) {
    EXPECT_EQ(CountLeadingZeros(0), 32);
    EXPECT_EQ(CountLeadingZeros(1), 31);
    EXPECT_EQ(CountLeadingZeros(0x7FFFFFFF), 1);
    EXPECT_EQ(CountLeadingZeros(0x80000000u), 0);
    EXPECT_EQ(CountLeadingZeros(static_cast<uint32_t>(-1)), 0);
}

TEST(FixedPoint, AbsInt32WrapsAtTheMostNegativeValue) {
    EXPECT_EQ(AbsInt32(-1), 1);
    EXPECT_EQ(AbsInt32(7), 7);
    EXPECT_EQ(AbsInt32(kMin), kMin);
    // The wrapped value still has its top bit set, so the count is 0 and the difference -1, which
    // is no valid shift count.
    EXPECT_EQ(CountLeadingZeros(static_cast<uint32_t>(AbsInt32(kMin))) - 1, -1);
}

TEST(FixedPoint, SaturateToInt16) {
    struct Case { int32_t x; int16_t expected; };
    const Case cases[] = {{32767, 32767},   {32768, 32767},   {-32768, -32768}, {-32769, -32768},
                          {100000, 32767},  {kMin, -32768},   {0, 0},           {-1, -1}};
    for (const Case& c : cases) EXPECT_EQ(SaturateToInt16(c.x), c.expected) << c.x;
}

TEST(FixedPoint, MulAccumulate64WrapsWithoutSaturating) {
    EXPECT_EQ(MulAccumulate64(10, -3, 4), -2);
    EXPECT_EQ(MulAccumulate64(INT64_MAX, 1, 1), INT64_MIN);
    EXPECT_EQ(MulAccumulate64(INT64_MIN, -1, 1), INT64_MAX);
}

TEST(FixedPoint, InverseSqrtNewtonSteps) {
    // 2^44 / sqrt(2^28) is 2^30 = 1073741824; the expected value is 160 lower, so the
    // approximation is pinned bit for bit.
    EXPECT_EQ(InverseSqrt(1 << 28), 1073741664);
    EXPECT_EQ(InverseSqrt(1 << 29), 758822432);
    EXPECT_EQ(InverseSqrt((1 << 30) - 1), 536870912);
}

}  // namespace
}  // namespace fixaac
