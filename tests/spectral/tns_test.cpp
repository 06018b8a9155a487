// TNS: coefficient conversion and the all-pole filter against pinned values,
// and the filter walk: order and band limits by profile, regions, cursors,
// directions, guards on damaged side information, guard bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "spectral/tns.h"
#include "spectral_fixture.h"

namespace {

using namespace fixaac;
using spectraltest::SpectralState;

// Returns a vector of `order` words that starts out as zeros, so a width the conversion does not
// handle comes back as zeros. `codes` must hold at least `order` entries, since just its pointer
// is passed on, and `order` may not exceed kTnsMaxOrder, the size of the scratch array.
std::vector<int32_t> Lpc(int order, int bits, std::vector<int8_t> codes) {
    std::vector<int32_t> lpc(static_cast<size_t>(order), 0);
    int32_t scratch[kTnsMaxOrder];
    TnsCoefToLpc(order, bits, codes.data(), lpc.data(), scratch);
    return lpc;
}

// Works on its own copy of x, so a caller can filter the same input twice. The filter order is
// lpc.size(), which must fit the state array, and x must not be empty when direction is nonzero,
// because the start pointer is then its last element.
std::vector<int32_t> Filter(std::vector<int32_t> x, int direction, const std::vector<int32_t>& lpc,
                            uint32_t* magnitudeOr = nullptr) {
    int32_t state[kTnsMaxOrder];
    std::fill(state, state + kTnsMaxOrder, 12345);   // dirty history: must be cleared
    // Direction 1 walks towards lower indexes, so it has to start at the highest line; direction 0
    // starts at index 0.
    int32_t* first = x.data() + (direction != 0 ? x.size() - 1 : 0);
    const uint32_t m = TnsAllPoleFilter(static_cast<int>(x.size()), direction,
                                        static_cast<int>(lpc.size()), first, lpc.data(), state);
    if (magnitudeOr != nullptr) *magnitudeOr = m;
    return x;
}

TEST(TnsCoefToLpc, PinnedStepUpResults) {
    // The words are Q20, and the last one is the last reflection value by itself. Code 5 gives
    // -908094 / 1048576, about -0.866; the earlier words have been altered by each later step.
    EXPECT_EQ(Lpc(3, 4, {3, -2, 5}), (std::vector<int32_t>{-65648, 37845, -908094}));
    EXPECT_EQ(Lpc(4, 3, {1, -2, 3, -4}), (std::vector<int32_t>{1501355, 7833, -1509369, 1032645}));
    const std::vector<int32_t> lpc20 =
        Lpc(20, 4, {0, 3, -8, 6, -1, -7, -3, -5, 3, 7, -1, 4, -5, -1, -8, -2, 5, 0, -3, 4});
    EXPECT_EQ(lpc20, (std::vector<int32_t>{1484228, 647570, -150430, 144750, -4016155, 1878341,
                                           789326, 940035, 2343178, -4309582, 956445, -734490,
                                           693403, 2720771, -2741630, 261277, -657368, 228092,
                                           1350148, -779244}));
}

// With order 1 there is no recursion, so the result is the table entry shifted from Q31 to Q20.
// That isolates the index: -2 & 15 = 14, -8 & 15 = 8 and 7 & 15 = 7.
TEST(TnsCoefToLpc, CodesIndexTheTableByTheirLowFourBits) {
    // A 3-bit width with a compressed 2-bit code -2 uses entry 14.
    EXPECT_EQ(Lpc(1, 3, {-2}), (std::vector<int32_t>{TnsReflection3[14] >> 11}));
    EXPECT_EQ(Lpc(1, 4, {-8}), (std::vector<int32_t>{TnsReflection4[8] >> 11}));
    EXPECT_EQ(Lpc(1, 4, {7}), (std::vector<int32_t>{TnsReflection4[7] >> 11}));
}

TEST(TnsCoefToLpc, FollowsTheRealStepUpRecursion) {
    const std::vector<int8_t> codes = {5, -3, 2, -7, 1, 4, -1, 6};
    const std::vector<int32_t> lpc = Lpc(8, 4, codes);
    std::vector<long double> a;
    for (int8_t c : codes) {
        const long double k = TnsReflection4[c & 15] / 2147483648.0L;
        std::vector<long double> next = a;
        // Each step subtracts k times the mirrored coefficient of the previous step. Entries j and
        // size-1-j read each other's old values, hence the separate `next`. With a = {0.5} and k =
        // 0.25 the step gives 0.5 - 0.125 = 0.375, and then k is appended: {0.375, 0.25}.
        for (size_t j = 0; j < a.size(); ++j) next[j] = a[j] - k * a[a.size() - 1 - j];
        next.push_back(k);
        a = next;
    }
    // 1048576 is 2^20, the scale of the integer words. The integer recursion floors at every step
    // while this one keeps fractions, so the two agree within a few units and not exactly.
    for (size_t j = 0; j < a.size(); ++j) EXPECT_NEAR(lpc[j], a[j] * 1048576.0L, 16.0L) << "j=" << j;
}

TEST(TnsCoefToLpc, EveryOrderMatchesTheCopyingRecursion) {
    // Random codes of both widths at every order: the words equal those of
    // the step-up recursion written with a copy of the previous step.
    uint32_t seed = 7;
    for (int trial = 0; trial < 2000; ++trial) {
        const int order = 1 + trial % kTnsMaxOrder;
        // The order repeats every kTnsMaxOrder trials and the width changes after each such round,
        // so every order is run with both widths.
        const int bits = 3 + (trial / kTnsMaxOrder) % 2;
        std::vector<int8_t> codes(static_cast<size_t>(order));
        for (int8_t& c : codes) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits give 0..15, shifted to -8..7, so every one of the 16 table indexes
            // can occur, for the 3-bit table too. High bits are taken because the low bits of a
            // generator modulo 2^32 repeat after short periods.
            c = static_cast<int8_t>(static_cast<int>(seed >> 28) - 8);
        }
        const int32_t* table = bits == 3 ? TnsReflection3 : TnsReflection4;
        std::vector<int32_t> want;
        for (int8_t c : codes) {
            const int64_t k = table[c & 15];
            std::vector<int32_t> next = want;
            for (size_t j = 0; j < want.size(); ++j) {
                // Q31 times Q20 is Q51; the shift by 32 leaves Q19 and the doubling below returns
                // to Q20. The floor comes before the doubling, so the subtracted amount is even: a
                // product of 3 * 2^31 gives 1, then 2, where a shift by 31 would give 3. Exact
                // equality depends on this order.
                const int64_t product = (k * want[want.size() - 1 - j]) >> 32;
                // Unsigned arithmetic makes an overflowing difference wrap, where a signed one
                // would be undefined.
                next[j] = static_cast<int32_t>(static_cast<uint32_t>(want[j]) -
                                               (static_cast<uint32_t>(product) << 1));
            }
            next.push_back(static_cast<int32_t>(k >> 11));
            want = next;
        }
        ASSERT_EQ(Lpc(order, bits, codes), want) << "trial " << trial << " order " << order;
    }
}

TEST(TnsCoefToLpc, OtherWidthsLeaveTheCoefficientsUnchanged) {
    // Nonzero start values show that nothing is written at all, not even zeros. The array is
    // shared by the three widths, so a write by one of them would still be visible in the next
    // round.
    int32_t lpc[2] = {77, -88};
    int32_t scratch[2];
    const int8_t codes[2] = {3, 3};
    for (int bits : {0, 2, 5}) {
        TnsCoefToLpc(2, bits, codes, lpc, scratch);
        EXPECT_EQ(lpc[0], 77);
        EXPECT_EQ(lpc[1], -88);
    }
}

TEST(TnsAllPoleFilter, PinnedOutputsBothDirections) {
    const std::vector<int32_t> lpc = {-65648, 37845, -908094};
    const std::vector<int32_t> x = {1000, -2000, 3000, 0, 0, 500, 0, -700};
    uint32_t m = 0;
    // Each output is the input plus the weighted earlier outputs, floored. The second line is
    // -2000 + 1000 * -65648 / 2^20 = -2062.6, which becomes -2063.
    EXPECT_EQ(Filter(x, 0, lpc, &m), (std::vector<int32_t>{1000, -2063, 3165, -1139, 1972, -2406, 1208, -2571}));
    // The return value is the OR of the output magnitudes and not their maximum. The largest here
    // is 3165, yet the OR fills all 12 bits; both have the same bit length, which is what a guard
    // bit count needs.
    EXPECT_EQ(m, 4095u);
    // Run backwards, the last line has no history and stays -700. The line before it is 0 + -700 *
    // -65648 / 2^20 = 43.8, floored to 43.
    EXPECT_EQ(Filter(x, 1, lpc), (std::vector<int32_t>{1310, -2667, 2615, -57, 578, 472, 43, -700}));

    const std::vector<int32_t> xs = {
        -19541, 19933, 22241, -25286, -20906, 10496, 10465, -848, -21697, -21334, -29884,
        27108, -29652, -16274, 20698, -15879, -19131, 27174, -19090, -11041, -9445, -16966,
        5338, 27417, 14422, 11007, -16580, -18095, 15261, -17098, 28572, -4886, -10419,
        -28587, -6330, -2809, -19124, -20452, -12711, -25732, -8252, -10251, 23569, 9525,
        8413, -29779, 9058, 14429, 16378, -7856, -25674, -9687, -6712, 23642, -9942,
        1506, 15640, -9305, -17891, 1537, 968, 16181, -18458, -26265};
    const std::vector<int32_t> y = Filter(
        xs, 0, Lpc(20, 4, {0, 3, -8, 6, -1, -7, -3, -5, 3, 7, -1, 4, -5, -1, -8, -2, 5, 0, -3, 4}), &m);
    // The sum is below the int32 range and needs 64 bits. The two single lines checked afterwards
    // tie the result to positions, which a sum cannot do.
    int64_t sum = 0;
    for (int32_t v : y) sum += v;
    EXPECT_EQ(sum, -2930063608LL);
    EXPECT_EQ(m, 268435455u);
    EXPECT_EQ(y[4], -63080);
    EXPECT_EQ(y[63], -187947941);
}

TEST(TnsAllPoleFilter, ImpulseResponseAndSaturation) {
    const std::vector<int32_t> half = {1 << 19};   // 0.5 in Q20
    EXPECT_EQ(Filter({1024, 0, 0, 0}, 0, half), (std::vector<int32_t>{1024, 512, 256, 128}));
    EXPECT_EQ(Filter({0, 0, 0, 1024}, 1, half), (std::vector<int32_t>{128, 256, 512, 1024}));
    // Half of -1 is -0.5, and the arithmetic shift takes it down to -1 again, so a negative tail
    // settles at -1 and does not die out to 0.
    EXPECT_EQ(Filter({-1, 0, 0}, 0, half), (std::vector<int32_t>{-1, -1, -1})) << "floor of the shift";

    const std::vector<int32_t> one = {1 << 20};
    uint32_t m = 0;
    // With a coefficient of 1.0 the second line is 2^30 + 2^30 = 2^31, one above INT32_MAX, so it
    // is clamped. The clamped value enters the history, and 5 more on top clamps again.
    EXPECT_EQ(Filter({1 << 30, 1 << 30, 5}, 0, one, &m),
              (std::vector<int32_t>{1 << 30, INT32_MAX, INT32_MAX}));
    EXPECT_EQ(m, static_cast<uint32_t>(INT32_MAX));
    EXPECT_EQ(Filter({-(1 << 30), -(1 << 30), -1}, 0, one, &m),
              (std::vector<int32_t>{-(1 << 30), INT32_MIN, INT32_MIN})) << "-2^31 itself fits";
    // The magnitude of INT32_MIN is 2^31, so bit 31 of the OR is set exactly when an output
    // reaches that value.
    EXPECT_EQ(m, 0x80000000u | (1u << 30));
}

TEST(TnsAllPoleFilter, EveryOrderMatchesTheShiftingHistory) {
    // Orders 0..20, sizes 1..1024, both directions, coefficients and inputs
    // from small to saturating: lines, OR and the history left in state
    // equal those of the filter as the rules state it (history shifted
    // through state every line).
    uint32_t seed = 99;
    auto rnd = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int trial = 0; trial < 600; ++trial) {
        const int order = trial % (kTnsMaxOrder + 1);
        const int size = trial % 7 == 0 ? 1024 : 1 + static_cast<int>(rnd() % 200);
        // Adding 21 to the trial repeats the order and raises trial / 3 by 7, an odd number, so
        // each order meets both directions.
        const int direction = (trial / 3) % 2;
        // A width of 21 keeps coefficients within -1.0 to 1.0 in Q20, while 31 allows magnitudes
        // up to 1024, which drives the output into saturation.
        const int lpcBits = trial % 5 == 0 ? 31 : 21;
        const int xBits = trial % 4 == 0 ? 31 : 16;
        std::vector<int32_t> lpc(static_cast<size_t>(order));
        for (int32_t& c : lpc) c = static_cast<int32_t>(rnd()) >> (32 - lpcBits);
        std::vector<int32_t> x(static_cast<size_t>(size));
        for (int32_t& v : x) v = static_cast<int32_t>(rnd()) >> (32 - xBits);

        std::vector<int32_t> want = x;
        int32_t wantState[kTnsMaxOrder] = {};
        uint32_t wantOr = 0;
        for (int n = 0; n < size; ++n) {
            int32_t& line = want[static_cast<size_t>(direction != 0 ? size - 1 - n : n)];
            // The line is scaled to the Q20 of the products by a multiplication, since it may be
            // negative. The sum is kept unsigned because twenty products of up to 2^61 can pass
            // 2^63; wrapping modulo 2^64 is then part of the expected result.
            uint64_t acc = static_cast<uint64_t>(int64_t{line} * (int64_t{1} << 20));
            // Going from the oldest entry down, each slot is used before it takes its neighbour's
            // value, and that neighbour has not been overwritten yet. Slot 0 receives the new
            // output after the loop.
            for (int j = order - 1; j >= 0; --j) {
                acc += static_cast<uint64_t>(int64_t{wantState[j]} * lpc[static_cast<size_t>(j)]);
                if (j > 0) wantState[j] = wantState[j - 1];
            }
            const int64_t a = static_cast<int64_t>(acc);
            // The result fits 32 bits when the sum lies in -2^51 .. 2^51 - 1, that is, when
            // everything from bit 51 up is a copy of the sign: 0 or -1.
            const int64_t top = a >> 51;
            const int32_t y = top != 0 && top != -1 ? (a > 0 ? INT32_MAX : INT32_MIN) : static_cast<int32_t>(a >> 20);
            if (order > 0) wantState[0] = y;
            line = y;
            // The negation is done in 64 bits because -INT32_MIN does not fit an int32_t.
            wantOr |= static_cast<uint32_t>(y < 0 ? -int64_t{y} : y);
        }
        int32_t state[kTnsMaxOrder];
        std::fill(state, state + kTnsMaxOrder, 777);
        int32_t* first = x.data() + (direction != 0 ? size - 1 : 0);
        const uint32_t m = TnsAllPoleFilter(size, direction, order, first, lpc.data(), state);
        ASSERT_EQ(x, want) << "trial " << trial << " order " << order;
        EXPECT_EQ(m, wantOr) << trial;
        // The history is compared for the first `order` entries, newest output first; what the
        // remaining entries hold is left open.
        for (int j = 0; j < order; ++j) EXPECT_EQ(state[j], wantState[j]) << trial << " " << j;
    }
}

// A channel at 48 kHz with one window's worth of deterministic values in
// every line and a TnsData record built filter by filter.
struct TnsState : SpectralState {
    // Write positions in the record. Filters, directions and codes are each stored in one run
    // across all windows, so tests must add filters in window order. Directions falls behind
    // Filters as soon as a filter of order 0 is added.
    int Filters = 0;
    int Directions = 0;
    int Codes = 0;

    TnsState(int profile, bool isShort, int maxSfb) {
        Handle.Profile = profile;
        if (isShort) {
            SetShort(0, maxSfb, {8});
        } else {
            SetLong(0, maxSfb);
        }
        Core->Tns[0].tns_data_present = 1;
        Core->Headroom[0] = 31;
        uint32_t x = 99;
        for (int i = 0; i < 1024; ++i) {
            x = x * 1103515245u + 12345u;
            // Gives values 0..4999, which need at most 13 bits.
            Core->SpecCoef[0][i] = static_cast<int32_t>(x >> 16) % 5000;
        }
    }
    // Appends a filter to window w with the given codes (order = codes.size()).
    void AddFilter(int w, int length, int direction, int bits, std::vector<int8_t> codes) {
        TnsData& t = Core->Tns[0];
        t.n_filt[w] += 1;
        t.CoefResBits[w] = static_cast<uint8_t>(bits);
        t.length[Filters] = static_cast<uint8_t>(length);
        t.order[Filters] = static_cast<uint8_t>(codes.size());
        ++Filters;
        if (!codes.empty()) {
            t.direction[Directions++] = static_cast<uint8_t>(direction);
            for (int8_t c : codes) t.coef[Codes++] = c;
        }
    }
    std::vector<int32_t> Lines(int from, int to) const {
        return std::vector<int32_t>(Core->SpecCoef[0] + from, Core->SpecCoef[0] + to);
    }
};

// Gives codes from -5 to 5 for a seed of zero or more. As 5 and 11 share no factor, any eleven
// codes in a row differ, so a shifted code cursor changes the coefficients. Codes(3, 3) is {-2, 3,
// -3}.
std::vector<int8_t> Codes(int n, int seed) {
    std::vector<int8_t> c;
    for (int i = 0; i < n; ++i) c.push_back(static_cast<int8_t>(((i * 5 + seed) % 11) - 5));
    return c;
}

// Models one filter region by itself: the codes are cut to the order in effect before conversion,
// and the history starts at zero. Cutting the finished coefficients would differ, since each later
// step changes all earlier ones.
std::vector<int32_t> Expected(const std::vector<int32_t>& x, int direction, int bits,
                              const std::vector<int8_t>& codes, int order) {
    return Filter(x, direction, Lpc(order, bits, std::vector<int8_t>(codes.begin(), codes.begin() + order)));
}

TEST(TnsFilter, MissingHandleOrStateIsRefused) {
    EXPECT_EQ(ApplyTnsFilter(nullptr, 0), -1);
    AacDecHandle handle{};
    EXPECT_EQ(ApplyTnsFilter(&handle, 0), -1);
}

TEST(TnsFilter, OrderAndBandLimitsFollowTheProfile) {
    struct Case { int Profile; bool Short; int MaxSfb, Order, WantOrder, WantBands; const char* Why; };
    const Case cases[] = {
        {0, false, 49, 20, 20, 40, "Main long: order 20, table A"},
        {1, false, 49, 20, 12, 40, "LC long: order 12, table A"},
        {2, false, 49, 20, 12, 26, "SSR long: order 12, table B"},
        {0, true, 14, 7, 7, 14, "Main short: order 7, table A"},
        {1, true, 14, 7, 7, 14, "LC short"},
        {2, true, 14, 7, 7, 6, "SSR short: table B"},
        {1, false, 20, 8, 8, 20, "max_sfb below the band limit cuts the region"},
    };
    for (const Case& c : cases) {
        TnsState s(c.Profile, c.Short, c.MaxSfb);
        const int nb = c.Short ? 14 : 49;
        const std::vector<int8_t> codes = Codes(c.Order, 3);
        s.AddFilter(0, nb, 0, 4, codes);
        const int end = c.Short ? s.ShortOffset(c.WantBands) : s.LongOffset(c.WantBands);
        const std::vector<int32_t> before = s.Lines(0, 1024);
        ASSERT_EQ(ApplyTnsFilter(&s.Handle, 0), 0) << c.Why;
        const std::vector<int32_t> want =
            Expected(std::vector<int32_t>(before.begin(), before.begin() + end), 0, 4, codes, c.WantOrder);
        EXPECT_EQ(s.Lines(0, end), want) << c.Why;
        EXPECT_EQ(s.Lines(end, 1024), std::vector<int32_t>(before.begin() + end, before.end()))
            << "lines from b[L] on (and windows without filters) stay: " << c.Why;
    }
}

TEST(TnsFilter, ProfilesWithoutLimitsApplyNoFilter) {
    for (int profile : {3, 4, -1}) {
        TnsState s(profile, false, 49);
        s.AddFilter(0, 49, 0, 4, Codes(4, 1));
        s.Core->Headroom[0] = 17;
        const std::vector<int32_t> before = s.Lines(0, 1024);
        ASSERT_EQ(ApplyTnsFilter(&s.Handle, 0), 0);
        EXPECT_EQ(s.Lines(0, 1024), before) << "profile " << profile;
        EXPECT_EQ(s.Core->Headroom[0], 17);
    }
    // The same filter under a profile that has limits, but with the presence flag cleared: the
    // record must then be ignored and the call still succeed.
    TnsState absent(1, false, 49);
    absent.AddFilter(0, 49, 0, 4, Codes(4, 1));
    absent.Core->Tns[0].tns_data_present = 0;
    const std::vector<int32_t> before = absent.Lines(0, 1024);
    ASSERT_EQ(ApplyTnsFilter(&absent.Handle, 0), 0);
    EXPECT_EQ(absent.Lines(0, 1024), before);
}

TEST(TnsFilter, EmptyUpperRegionStillAdvancesTheCursors) {
    // LC at 48 kHz: band limit 40 of 49 bands. Filter 0 covers bands 44..48,
    // above the limit; filter 1 covers bands 0..43 and must use its own
    // direction (1) and codes.
    TnsState s(1, false, 49);
    const std::vector<int8_t> upper = {7, 7};
    const std::vector<int8_t> lower = {-3, 2, 1};
    // Counted down from band 49, length 5 gives bands 44..48, and cutting both ends to 40 leaves
    // nothing. If the cursors stood still here, the next filter would run in direction 0 with
    // codes 7, 7, -3.
    s.AddFilter(0, 5, 0, 4, upper);
    s.AddFilter(0, 44, 1, 4, lower);
    const int end = s.LongOffset(40);
    const std::vector<int32_t> before = s.Lines(0, end);
    ASSERT_EQ(ApplyTnsFilter(&s.Handle, 0), 0);
    EXPECT_EQ(s.Lines(0, end), Expected(before, 1, 4, lower, 3));
}

TEST(TnsFilter, OrderAboveTheLimitSkipsAllTransmittedCodes) {
    // LC long: order 15 filters with the first 12 codes; the next filter's
    // codes start after all 15.
    TnsState s(1, false, 49);
    const std::vector<int8_t> first = Codes(15, 2);
    // Were the code cursor moved by the 12 used codes, the second filter would start with
    // first[12], which is 2, and not with 4.
    const std::vector<int8_t> second = {4, -4};
    s.AddFilter(0, 19, 0, 4, first);   // bands 30..48: region b[30] .. b[40]
    s.AddFilter(0, 30, 0, 4, second);  // bands 0..29
    const int mid = s.LongOffset(30);
    const int end = s.LongOffset(40);
    const std::vector<int32_t> before = s.Lines(0, end);
    ASSERT_EQ(ApplyTnsFilter(&s.Handle, 0), 0);
    // Both regions are computed from the unfiltered lines, each with a fresh history: no filter
    // carries outputs over into the next region.
    EXPECT_EQ(s.Lines(mid, end), Expected(std::vector<int32_t>(before.begin() + mid, before.end()), 0, 4, first, 12));
    EXPECT_EQ(s.Lines(0, mid), Expected(std::vector<int32_t>(before.begin(), before.begin() + mid), 0, 4, second, 2));
}

TEST(TnsFilter, ShortWindowsRestartAtTheTopBandAndRunTheCursorsOn) {
    // Windows 0, 3 and 7 filter, each from the top (band 14 at 48 kHz), with
    // their own coefficient widths; a filter of order 0 in window 5 takes no
    // direction and no codes.
    TnsState s(1, true, 14);
    const std::vector<int8_t> c0 = {1, 2};
    const std::vector<int8_t> c3 = {-2, 1, 3};
    const std::vector<int8_t> c7 = {3};
    s.AddFilter(0, 14, 0, 4, c0);
    s.AddFilter(3, 4, 1, 3, c3);   // bands 10..13
    s.AddFilter(5, 14, 0, 4, {});
    // This is the fourth filter, but its direction is the third stored and its code the sixth,
    // after the two of window 0 and the three of window 3.
    s.AddFilter(7, 20, 1, 4, c7);  // length past the top: bottom 0
    const std::vector<int32_t> before = s.Lines(0, 1024);
    ASSERT_EQ(ApplyTnsFilter(&s.Handle, 0), 0);
    auto window = [&](int w, int from, int to) {
        return std::vector<int32_t>(before.begin() + 128 * w + from, before.begin() + 128 * w + to);
    };
    const int b10 = s.ShortOffset(10);
    EXPECT_EQ(s.Lines(0, 128), Expected(window(0, 0, 128), 0, 4, c0, 2));
    EXPECT_EQ(s.Lines(384, 384 + b10), window(3, 0, b10));
    EXPECT_EQ(s.Lines(384 + b10, 512), Expected(window(3, b10, 128), 1, 3, c3, 3));
    EXPECT_EQ(s.Lines(640, 768), window(5, 0, 128));
    EXPECT_EQ(s.Lines(896, 1024), Expected(window(7, 0, 128), 1, 4, c7, 1));
    EXPECT_EQ(s.Lines(128, 384), std::vector<int32_t>(before.begin() + 128, before.begin() + 384));
}

TEST(TnsFilter, ShortWindowsOfEveryOrderWidthAndDirection) {
    // Orders 1..7 in windows 0..6 and order 7 in window 7, the widths and
    // directions alternating: each window equals the conversion and filter
    // called one after the other.
    for (int variant = 0; variant < 4; ++variant) {
        TnsState s(1, true, 14);
        std::vector<std::vector<int8_t>> codes;
        for (int w = 0; w < 8; ++w) {
            const int order = w < 7 ? w + 1 : 7;
            codes.push_back(Codes(order, w + variant));
            s.AddFilter(w, 14, (w + variant) & 1, 3 + ((w + variant / 2) & 1), codes.back());
        }
        const std::vector<int32_t> before = s.Lines(0, 1024);
        ASSERT_EQ(ApplyTnsFilter(&s.Handle, 0), 0);
        for (int w = 0; w < 8; ++w) {
            const std::vector<int32_t> x(before.begin() + 128 * w, before.begin() + 128 * (w + 1));
            const std::vector<int8_t>& c = codes[static_cast<size_t>(w)];
            const int direction = (w + variant) & 1;
            const int bits = 3 + ((w + variant / 2) & 1);
            EXPECT_EQ(s.Lines(128 * w, 128 * (w + 1)), Expected(x, direction, bits, c, static_cast<int>(c.size())))
                << "variant " << variant << " window " << w;
        }
    }
}

TEST(TnsFilter, GuardBitsAreOnlyLoweredAndSaturationReachesMinusOne) {
    TnsState s(1, false, 49);
    s.AddFilter(0, 49, 0, 4, {0});   // reflection 0: the filter copies its input
    s.Core->Headroom[0] = 5;
    ASSERT_EQ(ApplyTnsFilter(&s.Handle, 0), 0);
    // The filter's own count is 31 - 13 = 18, but the channel already stands at 5, and the lower
    // of the two is kept.
    EXPECT_EQ(s.Core->Headroom[0], 5) << "values below 5000 give 18 guard bits";

    TnsState loud(1, false, 49);
    loud.AddFilter(0, 49, 0, 4, {-8});   // TnsReflection4[8]: about +0.996
    for (int i = 0; i < 1024; ++i) loud.Core->SpecCoef[0][i] = -(1 << 30);
    ASSERT_EQ(ApplyTnsFilter(&loud.Handle, 0), 0);
    EXPECT_EQ(loud.Core->SpecCoef[0][5], INT32_MIN);
    // A magnitude of 2^31 takes 32 bits, and 31 - 32 = -1.
    EXPECT_EQ(loud.Core->Headroom[0], -1);
}

TEST(TnsFilter, DamagedSideInformationStaysInBounds) {
    // Main long: three filters of transmitted order 31 need 93 codes, more
    // than the 60 the record holds; the third filter is skipped.
    TnsState s(0, false, 49);
    s.AddFilter(0, 10, 0, 4, Codes(31, 1));   // bands 39..48: region b[39] .. b[40]
    // Advances the filter slot and the window's filter count without storing a direction or codes,
    // so the fields can be set by hand.
    s.AddFilter(0, 9, 0, 4, {});              // placeholder, replaced below
    s.Core->Tns[0].order[1] = 31;             // codes 31..61: 20 used (31..50)
    s.Core->Tns[0].direction[1] = 0;
    s.Core->Tns[0].order[2] = 31;             // codes 62..: not held
    s.Core->Tns[0].length[2] = 30;
    s.Core->Tns[0].n_filt[0] = 3;
    // Fills the codes from 31 to the end of the array, so the second filter has nonzero codes and
    // visibly changes its region, b[30] .. b[39].
    for (int i = 31; i < 60; ++i) s.Core->Tns[0].coef[i] = static_cast<int8_t>((i % 7) - 3);
    const int b30 = s.LongOffset(30);
    const std::vector<int32_t> before = s.Lines(0, 1024);
    ASSERT_EQ(ApplyTnsFilter(&s.Handle, 0), 0);
    EXPECT_EQ(s.Lines(0, b30), std::vector<int32_t>(before.begin(), before.begin() + b30))
        << "the filter whose codes are not held is skipped";
    // Shows that the second filter did run: its transmitted codes reach past the array, but the 20
    // it uses are all held.
    EXPECT_NE(s.Lines(b30, s.LongOffset(39)), std::vector<int32_t>(before.begin() + b30, before.begin() + s.LongOffset(39)));

    // More filters than the record's eight slots: the rest are ignored.
    TnsState many(1, true, 14);
    // Asks for 24 filters. The eight slots are used up by windows 0 and 1 and two filters of
    // window 2, and their 56 codes stay below 60, so the slot limit is reached before the code
    // limit.
    for (int w = 0; w < 8; ++w) many.Core->Tns[0].n_filt[w] = 3;
    for (int f = 0; f < 8; ++f) {
        many.Core->Tns[0].length[f] = 1;
        many.Core->Tns[0].order[f] = 7;   // 56 codes of 0: identity filters
        many.Core->Tns[0].CoefResBits[f] = 4;
    }
    const std::vector<int32_t> manyBefore = many.Lines(0, 1024);
    EXPECT_EQ(ApplyTnsFilter(&many.Handle, 0), 0);
    EXPECT_EQ(many.Lines(0, 1024), manyBefore);

    TnsState badRate(1, false, 49);
    badRate.AddFilter(0, 49, 0, 4, {1});
    // The rate tables have 12 entries, so 11 is the last usable index.
    badRate.Core->SampleRateIndex = 12;
    EXPECT_EQ(ApplyTnsFilter(&badRate.Handle, 0), -1);
    EXPECT_EQ(ApplyTnsFilter(&badRate.Handle, 2), -1);
}

}  // namespace
