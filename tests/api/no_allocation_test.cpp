// The handle obtains its three blocks in AAC_DEC_Init and nothing afterwards:
// decoding, whatever the input and however it is chunked, obtains and
// releases nothing, through the library's allocator or otherwise.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fixaac/fixaac.h"
#include "support/adts_builder.h"
#include "support/bit_writer.h"
#include "support/test_heap.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes in use in the C heap (small blocks and mmap'ed ones): a second
// witness beside the counting allocator, for anything that would bypass it.
// 0 where the C library does not tell (then the comparisons hold trivially).
size_t CHeapInUse() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
#else
    return 0;
#endif
}

bool ReadFile(const std::string& path, Bytes* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    std::fclose(f);
    return true;
}

// Every *.aac of the whole-stream sets that exist on this machine: the kept
// encoder output, the set made in the build tree and the sample.
std::vector<std::string> StreamFiles() {
    std::vector<std::string> files;
    const std::string dirs[] = {std::string(FIXAAC_SOURCE_DIR) + "/tests/streams/data",
                                std::string(FIXAAC_BINARY_DIR) + "/streams",
                                std::string(FIXAAC_SOURCE_DIR) + "/samples"};
    for (const std::string& dir : dirs) {
        DIR* d = opendir(dir.c_str());
        if (d == nullptr) continue;
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".aac") == 0)
                files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// One handle decoding one input in chunks of `chunk` bytes with either call;
// every buffer is made before AAC_DEC_Init, so that the only allocations the
// test itself could make inside the loop are those of a failing assertion.
struct Run {
    long Obtained = 0;       // counting allocator: requests after Init
    long Released = 0;
    size_t HeapBefore = 0;   // C heap in use after Init and after the last call
    size_t HeapAfter = 0;
    long Bytes = 0;          // PCM bytes counted
};

Run DecodeAll(const Bytes& input, size_t chunk, bool frameApi) {
    Run run;
    // A call decodes at most one frame per 8 staged bytes; left uninitialised
    // so that only the pages written are touched.
    std::unique_ptr<int16_t[]> pcm(new int16_t[((chunk + 12288) / 8 + 2) * 2048]);
    AacDecHandle* h = nullptr;
    EXPECT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
    if (h == nullptr) return run;
    int32_t outSize = 0;
    if (frameApi) {
        EXPECT_EQ(AAC_DEC_GetSize(&h, static_cast<uint32_t>(chunk), &outSize), AAC_DEC_OK);
    }
    PcmOutput out{};
    out.Buffer = pcm.get();

    testheap::ResetCounts();
    run.HeapBefore = CHeapInUse();
    size_t pos = 0;
    while (pos < input.size()) {
        const auto n = static_cast<int32_t>(std::min(chunk, input.size() - pos));
        if (frameApi) {
            AAC_DEC_Decode_Frame(h, input.data() + pos, n, &out);
            // The host passes the untaken tail again, unless the call made no
            // progress at all.
            const int32_t taken = n - std::max(0, std::min(out.InputLeft, n));
            if (taken > 0) {
                pos += static_cast<size_t>(taken);
            } else if (out.OutBytes == 0) {
                pos += static_cast<size_t>(n);
            }
        } else {
            AAC_DEC_Decode(h, input.data() + pos, n, &out);
            pos += static_cast<size_t>(n);
        }
        run.Bytes += out.OutBytes;
    }
    run.HeapAfter = CHeapInUse();
    const testheap::Counts c = testheap::Get();
    run.Obtained = c.Obtained + c.Refused;
    run.Released = c.Released;
    EXPECT_EQ(AAC_DEC_Cleanup(&h), AAC_DEC_OK);
    return run;
}

void ExpectNoAllocation(const Bytes& input, const std::string& what) {
    struct Mode { size_t Chunk; bool FrameApi; };
    const Mode modes[] = {{7, false}, {4096, false}, {65536, false}, {1000, true}, {4096, true}};
    for (const Mode& m : modes) {
        const Run r = DecodeAll(input, m.Chunk, m.FrameApi);
        const std::string where = what + (m.FrameApi ? ", Decode_Frame" : ", Decode") +
                                  ", chunk " + std::to_string(m.Chunk);
        EXPECT_EQ(r.Obtained, 0) << where;
        EXPECT_EQ(r.Released, 0) << where;
        EXPECT_EQ(r.HeapAfter, r.HeapBefore) << where;
    }
}

// Damaged copies: bytes flipped at a fixed stride, which drives the decoder
// through its error paths (bad headers, bad elements, lost sync).
Bytes Damaged(const Bytes& b, size_t stride) {
    Bytes d = b;
    for (size_t i = stride / 2; i < d.size(); i += stride) d[i] = static_cast<uint8_t>(d[i] ^ 0x5A);
    return d;
}

TEST(NoAllocation, InitObtainsThreeBlocksCleanupReleasesThem) {
    testheap::ResetCounts();
    AacDecHandle* h = nullptr;
    ASSERT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
    EXPECT_EQ(testheap::Get().Obtained, 3);
    ASSERT_EQ(AAC_DEC_Cleanup(&h), AAC_DEC_OK);
    EXPECT_EQ(testheap::Get().Released, 3);
    EXPECT_EQ(testheap::Get().Live, 0);
}

TEST(NoAllocation, HandMadeStreamsDecodeWithoutAllocating) {
    for (int channels = 1; channels <= 2; ++channels) {
        Bytes b;
        adts::Append(&b, adts::SilentFrame(channels), 40);
        adts::Append(&b, adts::SilentFrame(channels, true), 10);
        Bytes junk(300, 0x11);
        adts::Append(&b, junk);
        adts::Append(&b, adts::SilentFrame(channels), 10);
        ExpectNoAllocation(b, std::to_string(channels) + " channel silent frames");
        ExpectNoAllocation(Damaged(b, 31), std::to_string(channels) + " channel damaged frames");
    }
}

TEST(NoAllocation, EncodedStreamsDecodeWithoutAllocating) {
    const std::vector<std::string> files = StreamFiles();
    if (files.empty()) GTEST_SKIP() << "no encoded streams found (make them with scripts/make_streams.sh)";
    for (const std::string& file : files) {
        Bytes b;
        ASSERT_TRUE(ReadFile(file, &b)) << file;
        ExpectNoAllocation(b, file);
        ExpectNoAllocation(Damaged(b, 97), file + " damaged");
    }
}

// A mono frame whose channel has a long window with max_sfb 63.
Bytes MaxSfb63Frame() {
    BitWriter w;
    w.Put(0, 3);   // SCE
    w.Put(0, 4);
    w.Put(100, 8); // global_gain
    w.Put(0, 1);   // ics_reserved_bit
    w.Put(0, 2);   // ONLY_LONG_SEQUENCE
    w.Put(0, 1);
    w.Put(63, 6);  // max_sfb
    w.Put(0, 16);
    adts::PutEnd(&w);
    adts::HeaderFields f;
    f.ChannelConfig = 1;
    return adts::Frame(f, w.Bytes);
}

// Standard output (descriptor 1) pointed at a file while it lives; Text()
// reads what reached the descriptor, not what a stdio buffer may still hold.
class StdoutToFile {
public:
    StdoutToFile() {
        std::fflush(stdout);
        char name[] = "/tmp/fixaac_diagnosticsXXXXXX";
        fd_ = mkstemp(name);
        unlink(name);
        saved_ = dup(1);
        dup2(fd_, 1);
    }
    ~StdoutToFile() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        close(fd_);
    }
    StdoutToFile(const StdoutToFile&) = delete;
    StdoutToFile& operator=(const StdoutToFile&) = delete;
    // Bytes that reached the file (no allocation).
    off_t Size() const { return lseek(fd_, 0, SEEK_END); }
    std::string Text() const {
        std::string text;
        char buf[4096];
        ssize_t n;
        for (off_t at = 0; (n = pread(fd_, buf, sizeof buf, at)) > 0; at += n) text.append(buf, static_cast<size_t>(n));
        return text;
    }

private:
    int fd_ = -1;
    int saved_ = -1;
};

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Input that makes the library write each of its three texts, over and
// over: a Decode_Frame call before AAC_DEC_GetSize, frames with max_sfb 63,
// and a frame longer than the 4608 bytes AAC_DEC_Decode_Frame can stage.
// Each text reaches descriptor 1 once per handle until AAC_DEC_Reset, at
// once (one write, no stdio buffer), and nothing is allocated meanwhile.
TEST(NoAllocation, EveryDiagnosticTextOncePerHandleWithoutAllocating) {
    const std::string sizeText = "aacDecHandle->OutSize is not setted,Please call AAC_DEC_GetSize to set \n";
    const std::string lengthText = "the aac_infile's freamlen is error!!!\n";
    const std::string sfbText = "error" + std::string(47, '!') + "\n";
    Bytes stream;
    for (int round = 0; round < 3; ++round) {
        adts::Append(&stream, MaxSfb63Frame(), 4);
        adts::Append(&stream, adts::SilentFrame(1), 4);
        adts::HeaderFields six;
        six.ChannelConfig = 6;
        adts::Append(&stream, adts::Frame(six, Bytes(6000, 0x11)));
        adts::Append(&stream, adts::SilentFrame(1), 4);
    }
    std::unique_ptr<int16_t[]> pcm(new int16_t[64 * 2048]);
    AacDecHandle* h = nullptr;
    ASSERT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
    PcmOutput out{};
    out.Buffer = pcm.get();
    // Nothing is asserted while descriptor 1 points at the file: a failure
    // message would land there.
    std::string text;
    off_t afterFirstCalls = 0;
    long obtained = 0, released = 0;
    size_t heapBefore = 0, heapAfter = 0;
    bool reset = false;
    {
        StdoutToFile capture;
        testheap::ResetCounts();
        heapBefore = CHeapInUse();
        for (int handleLife = 0; handleLife < 2; ++handleLife) {
            for (int i = 0; i < 3; ++i) AAC_DEC_Decode_Frame(h, stream.data(), 100, &out);
            if (handleLife == 0) afterFirstCalls = capture.Size();
            int32_t size = 0;
            AAC_DEC_GetSize(&h, 4096, &size);
            size_t pos = 0;
            int calls = 0;
            while (pos < stream.size() && ++calls < 10000) {
                const int32_t n = static_cast<int32_t>(std::min<size_t>(4096, stream.size() - pos));
                AAC_DEC_Decode_Frame(h, stream.data() + pos, n, &out);
                pos += static_cast<size_t>(n - out.InputLeft);
            }
            AAC_DEC_Decode(h, stream.data(), static_cast<int32_t>(stream.size()), &out);
            if (handleLife == 0) {
                // Reset obtains the handle's blocks anew: not counted here.
                const testheap::Counts c = testheap::Get();
                obtained = c.Obtained + c.Refused;
                released = c.Released;
                heapAfter = CHeapInUse();
                reset = AAC_DEC_Reset(&h) == AAC_DEC_OK;
            }
        }
        text = capture.Text();
    }
    AAC_DEC_Cleanup(&h);
    EXPECT_TRUE(reset);
    EXPECT_EQ(obtained, 0);
    EXPECT_EQ(released, 0);
    EXPECT_EQ(heapAfter, heapBefore);
    EXPECT_EQ(static_cast<size_t>(afterFirstCalls), sizeText.size()) << "written at once, to descriptor 1";
    EXPECT_EQ(text.substr(0, sizeText.size()), sizeText);
    EXPECT_EQ(Occurrences(text, sizeText), 2u) << text;
    EXPECT_EQ(Occurrences(text, sfbText), 2u) << text;
    EXPECT_EQ(Occurrences(text, lengthText), 2u) << text;
    EXPECT_EQ(text.size(), 2 * (sizeText.size() + sfbText.size() + lengthText.size())) << text;
}

}  // namespace
