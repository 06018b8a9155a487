// fixaac_fuzz_replay: runs files through the fuzzer's call driver
// (fuzz_driver.h) outside libFuzzer, against the shared library as a host
// links it; scripts/valgrind.sh runs it under memcheck.
//
//   fixaac_fuzz_replay [--streams] [--damage N] FILE...
//
// Without --streams each FILE is a fuzz input (a kept finding). With
// --streams each FILE is a plain stream, run under the four call plans of
// the seed corpus, and with --damage N also N copies of it with random bytes
// changed (fixed seed). Exit status 1 if any rule of the driver broke.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "fuzz/fuzz_driver.h"

namespace {

std::vector<uint8_t> ReadAll(const char* path) {
    std::vector<uint8_t> out;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return out;
    uint8_t buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

const std::vector<std::vector<uint8_t>> kPlans = {
    {0x00, 0x05, 0x00}, {0x10, 0x01, 0x40, 0x03, 0x10}, {0x01, 0x05, 0x00},
    {0x22, 0x09, 0x20, 0x03, 0x07, 0xc2, 0x11}};

}  // namespace

int main(int argc, char** argv) {
    bool streams = false;
    unsigned damage = 0;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--streams") == 0) {
            streams = true;
        } else if (std::strcmp(argv[i], "--damage") == 0 && i + 1 < argc) {
            damage = static_cast<unsigned>(std::atoi(argv[++i]));
        } else {
            files.push_back(argv[i]);
        }
    }
    std::vector<int16_t> big(fuzzdrv::BigBufferSamples());
    std::mt19937 rng(4242);
    int failures = 0;
    size_t runs = 0;
    for (const char* path : files) {
        const std::vector<uint8_t> bytes = ReadAll(path);
        std::vector<std::vector<uint8_t>> inputs;
        if (!streams) {
            inputs.push_back(bytes);
        } else {
            std::vector<std::vector<uint8_t>> variants = {bytes};
            for (unsigned d = 0; d < damage && !bytes.empty(); ++d) {
                std::vector<uint8_t> v = bytes;
                for (unsigned k = 0, n = 1 + rng() % 8; k < n; ++k) v[rng() % v.size()] = static_cast<uint8_t>(rng());
                variants.push_back(v);
            }
            for (const auto& v : variants)
                for (const auto& plan : kPlans) {
                    std::vector<uint8_t> in = plan;
                    in.insert(in.end(), v.begin(), v.end());
                    inputs.push_back(in);
                }
        }
        for (const auto& in : inputs) {
            ++runs;
            if (const char* f = fuzzdrv::RunInput(in.data(), in.size(), &big)) {
                std::printf("%s: %s\n", path, f);
                ++failures;
            }
        }
    }
    std::printf("fixaac_fuzz_replay: %zu runs, %d broke a rule\n", runs, failures);
    return failures == 0 ? 0 : 1;
}
