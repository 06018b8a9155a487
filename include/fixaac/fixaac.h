/*
 * fixaac: a fixed-point MPEG-2/MPEG-4 AAC-LC decoder.
 *
 * Public C interface for hosts. A host creates a handle with AAC_DEC_Init,
 * feeds chunks of an ADTS stream (or of a stream that opens with an ADIF
 * header) of any size to AAC_DEC_Decode or AAC_DEC_Decode_Frame, receives
 * interleaved signed 16-bit PCM, and destroys the handle with AAC_DEC_Cleanup.
 *
 * The first frame decoded after AAC_DEC_Init or AAC_DEC_Reset is written but
 * not counted: output starts one frame (1024 samples per channel) after the
 * first frame of the stream.
 *
 * End of stream: after the last byte of a stream, pass 8 zero bytes through
 * either call (again while it returns 5), so that a last raw block shorter
 * than 9 bytes (ADIF, or a frame of 8 bytes) is decoded too.
 *
 * Diagnostics: the library writes three fixed texts to standard output
 * (descriptor 1, one write(2) each, no stdio), each at most once per handle
 * until AAC_DEC_Reset:
 *   "aacDecHandle->OutSize is not setted,Please call AAC_DEC_GetSize to set \n"
 *     (AAC_DEC_Decode_Frame without a usable OutSize, result 7),
 *   "the aac_infile's freamlen is error!!!\n" (a frame longer than the
 *     staging of the call, result 5),
 *   "error" followed by 47 '!' and "\n" (a long window with max_sfb 63).
 * A host that writes its PCM to standard output points descriptor 1
 * elsewhere while it decodes (the fixaac tool does).
 */
#ifndef FIXAAC_FIXAAC_H
#define FIXAAC_FIXAAC_H

#include <stdint.h>

#if defined(_WIN32)
#  define FIXAAC_API __declspec(dllexport)
#elif defined(__GNUC__)
#  define FIXAAC_API __attribute__((visibility("default")))
#else
#  define FIXAAC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of every export (3 is not used). */
#define AAC_DEC_OK 0
#define AAC_DEC_NULL_ARGUMENT 1
#define AAC_DEC_BAD_INPUT 2
#define AAC_DEC_NO_MEMORY 4
#define AAC_DEC_STREAM_ERROR 5
#define AAC_DEC_NEED_MORE_DATA 6
#define AAC_DEC_SIZE_NOT_SET 7
#define AAC_DEC_DATA_DISCARDED 8

/* Opaque decoder handle. */
typedef struct AacDecHandle AacDecHandle;

/* The caller's output record: a buffer pointer followed by nine int32. */
typedef struct PcmOutput {
    int16_t* Buffer;       /* in:  where the PCM goes; must not be null            */
    int32_t SampleRate;    /* out: Hz, from the last frame decoded                  */
    int32_t OutBytes;      /* out: bytes of counted PCM written from Buffer on      */
    int32_t BitsPerSample; /* out: always 16                                        */
    int32_t BlockAlign;    /* out: 2 * Channels                                     */
    int32_t Channels;      /* out: 1 or 2                                           */
    int32_t Reserved;      /* never touched: belongs to the host                    */
    int32_t OutSamples;    /* out (Decode_Frame only): samples of all channels      */
    int32_t OutFrames;     /* out (Decode_Frame only): frames counted               */
    int32_t InputLeft;     /* out (Decode_Frame only): input bytes not taken        */
} PcmOutput;

/* The version text; static storage, the same pointer on every call. */
FIXAAC_API const char* AACDec_GetVersion(void);

/* Creates a handle in *handle. 0, 1 (handle null) or 4 (out of memory). */
FIXAAC_API int AAC_DEC_Init(AacDecHandle** handle);

/* Records the output capacity AAC_DEC_Decode_Frame assumes for a call with
 * inputBytes of input: (inputBytes / 13 + 1) * 2048 bytes, computed modulo
 * 2^32. 0, 1 (a null pointer) or 2 (inputBytes 0). Below 13 it records less
 * than the 4096 bytes AAC_DEC_Decode_Frame needs: tell it at least 13. */
FIXAAC_API int AAC_DEC_GetSize(AacDecHandle** handle, uint32_t inputBytes, int32_t* outSize);

/* Returns the handle to its freshly created state. 0, 1 (handle null) or 4
 * (*handle null, or out of memory: then the handle is destroyed and *handle
 * cleared). */
FIXAAC_API int AAC_DEC_Reset(AacDecHandle** handle);

/* Destroys the handle and clears *handle. 0 or 1 (a null pointer). */
FIXAAC_API int AAC_DEC_Cleanup(AacDecHandle** handle);

/* Decodes as many frames as the staged input allows. Bound: one call writes
 * at most 4096 * (inputBytes + 12288) bytes from out->Buffer (a counted frame
 * consumes at least one staged byte and up to 12288 may be staged from
 * earlier calls), so out->Buffer must have room for that; it is meant for
 * hosts that can afford it. Hosts with a fixed output buffer or untrusted
 * input use AAC_DEC_Decode_Frame. The result is that of the call's last frame
 * attempt: 0 decoded, 2 bad data stepped over, 5 a stream error (also when
 * the call's byte count would pass 2^31 - 1: the call stops there), 6 more
 * input needed, 8 staged input discarded; 1 or 2 for bad arguments. */
FIXAAC_API int AAC_DEC_Decode(AacDecHandle* handle, const uint8_t* input, int32_t inputBytes,
                              PcmOutput* out);

/* Like AAC_DEC_Decode, but writes at most the OutSize recorded by
 * AAC_DEC_GetSize and stops when less than 4096 bytes of it are left. Host
 * loop: before each call, AAC_DEC_GetSize with the number of bytes passed (at
 * least 13) and a buffer of that size; out->InputLeft bytes at the end of
 * the input were not decoded (never more than inputBytes, never bytes of an
 * earlier call): pass them again, and every frame is decoded. A multi-block
 * ADTS frame whose blocks do not all fit is handed back whole once the call
 * has counted a frame; when it does not fit at all, the blocks that fit
 * decode and the rest decode first in the next call. */
FIXAAC_API int AAC_DEC_Decode_Frame(AacDecHandle* handle, const uint8_t* input, int32_t inputBytes,
                                    PcmOutput* out);

#ifdef __cplusplus
}
#endif

#endif /* FIXAAC_FIXAAC_H */
