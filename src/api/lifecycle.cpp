// Handle lifecycle: create, size, rebuild and destroy a decoder handle, and
// the version text.
#include <cstring>

#include "api/heap.h"
#include "fixaac/fixaac.h"
#include "simd/simd_level.h"
#include "state/decoder_state.h"

namespace {

static_assert(alignof(fixaac::CoreState) <= fixaac::kHeapAlign && alignof(AacDecHandle) <= fixaac::kHeapAlign,
              "the heap's blocks must hold the handle's records");

void* ObtainCleared(size_t bytes) {
    void* block = fixaac::HeapObtain(bytes);
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

// Obtains the core work area and the staging buffer into a cleared handle.
// On failure nothing obtained here stays allocated.
bool ObtainBlocks(AacDecHandle* h) {
    h->Core = static_cast<fixaac::CoreState*>(ObtainCleared(sizeof(fixaac::CoreState)));
    if (h->Core == nullptr) return false;
    h->Core->SimdLevel = fixaac::BestSimdLevel();
    h->Staging = static_cast<uint8_t*>(ObtainCleared(fixaac::kStagingBytes));
    if (h->Staging == nullptr) {
        fixaac::HeapRelease(h->Core);
        h->Core = nullptr;
        return false;
    }
    return true;
}

void ReleaseBlocks(AacDecHandle* h) {
    if (h->Staging != nullptr) fixaac::HeapRelease(h->Staging);
    h->Staging = nullptr;
    if (h->Core != nullptr) fixaac::HeapRelease(h->Core);
    h->Core = nullptr;
}

}  // namespace

extern "C" {

FIXAAC_API const char* AACDec_GetVersion(void) {
    static const char kVersion[] = "378851";
    return kVersion;
}

FIXAAC_API int AAC_DEC_Init(AacDecHandle** handle) {
    if (handle == nullptr) return AAC_DEC_NULL_ARGUMENT;
    auto* h = static_cast<AacDecHandle*>(ObtainCleared(sizeof(AacDecHandle)));
    if (h == nullptr) return AAC_DEC_NO_MEMORY;
    if (!ObtainBlocks(h)) {
        fixaac::HeapRelease(h);
        return AAC_DEC_NO_MEMORY;
    }
    h->OutSizeSet = 0;
    *handle = h;
    return AAC_DEC_OK;
}

FIXAAC_API int AAC_DEC_GetSize(AacDecHandle** handle, uint32_t inputBytes, int32_t* outSize) {
    // A handle variable holding null or a null outSize is refused like a
    // null handle: nothing is written.
    if (handle == nullptr || *handle == nullptr || outSize == nullptr) return AAC_DEC_NULL_ARGUMENT;
    if (inputBytes == 0) return AAC_DEC_BAD_INPUT;
    // 2048 bytes of PCM per 13 input bytes plus one frame, modulo 2^32.
    const uint32_t bytes = (inputBytes / 13u + 1u) * 2048u;
    AacDecHandle* h = *handle;
    h->OutSize = static_cast<int32_t>(bytes);
    h->OutSizeSet = 1;
    *outSize = h->OutSize;
    return AAC_DEC_OK;
}

FIXAAC_API int AAC_DEC_Reset(AacDecHandle** handle) {
    if (handle == nullptr) return AAC_DEC_NULL_ARGUMENT;
    AacDecHandle* h = *handle;
    if (h == nullptr) return AAC_DEC_NO_MEMORY;
    ReleaseBlocks(h);
    std::memset(h, 0, sizeof *h);
    if (!ObtainBlocks(h)) {
        fixaac::HeapRelease(h);
        *handle = nullptr;
        return AAC_DEC_NO_MEMORY;
    }
    return AAC_DEC_OK;
}

FIXAAC_API int AAC_DEC_Cleanup(AacDecHandle** handle) {
    if (handle == nullptr || *handle == nullptr) return AAC_DEC_NULL_ARGUMENT;
    AacDecHandle* h = *handle;
    ReleaseBlocks(h);
    fixaac::HeapRelease(h);
    *handle = nullptr;
    return AAC_DEC_OK;
}

}  // extern "C"
