// The call sequence the fuzzer drives, shared with the test that replays the
// kept fuzz findings, so that a finding reproduces the same way in both.
//
// Input layout: byte 0 chooses the calls, then come 1..16 two-byte operation
// records, then the stream. Each operation takes its chunk from the stream
// in turn (the records are cycled until the stream is used up):
//
//   byte 0   bits 0-1  0 = AAC_DEC_Decode only, 1 = AAC_DEC_Decode_Frame
//                      only, 2/3 = bit 3 of each operation chooses
//            bits 2-3  3 = never call AAC_DEC_GetSize (Decode_Frame gets 7)
//            bits 4-7  operation count - 1
//   op a     bits 0-2  chunk size class (see ChunkBytes), 6 = argument misuse
//            bit 3     Decode_Frame instead of Decode (modes 2 and 3)
//            bits 4-5  what AAC_DEC_GetSize is told before a Decode_Frame
//            bits 6-7  3 together with bit 0 of op b: AAC_DEC_Reset first
//   op b     fine size within the class
//
// Every stream is decoded twice on fresh handles. The first run gives each
// AAC_DEC_Decode a large buffer and records what the call reports; the second
// gives each call a heap block of exactly OutBytes + 4096 bytes (the counted
// PCM plus one stereo frame: the uncounted first frame, or a frame that
// failed after some of its channels were written), so that the address
// sanitizer sees any write past what the call may touch. AAC_DEC_Decode_Frame
// always gets exactly OutSize bytes. Both runs must report the same codes,
// counts and PCM. Every chunk is copied into a heap block of its own size, so
// a read past the caller's input is seen as well.
//
// Chunking independence: the first run ends with the end step (8 zero bytes
// through AAC_DEC_Decode, again while a call returns 5 with bytes staged) and
// its PCM must equal that of the stream given whole to one AAC_DEC_Decode
// call, and to AAC_DEC_Decode_Frame with a capacity that holds it, each with
// the end step. Exempt (see docs/robustness.md): plans with a reset, plans
// in which a Decode_Frame call had no usable OutSize (it takes nothing and
// reports nothing untaken), plans that leave stream bytes unused, runs in
// which a call returned 8 (it dropped whatever was staged, and what is
// staged is the chunking's), runs whose end step ended with 5 (releasing the
// rest takes more calls, whose bytes follow the stream), streams holding an ADTS header that announces a
// frame longer than the 4608 bytes Decode_Frame can stage, and streams too
// long for the one-call buffer.
#ifndef FIXAAC_TESTS_FUZZ_FUZZ_DRIVER_H
#define FIXAAC_TESTS_FUZZ_FUZZ_DRIVER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fixaac/fixaac.h"

namespace fuzzdrv {

constexpr int32_t kMaxChunk = 8192;
constexpr int32_t kFrameBytesMax = 4096;  // 2 channels x 1024 samples x 2 bytes
constexpr int32_t kStagingBytes = 12288;
constexpr int32_t kReservedMark = 0x5EED;

struct Op {
    uint8_t A = 5;  // default: whole remainder through AAC_DEC_Decode
    uint8_t B = 0;
};

struct Plan {
    int Mode = 0;
    bool NoGetSize = false;
    std::vector<Op> Ops;
    const uint8_t* Stream = nullptr;
    size_t StreamBytes = 0;
};

inline Plan ParsePlan(const uint8_t* data, size_t size) {
    Plan p;
    if (size == 0) {
        p.Ops.push_back(Op{});
        return p;
    }
    p.Mode = data[0] & 3;
    p.NoGetSize = ((data[0] >> 2) & 3) == 3;
    const size_t ops = static_cast<size_t>(data[0] >> 4) + 1;
    size_t at = 1;
    for (size_t i = 0; i < ops && at + 1 < size; ++i, at += 2) p.Ops.push_back(Op{data[at], data[at + 1]});
    if (p.Ops.empty()) p.Ops.push_back(Op{});
    if (at > size) at = size;
    p.Stream = data + at;
    p.StreamBytes = size - at;
    return p;
}

// Bytes the operation takes from the stream (before clipping to what is left).
inline int32_t ChunkBytes(const Op& op, size_t left) {
    const int32_t b = op.B;
    int32_t n = 1;
    switch (op.A & 7) {
        case 0: n = 1 + (b & 7); break;
        case 1: n = 9 + b; break;
        case 2: n = 1 + 4 * b; break;
        case 3: n = 1 + 16 * b; break;
        case 4: n = 1 + 32 * b; break;
        case 5: n = kMaxChunk; break;
        case 7: n = 100 + 8 * b; break;
        default: n = 0; break;
    }
    if (static_cast<size_t>(n) > left) n = static_cast<int32_t>(left);
    return n > kMaxChunk ? kMaxChunk : n;
}

inline bool UsesFrameCall(const Plan& p, const Op& op) {
    if (p.Mode == 0) return false;
    if (p.Mode == 1) return true;
    return (op.A & 8) != 0;
}

inline uint32_t GetSizeArgument(const Op& op, int32_t chunk) {
    const uint32_t c = static_cast<uint32_t>(chunk);
    switch ((op.A >> 4) & 3) {
        case 0: return c;
        case 1: return c / 4;
        case 2: return 13u * op.B;
        default: return 13u * 16u * (1u + op.B);
    }
}

// What one call reported, compared between the two runs.
struct CallRecord {
    int Rc = 0;
    int32_t OutBytes = 0;
    int32_t Channels = 0;
    int32_t SampleRate = 0;
    int32_t OutSamples = 0;
    int32_t OutFrames = 0;
    int32_t InputLeft = 0;
    uint64_t PcmHash = 0;
};

constexpr uint64_t kHashStart = 1469598103934665603ull;  // FNV-1a

// FNV-1a over n more bytes from state h: hashing in pieces equals hashing
// their concatenation.
inline uint64_t HashMore(uint64_t h, const void* bytes, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

inline uint64_t HashBytes(const void* bytes, size_t n) { return HashMore(kHashStart, bytes, n); }

// The header's bound on what one AAC_DEC_Decode call writes.
inline int64_t DecodeBound(int32_t inputBytes) { return 4096ll * (inputBytes + kStagingBytes); }

inline bool IsSampleRate(int32_t r) {
    static const int32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                                     24000, 22050, 16000, 12000, 11025, 8000};
    for (int32_t k : kRates)
        if (k == r) return true;
    return false;
}

// Checks of the reported fields that hold for every call with valid
// arguments. Returns null or the broken rule.
inline const char* CheckReport(bool frameCall, int rc, const PcmOutput& out, int32_t inputBytes,
                               int32_t outSize, bool sizeUsable) {
    if (frameCall) {
        if (!sizeUsable) return rc == AAC_DEC_SIZE_NOT_SET ? nullptr : "Decode_Frame without a usable OutSize did not return 7";
        if (rc != 0 && rc != 2 && rc != 5 && rc != 6 && rc != 8) return "Decode_Frame returned an undocumented code";
    } else if (rc != 0 && rc != 2 && rc != 5 && rc != 6 && rc != 8) {
        return "Decode returned an undocumented code";
    }
    if (out.Reserved != kReservedMark) return "the Reserved field was written";
    if (out.OutBytes < 0 || out.OutBytes % 2048 != 0) return "OutBytes is not a whole number of mono frames";
    if (out.OutBytes > 0) {
        if (out.Channels != 1 && out.Channels != 2) return "PCM reported with a channel count other than 1 or 2";
        if (out.BlockAlign != 2 * out.Channels) return "BlockAlign is not 2 x Channels";
        if (out.BitsPerSample != 16) return "BitsPerSample is not 16";
        if (!IsSampleRate(out.SampleRate)) return "SampleRate is not a rate of the table";
    }
    if (frameCall) {
        if (out.OutBytes > outSize) return "Decode_Frame wrote more than OutSize";
        if (out.OutSamples * 2 != out.OutBytes) return "OutSamples does not match OutBytes";
        if (out.OutFrames < 0 || static_cast<int64_t>(out.OutFrames) * 2048 > out.OutBytes ||
            static_cast<int64_t>(out.OutFrames) * 4096 < out.OutBytes)
            return "OutFrames does not match OutBytes";
        if (out.InputLeft < 0 || out.InputLeft > inputBytes) return "InputLeft outside the input";
    }
    return nullptr;
}

// The argument tests: each must be answered before anything is touched.
inline const char* MisuseCall(AacDecHandle* h, const Op& op, int16_t* pcm) {
    const uint8_t byte = 0;
    PcmOutput out{};
    out.Buffer = pcm;
    out.SampleRate = out.OutBytes = out.BitsPerSample = out.BlockAlign = out.Channels = -7;
    out.OutSamples = out.OutFrames = out.InputLeft = -7;
    out.Reserved = kReservedMark;
    const PcmOutput before = out;
    const bool frameCall = (op.B & 1) != 0;
    auto call = [&](AacDecHandle* hh, const uint8_t* in, int32_t n, PcmOutput* o) {
        return frameCall ? AAC_DEC_Decode_Frame(hh, in, n, o) : AAC_DEC_Decode(hh, in, n, o);
    };
    switch ((op.B >> 1) & 7) {
        case 0: if (call(nullptr, &byte, 1, &out) != AAC_DEC_NULL_ARGUMENT) return "null handle not refused"; break;
        case 1: if (call(h, nullptr, 1, &out) != AAC_DEC_NULL_ARGUMENT) return "null input not refused"; break;
        case 2: if (call(h, &byte, 1, nullptr) != AAC_DEC_NULL_ARGUMENT) return "null output not refused"; break;
        case 3: {
            PcmOutput none = out;
            none.Buffer = nullptr;
            if (call(h, &byte, 1, &none) != AAC_DEC_NULL_ARGUMENT) return "null PCM buffer not refused";
            break;
        }
        case 4: if (call(h, &byte, 0, &out) != AAC_DEC_BAD_INPUT) return "zero input size not refused"; break;
        default:
            if (call(h, &byte, -1 - op.B, &out) != AAC_DEC_BAD_INPUT) return "negative input size not refused";
            break;
    }
    if (out.Buffer != before.Buffer || out.SampleRate != before.SampleRate ||
        out.OutBytes != before.OutBytes || out.BitsPerSample != before.BitsPerSample ||
        out.BlockAlign != before.BlockAlign || out.Channels != before.Channels ||
        out.Reserved != before.Reserved || out.OutSamples != before.OutSamples ||
        out.OutFrames != before.OutFrames || out.InputLeft != before.InputLeft)
        return "a refused call wrote the output record";
    return nullptr;
}

// What the first run saw that bears on chunking independence.
struct RunFacts {
    uint64_t PcmHash = kHashStart;  // of all counted PCM in order, the end step included
    bool Exempt = false;            // see the exemptions at the top
};

// The end step: 8 zero bytes through AAC_DEC_Decode, again while the call
// ends with 5 (a refused frame ends a call with bytes still staged). Each
// repeat appends 8 more zero bytes, which may complete a frame cut by the end
// of the stream: a run that needs a repeat is exempt.
inline void EndStep(AacDecHandle* h, std::vector<int16_t>* bigPcm, RunFacts* facts) {
    static const uint8_t kZeros[8] = {};
    for (int i = 0; i < 64; ++i) {
        PcmOutput out{};
        out.Buffer = bigPcm->data();
        const int rc = AAC_DEC_Decode(h, kZeros, 8, &out);
        if (out.OutBytes > 0) facts->PcmHash = HashMore(facts->PcmHash, out.Buffer, static_cast<size_t>(out.OutBytes));
        if (rc == AAC_DEC_DATA_DISCARDED) facts->Exempt = true;
        if (rc != AAC_DEC_STREAM_ERROR) return;
        facts->Exempt = true;
    }
}

// One run over the plan. With `record` empty the calls are recorded (first
// run, large buffers, facts filled in); otherwise each call is sized from and
// compared with the record of the first run.
inline const char* RunOnce(const Plan& plan, std::vector<CallRecord>* record, bool firstRun,
                           std::vector<int16_t>* bigPcm, RunFacts* facts = nullptr) {
    AacDecHandle* h = nullptr;
    if (AAC_DEC_Init(&h) != AAC_DEC_OK || h == nullptr) return "AAC_DEC_Init failed";
    const char* failure = nullptr;
    size_t at = 0;
    size_t callIndex = 0;
    bool sizeSet = false;
    int32_t outSize = 0;
    size_t opIndex = 0;
    int idleOps = 0;
    while (failure == nullptr) {
        const Op& op = plan.Ops[opIndex % plan.Ops.size()];
        ++opIndex;
        if ((op.A & 0xC0) == 0xC0 && (op.B & 1) != 0) {
            if (AAC_DEC_Reset(&h) != AAC_DEC_OK || h == nullptr) {
                failure = "AAC_DEC_Reset failed";
                break;
            }
            sizeSet = false;
            if (facts != nullptr) facts->Exempt = true;
        }
        if ((op.A & 7) == 6) {
            int16_t pcm[2] = {0, 0};
            failure = MisuseCall(h, op, pcm);
            if (++idleOps > 64) break;  // a plan of misuse calls only
            continue;
        }
        if (at >= plan.StreamBytes) break;
        idleOps = 0;
        const int32_t n = ChunkBytes(op, plan.StreamBytes - at);
        uint8_t* chunk = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
        std::memcpy(chunk, plan.Stream + at, static_cast<size_t>(n));

        const bool frameCall = UsesFrameCall(plan, op);
        if (frameCall && !plan.NoGetSize) {
            int32_t s = 0;
            const uint32_t arg = GetSizeArgument(op, n);
            const int rc = AAC_DEC_GetSize(&h, arg, &s);
            if (rc == AAC_DEC_OK) {
                sizeSet = true;
                outSize = s;
            } else if (!(rc == AAC_DEC_BAD_INPUT && arg == 0)) {
                failure = "AAC_DEC_GetSize failed";
            }
        }
        const bool sizeUsable = sizeSet && outSize >= 4096;

        size_t pcmBytes = 0;
        int16_t* pcm = nullptr;
        std::vector<int16_t>* buffer = nullptr;
        if (frameCall) {
            pcmBytes = sizeUsable ? static_cast<size_t>(outSize) : 2;
        } else if (firstRun) {
            buffer = bigPcm;
        } else if (callIndex < record->size()) {
            pcmBytes = static_cast<size_t>((*record)[callIndex].OutBytes) + kFrameBytesMax;
        } else {
            failure = "the second run made more calls than the first";
        }
        if (failure != nullptr) {
            std::free(chunk);
            break;
        }
        if (buffer == nullptr) pcm = static_cast<int16_t*>(std::malloc(pcmBytes));

        PcmOutput out{};
        out.Buffer = buffer != nullptr ? buffer->data() : pcm;
        out.Reserved = kReservedMark;
        const int rc = frameCall ? AAC_DEC_Decode_Frame(h, chunk, n, &out) : AAC_DEC_Decode(h, chunk, n, &out);
        failure = CheckReport(frameCall, rc, out, n, outSize, sizeUsable);
        // The counted PCM plus the place of one more frame (all one call may
        // write) stays within the header's bound.
        if (failure == nullptr && !frameCall && out.OutBytes + int64_t{kFrameBytesMax} > DecodeBound(n))
            failure = "Decode wrote past the header's bound 4096 x (inputBytes + 12288)";
        if (facts != nullptr) {
            if ((frameCall && !sizeUsable) || rc == AAC_DEC_DATA_DISCARDED) facts->Exempt = true;
            if (failure == nullptr && out.OutBytes > 0)
                facts->PcmHash = HashMore(facts->PcmHash, out.Buffer, static_cast<size_t>(out.OutBytes));
        }

        CallRecord r;
        r.Rc = rc;
        r.OutBytes = out.OutBytes;
        r.Channels = out.OutBytes > 0 ? out.Channels : 0;
        r.SampleRate = out.OutBytes > 0 ? out.SampleRate : 0;
        r.OutSamples = frameCall ? out.OutSamples : 0;
        r.OutFrames = frameCall ? out.OutFrames : 0;
        r.InputLeft = frameCall ? out.InputLeft : 0;
        if (failure == nullptr && out.OutBytes > 0)
            r.PcmHash = HashBytes(out.Buffer, static_cast<size_t>(out.OutBytes));
        if (failure == nullptr) {
            if (firstRun) {
                record->push_back(r);
            } else {
                const CallRecord& w = (*record)[callIndex];
                if (w.Rc != r.Rc || w.OutBytes != r.OutBytes || w.Channels != r.Channels ||
                    w.SampleRate != r.SampleRate || w.OutSamples != r.OutSamples ||
                    w.OutFrames != r.OutFrames || w.InputLeft != r.InputLeft || w.PcmHash != r.PcmHash)
                    failure = "the same calls on a fresh handle reported differently";
            }
        }
        ++callIndex;
        std::free(pcm);
        std::free(chunk);
        // Input the frame call did not take is offered again by the next
        // operation, as a host would.
        at += static_cast<size_t>(n - (frameCall && failure == nullptr ? out.InputLeft : 0));
        if (callIndex > 100000) {
            if (facts != nullptr) facts->Exempt = true;
            break;
        }
    }
    if (facts != nullptr && at < plan.StreamBytes) facts->Exempt = true;  // a plan of misuse calls
    if (facts != nullptr && failure == nullptr) EndStep(h, bigPcm, facts);
    if (!firstRun && failure == nullptr && callIndex != record->size())
        failure = "the second run made fewer calls than the first";
    if (AAC_DEC_Cleanup(&h) != AAC_DEC_OK && failure == nullptr) failure = "AAC_DEC_Cleanup failed";
    return failure;
}

// Largest PCM a single AAC_DEC_Decode call of the fuzzer can count: one
// frame per staged byte (an ADIF raw data block can be a single byte).
inline size_t BigBufferSamples() {
    return static_cast<size_t>(kStagingBytes + kMaxChunk + 2) * kFrameBytesMax / 2;
}

// Whether the stream holds a valid ADTS header (at any sync) announcing a
// frame longer than the 4608 bytes AAC_DEC_Decode_Frame can stage (layer 0,
// profile not 2, a rate of the table, channel_configuration 5 to 7 and a
// length within configuration x 1024: what the header parser accepts).
inline bool AnnouncesAFrameTooLongForDecodeFrame(const uint8_t* s, size_t n) {
    for (size_t i = 0; i + 6 < n; ++i) {
        if (s[i] != 0xFF || (s[i + 1] & 0xF0) != 0xF0 || (s[i + 1] & 0x06) != 0) continue;
        const int profile = s[i + 2] >> 6;
        const int rate = (s[i + 2] >> 2) & 0xF;
        const int config = ((s[i + 2] & 1) << 2) | (s[i + 3] >> 6);
        const int32_t len = ((s[i + 3] & 3) << 11) | (s[i + 4] << 3) | (s[i + 5] >> 5);
        if (profile != 2 && rate < 12 && len > 4608 && len <= config * 1024) return true;
    }
    return false;
}

// The stream given whole to one call (AAC_DEC_Decode, or AAC_DEC_Decode_Frame
// with a capacity that holds all it can count, the untaken rest passed
// again), then the end step: the hash of all counted PCM (*exempt set when
// a call returned 8).
inline uint64_t WholeStreamHash(const Plan& plan, bool frameCall, std::vector<int16_t>* bigPcm, bool* exempt) {
    RunFacts facts;
    AacDecHandle* h = nullptr;
    if (AAC_DEC_Init(&h) != AAC_DEC_OK) return 0;
    std::vector<uint8_t> copy(plan.Stream, plan.Stream + plan.StreamBytes);
    size_t at = 0;
    for (int calls = 0; at < copy.size() && calls < 64; ++calls) {
        const int32_t n = static_cast<int32_t>(copy.size() - at);
        PcmOutput out{};
        out.Buffer = bigPcm->data();
        int rc = 0;
        if (frameCall) {
            int32_t size = 0;
            // OutSize = (arg / 13 + 1) x 2048 >= 4096 x (n + 12288).
            AAC_DEC_GetSize(&h, static_cast<uint32_t>(26 * (n + kStagingBytes)), &size);
            rc = AAC_DEC_Decode_Frame(h, copy.data() + at, n, &out);
            at += static_cast<size_t>(n - out.InputLeft);
        } else {
            rc = AAC_DEC_Decode(h, copy.data() + at, n, &out);
            at = copy.size();
        }
        if (rc == AAC_DEC_DATA_DISCARDED) facts.Exempt = true;
        if (out.OutBytes > 0) facts.PcmHash = HashMore(facts.PcmHash, out.Buffer, static_cast<size_t>(out.OutBytes));
    }
    EndStep(h, bigPcm, &facts);
    AAC_DEC_Cleanup(&h);
    if (facts.Exempt) *exempt = true;
    return facts.PcmHash;
}

// Runs the input; null if every rule held, otherwise the rule that broke.
inline const char* RunInput(const uint8_t* data, size_t size, std::vector<int16_t>* bigPcm) {
    const Plan plan = ParsePlan(data, size);
    std::vector<CallRecord> record;
    RunFacts facts;
    if (const char* f = RunOnce(plan, &record, true, bigPcm, &facts)) return f;
    if (const char* f = RunOnce(plan, &record, false, bigPcm)) return f;
    const bool fits = DecodeBound(static_cast<int32_t>(plan.StreamBytes)) <= static_cast<int64_t>(bigPcm->size() * 2);
    if (facts.Exempt || !fits || AnnouncesAFrameTooLongForDecodeFrame(plan.Stream, plan.StreamBytes)) return nullptr;
    bool exempt = false;
    const uint64_t viaDecode = WholeStreamHash(plan, false, bigPcm, &exempt);
    const uint64_t viaFrame = WholeStreamHash(plan, true, bigPcm, &exempt);
    if (exempt) return nullptr;
    if (viaDecode != facts.PcmHash)
        return "the PCM of the chunked calls differs from one AAC_DEC_Decode of the whole stream";
    if (viaFrame != facts.PcmHash)
        return "the PCM of the chunked calls differs from one AAC_DEC_Decode_Frame of the whole stream";
    return nullptr;
}

}  // namespace fuzzdrv

#endif  // FIXAAC_TESTS_FUZZ_FUZZ_DRIVER_H
