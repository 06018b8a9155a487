// The synthesis of one channel: DCT-IV of the spectrum, then the window
// routine of its window_sequence, overlap-add and 16-bit PCM.
#include "synthesis/synthesis.h"

#include "synthesis/dct4.h"
#include "synthesis/synthesis_avx2.h"
#include "synthesis/synthesis_avx512.h"
#include "synthesis/windowing.h"

namespace fixaac {

int SynthesizeChannel(AacDecHandle* handle, int ch, int oc, int16_t* pcm) {
    if (handle == nullptr || handle->Core == nullptr) return -1;
    // Arguments that would reach outside the state rows or the frame's
    // Channels x 1024 output samples are refused before anything is touched.
    const int channels = handle->Channels;
    if (ch < 0 || ch > 1 || oc < 0 || oc > 1 || channels < 1 || channels > 2 ||
        oc >= channels || pcm == nullptr) {
        return -1;
    }
    CoreState* core = handle->Core;
    const IcsInfo* ics = ChannelIcs(core, ch);
    const int sequence = ics->window_sequence;
    if (sequence > LONG_STOP_SEQUENCE) return -1;
    const int shape = ics->window_shape;
    const int prevShape = core->LastWindowShape[oc];
    int32_t* x = core->SpecCoef[ch];
    const int guardBits = core->Headroom[ch];

    // The AVX2 and AVX-512 routines give the same bits as the portable ones
    // (synthesis_avx2.h, synthesis_avx512.h); the handle's level picks them.
    using Transform = void (*)(int, int32_t*, int);
    using Window = void (*)(const int32_t*, int32_t*, int16_t*, int, int, int);
    const bool avx2 = UseAvx2(core->SimdLevel);
    const bool avx512 = UseAvx512(core->SimdLevel);
    const Transform dct4 = avx2 ? Dct4Avx2 : Dct4;
    int32_t* overlap = core->OverlapBuf[oc];
    int16_t* out = pcm + oc;
    if (avx512 && sequence == EIGHT_SHORT_SEQUENCE) {
        // The eight short transforms window their time values block by
        // block; the overlap's zero tail is left unwritten.
        core->OverlapTailStale[oc] = Dct4EightShortWindowAvx512(x, guardBits, overlap, core->OverlapTailStale[oc] != 0,
                                                                out, channels, shape, prevShape);
        core->LastWindowShape[oc] = shape;
        return 0;
    }
    if (core->OverlapTailStale[oc] != 0) {
        // Before a long window, which reads the whole overlap.
        if (avx512) {
            ClearOverlapTailAvx512(overlap);
        } else {
            ClearOverlapTail(overlap);
        }
        core->OverlapTailStale[oc] = 0;
    }
    if (avx512) {
        // The long transform windows its time values as it makes them.
        Dct4LongWindowAvx512(x, guardBits, sequence, overlap, out, channels, shape, prevShape);
        core->LastWindowShape[oc] = shape;
        return 0;
    }
    if (!avx2 && sequence != EIGHT_SHORT_SEQUENCE) {
        // The portable long transform windows its time values as it makes them too.
        Dct4LongWindow(x, guardBits, sequence, overlap, out, channels, shape, prevShape);
        core->LastWindowShape[oc] = shape;
        return 0;
    }
    if (sequence == EIGHT_SHORT_SEQUENCE) {
        for (int w = 0; w < 8; ++w) dct4(0, x + 128 * w, guardBits);
    } else {
        dct4(1, x, guardBits);
    }

    Window window;
    switch (sequence) {
        case ONLY_LONG_SEQUENCE:
            window = avx2 ? OverlapOnlyLongAvx2 : OverlapOnlyLong;
            break;
        case LONG_START_SEQUENCE:
            window = avx2 ? OverlapLongStartAvx2 : OverlapLongStart;
            break;
        case EIGHT_SHORT_SEQUENCE:
            window = avx2 ? OverlapEightShortAvx2 : OverlapEightShort;
            break;
        default:
            window = avx2 ? OverlapLongStopAvx2 : OverlapLongStop;
            break;
    }
    window(x, overlap, out, channels, shape, prevShape);
    core->LastWindowShape[oc] = shape;
    return 0;
}

}  // namespace fixaac
