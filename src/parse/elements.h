// Syntax element dispatch: reads id_syn_ele and the part of each element
// that is not individual_channel_stream data.
#ifndef FIXAAC_PARSE_ELEMENTS_H
#define FIXAAC_PARSE_ELEMENTS_H

#include "bitstream/bit_reader.h"
#include "state/decoder_state.h"

namespace fixaac {

// 0, AAC_ERR_NEED_DATA (ran past the bits), AAC_ERR_NULL or
// AAC_ERR_ELEMENT_BODY (the element's parser failed; pos unchanged).
int NextElement(AacDecHandle* handle, StreamPosition* pos);

// Element bodies: 0, or -1 on failure.
int ParseSingleChannel(AacDecHandle* handle, BitReader* reader);
int ParseChannelPair(AacDecHandle* handle, BitReader* reader);
int ParseLfeChannel(AacDecHandle* handle, BitReader* reader);
int ParseDataStream(AacDecHandle* handle, BitReader* reader);
int ParseFill(AacDecHandle* handle, BitReader* reader);

}  // namespace fixaac

#endif  // FIXAAC_PARSE_ELEMENTS_H
