// ics_info: window sequence, shape, max_sfb, grouping and prediction flags.
// Read by the channel pair element for a common window and by each channel
// stream otherwise.
#include "parse/ics_info.h"

#include <array>
#include <cstring>

#include "bitstream/diagnostic.h"

namespace fixaac {
namespace {

// Written for a long-window max_sfb of 63 (once per handle): "error" and 47 '!'.
constexpr char kMaxSfbMessage[] = "error!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";
static_assert(sizeof(kMaxSfbMessage) == 5 + 47 + 1 + 1, "error, 47 marks, newline, NUL");

// The window groups of each scale_factor_grouping. Bit 6 first: a 1 joins
// the next window to the current group, a 0 opens a new group. At most 8
// groups, lengths adding up to 8; the entries past the last group are 0.
struct WindowGroups {
    uint8_t Count;
    uint8_t Length[8];
};

constexpr std::array<WindowGroups, 128> MakeWindowGroups() {
    std::array<WindowGroups, 128> table{};
    for (int grouping = 0; grouping < 128; ++grouping) {
        WindowGroups& g = table[static_cast<size_t>(grouping)];
        int groups = 1;
        g.Length[0] = 1;
        for (int bit = 6; bit >= 0; --bit) {
            if ((grouping >> bit) & 1) {
                ++g.Length[groups - 1];
            } else {
                g.Length[groups++] = 1;
            }
        }
        g.Count = static_cast<uint8_t>(groups);
    }
    return table;
}

// Looked up rather than walked bit by bit: the grouping changes from frame
// to frame, and a branch per bit mispredicted on most eight-short frames.
constexpr std::array<WindowGroups, 128> kWindowGroups = MakeWindowGroups();

}  // namespace

int ParseIcsInfo(BitReader* reader, IcsInfo* ics, int sampleRateIndex, int32_t* diagnostics) {
    // Every rate-dependent table has 12 entries; the headers only accept
    // 0..11, so this guards the tables against a state nobody validated.
    if (sampleRateIndex < 0 || sampleRateIndex > 11) return -1;
    // The fields are read before any is stored: the byte stores could alias
    // the reader's state and would make every read reload it.
    const uint32_t head = ReadBits(reader, 4);   // ics_reserved_bit, window_sequence, window_shape
    const int windowSequence = static_cast<int>((head >> 1) & 3);
    if (windowSequence == EIGHT_SHORT_SEQUENCE) {
        const uint32_t rest = ReadBits(reader, 11);   // max_sfb (4), scale_factor_grouping (7)
        const WindowGroups& groups = kWindowGroups[rest & 127];
        ics->ics_reserved_bit = static_cast<uint8_t>(head >> 3);
        ics->window_sequence = static_cast<uint8_t>(windowSequence);
        ics->window_shape = static_cast<uint8_t>(head & 1);
        ics->max_sfb = static_cast<uint8_t>(rest >> 7);
        ics->scale_factor_grouping = static_cast<uint8_t>(rest & 127);
        ics->num_window_groups = groups.Count;
        std::memcpy(ics->window_group_length, groups.Length, sizeof groups.Length);
        return 0;
    }
    ics->ics_reserved_bit = static_cast<uint8_t>(head >> 3);
    ics->window_sequence = static_cast<uint8_t>(windowSequence);
    ics->window_shape = static_cast<uint8_t>(head & 1);
    ics->max_sfb = static_cast<uint8_t>(ReadBits(reader, 6));
    if (ics->max_sfb == 63) {
        WriteDiagnostic(diagnostics, kDiagnosticMaxSfb, kMaxSfbMessage);
        return -1;
    }
    ics->predictor_data_present = static_cast<uint8_t>(ReadBits(reader, 1));
    if (ics->predictor_data_present) {
        ics->predictor_reset = static_cast<uint8_t>(ReadBits(reader, 1));
        if (ics->predictor_reset) {
            ics->predictor_reset_group_number = static_cast<uint8_t>(ReadBits(reader, 5));
        }
        // At most 41 flags (the largest pred_sfb_max), the size of the array.
        const int flags = ics->max_sfb < PredSfbMax[sampleRateIndex] ? ics->max_sfb
                                                                      : PredSfbMax[sampleRateIndex];
        for (int sfb = 0; sfb < flags; ++sfb) {
            ics->prediction_used[sfb] = static_cast<uint8_t>(ReadBits(reader, 1));
        }
    }
    ics->num_window_groups = 1;
    ics->window_group_length[0] = 1;
    return 0;
}

}  // namespace fixaac
