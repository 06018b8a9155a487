// fixaac: command-line decoder built on the public C interface only, as any
// host would use the library. See docs/cli.md.

#include <fixaac/fixaac.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "adts_scan.h"
#include "audio_config.h"
#include "cli_options.h"
#include "mp4_reader.h"
#include "wav_writer.h"

#ifndef FIXAAC_TOOL_VERSION
#define FIXAAC_TOOL_VERSION "unknown"
#endif

namespace fixaac::tool {
namespace {

// Bytes of PCM one frame can write: 1024 samples of at most 2 channels.
constexpr size_t kMaxFrameBytes = 4096;

// Samples per channel of one AAC frame, and the part of the first frame the
// decoder does not count (all of it).
constexpr uint64_t kFrameSamples = 1024;

// Calls of AAC_DEC_Decode_Frame in a row that take no input before the tool
// gives up on the rest of a chunk.
constexpr int kMaxIdleCalls = 64;

// The decoder attempts a frame only while at least 9 bytes are staged, so a
// last frame (or ADIF raw data block) of fewer bytes would never be tried.
// At the end of the input this many zero bytes follow the stream: they hold
// no sync word and no element, so they add no frame of their own.
constexpr size_t kEndPadding = 8;

// AAC_DEC_Decode can hold this many bytes staged from earlier calls.
constexpr size_t kDecodeStaging = 12288;

// An ADIF header is read once, at the first frame attempt, and must be staged
// whole by then; the first call of an ADIF stream therefore gets this many
// bytes at least, whatever --chunk says.
constexpr size_t kAdifFirstCall = 8192;

// Bytes read before decoding starts, to tell MP4 from ADTS and ADIF and to
// read an ADTS stream's format from its first headers. A frame is at most
// 8191 bytes, so this holds several.
constexpr size_t kProbeBytes = 65536;

// The largest access unit that fits behind a 7-byte ADTS header.
constexpr uint32_t kMaxAccessUnit = 8191 - 7;

// Input at least this large (a regular file) shows progress on a terminal.
constexpr uint64_t kProgressMinBytes = 8u << 20;

constexpr uint64_t kNoLimit = ~0ull;

struct Progress {
    bool Enabled = false;
    bool Drawn = false;
    bool Pipe = false;
    uint64_t Total = 0;
    std::chrono::steady_clock::time_point Start{};
    std::chrono::steady_clock::time_point LastDraw{};
};

// Where the bytes for the decoder come from: the input itself (ADTS, ADIF),
// or the access units of an MP4 track, each behind an ADTS header.
struct Source {
    std::vector<uint8_t> Head;  // read ahead to detect the format; served first
    size_t HeadPos = 0;
    bool AtEnd = false;         // the input ended inside Head
    bool Mp4 = false;
    std::vector<uint8_t> File;  // the whole MP4 file
    Mp4Audio Track;
    size_t NextSample = 0;
    std::vector<uint8_t> Unit;  // the current access unit with its header
    size_t UnitPos = 0;
    uint64_t SkippedUnits = 0;  // access units the decoder never sees
    uint64_t SkippedUnitBytes = 0;
};

struct Run {
    Options Opt;
    std::string InName;   // for messages
    std::string BaseOut;  // the output of the first part ("-": standard output)
    std::string OutPath;  // the output of the current part
    int AudioStdout = -1; // the original standard output, -1 if it was closed
    std::string OutName;
    int InFd = -1;
    int OutFd = -1;
    bool OutCreated = false;  // a regular file this run created or truncated
    int Part = 1;

    AacDecHandle* Handle = nullptr;
    int16_t* Pcm = nullptr;   // zero-filled outside a call
    size_t PcmBytes = 0;
    PcmOutput Out{};
    int32_t SizeArgument = 0;  // inputBytes handed to AAC_DEC_GetSize

    Source Src;
    AudioSink Sink;
    AdtsScan Scan;
    bool Adif = false;
    std::vector<uint8_t> Held;  // ADTS bytes read but not yet classified by the scan
    uint64_t Given = 0;         // bytes handed to the decoder in this part

    // The edit list's view of the output, in samples per channel.
    uint64_t SilenceFrames = 0;  // written before the first decoded sample
    uint64_t DropFrames = 0;     // decoded samples dropped at the start
    uint64_t LimitFrames = kNoLimit;  // the most the output holds, silence included
    uint64_t WrittenFrames = 0;
    int FormatRate = 0;          // format of the part's output (first PCM seen)
    int FormatChannels = 0;
    bool ForeignPcm = false;     // the decoder gave PCM of another format

    uint64_t OutputFrames = 0;  // frames whose PCM was counted
    uint64_t PrimingFrames = 0; // uncounted first frames (one per start)
    bool Primed = false;
    uint64_t BytesIn = 0;
    Progress Prog;
};

void ClearProgress(Run* run) {
    if (run->Prog.Drawn) {
        std::fputs("\r\033[K", stderr);
        run->Prog.Drawn = false;
    }
}

void Message(Run* run, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Message(Run* run, const char* format, ...) {
    if (run != nullptr) ClearProgress(run);
    std::va_list args;
    va_start(args, format);
    std::fputs("fixaac: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

void DrawProgress(Run* run, bool force) {
    Progress& p = run->Prog;
    if (!p.Enabled) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - p.LastDraw < std::chrono::milliseconds(250)) return;
    const double elapsed = std::chrono::duration<double>(now - p.Start).count();
    if (p.Pipe && elapsed < 1.0) return;
    p.LastDraw = now;
    const double mib = static_cast<double>(run->BytesIn) / (1024.0 * 1024.0);
    if (p.Pipe) {
        std::fprintf(stderr, "\rfixaac: %.1f MiB read, %.0f s", mib, elapsed);
    } else {
        const double total = static_cast<double>(p.Total) / (1024.0 * 1024.0);
        const double pct = p.Total ? 100.0 * static_cast<double>(run->BytesIn) / static_cast<double>(p.Total) : 100.0;
        std::fprintf(stderr, "\rfixaac: %.1f of %.1f MiB (%.0f%%)", mib, total, pct);
    }
    p.Drawn = true;
}

// Reads until n bytes or end of input. Returns the count, or -1 with errno.
ssize_t ReadFull(int fd, uint8_t* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, buf + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

bool SameFile(int fd, const std::string& path) {
    struct stat a {}, b {};
    if (fstat(fd, &a) != 0 || stat(path.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// --- what the stream is -----------------------------------------------------

struct StreamFormat {
    int ObjectType = 2;      // audioObjectType of the core (ADTS: profile + 1)
    int RateIndex = 4;       // ADTS sampling_frequency_index, -1 when the rate has none
    int SampleRate = 44100;
    int ChannelConfig = 2;
    bool Sbr = false;
    bool Ps = false;
};

constexpr int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                            22050, 16000, 12000, 11025, 8000,  7350};

// Refuses, before anything is decoded, what the library cannot decode, and
// warns where it decodes only part of the stream. Returns kExitOk or
// kExitUnsupported (the message is printed either way).
int CheckFormat(Run* run, const StreamFormat& f) {
    const char* name = run->InName.c_str();
    if (f.ChannelConfig == 0) {
        Message(run, "%s: channel configuration 0 (channels given by a program config element) "
                "is not supported (fixaac decodes mono and stereo)", name);
        return kExitUnsupported;
    }
    if (f.ChannelConfig > 2) {
        if (f.ChannelConfig <= 7) {
            const int channels = f.ChannelConfig == 7 ? 8 : f.ChannelConfig;
            Message(run, "%s: %d-channel streams are not supported (fixaac decodes mono and stereo)",
                    name, channels);
        } else {
            Message(run, "%s: channel configuration %d is not supported (fixaac decodes mono and "
                    "stereo)", name, f.ChannelConfig);
        }
        return kExitUnsupported;
    }
    if (f.RateIndex == 13 || f.RateIndex == 14) {
        Message(run, "%s: sampling frequency index %d is reserved; the stream cannot be decoded",
                name, f.RateIndex);
        return kExitUnsupported;
    }
    if (f.RateIndex < 0 || f.RateIndex > 11) {
        Message(run, "%s: sampling rate %d Hz is not supported", name, f.SampleRate);
        return kExitUnsupported;
    }
    switch (f.ObjectType) {
    case 1:
    case 2:
        break;
    case 3:
        Message(run, "%s: AAC SSR streams are not supported (fixaac decodes AAC-LC)", name);
        return kExitUnsupported;
    case 4:
        Message(run, "%s: AAC LTP streams are not supported (fixaac decodes AAC-LC)", name);
        return kExitUnsupported;
    default:
        Message(run, "%s: audio object type %d is not supported (fixaac decodes AAC-LC)", name,
                f.ObjectType);
        return kExitUnsupported;
    }
    if (run->Opt.Quiet) return kExitOk;
    if (f.ObjectType == 1)
        Message(run, "%s: Main-profile stream: prediction is ignored, so the output differs from "
                "a Main-profile decoder wherever the encoder used it", name);
    const int channels = f.ChannelConfig;
    if (f.Ps)
        Message(run, "%s: SBR and parametric stereo (HE-AAC v2) are ignored: the output is the "
                "AAC-LC core at %d Hz, %s", name, f.SampleRate, channels == 1 ? "mono" : "stereo");
    else if (f.Sbr)
        Message(run, "%s: SBR (HE-AAC) is ignored: the output is the AAC-LC core at %d Hz", name,
                f.SampleRate);
    return kExitOk;
}

StreamFormat FromAdts(const AdtsFormat& a) {
    StreamFormat f;
    // ADTS profile 3 is LTP in MPEG-4 and reserved in MPEG-2: refused either way.
    f.ObjectType = a.Profile + 1;
    f.RateIndex = a.RateIndex;
    f.SampleRate = a.RateIndex < 13 ? kRates[a.RateIndex] : 0;
    f.ChannelConfig = a.ChannelConfig;
    return f;
}

uint64_t Rescale(uint64_t value, uint64_t to, uint64_t from) {
    // value * to / from rounded to nearest, in two parts so that nothing
    // overflows: to is a sample rate and from a 32-bit timescale.
    const uint64_t whole = value / from;
    const uint64_t part = value % from;
    if (whole > (kNoLimit - to) / to) return kNoLimit;
    return whole * to + (part * to + from / 2) / from;
}

// Sets the trimming of an MP4 track from its edit list. The decoder's first
// counted sample is media sample 1024 (it does not count the first frame),
// which is where the encoder's usual priming ends.
void ApplyEditList(Run* run, const Mp4Audio& t, int rate) {
    const Mp4Edit& e = t.Edit;
    if (!e.Present || t.MovieTimescale == 0 || t.MediaTimescale == 0) return;
    const uint64_t start = Rescale(static_cast<uint64_t>(e.MediaTime), static_cast<uint64_t>(rate),
                                   t.MediaTimescale);
    if (start >= kFrameSamples) {
        run->DropFrames = start - kFrameSamples;
    } else {
        // The presentation starts inside the first frame, which the decoder
        // does not output: those samples come out as silence, so the output
        // keeps the edit's length and timing.
        run->SilenceFrames = kFrameSamples - start;
    }
    const uint64_t empty = Rescale(e.EmptyDuration, static_cast<uint64_t>(rate), t.MovieTimescale);
    run->SilenceFrames += empty;
    if (e.Duration != 0)
        run->LimitFrames = empty + Rescale(e.Duration, static_cast<uint64_t>(rate), t.MovieTimescale);
    if (e.MoreEdits && !run->Opt.Quiet)
        Message(run, "%s: the edit list has more than one edit; only the first is applied",
                run->InName.c_str());
}

// Reads the rest of an MP4 file, its audio track and its config. Returns
// kExitOk or the status with its message printed.
int OpenMp4(Run* run) {
    Source& src = run->Src;
    src.Mp4 = true;
    src.File = std::move(src.Head);
    src.Head.clear();
    if (!src.AtEnd) {
        uint8_t buf[65536];
        for (;;) {
            const ssize_t got = ReadFull(run->InFd, buf, sizeof buf);
            if (got < 0) {
                Message(run, "cannot read '%s': %s", run->InName.c_str(), std::strerror(errno));
                return kExitInput;
            }
            if (got == 0) break;
            src.File.insert(src.File.end(), buf, buf + got);
        }
    }
    run->BytesIn = src.File.size();
    std::string error;
    Mp4Audio& t = src.Track;
    if (!ReadMp4(src.File.data(), src.File.size(), &t, &error)) {
        Message(run, "%s: broken MP4 file: %s", run->InName.c_str(), error.c_str());
        return kExitInput;
    }
    const char* name = run->InName.c_str();
    if (!t.HaveTrack) {
        Message(run, "%s: the MP4 file has no audio track", name);
        return kExitNoAudio;
    }
    if (t.Format != 0x6d703461u) {  // 'mp4a'
        Message(run, "%s: the audio track is '%s', not AAC", name, FourCcText(t.Format).c_str());
        return kExitUnsupported;
    }
    const int oti = t.ObjectTypeIndication;
    if (oti != 0x40 && (oti < 0x66 || oti > 0x68)) {
        Message(run, "%s: the audio track is not AAC (object type indication 0x%02x)", name, oti);
        return kExitUnsupported;
    }
    AudioConfig c = t.Config;
    if (!t.HaveConfig) {
        // MPEG-2 AAC may come without a DecoderSpecificInfo: the type is the
        // profile, the sample entry has the rest.
        if (oti == 0x40) {
            Message(run, "%s: broken MP4 file: the AAC track has no AudioSpecificConfig", name);
            return kExitInput;
        }
        c.ObjectType = oti - 0x66 + 1;
        c.SampleRateIndex = 15;
        c.SampleRate = t.EntrySampleRate;
        c.ChannelConfig = t.EntryChannels;
    }
    StreamFormat f;
    f.ObjectType = c.ObjectType;
    f.RateIndex = c.SampleRateIndex == 12 ? 12 : AdtsRateIndex(c);
    if (c.SampleRateIndex == 13 || c.SampleRateIndex == 14) f.RateIndex = c.SampleRateIndex;
    f.SampleRate = c.SampleRate;
    f.ChannelConfig = c.ChannelConfig;
    f.Sbr = c.Sbr;
    f.Ps = c.Ps;
    if (int status = CheckFormat(run, f); status != kExitOk) return status;
    t.Config = c;
    if (t.Samples.empty()) {
        Message(run, "%s: the audio track holds no samples", name);
        return kExitNoAudio;
    }
    if (t.SamplesPastEnd != 0 && !run->Opt.Quiet)
        Message(run, "%s: the file ends inside the audio data: the last %llu access units are "
                "missing", name, static_cast<unsigned long long>(t.SamplesPastEnd));
    ApplyEditList(run, t, c.SampleRate);
    return kExitOk;
}

// Up to n bytes for the decoder. Returns the count (0 at the end), or -1
// with errno.
ssize_t NextInput(Run* run, uint8_t* buf, size_t n) {
    Source& src = run->Src;
    if (!src.Mp4) {
        size_t got = 0;
        if (src.HeadPos < src.Head.size()) {
            got = std::min(n, src.Head.size() - src.HeadPos);
            std::memcpy(buf, src.Head.data() + src.HeadPos, got);
            src.HeadPos += got;
        }
        if (got == n || src.AtEnd) return static_cast<ssize_t>(got);
        const ssize_t more = ReadFull(run->InFd, buf + got, n - got);
        if (more < 0) return -1;
        if (static_cast<size_t>(more) < n - got) src.AtEnd = true;
        run->BytesIn += static_cast<uint64_t>(more);
        return static_cast<ssize_t>(got + static_cast<size_t>(more));
    }
    const std::vector<Mp4Sample>& samples = src.Track.Samples;
    size_t got = 0;
    while (got < n) {
        if (src.UnitPos == src.Unit.size()) {
            if (src.NextSample == samples.size()) break;
            const Mp4Sample& s = samples[src.NextSample++];
            uint8_t header[7];
            if (s.Size == 0 || s.Size > kMaxAccessUnit ||
                !WriteAdtsHeader(src.Track.Config, s.Size, header)) {
                ++src.SkippedUnits;
                src.SkippedUnitBytes += s.Size;
                continue;
            }
            src.Unit.assign(header, header + 7);
            src.Unit.insert(src.Unit.end(), src.File.begin() + static_cast<std::ptrdiff_t>(s.Offset),
                            src.File.begin() + static_cast<std::ptrdiff_t>(s.Offset + s.Size));
            src.UnitPos = 0;
        }
        const size_t take = std::min(n - got, src.Unit.size() - src.UnitPos);
        std::memcpy(buf + got, src.Unit.data() + src.UnitPos, take);
        src.UnitPos += take;
        got += take;
    }
    return static_cast<ssize_t>(got);
}

// --- output -------------------------------------------------------------------

bool WriteFrames(Run* run, const int16_t* pcm, uint64_t frames, int rate, int channels) {
    const size_t bytes = static_cast<size_t>(frames) * 2u * static_cast<size_t>(channels);
    if (!WriteAudio(&run->Sink, pcm, bytes, rate, channels)) return false;
    run->WrittenFrames += frames;
    return true;
}

// Writes decoded PCM through the edit-list trimming. False on a write error.
bool Emit(Run* run, const int16_t* pcm, size_t bytes, int rate, int channels) {
    const size_t frameBytes = 2u * static_cast<size_t>(channels);
    uint64_t frames = bytes / frameBytes;
    static const int16_t kSilence[2048] = {};
    while (run->SilenceFrames > 0 && run->WrittenFrames < run->LimitFrames) {
        uint64_t n = std::min<uint64_t>(run->SilenceFrames, 2048u / static_cast<unsigned>(channels));
        n = std::min(n, run->LimitFrames - run->WrittenFrames);
        if (!WriteFrames(run, kSilence, n, rate, channels)) return false;
        run->SilenceFrames -= n;
    }
    run->SilenceFrames = 0;
    const uint64_t drop = std::min(frames, run->DropFrames);
    run->DropFrames -= drop;
    pcm += drop * static_cast<uint64_t>(channels);
    frames -= drop;
    if (run->WrittenFrames >= run->LimitFrames) return true;
    frames = std::min(frames, run->LimitFrames - run->WrittenFrames);
    if (frames == 0) return true;
    return WriteFrames(run, pcm, frames, rate, channels);
}

// Hands one call's PCM to the sink. Returns an exit status, kExitOk to go on.
int TakeOutput(Run* run, bool decodedFrame, int32_t countedFrames) {
    const PcmOutput& out = run->Out;
    if (decodedFrame) {
        if (!run->Primed) {
            run->Primed = true;
            ++run->PrimingFrames;
        }
    }
    const int32_t bytes = out.OutBytes;
    if (bytes < 0 || static_cast<size_t>(bytes) > run->PcmBytes || bytes % 2 != 0 ||
        (bytes > 0 && (out.Channels < 1 || out.Channels > 2 || out.SampleRate <= 0))) {
        Message(run, "%s: decoder reported %d bytes of PCM (%d Hz, %d channels) for a %zu-byte "
                "buffer; giving up", run->InName.c_str(), bytes, out.SampleRate, out.Channels,
                run->PcmBytes);
        return kExitFailure;
    }
    if (bytes > 0) {
        run->OutputFrames += countedFrames >= 0
                                 ? static_cast<uint64_t>(countedFrames)
                                 : static_cast<uint64_t>(bytes) / (2048u * static_cast<uint32_t>(out.Channels));
        if (run->FormatRate == 0) {
            run->FormatRate = out.SampleRate;
            run->FormatChannels = out.Channels;
        }
        // The scan stops the input at a change of format, so this is only a
        // guard: PCM of another format never goes under the header.
        if (out.SampleRate != run->FormatRate || out.Channels != run->FormatChannels) {
            run->ForeignPcm = true;
        } else if (!Emit(run, run->Pcm, static_cast<size_t>(bytes), out.SampleRate, out.Channels)) {
            Message(run, "cannot write '%s': %s", run->OutName.c_str(),
                    std::strerror(run->Sink.Errno));
            return kExitOutput;
        }
    }
    // Every write of the call lies below OutBytes plus one frame. Clearing that
    // span keeps the buffer all-zero, so a frame counted without PCM (an END
    // element alone) comes out as silence rather than as stale samples.
    const size_t dirty = static_cast<size_t>(bytes) + kMaxFrameBytes;
    std::memset(run->Pcm, 0, dirty < run->PcmBytes ? dirty : run->PcmBytes);
    return kExitOk;
}

// --- decoding -------------------------------------------------------------

int DecodeChunkWithDecode(Run* run, const uint8_t* data, size_t bytes) {
    run->Out.Channels = 0;  // the call writes it only when it decodes a frame
    run->Out.SampleRate = 0;
    AAC_DEC_Decode(run->Handle, data, static_cast<int32_t>(bytes), &run->Out);
    return TakeOutput(run, run->Out.Channels != 0, -1);
}

int RecordSize(Run* run) {
    int32_t outSize = 0;
    const int rc = AAC_DEC_GetSize(&run->Handle, static_cast<uint32_t>(run->SizeArgument), &outSize);
    if (rc != AAC_DEC_OK || outSize < static_cast<int32_t>(kMaxFrameBytes) ||
        static_cast<size_t>(outSize) > run->PcmBytes) {
        Message(run, "AAC_DEC_GetSize(%d) gave result %d, size %d", run->SizeArgument, rc, outSize);
        return kExitFailure;
    }
    return kExitOk;
}

int DecodeChunkWithFrameApi(Run* run, const uint8_t* data, size_t bytes) {
    int idleCalls = 0;
    while (bytes > 0) {
        run->Out.Channels = 0;
        run->Out.SampleRate = 0;
        const int rc =
            AAC_DEC_Decode_Frame(run->Handle, data, static_cast<int32_t>(bytes), &run->Out);
        const bool decoded = run->Out.Channels != 0;
        const int32_t left = run->Out.InputLeft;
        if (rc == AAC_DEC_SIZE_NOT_SET || left < 0 || static_cast<size_t>(left) > bytes) {
            Message(run, "AAC_DEC_Decode_Frame gave result %d with %d of %zu bytes left",
                    rc, left, bytes);
            return kExitFailure;
        }
        const size_t taken = bytes - static_cast<size_t>(left);
        if (int status = TakeOutput(run, decoded, run->Out.OutFrames); status != kExitOk)
            return status;
        // A call may take nothing while it works through what it holds
        // staged (a frame too long for its staging); more than a few such
        // calls in a row would mean it never will.
        if (taken == 0 && run->Out.OutBytes == 0) {
            if (++idleCalls > kMaxIdleCalls) {
                if (!run->Opt.Quiet)
                    Message(run, "%s: the decoder takes no more input; %zu bytes dropped",
                            run->InName.c_str(), bytes);
                break;
            }
        } else {
            idleCalls = 0;
        }
        data += taken;
        bytes -= taken;
    }
    return kExitOk;
}

// Hands bytes to the decoder, at most one --chunk per call.
int Feed(Run* run, const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        const size_t n = std::min(bytes, run->Opt.Chunk);
        const int status = run->Opt.FrameApi ? DecodeChunkWithFrameApi(run, data, n)
                                             : DecodeChunkWithDecode(run, data, n);
        if (status != kExitOk) return status;
        data += n;
        bytes -= n;
    }
    return kExitOk;
}

// Hands the decoder the held ADTS bytes that the scan has classified: the
// frames before a change of format, never the change itself.
int FeedScanned(Run* run) {
    const uint64_t ready = AdtsScannedBytes(run->Scan) - run->Given;
    if (ready == 0) return kExitOk;
    const int status = Feed(run, run->Held.data(), static_cast<size_t>(ready));
    run->Held.erase(run->Held.begin(), run->Held.begin() + static_cast<std::ptrdiff_t>(ready));
    run->Given += ready;
    return status;
}

void PrintSummary(Run* run) {
    ClearProgress(run);
    const int rate = run->Sink.SampleRate;
    const int channels = run->Sink.Channels;
    const uint64_t samples = channels > 0 ? run->Sink.DataBytes / (2u * static_cast<uint32_t>(channels)) : 0;
    const double seconds = rate > 0 ? static_cast<double>(samples) / rate : 0.0;
    const uint64_t decoded = run->OutputFrames + run->PrimingFrames;
    std::string skipped;
    if (run->Adif) {
        skipped = "frames and bytes skipped n/a (ADIF)";
    } else {
        const uint64_t frames = run->Scan.Frames + run->Src.SkippedUnits;
        const uint64_t framesSkipped = frames > decoded ? frames - decoded : 0;
        const uint64_t bytesSkipped = run->Scan.SkippedBytes + run->Src.SkippedUnitBytes;
        skipped = std::to_string(framesSkipped) + " frames skipped, " +
                  std::to_string(bytesSkipped) + " bytes skipped";
    }
    std::string name = run->InName;
    if (run->Part > 1 || run->Opt.Split) name += " part " + std::to_string(run->Part);
    std::fprintf(stderr, "fixaac: %s: %llu frames decoded (%llu output), %s, %d Hz, %d ch, %.3f s\n",
                 name.c_str(), static_cast<unsigned long long>(decoded),
                 static_cast<unsigned long long>(run->OutputFrames), skipped.c_str(), rate,
                 channels, seconds);
}

// Creates the output of the current part. Returns an exit status.
int OpenOutput(Run* run) {
    const bool toStdout = run->OutPath == "-";
    run->OutName = toStdout ? "standard output" : run->OutPath;
    run->OutCreated = false;
    if (toStdout) {
        run->OutFd = run->AudioStdout < 0 ? -1 : fcntl(run->AudioStdout, F_DUPFD_CLOEXEC, 3);
        if (run->OutFd < 0) {
            if (run->AudioStdout < 0) errno = EBADF;
            Message(run, "cannot write 'standard output': %s", std::strerror(errno));
            return kExitOutput;
        }
    } else {
        if (SameFile(run->InFd, run->OutPath)) {
            Message(run, "'%s' is the input; refusing to overwrite it", run->OutName.c_str());
            return kExitUsage;
        }
        run->OutFd = open(run->OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (run->OutFd < 0) {
            Message(run, "cannot create '%s': %s", run->OutName.c_str(), std::strerror(errno));
            return kExitOutput;
        }
        struct stat outStat {};
        run->OutCreated = fstat(run->OutFd, &outStat) == 0 && S_ISREG(outStat.st_mode);
    }
    run->Sink = AudioSink{};
    InitAudioSink(&run->Sink, run->OutFd, run->Opt.Raw);
    return kExitOk;
}

// Finishes the current part's output: sizes, summary, the no-audio rule,
// close. Returns the part's status.
int CloseOutput(Run* run, int status) {
    if (status == kExitOk || status == kExitInput || status == kExitFormatChange) {
        if (!FinishAudio(&run->Sink)) {
            Message(run, "cannot write '%s': %s", run->OutName.c_str(),
                    std::strerror(run->Sink.Errno));
            status = kExitOutput;
        }
    }
    if (!run->Opt.Quiet && (status == kExitOk || status == kExitInput || status == kExitFormatChange))
        PrintSummary(run);
    if ((status == kExitOk || status == kExitFormatChange) && run->Sink.DataBytes == 0) {
        Message(run, "%s: no audio decoded from %llu bytes", run->InName.c_str(),
                static_cast<unsigned long long>(run->Src.Mp4 ? run->Given : run->BytesIn));
        if (run->OutCreated && unlink(run->OutPath.c_str()) == 0 && !run->Opt.Quiet)
            Message(run, "removed '%s'", run->OutName.c_str());
        status = kExitNoAudio;
    }
    ClearProgress(run);
    if (run->OutFd >= 0 && close(run->OutFd) != 0 && status == kExitOk) {
        Message(run, "cannot write '%s': %s", run->OutName.c_str(), std::strerror(errno));
        status = kExitOutput;
    }
    run->OutFd = -1;
    return status;
}

// Ends the part at the change of format. With --split the next part goes to
// its own file, decoded by a fresh decoder as if it were a stream of its own.
// Returns kExitOk to go on with the next part, or the status to stop with.
int EndPartAtChange(Run* run, int* finalStatus) {
    const AdtsScan& s = run->Scan;
    AdtsFormat next;
    ProbeAdtsFormat(s.Pending.data(), s.Pending.size(), true, &next);
    const int newRate = next.RateIndex < 13 ? kRates[next.RateIndex] : 0;
    const int newChannels = next.ChannelConfig == 7 ? 8 : next.ChannelConfig;
    const bool split = run->Opt.Split && run->OutPath != "-";
    if (!split || !run->Opt.Quiet) {
        Message(run, "%s: the stream changes from %d Hz, %d ch to %d Hz, %d ch after %llu bytes; "
                "%s", run->InName.c_str(), kRates[s.RateIndex],
                s.ChannelConfig == 7 ? 8 : s.ChannelConfig, newRate, newChannels,
                static_cast<unsigned long long>(run->Given),
                split ? "the next part goes to its own file"
                      : "the output stops there (--split writes each part to its own file)");
    }
    int status = CloseOutput(run, split ? kExitOk : kExitFormatChange);
    if (!split || (status != kExitOk && status != kExitNoAudio)) {
        *finalStatus = status;
        return status == kExitOk ? kExitFormatChange : status;
    }
    if (status != kExitOk && *finalStatus == kExitOk) *finalStatus = status;
    if (int refused = CheckFormat(run, FromAdts(next)); refused != kExitOk) return refused;

    // The next part: a fresh decoder, scan and output.
    if (AAC_DEC_Reset(&run->Handle) != AAC_DEC_OK) {
        Message(run, "cannot reset the decoder");
        return kExitFailure;
    }
    if (run->Opt.FrameApi) {  // a reset forgets the recorded size
        if (int sized = RecordSize(run); sized != kExitOk) return sized;
    }
    std::vector<uint8_t> rest = std::move(run->Held);
    run->Held.clear();
    run->Scan = AdtsScan{};
    run->Given = 0;
    run->Primed = false;
    run->OutputFrames = run->PrimingFrames = 0;
    run->FormatRate = run->FormatChannels = 0;
    run->WrittenFrames = 0;
    ++run->Part;
    run->OutPath = PartOutputName(run->BaseOut, run->Part);
    if (int opened = OpenOutput(run); opened != kExitOk) return opened;
    run->Held = rest;
    FeedAdtsScan(&run->Scan, rest.data(), rest.size());
    return FeedScanned(run);
}

int Decode(Run* run, int* finalStatus) {
    const size_t chunk = run->Opt.Chunk;
    std::vector<uint8_t> in(chunk > kAdifFirstCall ? chunk : kAdifFirstCall);

    if (AAC_DEC_Init(&run->Handle) != AAC_DEC_OK) {
        Message(run, "cannot create a decoder: out of memory");
        return kExitFailure;
    }
    // Largest PCM a call can write. AAC_DEC_Decode has no capacity argument:
    // each frame it decodes consumes at least one staged byte and writes one
    // frame's PCM, and it may decode everything staged by earlier calls too.
    // AAC_DEC_Decode_Frame writes at most the size AAC_DEC_GetSize recorded.
    // calloc leaves the pages untouched (and so unallocated) until written.
    if (run->Opt.FrameApi) {
        // GetSize(1..12) records less than the one frame Decode_Frame demands.
        run->SizeArgument = static_cast<int32_t>(in.size() < 13 ? 13 : in.size());
        run->PcmBytes = (static_cast<size_t>(run->SizeArgument) / 13 + 1) * 2048;
    } else {
        run->PcmBytes = (kDecodeStaging + in.size() + 1) * kMaxFrameBytes;
    }
    run->Pcm = static_cast<int16_t*>(std::calloc(run->PcmBytes, 1));
    if (run->Pcm == nullptr) {
        Message(run, "cannot allocate %zu bytes for PCM", run->PcmBytes);
        return kExitFailure;
    }
    run->Out.Buffer = run->Pcm;
    if (run->Opt.FrameApi) {
        if (int status = RecordSize(run); status != kExitOk) return status;
    }

    bool first = true;
    for (;;) {
        size_t want = chunk;
        if (first && run->Adif && want < kAdifFirstCall) want = kAdifFirstCall;
        first = false;
        const ssize_t got = NextInput(run, in.data(), want);
        if (got < 0) {
            Message(run, "cannot read '%s': %s", run->InName.c_str(), std::strerror(errno));
            return kExitInput;
        }
        if (got == 0) break;
        const size_t n = static_cast<size_t>(got);
        if (run->Adif) {
            if (int status = Feed(run, in.data(), n); status != kExitOk) return status;
            run->Given += n;
        } else {
            run->Held.insert(run->Held.end(), in.data(), in.data() + n);
            FeedAdtsScan(&run->Scan, in.data(), n);
            if (int status = FeedScanned(run); status != kExitOk) return status;
            while (run->Scan.Changed) {
                const uint8_t padding[kEndPadding] = {};
                if (int status = Feed(run, padding, kEndPadding); status != kExitOk) return status;
                const int next = EndPartAtChange(run, finalStatus);
                if (next != kExitOk) return next;
            }
        }
        DrawProgress(run, false);
    }
    const uint8_t padding[kEndPadding] = {};
    for (;;) {
        if (!run->Adif) {
            FinishAdtsScan(&run->Scan);
            if (int status = FeedScanned(run); status != kExitOk) return status;
        }
        if (run->Given > 0) {
            if (int status = Feed(run, padding, kEndPadding); status != kExitOk) return status;
        }
        // A change seen only at the end of the input (its part is one frame).
        if (run->Adif || !run->Scan.Changed) return kExitOk;
        if (int next = EndPartAtChange(run, finalStatus); next != kExitOk) return next;
    }
}

// Decodes one input to one output (or, with --split, to one per format).
int DecodeInput(const Options& opt, const std::string& input, const std::string& output,
                int audioStdout) {
    Run run;
    run.Opt = opt;
    run.InName = input == "-" ? "standard input" : input;
    run.BaseOut = output;
    run.OutPath = output;
    run.AudioStdout = audioStdout;

    if (output == "-" && audioStdout < 0) {
        Message(nullptr, "cannot write 'standard output': %s", std::strerror(EBADF));
        return kExitOutput;
    }
    if (input == "-") {
        run.InFd = 0;
    } else {
        run.InFd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
        if (run.InFd < 0) {
            Message(nullptr, "cannot open '%s': %s", run.InName.c_str(), std::strerror(errno));
            return kExitInput;
        }
    }
    int status = kExitOk;
    struct stat inStat {};
    if (fstat(run.InFd, &inStat) == 0 && S_ISDIR(inStat.st_mode)) {
        Message(nullptr, "cannot read '%s': %s", run.InName.c_str(), std::strerror(EISDIR));
        status = kExitInput;
    }
    if (status == kExitOk && output != "-" && SameFile(run.InFd, output)) {
        Message(nullptr, "'%s' is the input; refusing to overwrite it", output.c_str());
        status = kExitUsage;
    }

    // What the input is, read from its first bytes before any output exists.
    if (status == kExitOk) {
        Source& src = run.Src;
        src.Head.resize(kProbeBytes);
        const ssize_t got = ReadFull(run.InFd, src.Head.data(), kProbeBytes);
        if (got < 0) {
            Message(nullptr, "cannot read '%s': %s", run.InName.c_str(), std::strerror(errno));
            status = kExitInput;
        } else {
            src.Head.resize(static_cast<size_t>(got));
            src.AtEnd = static_cast<size_t>(got) < kProbeBytes;
            run.BytesIn = static_cast<uint64_t>(got);
            if (LooksLikeMp4(src.Head.data(), src.Head.size())) {
                status = OpenMp4(&run);
            } else if (src.Head.size() >= 4 && std::memcmp(src.Head.data(), "ADIF", 4) == 0) {
                run.Adif = true;
            } else {
                AdtsFormat f;
                if (ProbeAdtsFormat(src.Head.data(), src.Head.size(), src.AtEnd, &f))
                    status = CheckFormat(&run, FromAdts(f));
            }
        }
    }
    if (status == kExitOk && opt.Raw && !opt.Quiet && output.size() >= 4 &&
        strcasecmp(output.c_str() + output.size() - 4, ".wav") == 0) {
        Message(nullptr, "'%s' gets bare PCM without a WAV header (--raw)", output.c_str());
    }
    if (status == kExitOk) status = OpenOutput(&run);
    if (status != kExitOk) {
        if (run.InFd > 0) close(run.InFd);
        return status;
    }

    if (!opt.Quiet && isatty(2)) {
        const bool regular = S_ISREG(inStat.st_mode);
        run.Prog.Pipe = !regular;
        run.Prog.Total = regular ? static_cast<uint64_t>(inStat.st_size) : 0;
        run.Prog.Enabled = !regular || run.Prog.Total >= kProgressMinBytes;
        run.Prog.Start = std::chrono::steady_clock::now();
        run.Prog.LastDraw = run.Prog.Start - std::chrono::seconds(1);  // draw at the first chunk
    }

    int finalStatus = kExitOk;
    status = Decode(&run, &finalStatus);
    if (run.OutFd >= 0) {
        if (status == kExitOk && run.ForeignPcm) status = kExitFormatChange;
        status = CloseOutput(&run, status);
    }
    if (status == kExitOk) status = finalStatus;
    AAC_DEC_Cleanup(&run.Handle);
    std::free(run.Pcm);
    if (run.InFd > 0) close(run.InFd);
    return status;
}

int Main(int argc, char** argv) {
    // Unbuffered, so the library's diagnostic texts keep their place among
    // the tool's own messages on standard error.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const bool stdoutOpen = fcntl(1, F_GETFD) != -1;
    // Descriptors 0 to 2 must exist before anything is opened, or a file could
    // land on descriptor 1 and be overwritten by the redirection below.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) {
            const int nul = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (nul >= 0 && nul != fd) {
                dup2(nul, fd);
                close(nul);
            }
        }
    }
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe becomes a write error with a message

    Options opt;
    std::string error;
    if (!ParseOptions(argc, argv, &opt, &error)) {
        Message(nullptr, "%s", error.c_str());
        std::fputs("Try 'fixaac --help' for more information.\n", stderr);
        return kExitUsage;
    }
    if (opt.Help) {
        std::fputs(HelpText(), stdout);
        return kExitOk;
    }
    if (opt.Version) {
        std::printf("fixaac %s\nlibfixaac %s\n", FIXAAC_TOOL_VERSION, AACDec_GetVersion());
        return kExitOk;
    }
    std::vector<std::string> outputs;
    for (const std::string& input : opt.Inputs)
        outputs.push_back(!opt.Output.empty() ? opt.Output : DefaultOutputName(input, opt.Raw));
    for (const std::string& output : outputs) {
        if (output == "-" && stdoutOpen && isatty(1)) {
            Message(nullptr, "refusing to write audio to a terminal; use -o FILE or a pipe");
            return kExitUsage;
        }
    }
    // From here on descriptor 1 is standard error: whatever the library
    // prints can never land inside the audio. Audio for standard output goes
    // through a duplicate of the original descriptor.
    const int audioStdout = stdoutOpen ? fcntl(1, F_DUPFD_CLOEXEC, 3) : -1;
    if (stdoutOpen && audioStdout < 0) {
        Message(nullptr, "cannot write 'standard output': %s", std::strerror(errno));
        return kExitOutput;
    }
    dup2(2, 1);
    // Every input is decoded; the status is the first failure's.
    int status = kExitOk;
    for (size_t i = 0; i < opt.Inputs.size(); ++i) {
        const int one = DecodeInput(opt, opt.Inputs[i], outputs[i], audioStdout);
        if (status == kExitOk) status = one;
    }
    return status;
}

}  // namespace
}  // namespace fixaac::tool

int main(int argc, char** argv) { return fixaac::tool::Main(argc, argv); }
