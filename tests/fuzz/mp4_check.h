// The rules the MP4 reader keeps on any input, checked by its fuzz target
// (mp4_fuzzer.cpp) and by the replay of its seeds in the normal suite: it
// returns; on failure it gives a reason; on success every access unit lies
// inside the input and there are no more of them than input bytes. Reads
// past the input are caught by the sanitizers (and by the exact-size copy
// the fuzzer makes).
#ifndef FIXAAC_TESTS_FUZZ_MP4_CHECK_H
#define FIXAAC_TESTS_FUZZ_MP4_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "mp4_reader.h"

namespace mp4fuzz {

inline const char* CheckMp4Input(const uint8_t* data, size_t size) {
    using fixaac::tool::Mp4Audio;
    Mp4Audio audio;
    std::string error;
    if (!fixaac::tool::ReadMp4(data, size, &audio, &error)) {
        return error.empty() ? "ReadMp4 failed without a reason" : nullptr;
    }
    if (!error.empty()) return "ReadMp4 succeeded with a reason";
    if (audio.Samples.size() > size) return "more samples than input bytes";
    for (const fixaac::tool::Mp4Sample& s : audio.Samples) {
        if (s.Offset > size || s.Size > size - s.Offset) return "a sample lies outside the input";
    }
    if (!audio.HaveTrack && !audio.Samples.empty()) return "samples without a track";
    return nullptr;
}

}  // namespace mp4fuzz

#endif  // FIXAAC_TESTS_FUZZ_MP4_CHECK_H
