// libFuzzer target: arbitrary bytes choose the calls, the chunk sizes and the
// resets (see fuzz_driver.h) and supply the stream. Any broken rule aborts,
// which libFuzzer reports as a crash and keeps as a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Allocated once: the first run of every input gives AAC_DEC_Decode this
    // buffer; untouched pages cost nothing.
    static std::vector<int16_t> bigPcm(fuzzdrv::BigBufferSamples());
    if (const char* failure = fuzzdrv::RunInput(data, size, &bigPcm)) {
        std::fprintf(stderr, "fixaac fuzz rule broken: %s\n", failure);
        std::abort();
    }
    return 0;
}
