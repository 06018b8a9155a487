// A zero-filled decoder state for the spectral stage tests, with helpers to
// lay out a channel's windows and bands.
#ifndef FIXAAC_TESTS_SPECTRAL_SPECTRAL_FIXTURE_H
#define FIXAAC_TESTS_SPECTRAL_SPECTRAL_FIXTURE_H

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "simd/simd_level.h"
#include "state/band_tables.h"
#include "state/decoder_state.h"

namespace spectraltest {

using fixaac::CoreState;
using fixaac::IcsInfo;

struct SpectralState {
    std::unique_ptr<CoreState> Core = std::make_unique<CoreState>();   // value-initialised: all zero
    AacDecHandle Handle{};

    SpectralState() {
        Handle.Core = Core.get();
        Core->SampleRateIndex = 3;   // 48 kHz: 49 long bands, 14 short bands
        Core->SimdLevel = fixaac::BestSimdLevel();   // as AAC_DEC_Init sets it
    }

    // One long window (ONLY_LONG_SEQUENCE) with max_sfb bands.
    void SetLong(int ics, int maxSfb) {
        IcsInfo& info = Core->Ics[ics];
        info.window_sequence = fixaac::ONLY_LONG_SEQUENCE;
        info.max_sfb = static_cast<uint8_t>(maxSfb);
        info.num_window_groups = 1;
        info.window_group_length[0] = 1;
    }

    // EIGHT_SHORT_SEQUENCE with the given group lengths.
    void SetShort(int ics, int maxSfb, std::initializer_list<int> groups) {
        IcsInfo& info = Core->Ics[ics];
        info.window_sequence = fixaac::EIGHT_SHORT_SEQUENCE;
        info.max_sfb = static_cast<uint8_t>(maxSfb);
        info.num_window_groups = static_cast<uint8_t>(groups.size());
        int g = 0;
        for (int length : groups) info.window_group_length[g++] = static_cast<uint8_t>(length);
    }

    // Codebook and scale factor of band entry g * max_sfb + sfb of row ch.
    void SetBand(int ch, int entry, int codebook, int scaleFactor) {
        Core->SectionCodebook[ch][entry] = static_cast<uint8_t>(codebook);
        Core->ScaleFactor[ch][entry] = static_cast<int16_t>(scaleFactor);
    }

    // b[i] of the current rate.
    int LongOffset(int i) const {
        return fixaac::SwbOffsetLong[fixaac::SwbLongStart[Core->SampleRateIndex] + i];
    }
    int ShortOffset(int i) const {
        return fixaac::SwbOffsetShort[fixaac::SwbShortStart[Core->SampleRateIndex] + i];
    }

    // ms_used flag k (g * max_sfb + sfb).
    void SetMsUsed(int k) { Core->MsUsed[k >> 3] = static_cast<uint8_t>(Core->MsUsed[k >> 3] | (1u << (k & 7))); }
};

}  // namespace spectraltest

#endif  // FIXAAC_TESTS_SPECTRAL_SPECTRAL_FIXTURE_H
