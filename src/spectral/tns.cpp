// Temporal noise shaping: reflection codes to Q20 LPC coefficients, then an
// all-pole filter across the coefficients (5 fraction bits) of each region.
#include "spectral/tns.h"

#include <array>
#include <cstddef>
#include <utility>

#include "bitstream/fixed_point.h"
#include "spectral/band_layout.h"

namespace fixaac {

namespace {

constexpr int kTnsFilterSlots = 8;   // entries of TnsData::length / order / direction
constexpr int kTnsCoefSlots = 60;    // entries of TnsData::coef

}  // namespace

namespace {

// The step-up recursion for a fixed order: every step updates the pairs
// (j, i - 1 - j) from their old values at once, so no step needs a copy, and
// with Order fixed the coefficients stay in registers. Same operations as the
// general loop below, so the same bits.
template <int Order>
void StepUpOfOrder(const int32_t* table, const int8_t* coefficients, int32_t* lpc) {
    int32_t a[Order];
    for (int i = 0; i < Order; ++i) {
        const int32_t k = table[coefficients[i] & 15];   // Q31
        for (int j = 0; 2 * j < i; ++j) {
            const int hi = i - 1 - j;
            const int32_t low = a[j];
            const int32_t high = a[hi];
            a[j] = SubWrap(low, ShlWrap(MulHigh(k, high), 1));
            if (hi != j) a[hi] = SubWrap(high, ShlWrap(MulHigh(k, low), 1));
        }
        a[i] = k >> 11;   // Q31 -> Q20
    }
    for (int i = 0; i < Order; ++i) lpc[i] = a[i];
}

using StepUpFunction = void (*)(const int32_t*, const int8_t*, int32_t*);

template <int... Orders>
constexpr auto MakeStepUps(std::integer_sequence<int, Orders...>) {
    return std::array<StepUpFunction, sizeof...(Orders)>{StepUpOfOrder<Orders + 1>...};
}

constexpr int kStepUpOrders = 7;   // the short-window order limit
// [order - 1] for orders 1..kStepUpOrders.
constexpr auto kStepUps = MakeStepUps(std::make_integer_sequence<int, kStepUpOrders>{});

}  // namespace

void TnsCoefToLpc(int order, int coefBits, const int8_t* coefficients, int32_t* lpc,
                  int32_t* scratch) {
    const int32_t* table;
    if (coefBits == 3) {
        table = TnsReflection3;
    } else if (coefBits == 4) {
        table = TnsReflection4;
    } else {
        return;
    }
    if (order >= 1 && order <= kStepUpOrders) {
        kStepUps[static_cast<size_t>(order - 1)](table, coefficients, lpc);
        return;
    }
    for (int i = 0; i < order; ++i) {
        const int32_t k = table[coefficients[i] & 15];   // Q31
        // Step-up recursion. High orders can grow the Q20 coefficients past
        // 2^31 (binomial growth for reflections near 1); the sums wrap.
        for (int j = 0; j < i; ++j) {
            scratch[j] = SubWrap(lpc[j], ShlWrap(MulHigh(k, lpc[i - 1 - j]), 1));
        }
        for (int j = 0; j < i; ++j) lpc[j] = scratch[j];
        lpc[i] = k >> 11;   // Q31 -> Q20
    }
}

namespace {

// The filter's output y = acc >> 20, saturated to int32 when acc does not fit
// in 52 bits, kept in 64 bits (the register filters multiply it again
// without a sign extension).
inline int64_t TnsOutputWide(int64_t acc) {
    int64_t y = acc >> 20;
    // acc >> 20 leaves the int32 range exactly when acc >> 51 is not 0 or -1.
    if (static_cast<uint64_t>((acc >> 51) + 1) > 1) [[unlikely]] y = acc > 0 ? INT32_MAX : INT32_MIN;
    return y;
}
inline int32_t TnsOutput(int64_t acc) { return static_cast<int32_t>(TnsOutputWide(acc)); }

// The filter as the rules state it, over any size and order: the history
// shifts through state[] every line.
uint32_t ShiftingFilter(int size, int step, int order, int32_t* line, const int32_t* lpc,
                        int32_t* state) {
    uint32_t magnitudeOr = 0;
    for (int n = 0; n < size; ++n, line += step) {
        int64_t acc = static_cast<int64_t>(*line) * (int64_t{1} << 20);   // Q25 -> Q45
        for (int j = order - 1; j >= 1; --j) {
            acc = MulAccumulate64(acc, state[j], lpc[j]);
            state[j] = state[j - 1];
        }
        if (order > 0) acc = MulAccumulate64(acc, state[0], lpc[0]);
        const int32_t y = TnsOutput(acc);
        if (order > 0) state[0] = y;
        *line = y;
        magnitudeOr |= static_cast<uint32_t>(AbsInt32(y));
    }
    return magnitudeOr;
}

// The outputs go on after Order zeros in a history of their own, so that
// nothing shifts: line n sums lpc[j] * y[n - 1 - j] over hist[n .. n + Order
// - 2] and the newest output y[n - 1], kept in a register (off the store and
// reload), last. The accumulation wraps modulo 2^64, so the order of the
// products does not change the sum. With Order fixed the products unroll and
// the coefficients stay in registers. The chain from one output to the next
// is one product, one add and one shift: the older products are summed
// first (the empty asm keeps the compiler from folding the newest product
// in earlier), and y stays the 64-bit value acc >> 20, which equals its
// int32 when it fits, so the product needs no sign extension.
template <int Order>
uint32_t HistoryFilter(int size, int step, int32_t* line, const int32_t* lpc, int32_t* state) {
    int64_t coef[Order];
    for (int k = 0; k < Order; ++k) coef[k] = lpc[Order - 1 - k];
    int32_t hist[Order + kChannelWords];
    for (int k = 0; k < Order; ++k) hist[k] = 0;
    int64_t y = 0;  // y[n - 1], within the int32 range
    uint32_t magnitudeOr = 0;
    for (int n = 0; n < size; ++n, line += step) {
        uint64_t older = static_cast<uint64_t>(int64_t{*line} * (int64_t{1} << 20));   // Q25 -> Q45
        const int32_t* h = hist + n;   // h[k] = y[n - Order + k]
        for (int k = 0; k < Order - 1; ++k) older += static_cast<uint64_t>(int64_t{h[k]} * coef[k]);
        asm("" : "+r"(older));
        const int64_t acc = static_cast<int64_t>(older + static_cast<uint64_t>(y * coef[Order - 1]));
        hist[n + Order - 1] = static_cast<int32_t>(y);
        y = TnsOutputWide(acc);
        *line = static_cast<int32_t>(y);
        magnitudeOr |= static_cast<uint32_t>(AbsInt32(static_cast<int32_t>(y)));
    }
    // The history the shifting form leaves: state[j] = y[size - 1 - j].
    hist[size + Order - 1] = static_cast<int32_t>(y);
    for (int j = 0; j < Order; ++j) state[j] = hist[size + Order - 1 - j];
    return magnitudeOr;
}

// Orders up to the short-window limit: the whole history in registers as
// 64-bit values (y[j] = y[n - 1 - j]), so the products need neither a reload
// nor a sign extension, and nothing is stored but the output line. The chain
// is as in HistoryFilter: the older products first, then the newest. The
// magnitudes are ORed in a pass of their own over the lines written.
template <int Order, int Step>
void RegisterFilterLines(int size, int32_t* line, const int32_t* lpc, int32_t* state) {
    int64_t coef[Order];
    for (int j = 0; j < Order; ++j) coef[j] = lpc[j];
    int64_t y[Order];
    for (int j = 0; j < Order; ++j) y[j] = 0;
    int32_t* const end = line + Step * size;
    for (; line != end; line += Step) {
        uint64_t older = static_cast<uint64_t>(int64_t{*line} * (int64_t{1} << 20));   // Q25 -> Q45
        for (int j = Order - 1; j >= 1; --j) older += static_cast<uint64_t>(y[j] * coef[j]);
        asm("" : "+r"(older));
        const int64_t acc = static_cast<int64_t>(older + static_cast<uint64_t>(y[0] * coef[0]));
        for (int j = Order - 1; j >= 1; --j) y[j] = y[j - 1];
        const int64_t out = TnsOutputWide(acc);
        y[0] = out;
        *line = static_cast<int32_t>(out);
    }
    for (int j = 0; j < Order; ++j) state[j] = static_cast<int32_t>(y[j]);
}

template <int Order>
uint32_t RegisterFilter(int size, int step, int32_t* line, const int32_t* lpc, int32_t* state) {
    if (size <= 0) {
        for (int j = 0; j < Order; ++j) state[j] = 0;
        return 0;
    }
    const int32_t* lowest = line;
    if (step < 0) {
        RegisterFilterLines<Order, -1>(size, line, lpc, state);
        lowest = line - (size - 1);
    } else {
        RegisterFilterLines<Order, 1>(size, line, lpc, state);
    }
    uint32_t magnitudeOr = 0;
    for (int n = 0; n < size; ++n) magnitudeOr |= static_cast<uint32_t>(AbsInt32(lowest[n]));
    return magnitudeOr;
}

constexpr int kRegisterOrders = 7;   // orders filtered with the history in registers

using FilterOfOrder = uint32_t (*)(int, int, int32_t*, const int32_t*, int32_t*);

template <int... Orders>
constexpr auto MakeFilters(std::integer_sequence<int, Orders...>) {
    return std::array<FilterOfOrder, sizeof...(Orders)>{
        (Orders + 1 <= kRegisterOrders ? RegisterFilter<Orders + 1> : HistoryFilter<Orders + 1>)...};
}

// [order - 1] for orders 1..kTnsMaxOrder.
constexpr auto kHistoryFilters = MakeFilters(std::make_integer_sequence<int, kTnsMaxOrder>{});

// A short-window filter whole: the step-up (TnsCoefToLpc) and the filter
// (TnsAllPoleFilter) of one order in one call, the coefficients passed on in
// registers (both inlined here); lpc and state receive what the two calls
// would leave there.
template <int Order>
[[gnu::flatten]] uint32_t ConvertAndFilter(const int32_t* table, const int8_t* coefficients, int size, int direction,
                          int32_t* first, int32_t* lpc, int32_t* state) {
    StepUpOfOrder<Order>(table, coefficients, lpc);
    return RegisterFilter<Order>(size, direction != 0 ? -1 : 1, first, lpc, state);
}

using ConvertAndFilterFunction = uint32_t (*)(const int32_t*, const int8_t*, int, int, int32_t*, int32_t*,
                                              int32_t*);

template <int... Orders>
constexpr auto MakeConvertAndFilters(std::integer_sequence<int, Orders...>) {
    return std::array<ConvertAndFilterFunction, sizeof...(Orders)>{ConvertAndFilter<Orders + 1>...};
}

static_assert(kStepUpOrders == kRegisterOrders, "one order range for both");
// [order - 1] for orders 1..kRegisterOrders.
constexpr auto kConvertAndFilters = MakeConvertAndFilters(std::make_integer_sequence<int, kRegisterOrders>{});

}  // namespace

uint32_t TnsAllPoleFilter(int size, int direction, int order, int32_t* firstLine,
                          const int32_t* lpc, int32_t* state) {
    for (int j = 0; j < order; ++j) state[j] = 0;
    const int step = direction != 0 ? -1 : 1;
    if (order < 1 || order > kTnsMaxOrder || size > kChannelWords) {
        return ShiftingFilter(size, step, order, firstLine, lpc, state);
    }
    return kHistoryFilters[static_cast<size_t>(order - 1)](size, step, firstLine, lpc, state);
}

int ApplyTnsFilter(AacDecHandle* handle, int ch) {
    if (handle == nullptr || handle->Core == nullptr) return -1;
    if (ch < 0 || ch > 1) return -1;
    CoreState* core = handle->Core;
    const TnsData& tns = core->Tns[ch];
    if (tns.tns_data_present == 0) return 0;
    const int rate = core->SampleRateIndex;
    if (rate < 0 || rate > 11) return -1;

    const IcsInfo* ics = ChannelIcs(core, ch);
    const bool isShort = ics->window_sequence == EIGHT_SHORT_SEQUENCE;
    const int windows = isShort ? 8 : 1;
    const int windowLength = isShort ? 128 : kChannelWords;
    const int16_t* b = isShort ? SwbOffsetShort + SwbShortStart[rate] : SwbOffsetLong + SwbLongStart[rate];
    const int nb = isShort ? NumSwbShort[rate] : NumSwbLong[rate];

    int orderLimit;
    const uint8_t* bandTable;
    switch (handle->Profile) {
        case 0:   // Main
            orderLimit = isShort ? 7 : 20;
            bandTable = isShort ? TnsMaxBandsShortA : TnsMaxBandsLongA;
            break;
        case 1:   // Low Complexity
            orderLimit = isShort ? 7 : 12;
            bandTable = isShort ? TnsMaxBandsShortA : TnsMaxBandsLongA;
            break;
        case 2:   // Scalable Sample Rate
            orderLimit = isShort ? 7 : 12;
            bandTable = isShort ? TnsMaxBandsShortB : TnsMaxBandsLongB;
            break;
        default:  // no TNS limits defined: no filter
            return 0;
    }
    const int limit = bandTable[rate] < ics->max_sfb ? bandTable[rate] : ics->max_sfb;

    int filter = 0;      // index into length / order
    int dirCursor = 0;   // index into direction
    int coefCursor = 0;  // index into coef
    uint32_t magnitudeOr = 0;
    for (int w = 0; w < windows; ++w) {
        int32_t* window = core->SpecCoef[ch] + w * windowLength;
        int top = nb;
        for (int f = 0; f < tns.n_filt[w]; ++f, ++filter) {
            if (filter >= kTnsFilterSlots) break;   // more filters than the record holds
            const int transmitted = tns.order[filter];
            const int length = tns.length[filter];
            const int bottom = top - length > 0 ? top - length : 0;
            const int order = transmitted < orderLimit ? transmitted : orderLimit;
            // L and nb never exceed the rate's band count: indexes stay in
            // the rate's own table.
            if (order > 0 && coefCursor + order <= kTnsCoefSlots) {
                const int start = b[bottom < limit ? bottom : limit];
                const int end = b[top < limit ? top : limit];
                const int size = end - start;
                if (size > 0) {
                    const int direction = tns.direction[dirCursor];
                    int32_t* first = window + (direction != 0 ? end - 1 : start);
                    const int bits = tns.CoefResBits[w];
                    if (order <= kRegisterOrders && (bits == 3 || bits == 4)) {
                        magnitudeOr |= kConvertAndFilters[static_cast<size_t>(order - 1)](
                            bits == 3 ? TnsReflection3 : TnsReflection4, tns.coef + coefCursor, size, direction,
                            first, core->TnsLpc, core->TnsState);
                    } else {
                        TnsCoefToLpc(order, bits, tns.coef + coefCursor, core->TnsLpc, core->TnsState);
                        magnitudeOr |= TnsAllPoleFilter(size, direction, order, first, core->TnsLpc,
                                                        core->TnsState);
                    }
                }
            }
            if (transmitted != 0) {
                ++dirCursor;
                coefCursor += transmitted;
            }
            top = bottom;
        }
    }
    if (GuardBits(magnitudeOr) < core->Headroom[ch]) core->Headroom[ch] = GuardBits(magnitudeOr);
    return 0;
}

}  // namespace fixaac
