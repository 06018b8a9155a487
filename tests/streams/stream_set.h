// The whole-stream test set as the stream tests see it: loaded once per test
// binary from teststreams::StreamDir(), each stream checked against the MD5
// its manifest line records.
#ifndef FIXAAC_TESTS_STREAMS_STREAM_SET_H
#define FIXAAC_TESTS_STREAMS_STREAM_SET_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/md5.h"
#include "fixaac/fixaac.h"
#include "support/streams.h"

namespace teststreams {

struct StreamSet {
    std::string Dir;
    std::vector<StreamInfo> Streams;
    std::map<std::string, std::vector<uint8_t>> Bytes;  // by file name
    std::string Error;                                  // why the set is unusable, or ""
};

inline const StreamSet& TheStreamSet() {
    static const StreamSet set = [] {
        StreamSet s;
        s.Dir = StreamDir();
        if (!LoadManifest(s.Dir, &s.Streams, &s.Error)) return s;
        for (const StreamInfo& info : s.Streams) {
            std::vector<uint8_t> bytes;
            if (!ReadFile(s.Dir + "/" + info.File, &bytes)) {
                s.Error = "cannot read " + info.File;
                return s;
            }
            if (testmd5::Md5Hex(bytes.data(), bytes.size()) != info.Md5) {
                s.Error = info.File + " does not match the MD5 in manifest.txt";
                return s;
            }
            s.Bytes[info.File] = std::move(bytes);
        }
        return s;
    }();
    return set;
}

// Index of the first differing sample, or -1 when a equals b.
inline long FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

// Frame attempts the decode calls make on the whole stream: one per block
// while more than 8 bytes are left, so a final ADIF block of fewer than 9
// bytes stays staged (until the 8 zero bytes of the end step come); an ADTS
// frame whose bytes are all staged decodes to its last block whatever its size.
inline bool ShortLastBlockWaits(const StreamInfo& info) {
    return info.Has("adif0") || info.Has("adif1") || info.Has("adif2");
}
inline std::vector<int32_t> ExpectedConsumption(const std::vector<int32_t>& blocks, bool shortLastBlockWaits) {
    int64_t left = 0;
    for (int32_t b : blocks) left += b;
    std::vector<int32_t> expected;
    for (int32_t b : blocks) {
        if (left <= 8 && shortLastBlockWaits) break;
        expected.push_back(b);
        left -= b;
    }
    return expected;
}

}  // namespace teststreams

#define FIXAAC_REQUIRE_STREAMS(set)                                           \
    ASSERT_TRUE((set).Error.empty()) << ::teststreams::MissingStreamsHelp((set).Dir, (set).Error)

#endif  // FIXAAC_TESTS_STREAMS_STREAM_SET_H
