// ics_info: window sequence, shape, max_sfb, grouping and prediction flags.
// Read by the channel pair element for a common window and by each channel
// stream otherwise.
#include "parse/ics_info.h"

#include "bitstream/diagnostic.h"

namespace fixaac {
namespace {

// Written for a long-window max_sfb of 63 (once per handle): "error" and 47 '!'.
constexpr char kMaxSfbMessage[] = "error!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";
static_assert(sizeof(kMaxSfbMessage) == 5 + 47 + 1 + 1, "error, 47 marks, newline, NUL");

}  // namespace

int ParseIcsInfo(BitReader* reader, IcsInfo* ics, int sampleRateIndex, int32_t* diagnostics) {
    // Every rate-dependent table has 12 entries; the headers only accept
    // 0..11, so this guards the tables against a state nobody validated.
    if (sampleRateIndex < 0 || sampleRateIndex > 11) return -1;
    ics->ics_reserved_bit = static_cast<uint8_t>(ReadBits(reader, 1));
    ics->window_sequence = static_cast<uint8_t>(ReadBits(reader, 2));
    ics->window_shape = static_cast<uint8_t>(ReadBits(reader, 1));
    if (ics->window_sequence == EIGHT_SHORT_SEQUENCE) {
        ics->max_sfb = static_cast<uint8_t>(ReadBits(reader, 4));
        ics->scale_factor_grouping = static_cast<uint8_t>(ReadBits(reader, 7));
        // Bit 6 first: a 1 joins the next window to the current group, a 0
        // opens a new group. At most 8 groups, lengths adding up to 8.
        int groups = 1;
        ics->window_group_length[0] = 1;
        for (int bit = 6; bit >= 0; --bit) {
            if ((ics->scale_factor_grouping >> bit) & 1) {
                ++ics->window_group_length[groups - 1];
            } else {
                ics->window_group_length[groups++] = 1;
            }
        }
        ics->num_window_groups = static_cast<uint8_t>(groups);
        return 0;
    }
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
