// ADTS and ADIF stream headers, and the program_config_element parser that
// the element dispatch also uses for PCEs inside raw data blocks.
#ifndef FIXAAC_PARSE_HEADERS_H
#define FIXAAC_PARSE_HEADERS_H

#include "bitstream/bit_reader.h"
#include "state/decoder_state.h"

namespace fixaac {

// Reads and validates the ADTS header at pos (the sync word first) and sets
// the stream parameters. 0, AAC_ERR_NEED_DATA, AAC_ERR_NULL or
// AAC_ERR_ADTS_HEADER; pos moves past the header on 0 and NEED_DATA.
int ParseAdtsHeader(AacDecHandle* handle, StreamPosition* pos);

// Reads the ADIF header with its program_config_elements. 0,
// AAC_ERR_NEED_DATA, AAC_ERR_NULL or AAC_ERR_ADIF_HEADER.
int ParseAdifHeader(AacDecHandle* handle, StreamPosition* pos);

// Reads one program_config_element; it has no failure.
int ParseProgramConfig(ProgramConfig* pce, BitReader* reader);

// Channel count described by count PCEs, or -1.
int PceChannelCount(const ProgramConfig* pces, int count);

// The sampling_frequency_index common to count PCEs, or -1.
int PceSampleRateIndex(const ProgramConfig* pces, int count);

}  // namespace fixaac

#endif  // FIXAAC_PARSE_HEADERS_H
