/* A minimal C host: proves the public header is C and the shared library
 * links under the undecorated names. */
#include <stdio.h>
#include <string.h>

#include "fixaac/fixaac.h"

int main(void) {
    AacDecHandle* handle = NULL;
    int32_t size = 0;
    int16_t pcm[4096];
    PcmOutput out;
    static const uint8_t garbage[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    if (strcmp(AACDec_GetVersion(), "378851") != 0) return 1;
    if (AAC_DEC_Init(&handle) != AAC_DEC_OK) return 2;
    if (AAC_DEC_GetSize(&handle, 13, &size) != AAC_DEC_OK || size != 4096) return 3;
    memset(&out, 0, sizeof out);
    out.Buffer = pcm;
    if (AAC_DEC_Decode(handle, garbage, (int32_t)sizeof garbage, &out) != AAC_DEC_NEED_MORE_DATA) return 4;
    if (AAC_DEC_Decode_Frame(handle, garbage, (int32_t)sizeof garbage, &out) != AAC_DEC_NEED_MORE_DATA) return 5;
    if (AAC_DEC_Reset(&handle) != AAC_DEC_OK) return 6;
    if (AAC_DEC_Cleanup(&handle) != AAC_DEC_OK || handle != NULL) return 7;
    puts("c host ok");
    return 0;
}
