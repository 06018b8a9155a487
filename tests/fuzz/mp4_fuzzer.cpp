// libFuzzer target of the MP4 reader of the tool (scripts/fuzz.sh). The
// input is copied into a block of its exact size, so any read past it meets
// AddressSanitizer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/mp4_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    const char* broken = mp4fuzz::CheckMp4Input(copy.data(), copy.size());
    if (broken != nullptr) {
        std::fprintf(stderr, "mp4 fuzz: %s\n", broken);
        std::abort();
    }
    return 0;
}
