// A host that follows only the contract of include/fixaac/fixaac.h: each
// chunk goes to AAC_DEC_Decode with a buffer of the stated bound, or to
// AAC_DEC_Decode_Frame after AAC_DEC_GetSize of its size (at least 13) with a
// buffer of exactly that size, the bytes reported in InputLeft passed again;
// after the last byte the end step (8 zero bytes). Every PCM buffer ends at
// a PROT_NONE page, so a write past it faults.
#ifndef FIXAAC_TESTS_SUPPORT_HOST_LOOP_H
#define FIXAAC_TESTS_SUPPORT_HOST_LOOP_H

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fixaac/fixaac.h"

namespace hostloop {

using Bytes = std::vector<uint8_t>;

// `bytes` of memory that end exactly where a PROT_NONE page begins. Pages
// are reserved lazily (MAP_NORESERVE): only what the decoder writes costs.
class GuardedBlock {
public:
    explicit GuardedBlock(size_t bytes) : bytes_(bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t pages = (bytes + page - 1) / page;
        length_ = (pages + 1) * page;
        void* m = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
        if (m == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(m);
        mprotect(base_ + pages * page, page, PROT_NONE);
        data_ = base_ + pages * page - bytes;
    }
    ~GuardedBlock() {
        if (base_ != nullptr) munmap(base_, length_);
    }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    bool Ok() const { return base_ != nullptr; }
    uint8_t* Data() const { return data_; }
    int16_t* Samples() const { return reinterpret_cast<int16_t*>(data_); }
    size_t Size() const { return bytes_; }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t length_ = 0;
    size_t bytes_ = 0;
};

// The end step of the header: 8 zero bytes after the last byte of a stream.
constexpr size_t kEndStepBytes = 8;

inline Bytes Padded(const Bytes& s) {
    Bytes p = s;
    p.insert(p.end(), kEndStepBytes, 0);
    return p;
}

// The header's bound on what one AAC_DEC_Decode call writes:
// 4096 x (inputBytes + 12288) bytes (no more than 2^31 - 1 are counted).
inline size_t DecodeBound(size_t inputBytes) {
    const size_t bound = 4096 * (inputBytes + 12288);
    return std::min<size_t>(bound, INT32_MAX);
}

struct Run {
    std::vector<int16_t> Pcm;   // the counted PCM of every call, in order
    std::map<int, int> Codes;   // result -> calls
    int Calls = 0;
    std::string Error;          // a broken contract, or ""
};

// Chunk sizes: Next() gives the size of the next chunk (0: the whole rest).
using ChunkSizes = std::function<size_t()>;

inline ChunkSizes Fixed(size_t n) {
    return [n] { return n; };
}
// Sizes 1..maxChunk from xorshift32: the same on every platform.
inline ChunkSizes RandomUpTo(size_t maxChunk, uint32_t seed) {
    auto state = std::make_shared<uint32_t>(seed == 0 ? 1 : seed);
    return [state, maxChunk] {
        uint32_t& x = *state;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return 1 + static_cast<size_t>(x % maxChunk);
    };
}

namespace detail {

inline void Take(Run* r, int rc, const PcmOutput& out, const int16_t* pcm, size_t room) {
    r->Calls += 1;
    r->Codes[rc] += 1;
    if (out.OutBytes < 0 || out.OutBytes % 2 != 0 || static_cast<size_t>(out.OutBytes) > room) {
        if (r->Error.empty()) r->Error = "call " + std::to_string(r->Calls) + ": OutBytes " + std::to_string(out.OutBytes);
        return;
    }
    r->Pcm.insert(r->Pcm.end(), pcm, pcm + out.OutBytes / 2);
}

// Splits s (and, with the end step, the 8 zero bytes as a chunk of their
// own) into chunks and hands each to call(handle, data, n).
template <typename Call>
Run Feed(const Bytes& s, ChunkSizes sizes, bool endStep, Call call) {
    Run r;
    AacDecHandle* h = nullptr;
    if (AAC_DEC_Init(&h) != AAC_DEC_OK) {
        r.Error = "AAC_DEC_Init failed";
        return r;
    }
    size_t at = 0;
    while (at < s.size() && r.Error.empty()) {
        size_t n = sizes();
        if (n == 0 || n > s.size() - at) n = s.size() - at;
        call(h, s.data() + at, n, &r);
        at += n;
    }
    if (endStep && r.Error.empty()) {
        const uint8_t zeros[kEndStepBytes] = {};
        call(h, zeros, kEndStepBytes, &r);
    }
    AAC_DEC_Cleanup(&h);
    return r;
}

}  // namespace detail

// AAC_DEC_Decode, each call with a buffer of exactly DecodeBound(n) bytes.
inline Run DecodeLoop(const Bytes& s, ChunkSizes sizes, bool endStep = true) {
    std::map<size_t, std::unique_ptr<GuardedBlock>> buffers;
    return detail::Feed(s, sizes, endStep, [&](AacDecHandle* h, const uint8_t* data, size_t n, Run* r) {
        const size_t room = DecodeBound(n);
        std::unique_ptr<GuardedBlock>& b = buffers[room];
        if (!b) b = std::make_unique<GuardedBlock>(room);
        PcmOutput out{};
        out.Buffer = b->Samples();
        const int rc = AAC_DEC_Decode(h, data, static_cast<int32_t>(n), &out);
        detail::Take(r, rc, out, b->Samples(), room);
    });
}

// AAC_DEC_Decode_Frame: AAC_DEC_GetSize(max(n, 13)) before every call, a
// buffer of exactly OutSize bytes, InputLeft passed again until all is taken.
// A call may take nothing while it counts PCM (it decodes what it held
// staged) and, a few times in a row, while it steps over a frame too long
// for its staging; InputLeft may never exceed what the call was given.
inline Run FrameLoop(const Bytes& s, ChunkSizes sizes, bool endStep = true) {
    std::map<size_t, std::unique_ptr<GuardedBlock>> buffers;
    return detail::Feed(s, sizes, endStep, [&](AacDecHandle* h, const uint8_t* data, size_t n, Run* r) {
        int idle = 0;
        while (n > 0 && r->Error.empty()) {
            int32_t size = 0;
            if (AAC_DEC_GetSize(&h, static_cast<uint32_t>(std::max<size_t>(n, 13)), &size) != AAC_DEC_OK ||
                size < 4096) {
                r->Error = "AAC_DEC_GetSize refused " + std::to_string(n);
                return;
            }
            std::unique_ptr<GuardedBlock>& b = buffers[static_cast<size_t>(size)];
            if (!b) b = std::make_unique<GuardedBlock>(static_cast<size_t>(size));
            PcmOutput out{};
            out.Buffer = b->Samples();
            const int rc = AAC_DEC_Decode_Frame(h, data, static_cast<int32_t>(n), &out);
            detail::Take(r, rc, out, b->Samples(), static_cast<size_t>(size));
            if (out.InputLeft < 0 || static_cast<size_t>(out.InputLeft) > n) {
                r->Error = "call " + std::to_string(r->Calls) + ": InputLeft " + std::to_string(out.InputLeft) +
                           " of " + std::to_string(n);
                return;
            }
            const size_t taken = n - static_cast<size_t>(out.InputLeft);
            idle = taken == 0 && out.OutBytes == 0 ? idle + 1 : 0;
            if (idle > 2) {
                r->Error = "call " + std::to_string(r->Calls) + " took nothing and counted nothing (result " +
                           std::to_string(rc) + ")";
                return;
            }
            data += taken;
            n -= taken;
        }
    });
}

}  // namespace hostloop

#endif  // FIXAAC_TESTS_SUPPORT_HOST_LOOP_H
