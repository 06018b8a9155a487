// Replays the kept fuzz findings (tests/fuzz/regressions/) and the seed
// streams under the call plans the fuzzer starts from, through the same
// driver as the fuzzer (tests/fuzz/fuzz_driver.h): every rule it checks must
// hold, with or without sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_driver.h"
#include "support/robust_util.h"

namespace {

namespace fs = std::filesystem;

std::vector<int16_t>& BigPcm() {
    static std::vector<int16_t> pcm(fuzzdrv::BigBufferSamples());
    return pcm;
}

std::vector<fs::path> FilesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.' && e.path().extension() != ".md")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzReplay, KeptFindingsStayFixed) {
    const fs::path dir = fs::path(FIXAAC_SOURCE_DIR) / "tests/fuzz/regressions";
    size_t replayed = 0;
    for (const fs::path& f : FilesIn(dir)) {
        const robust::Bytes input = robust::ReadFile(f.string());
        const char* failure = fuzzdrv::RunInput(input.data(), input.size(), &BigPcm());
        EXPECT_EQ(failure, nullptr) << f.filename().string() << ": " << (failure != nullptr ? failure : "");
        ++replayed;
    }
    std::printf("[fuzz replay] %zu kept findings\n", replayed);
}

// The plans of scripts/fuzz.sh's seed corpus: whole chunks through
// AAC_DEC_Decode; two small chunk sizes; AAC_DEC_Decode_Frame told each
// chunk's size; both calls mixed with a reset.
TEST(FuzzReplay, SeedStreamsUnderTheSeedPlans) {
    const std::vector<std::vector<uint8_t>> prefixes = {
        {0x00, 0x05, 0x00}, {0x10, 0x01, 0x40, 0x03, 0x10}, {0x01, 0x05, 0x00},
        {0x22, 0x09, 0x20, 0x03, 0x07, 0xc2, 0x11}};
    const fs::path dir = fs::path(FIXAAC_SOURCE_DIR) / "tests/fuzz/seeds";
    size_t replayed = 0;
    for (const fs::path& f : FilesIn(dir)) {
        const robust::Bytes stream = robust::ReadFile(f.string());
        for (const auto& prefix : prefixes) {
            robust::Bytes input = prefix;
            input.insert(input.end(), stream.begin(), stream.end());
            const char* failure = fuzzdrv::RunInput(input.data(), input.size(), &BigPcm());
            EXPECT_EQ(failure, nullptr) << f.filename().string() << " plan " << int(prefix[0]) << ": " << (failure != nullptr ? failure : "");
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0u);
}

}  // namespace
