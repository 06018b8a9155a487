// individual_channel_stream side information (ics_info itself is syntax:
// parse/ics_info.cpp).
//
// Built twice, as spectral_data.cpp is: as it stands (namespace
// side_plain) and by side_info_bmi.cpp for BMI1, BMI2 and LZCNT (namespace
// side_bmi), everything after the includes below. The plain build holds
// the entry points of side_info.h, which pick the BMI build at SIMD_AVX2
// and above.
#include "noiseless/side_info.h"

#include <cstring>

#include "noiseless/direct_bits.h"
#include "noiseless/huffman.h"
#include "noiseless/huffman_lookup.h"
#include "noiseless/spectral_data.h"
#include "parse/ics_info.h"
#include "simd/bmi_target.h"
#include "simd/simd_level.h"

// The entry points of one build, in its namespace.
#define FIXAAC_SIDE_INFO_ENTRY_POINTS                                                                \
    int DecodeSideInfo(CoreState* core, BitReader* reader, int ch, int32_t bitBudget);               \
    int ParseSectionData(BitReader* reader, int windowSequence, int numWindowGroups, int maxSfb,     \
                         uint8_t* codebooks, int32_t bitBudget);                                     \
    void ParseScaleFactorData(BitReader* reader, int numWindowGroups, int maxSfb, int globalGain,    \
                              const uint8_t* codebooks, int16_t* scaleFactors);                      \
    int DecodeScaleFactorDelta(BitReader* reader);                                                   \
    void ParsePulseData(BitReader* reader, PulseData* pulse);                                        \
    int ParseTnsData(BitReader* reader, int windowSequence, TnsData* tns);                           \
    int ParseGainControlData(BitReader* reader, int windowSequence, GainControlData* gain);

#if defined(FIXAAC_SIDE_INFO_BMI_BUILD)
#define FIXAAC_SIDE_INFO_BUILD side_bmi
FIXAAC_BMI_BEGIN
#else
#define FIXAAC_SIDE_INFO_BUILD side_plain
#endif

namespace fixaac {
namespace FIXAAC_SIDE_INFO_BUILD {
FIXAAC_SIDE_INFO_ENTRY_POINTS
namespace own = FIXAAC_SIDE_INFO_BUILD;
namespace {

// gain_control_data layout by window_sequence: windows, aloccode width of
// window 0, aloccode width of the other windows.
struct GainControlLayout {
    uint8_t Windows;
    uint8_t FirstLocBits;
    uint8_t OtherLocBits;
};
constexpr GainControlLayout kGainControlLayout[4] = {
    {1, 5, 5},  // ONLY_LONG_SEQUENCE
    {2, 4, 2},  // LONG_START_SEQUENCE
    {8, 2, 2},  // EIGHT_SHORT_SEQUENCE
    {2, 4, 5},  // LONG_STOP_SEQUENCE
};

constexpr int kTnsCoefEntries = sizeof(TnsData::coef) / sizeof(TnsData::coef[0]);

// A TNS code of width 2..4 bits, sign-extended: -2..1, -4..3 or -8..7.
int8_t SignExtendTnsCode(uint32_t code, int width) {
    const int v = static_cast<int>(code);
    return static_cast<int8_t>((v & (1 << (width - 1))) != 0 ? v - (1 << width) : v);
}

// order codes of one filter, appended to tns->coef at *next. -1, reading
// nothing, when they would not fit.
int ReadTnsFilterCoefs(BitReader* reader, TnsData* tns, int order, int coefResBits, int* next,
                       int* direction) {
    if (order == 0) return 0;
    if (*next + order > kTnsCoefEntries) return -1;
    tns->direction[(*direction)++] = static_cast<uint8_t>(ReadBits(reader, 1));
    const int width = coefResBits - static_cast<int>(ReadBits(reader, 1));  // coef_compress
    for (int i = 0; i < order; ++i) {
        tns->coef[(*next)++] = SignExtendTnsCode(ReadBits(reader, static_cast<uint32_t>(width)), width);
    }
    return 0;
}

// Writes sectCb into codebooks[at .. at + length - 1]: in 16-byte stores
// while they stay within the 120 entries, without a branch on the length for
// sections of up to 16 bands. The stores run on past the section into
// entries that the next sections rewrite; ParseSectionData puts back what the
// last one covered past the end of the entries written.
inline void FillSection(uint8_t* codebooks, int at, int length, uint8_t sectCb) {
    if (at + length + 15 <= kMaxBandEntries) {
        uint8_t run[16];
        std::memset(run, sectCb, sizeof run);
        int done = 0;
        do {
            std::memcpy(codebooks + at + done, run, sizeof run);
            done += 16;
        } while (done < length);
    } else {
        for (int i = 0; i < length; ++i) codebooks[at + i] = sectCb;
    }
}

// FillSection for the short sections: the first 16 entries by two 8-byte
// stores of sectCb in every byte (the 16 may run on past the section, as
// FillSection's do), the rest, which only a section past its group's end
// has, one by one.
inline void FillShortSection(uint8_t* codebooks, int at, int length, uint8_t sectCb) {
    uint8_t* p = codebooks + at;
    if (at + 16 <= kMaxBandEntries) {
        const uint64_t pattern = uint64_t{sectCb} * 0x0101010101010101u;
        std::memcpy(p, &pattern, sizeof pattern);
        std::memcpy(p + 8, &pattern, sizeof pattern);
        for (int i = 16; i < length; ++i) p[i] = sectCb;
    } else {
        for (int i = 0; i < length; ++i) p[i] = sectCb;
    }
}

// section_data through the reader r (a copy of the caller's, see
// ParseSectionData), with sect_len_incr LenBits wide (5 for long windows;
// eight short ones take ReadShortSections below): as a template argument
// the width and the escape value are constants, and a group's end as an
// entry index stands for the band count k, which leaves the loop's
// variables in registers.
template <int LenBits>
int ReadSections(BitReader* r, int numWindowGroups, int maxSfb, uint8_t* codebooks, int32_t bitBudget,
                 int* entriesWritten) {
    constexpr uint32_t kEscape = (1u << LenBits) - 1;
    int written = 0;   // entries of codebooks written so far, across all groups
    for (int g = 0; g < numWindowGroups; ++g) {
        // k = written - (the group's first entry) runs up to max_sfb.
        const int groupEnd = written + maxSfb;
        while (written < groupEnd) {
            const uint8_t sectCb = static_cast<uint8_t>(ReadBits(r, 4));  // sect_cb
            bitBudget -= 4;
            int length = 0;
            uint32_t incr;
            do {
                incr = ReadBits(r, LenBits);  // sect_len_incr
                bitBudget -= LenBits;
                length += static_cast<int>(incr);
                // Both conditions only get worse as the escapes go on, so
                // stopping at once gives the same verdict as reading on, and
                // keeps length far from overflow.
                if (bitBudget < 0) {
                    *entriesWritten = written;
                    return -1;
                }
                // Sections that overshoot max_sfb shift the later groups'
                // entries; never write past the channel's 120.
                if (written + length > kMaxBandEntries) {
                    *entriesWritten = written;
                    return -1;
                }
            } while (incr == kEscape);
            FillSection(codebooks, written, length, sectCb);
            written += length;
        }
    }
    *entriesWritten = written;
    return 0;
}

// Eight-short section data: every group of the frame in one loop (a group
// ends where a section reaches its end, and the next starts there; only the
// frame's end leaves the loop), the fields read straight from memory while
// far from the end of the bits (direct_bits.h). A section takes sect_cb and
// its sect_len_incr fields from the top bits of a buffer refilled before
// every section (at least 56 bits: 7 and up to 16 escapes of 3). A section
// whose escapes would drain the buffer, and every section near the end,
// goes to the reader's loop below, which reads the same.
int ReadShortSections(BitReader* r, int numWindowGroups, int maxSfb, uint8_t* codebooks, int32_t bitBudget,
                      int* entriesWritten) {
    constexpr uint32_t kEscape = 7;
    int written = 0;
    *entriesWritten = 0;
    if (maxSfb <= 0 || numWindowGroups <= 0) return 0;
    int groupsLeft = numWindowGroups;
    int groupEnd = maxSfb;  // the entry index at which the current group ends
    DirectBits bits;
    BeginDirect(r, &bits);
    if (bits.Direct && (bits.Pos >> 3) <= bits.LastByte) {
        const uint8_t* origin = bits.Origin;
        const uint8_t* limit = origin + bits.LastByte + 4;
        BitBuffer f = BufferAt(origin, bits.Pos);
        int rc = 1;  // 1: on to the reader's loop
        while (f.Next <= limit) {
            Refill(&f);  // Avail >= 56: the section's 7 bits and up to 16 escapes
            const uint8_t sectCb = static_cast<uint8_t>(f.Bits >> 60);
            // Up to two escapes (lengths up to 20, every section that stays
            // within max_sfb) without a branch: the first three
            // sect_len_incr, each counted while the ones before it escape.
            const uint32_t a = static_cast<uint32_t>(f.Bits >> 57) & kEscape;
            const uint32_t b = static_cast<uint32_t>(f.Bits >> 54) & kEscape;
            const uint32_t c = static_cast<uint32_t>(f.Bits >> 51) & kEscape;
            const uint32_t e1 = a == kEscape ? 1u : 0u;
            const uint32_t e2 = b == kEscape ? e1 : 0u;
            int length = static_cast<int>(a + (b & -e1) + (c & -e2));
            const int taken = 7 + 3 * static_cast<int>(e1 + e2);
            // When the section's last field passes both checks every earlier
            // one did; otherwise (or for a third escape) the loop below finds
            // the field that fails, as the reader's loop would.
            if ((c == kEscape ? e2 : 0u) == 0 && bitBudget - taken >= 0 && written + length <= kMaxBandEntries)
                [[likely]] {
                f.Bits <<= taken;
                f.Avail -= taken;
                bitBudget -= taken;
            } else {
                uint32_t incr = a;
                const BitBuffer sectionStart = f;
                const int32_t budgetAtStart = bitBudget;
                f.Bits <<= 7;
                f.Avail -= 7;
                bitBudget -= 7;
                length = static_cast<int>(incr);
                if (incr == kEscape) {
                    // Each sect_len_incr checked as the reader's loop checks it.
                    do {
                        if (bitBudget < 0 || written + length > kMaxBandEntries) break;
                        if (f.Avail < 3) break;
                        incr = static_cast<uint32_t>(f.Bits >> 61);
                        f.Bits <<= 3;
                        f.Avail -= 3;
                        bitBudget -= 3;
                        length += static_cast<int>(incr);
                    } while (incr == kEscape);
                    if (incr == kEscape && f.Avail < 3 && bitBudget >= 0 && written + length <= kMaxBandEntries) {
                        f = sectionStart;  // 16 escapes: the reader's loop reads the section
                        bitBudget = budgetAtStart;
                        break;
                    }
                }
                if (bitBudget < 0 || written + length > kMaxBandEntries) {
                    rc = -1;
                    break;
                }
            }
            FillShortSection(codebooks, written, length, sectCb);
            written += length;
            // A section reaching its group's end starts the next group there,
            // by a mask: which sections end a group follows no pattern.
            const int groupDone = -static_cast<int>(written >= groupEnd);  // 0 or -1
            groupsLeft += groupDone;
            groupEnd += groupDone & (written + maxSfb - groupEnd);
            if (groupsLeft == 0) {
                rc = 0;
                break;
            }
        }
        bits.Pos = BufferPos(f, origin);
        EndDirect(&bits);
        if (rc <= 0) {
            *entriesWritten = written;
            return rc;
        }
    }
    // Near the end of the bits: through the reader, from where the loop
    // above stopped.
    while (groupsLeft > 0) {
        const uint8_t sectCb = static_cast<uint8_t>(ReadBits(r, 4));  // sect_cb
        bitBudget -= 4;
        int length = 0;
        uint32_t incr;
        do {
            incr = ReadBits(r, 3);  // sect_len_incr
            bitBudget -= 3;
            length += static_cast<int>(incr);
            if (bitBudget < 0 || written + length > kMaxBandEntries) {
                *entriesWritten = written;
                return -1;
            }
        } while (incr == kEscape);
        FillSection(codebooks, written, length, sectCb);
        written += length;
        if (written >= groupEnd) {
            --groupsLeft;
            groupEnd = written + maxSfb;
        }
    }
    *entriesWritten = written;
    return 0;
}

}  // namespace

int DecodeSideInfo(CoreState* core, BitReader* reader, int ch, int32_t bitBudget) {
    // The parsers of this build by name (own::): the reader's type would
    // also bring in the entry points of side_info.h.
    const int globalGain = static_cast<int>(ReadBits(reader, 8));  // global_gain
    if (core->CommonWindow == 0 &&
        ParseIcsInfo(reader, &core->Ics[ch], core->SampleRateIndex, &core->DiagnosticsWritten) != 0) {
        return -1;
    }
    const IcsInfo* ics = ChannelIcs(core, ch);
    // ParseIcsInfo keeps groups * max_sfb within the band entries (8 x 15 or
    // 1 x 62); a record that does not would make the loops below overrun.
    if (ics->num_window_groups > 8 || ics->num_window_groups * ics->max_sfb > kMaxBandEntries) {
        return -1;
    }
    if (own::ParseSectionData(reader, ics->window_sequence, ics->num_window_groups, ics->max_sfb,
                              core->SectionCodebook[ch], bitBudget) != 0) {
        return -1;
    }
    own::ParseScaleFactorData(reader, ics->num_window_groups, ics->max_sfb, globalGain,
                              core->SectionCodebook[ch], core->ScaleFactor[ch]);

    PulseData* pulse = &core->Pulse[ch];
    pulse->pulse_data_present = static_cast<uint8_t>(ReadBits(reader, 1));
    if (pulse->pulse_data_present) own::ParsePulseData(reader, pulse);

    TnsData* tns = &core->Tns[ch];
    tns->tns_data_present = static_cast<uint8_t>(ReadBits(reader, 1));
    if (tns->tns_data_present && own::ParseTnsData(reader, ics->window_sequence, tns) != 0) return -1;

    GainControlData* gain = &core->GainControl[ch];
    gain->gain_control_data_present = static_cast<uint8_t>(ReadBits(reader, 1));
    if (gain->gain_control_data_present &&
        own::ParseGainControlData(reader, ics->window_sequence, gain) != 0) {
        return -1;
    }
    return 0;
}

int ParseSectionData(BitReader* reader, int windowSequence, int numWindowGroups, int maxSfb,
                     uint8_t* codebooks, int32_t bitBudget) {
    // The reads go through a copy of the reader: the byte stores into
    // codebooks may alias anything, so through the pointer every read would
    // reload the reader's state from memory after every section.
    BitReader r = *reader;
    uint8_t kept[kMaxBandEntries];
    std::memcpy(kept, codebooks, sizeof kept);
    int written = 0;
    const int rc = windowSequence == EIGHT_SHORT_SEQUENCE
                       ? ReadShortSections(&r, numWindowGroups, maxSfb, codebooks, bitBudget, &written)
                       : ReadSections<5>(&r, numWindowGroups, maxSfb, codebooks, bitBudget, &written);
    *reader = r;
    // Entries past the sections stay as they were (FillSection's stores may
    // have covered up to 15 of them).
    const int tail = kMaxBandEntries - written < 16 ? kMaxBandEntries - written : 16;
    std::memcpy(codebooks + written, kept + written, static_cast<size_t>(tail));
    return rc;
}

namespace {

// DecodeScaleFactorDelta on the direct or the reader path.
inline int ScaleFactorDelta(DirectBits* bits) {
    // The longest scalefactor codeword has 19 bits; left-align them.
    const uint32_t look = Look(bits, 19);
    int32_t delta;
    const int length = HuffmanDecodeFast(&ScaleFactorLookup, look, &delta);
    Consume(bits, length);
    return delta;
}

}  // namespace

void ParseScaleFactorData(BitReader* reader, int numWindowGroups, int maxSfb, int globalGain,
                          const uint8_t* codebooks, int16_t* scaleFactors) {
    // Three independent running sums. With at most 120 bands of +-60 from a
    // start within -346..255 (the first noise value adds at most 511), every
    // value stays within int16.
    int scaleFactor = globalGain;
    int intensity = 0;
    int noise = globalGain - 90 - 256;
    bool firstNoise = true;
    const int entries = numWindowGroups * maxSfb;
    // The codewords come from memory directly while far from the end of the
    // bits (direct_bits.h), first through a bit buffer refilled before every
    // codeword (at most 19 bits); the reader ends in the state its own reads
    // give.
    DirectBits bits;
    BeginDirect(reader, &bits);
    int i = 0;
    if (bits.Direct && entries > 0 && (bits.Pos >> 3) <= bits.LastByte) {
        const uint8_t* origin = bits.Origin;
        const uint8_t* limit = origin + bits.LastByte + 4;
        BitBuffer f = BufferAt(origin, bits.Pos);
        // The first-level index of the next codeword, taken from the bits
        // before the refill that follows each codeword: at least 37 valid
        // bits remain then (56 after a refill, at most 19 taken), and the
        // refill only ORs bits in below them, so the index is the same and
        // the lookup chain (length, shift, index, length) does not wait for
        // the refill's shift and OR.
        uint64_t index = f.Bits >> (64 - kScaleFactorValueBits);   // Avail >= 49 here
        auto take = [&f, &index](int length) {
            const uint64_t rest = f.Bits << length;
            f.Avail -= length;
            index = rest >> (64 - kScaleFactorValueBits);
            f.Bits = rest;
            Refill(&f);
        };
        auto delta = [&f, &index, &take]() {
            // Only the length is on the chain to the next codeword: its
            // table is half the size of one of whole entries, and the
            // difference's load waits for nothing.
            int length = ScaleFactorValueLengths[index];
            int difference = ScaleFactorValueDifferences[index];
            if (length == 0) [[unlikely]] {
                // A 12- to 19-bit codeword: one more lookup by its top 19 bits.
                const int32_t e =
                    ScaleFactorLongEntries[(f.Bits >> (64 - kScaleFactorLongBits)) - kScaleFactorLongFirst];
                length = e & 0xFF;
                difference = e >> 8;
            }
            take(length);
            return difference;
        };
        // Each case stores its own sum: one value variable for all of them
        // costs register moves on every codeword.
        for (; i < entries && f.Next <= limit; ++i) {
            switch (codebooks[i]) {
                case ZERO_HCB:
                case RESERVED_HCB:
                    scaleFactors[i] = 0;
                    break;
                case NOISE_HCB:
                    if (firstNoise) {
                        noise += static_cast<int>(f.Bits >> (64 - 9));
                        take(9);
                        firstNoise = false;
                    } else {
                        noise += delta();
                    }
                    scaleFactors[i] = static_cast<int16_t>(noise);
                    break;
                case INTENSITY_HCB2:
                case INTENSITY_HCB:
                    intensity += delta();
                    scaleFactors[i] = static_cast<int16_t>(intensity);
                    break;
                default:  // spectrum codebooks 1..11
                    scaleFactor += delta();
                    scaleFactors[i] = static_cast<int16_t>(scaleFactor);
                    break;
            }
        }
        bits.Pos = BufferPos(f, origin);
    }
    for (; i < entries; ++i) {
        int value = 0;
        switch (codebooks[i]) {
            case ZERO_HCB:
            case RESERVED_HCB:
                break;
            case NOISE_HCB:
                CheckDirect(&bits);
                if (firstNoise) {
                    noise += static_cast<int>(Look(&bits, 9) >> 23);
                    Consume(&bits, 9);
                    firstNoise = false;
                } else {
                    noise += ScaleFactorDelta(&bits);
                }
                value = noise;
                break;
            case INTENSITY_HCB2:
            case INTENSITY_HCB:
                CheckDirect(&bits);
                intensity += ScaleFactorDelta(&bits);
                value = intensity;
                break;
            default:  // spectrum codebooks 1..11
                CheckDirect(&bits);
                scaleFactor += ScaleFactorDelta(&bits);
                value = scaleFactor;
                break;
        }
        scaleFactors[i] = static_cast<int16_t>(value);
    }
    EndDirect(&bits);
}

int DecodeScaleFactorDelta(BitReader* reader) {
    // The longest scalefactor codeword has 19 bits; left-align them.
    const uint32_t look = PeekBits(reader, 19) << 13;
    int32_t delta;
    const int length = HuffmanDecodeFast(&ScaleFactorLookup, look, &delta);
    SkipBits(reader, static_cast<uint32_t>(length));
    return delta;
}

void ParsePulseData(BitReader* reader, PulseData* pulse) {
    pulse->PulseCount = static_cast<uint8_t>(ReadBits(reader, 2) + 1);  // number_pulse + 1
    pulse->pulse_start_sfb = static_cast<uint8_t>(ReadBits(reader, 6));
    for (int i = 0; i < pulse->PulseCount; ++i) {
        pulse->pulse_offset[i] = static_cast<uint8_t>(ReadBits(reader, 5));
        pulse->pulse_amp[i] = static_cast<uint8_t>(ReadBits(reader, 4));
    }
}

namespace {

// tns_data through r (see ParseTnsData).
int ReadTns(BitReader* reader, int windowSequence, TnsData* tns) {
    int filter = 0;     // next entry of length / order
    int direction = 0;  // next entry of direction
    int coef = 0;       // next entry of coef
    if (windowSequence == EIGHT_SHORT_SEQUENCE) {
        // At most 8 filters of order 7: 56 codes, always within coef. The
        // fields of a window's filter come in two reads (coef_res, length
        // and order; direction and coef_compress) and its codes, at most
        // 7 x 4 bits, in a third.
        static_assert(8 * 7 <= kTnsCoefEntries, "the short filters' codes fit");
        for (int w = 0; w < 8; ++w) {
            const uint32_t present = ReadBits(reader, 1);
            tns->n_filt[w] = static_cast<uint8_t>(present);
            if (present == 0) continue;
            const uint32_t head = ReadBits(reader, 8);
            const int coefResBits = static_cast<int>(head >> 7) + 3;   // coef_res + 3
            const int order = static_cast<int>(head & 7);
            tns->CoefResBits[w] = static_cast<uint8_t>(coefResBits);
            tns->length[filter] = static_cast<uint8_t>((head >> 3) & 15);
            tns->order[filter] = static_cast<uint8_t>(order);
            ++filter;
            if (order == 0) continue;
            const uint32_t flags = ReadBits(reader, 2);
            tns->direction[direction++] = static_cast<uint8_t>(flags >> 1);
            const int width = coefResBits - static_cast<int>(flags & 1);   // 2..4
            // Code i has its top bit at bit (order - i) * width - 1 of codes:
            // shifted up to bit 31 and back by 32 - width it comes sign-extended.
            const uint32_t codes = ReadBits(reader, static_cast<uint32_t>(order * width));
            for (int i = 0; i < order; ++i) {
                const int up = 32 - (order - i) * width;
                tns->coef[coef++] = static_cast<int8_t>(static_cast<int32_t>(codes << up) >> (32 - width));
            }
        }
        return 0;
    }
    // Up to 3 filters of order 31 could carry 93 codes; more than the 60
    // entries of coef refuse the channel.
    tns->n_filt[0] = static_cast<uint8_t>(ReadBits(reader, 2));
    if (tns->n_filt[0] == 0) return 0;
    tns->CoefResBits[0] = static_cast<uint8_t>(ReadBits(reader, 1) + 3);  // coef_res + 3
    for (int f = 0; f < tns->n_filt[0]; ++f) {
        tns->length[filter] = static_cast<uint8_t>(ReadBits(reader, 6));
        tns->order[filter] = static_cast<uint8_t>(ReadBits(reader, 5));
        if (ReadTnsFilterCoefs(reader, tns, tns->order[filter], tns->CoefResBits[0], &coef,
                               &direction) != 0) {
            return -1;
        }
        ++filter;
    }
    return 0;
}

}  // namespace

int ParseTnsData(BitReader* reader, int windowSequence, TnsData* tns) {
    // Through a copy of the reader: the byte stores into tns may alias it.
    BitReader r = *reader;
    const int rc = ReadTns(&r, windowSequence, tns);
    *reader = r;
    return rc;
}

int ParseGainControlData(BitReader* reader, int windowSequence, GainControlData* gain) {
    gain->max_band = static_cast<uint8_t>(ReadBits(reader, 2));
    const GainControlLayout& layout = kGainControlLayout[windowSequence & 3];
    if (gain->max_band >= 3) return -1;
    // The arrays hold 8 windows but the short layout is refused outright.
    if (layout.Windows >= 8) return -1;
    for (int bd = 1; bd <= gain->max_band; ++bd) {
        for (int wd = 0; wd < layout.Windows; ++wd) {
            gain->adjust_num[bd][wd] = static_cast<uint8_t>(ReadBits(reader, 3));
            if (gain->adjust_num[bd][wd] >= 7) return -1;
            const uint32_t locBits = wd == 0 ? layout.FirstLocBits : layout.OtherLocBits;
            for (int ad = 0; ad < gain->adjust_num[bd][wd]; ++ad) {
                gain->alevcode[bd][wd][ad] = static_cast<uint8_t>(ReadBits(reader, 4));
                gain->aloccode[bd][wd][ad] = static_cast<uint8_t>(ReadBits(reader, locBits));
            }
        }
    }
    return 0;
}

}  // namespace FIXAAC_SIDE_INFO_BUILD
}  // namespace fixaac

#if defined(FIXAAC_SIDE_INFO_BMI_BUILD)
FIXAAC_BMI_END
#else
namespace fixaac {

#if FIXAAC_HAVE_AVX2_CODE
namespace side_bmi {
FIXAAC_SIDE_INFO_ENTRY_POINTS
}  // namespace side_bmi
#define FIXAAC_SIDE_INFO_PICK(level, call) (UseAvx2(level) ? side_bmi::call : side_plain::call)
#else
#define FIXAAC_SIDE_INFO_PICK(level, call) (static_cast<void>(level), side_plain::call)
#endif

int DecodeSideInfo(CoreState* core, BitReader* reader, int ch, int32_t bitBudget) {
    return FIXAAC_SIDE_INFO_PICK(core->SimdLevel, DecodeSideInfo(core, reader, ch, bitBudget));
}

int ParseSectionData(BitReader* reader, int windowSequence, int numWindowGroups, int maxSfb,
                     uint8_t* codebooks, int32_t bitBudget, int32_t simdLevel) {
    return FIXAAC_SIDE_INFO_PICK(
        simdLevel, ParseSectionData(reader, windowSequence, numWindowGroups, maxSfb, codebooks, bitBudget));
}

void ParseScaleFactorData(BitReader* reader, int numWindowGroups, int maxSfb, int globalGain,
                          const uint8_t* codebooks, int16_t* scaleFactors, int32_t simdLevel) {
    FIXAAC_SIDE_INFO_PICK(simdLevel, ParseScaleFactorData(reader, numWindowGroups, maxSfb, globalGain,
                                                          codebooks, scaleFactors));
}

int DecodeScaleFactorDelta(BitReader* reader) { return side_plain::DecodeScaleFactorDelta(reader); }

void ParsePulseData(BitReader* reader, PulseData* pulse) { side_plain::ParsePulseData(reader, pulse); }

int ParseTnsData(BitReader* reader, int windowSequence, TnsData* tns) {
    return side_plain::ParseTnsData(reader, windowSequence, tns);
}

int ParseGainControlData(BitReader* reader, int windowSequence, GainControlData* gain) {
    return side_plain::ParseGainControlData(reader, windowSequence, gain);
}

}  // namespace fixaac
#endif
