/* A tiny host of the installed library: decodes an ADTS/ADIF file to bare
 * s16le PCM through the public C interface. usage: host IN OUT */
#include <fixaac/fixaac.h>

#include <stdio.h>
#include <stdlib.h>

enum { kChunk = 1024 };

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    FILE* in = fopen(argv[1], "rb");
    FILE* out = fopen(argv[2], "wb");
    if (in == NULL || out == NULL) return 3;
    AacDecHandle* dec = NULL;
    if (AAC_DEC_Init(&dec) != AAC_DEC_OK) return 4;
    /* AAC_DEC_Decode has no capacity argument: room for one stereo frame
     * (4096 bytes) per byte it may hold staged plus per byte of the chunk. */
    size_t pcmBytes = (12288 + kChunk + 1) * (size_t)4096;
    PcmOutput pcm = {0};
    pcm.Buffer = (int16_t*)malloc(pcmBytes);
    if (pcm.Buffer == NULL) return 4;
    unsigned char buf[kChunk];
    size_t n;
    long total = 0;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) {
        AAC_DEC_Decode(dec, buf, (int32_t)n, &pcm); /* errors mid-stream are stepped over */
        fwrite(pcm.Buffer, 1, (size_t)pcm.OutBytes, out);
        total += pcm.OutBytes;
    }
    printf("host: %s %ld bytes, %d Hz, %d ch\n", AACDec_GetVersion(), total,
           (int)pcm.SampleRate, (int)pcm.Channels);
    AAC_DEC_Cleanup(&dec);
    free(pcm.Buffer);
    fclose(in);
    return fclose(out) == 0 && total > 0 ? 0 : 1;
}
