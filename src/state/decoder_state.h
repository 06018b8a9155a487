// Decoder state, the ground floor of the tree: the handle record, the core
// work area and their nested records, plus the constant tables indexed by
// sampling_frequency_index (the TNS band limits among them; the band offsets
// are in band_tables.h beside this file) or by element id. Includes nothing
// of the project. Everything is plain data; the all-zero state (as made by
// zero-filling a freshly obtained block) is the valid initial state of every
// field: format unknown, nothing staged, zero overlap history, sine window
// history, noise generator state 0, output not primed, portable vector level
// (AAC_DEC_Init then stores the level of the machine in SimdLevel).
#ifndef FIXAAC_STATE_DECODER_STATE_H
#define FIXAAC_STATE_DECODER_STATE_H

#include <cstdint>

namespace fixaac {

// Core result codes. 0 is success.
enum : int {
    AAC_ERR_NEED_DATA = -1,
    AAC_ERR_NULL = -2,
    AAC_ERR_ADTS_HEADER = -3,
    AAC_ERR_ADIF_HEADER = -4,
    AAC_ERR_ELEMENT = -5,
    AAC_ERR_ELEMENT_BODY = -8,
    AAC_ERR_STEREO = -10,
    AAC_ERR_PNS = -11,
    AAC_ERR_TNS = -13,
    AAC_ERR_SYNTHESIS = -14,
    AAC_ERR_CHANNELS = -15,
    AAC_ERR_BAND_LIMIT = -24,
    // The next ADTS frame has more raw blocks than the room the decode call
    // has left for them (AacDecHandle::OutRoom): nothing was decoded.
    AAC_ERR_NO_ROOM = -25,
};

// Bits of CoreState::DiagnosticsWritten: each diagnostic text is written at
// most once per handle until AAC_DEC_Reset.
enum : int32_t {
    kDiagnosticSizeNotSet = 1,    // "aacDecHandle->OutSize is not setted,..."
    kDiagnosticFrameLength = 2,   // "the aac_infile's freamlen is error!!!"
    kDiagnosticMaxSfb = 4,        // "error" and 47 '!' (ics_info)
};

// id_syn_ele values.
enum : int {
    ID_SCE = 0,
    ID_CPE = 1,
    ID_CCE = 2,
    ID_LFE = 3,
    ID_DSE = 4,
    ID_PCE = 5,
    ID_FIL = 6,
    ID_END = 7,
};

// window_sequence values.
enum : int {
    ONLY_LONG_SEQUENCE = 0,
    LONG_START_SEQUENCE = 1,
    EIGHT_SHORT_SEQUENCE = 2,
    LONG_STOP_SEQUENCE = 3,
};

// Section codebooks with a meaning of their own.
enum : int {
    ZERO_HCB = 0,
    ESC_HCB = 11,
    RESERVED_HCB = 12,
    NOISE_HCB = 13,
    INTENSITY_HCB2 = 14,
    INTENSITY_HCB = 15,
};

constexpr int kStagingBytes = 12288;  // size of the input staging buffer
constexpr int kFrameStagingBytes = 4608;  // staging capacity of AAC_DEC_Decode_Frame
constexpr int kMaxBandEntries = 120;  // 8 groups x 15 short bands

struct AdtsHeader {
    uint8_t ID;
    uint8_t layer;
    uint8_t protection_absent;
    uint8_t profile;
    uint8_t sampling_frequency_index;
    uint8_t private_bit;
    uint8_t channel_configuration;
    uint8_t original_copy;
    uint8_t home;
    uint8_t copyright_identification_bit;
    uint8_t copyright_identification_start;
    int32_t aac_frame_length;      // header included
    int32_t adts_buffer_fullness;
    uint8_t RawBlockCount;         // number_of_raw_data_blocks_in_frame + 1 (1..4)
    int32_t crc_check;             // stored, not verified
};

struct AdifHeader {
    uint8_t copyright_id_present;
    uint8_t original_copy;
    uint8_t home;
    uint8_t bitstream_type;
    int32_t bitrate;
    uint8_t PceCount;              // num_program_config_elements + 1 (1..16)
    int32_t adif_buffer_fullness;
    uint8_t copyright_id[9];
};

struct ProgramConfig {
    uint8_t element_instance_tag;
    uint8_t object_type;
    uint8_t sampling_frequency_index;
    uint8_t num_front_channel_elements;
    uint8_t num_side_channel_elements;
    uint8_t num_back_channel_elements;
    uint8_t num_lfe_channel_elements;
    uint8_t num_assoc_data_elements;
    uint8_t num_valid_cc_elements;
    uint8_t MonoMixdown;           // (mono_mixdown_present << 4) | element_number
    uint8_t StereoMixdown;         // (stereo_mixdown_present << 4) | element_number
    uint8_t MatrixMixdown;         // (present << 4) | (matrix_mixdown_idx << 1) | pseudo_surround_enable
    uint8_t FrontElements[15];     // (is_cpe << 4) | tag_select
    uint8_t SideElements[15];
    uint8_t BackElements[15];
    uint8_t LfeElements[3];
    uint8_t AssocDataElements[7];
    uint8_t CcElements[15];        // (cc_element_is_ind_sw << 4) | tag_select
};

struct IcsInfo {
    uint8_t ics_reserved_bit;
    uint8_t window_sequence;
    uint8_t window_shape;          // 0 sine, 1 KBD
    uint8_t max_sfb;
    uint8_t scale_factor_grouping;
    uint8_t predictor_data_present;
    uint8_t predictor_reset;
    uint8_t predictor_reset_group_number;
    uint8_t prediction_used[41];
    uint8_t num_window_groups;     // 1..8
    uint8_t window_group_length[8];
};

struct PulseData {
    uint8_t pulse_data_present;
    uint8_t PulseCount;            // number_pulse + 1 (1..4)
    uint8_t pulse_start_sfb;
    uint8_t pulse_offset[4];
    uint8_t pulse_amp[4];
};

struct TnsData {
    uint8_t tns_data_present;
    uint8_t n_filt[8];             // per window
    uint8_t CoefResBits[8];        // per window: coef_res + 3
    uint8_t length[8];             // per filter, reading order
    uint8_t order[8];              // per filter, as coded
    uint8_t direction[8];          // per filter with nonzero order, packed
    int8_t coef[60];               // codes of all filters, sign-extended
};

struct GainControlData {
    uint8_t gain_control_data_present;
    uint8_t max_band;
    uint8_t adjust_num[3][8];
    uint8_t alevcode[3][8][7];
    uint8_t aloccode[3][8][7];
};

struct CoreState {
    AdtsHeader Adts;
    AdifHeader Adif;
    ProgramConfig Pce[16];
    int32_t DataCount;
    uint8_t DataBytes[510];
    int32_t FillLen;
    uint8_t FillBytes[269];
    int32_t NumChannels;
    int32_t SampleRateIndex;       // 0..11
    IcsInfo Ics[2];                // per element channel; channel 1 uses Ics[0] under CommonWindow
    int32_t CommonWindow;
    int16_t ScaleFactor[2][kMaxBandEntries];     // [ch][g * max_sfb + sfb]
    uint8_t SectionCodebook[2][kMaxBandEntries]; // [ch][g * max_sfb + sfb]
    int32_t MsMaskPresent;
    uint8_t MsUsed[16];            // flag g * max_sfb + sfb is bit (k & 7) of byte k >> 3
    int32_t NoisePresent[2];
    int32_t NoiseSeed;             // noise generator state, carried from frame to frame
    int32_t IntensityPresent[2];
    PulseData Pulse[2];
    TnsData Tns[2];
    int32_t TnsLpc[20];            // Q20 LPC coefficients, work array
    int32_t TnsState[20];          // filter history, work array
    GainControlData GainControl[2];
    int32_t Headroom[2];           // guard bits of each channel's coefficients
    // The rows read and written by 64-byte vectors start on cache lines (the
    // handle's blocks are 64-byte aligned, api/heap.h).
    alignas(64) int32_t SpecCoef[2][1024];  // quantized values, then coefficients (5 fraction bits), then work space
    alignas(64) int32_t OverlapBuf[2][1024];  // per output channel, 3 fraction bits relative to PCM
    int32_t LastWindowShape[2];    // per output channel
    // Nonzero: OverlapBuf[oc]'s words 576..1023 are zeros not written
    // (the AVX-512 eight-short synthesis leaves them; see windowing.h).
    int32_t OverlapTailStale[2];
    // Copy of the state carried between frames, taken before an ADIF raw
    // block is tried on a possibly incomplete tail of the input, so that a
    // block that turns out to be cut can be tried again as if never started.
    int32_t SavedOverlapBuf[2][1024];
    int32_t SavedLastWindowShape[2];
    int32_t SavedOverlapTailStale[2];
    int32_t SavedNoiseSeed;
    // Vector level of the stages (a SimdLevel of simd/simd_level.h), chosen
    // once when the work area is made; 0 runs the portable code.
    int32_t SimdLevel;
    // kDiagnostic* bits of the texts already written (0: none yet).
    int32_t DiagnosticsWritten;
};

}  // namespace fixaac

// The handle record. Declared opaque in the public header, hence outside the
// namespace.
struct AacDecHandle {
    fixaac::CoreState* Core;       // owned
    uint8_t* Staging;              // owned, kStagingBytes bytes
    int32_t ElementId;             // id_syn_ele being decoded; -1 after a header
    int32_t ElementTag;            // element_instance_tag; -1 after a header or fill element
    int32_t RawBlocksLeft;         // raw blocks still to decode in the ADTS frame
    int32_t BitRate;               // always 0
    int32_t Channels;              // from the last header; also the PCM interleave step
    int32_t SampleRate;            // Hz
    int32_t Profile;               // ADTS profile or object_type of the first PCE
    int32_t Format;                // 0 unknown, 1 ADTS, 2 ADIF
    int32_t TnsActive;
    int32_t PnsActive;
    int32_t FrameCount;
    int32_t SyncOffset;            // result of the last sync search
    int32_t StagedBytes;           // valid bytes at the start of Staging
    int32_t OutSize;               // output capacity recorded by AAC_DEC_GetSize
    int32_t OutSizeSet;
    int32_t Primed;                // 1 once the first (uncounted) frame is decoded
    // Bytes of the current ADTS frame from the read position on to its
    // aac_frame_length end, while RawBlocksLeft > 0: no block reads past it.
    int32_t FrameBytesLeft;
    // Set by the decode calls before each frame attempt: the output bytes
    // they may still count, 0 for no limit. A new ADTS frame with more blocks
    // than that room holds is refused with AAC_ERR_NO_ROOM and handed back.
    int32_t OutRoom;
};

namespace fixaac {

// Constant tables by sampling_frequency_index 0..11.
inline constexpr int32_t SampleRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                           24000, 22050, 16000, 12000, 11025, 8000};
inline constexpr uint8_t PredSfbMax[12] = {33, 33, 38, 40, 40, 40, 41, 41, 37, 37, 37, 34};
// The standard's TNS_MAX_BANDS: table A (Main, LC) and table B (SSR), long
// and short windows. The band offsets of every rate are in band_tables.h.
inline constexpr uint8_t TnsMaxBandsLongA[12] = {31, 31, 34, 40, 42, 51, 46, 46, 42, 42, 42, 39};
inline constexpr uint8_t TnsMaxBandsShortA[12] = {9, 9, 10, 14, 14, 14, 14, 14, 14, 14, 14, 14};
inline constexpr uint8_t TnsMaxBandsLongB[12] = {28, 28, 27, 26, 26, 26, 29, 29, 23, 23, 23, 19};
inline constexpr uint8_t TnsMaxBandsShortB[12] = {7, 7, 7, 6, 6, 6, 7, 7, 8, 8, 8, 7};

// Channels by channel_configuration 0..7; -1 marks configuration 0.
inline constexpr int8_t ConfigChannels[8] = {-1, 1, 2, 3, 4, 5, 6, 8};

// Channels carried by id_syn_ele 0..7.
inline constexpr uint8_t ElementChannels[8] = {1, 2, 0, 1, 0, 0, 0, 0};

// The IcsInfo that governs element channel ch: channel 1 of a pair with a
// common window shares channel 0's.
inline const IcsInfo* ChannelIcs(const CoreState* core, int ch) {
    return &core->Ics[(ch == 1 && core->CommonWindow == 1) ? 0 : ch];
}
inline IcsInfo* ChannelIcs(CoreState* core, int ch) {
    return &core->Ics[(ch == 1 && core->CommonWindow == 1) ? 0 : ch];
}

}  // namespace fixaac

#endif  // FIXAAC_STATE_DECODER_STATE_H
