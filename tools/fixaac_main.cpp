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
#include "cli_options.h"
#include "wav_writer.h"

#ifndef FIXAAC_TOOL_VERSION
#define FIXAAC_TOOL_VERSION "unknown"
#endif

namespace fixaac::tool {
namespace {

// Bytes of PCM one frame can write: 1024 samples of at most 2 channels.
constexpr size_t kMaxFrameBytes = 4096;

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

// Input at least this large (a regular file) shows progress on a terminal.
constexpr uint64_t kProgressMinBytes = 8u << 20;

const char* const kResultNames[9] = {
    "ok",           "null-argument", "bad-input",      "unused-3",       "no-memory",
    "stream-error", "need-more-data", "size-not-set", "data-discarded",
};

struct Progress {
    bool Enabled = false;
    bool Drawn = false;
    bool Pipe = false;
    uint64_t Total = 0;
    std::chrono::steady_clock::time_point Start{};
    std::chrono::steady_clock::time_point LastDraw{};
};

struct Run {
    Options Opt;
    std::string InName;   // for messages
    std::string OutName;
    int InFd = -1;
    bool OutCreated = false;  // a regular file this run created or truncated

    AacDecHandle* Handle = nullptr;
    int16_t* Pcm = nullptr;   // zero-filled outside a call
    size_t PcmBytes = 0;
    PcmOutput Out{};
    int32_t SizeArgument = 0;  // inputBytes handed to AAC_DEC_GetSize

    AudioSink Sink;
    AdtsScan Scan;
    bool Adif = false;

    uint64_t Calls[10] = {};    // result codes 0..8; [9] anything else
    uint64_t OutputFrames = 0;  // frames whose PCM was counted
    uint64_t PrimingFrames = 0; // uncounted first frames (one per start)
    bool Primed = false;
    uint64_t BytesIn = 0;
    bool FormatWarned = false;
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

// Hands one call's PCM to the sink. Returns an exit status, kExitOk to go on.
int TakeOutput(Run* run, int rc, bool decodedFrame, int32_t countedFrames) {
    ++run->Calls[(rc >= 0 && rc <= 8) ? rc : 9];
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
        if (run->Sink.HeaderWritten && !run->Opt.Raw &&
            (out.SampleRate != run->Sink.SampleRate || out.Channels != run->Sink.Channels) &&
            !run->FormatWarned && !run->Opt.Quiet) {
            Message(run, "%s: stream changes from %d Hz %d ch to %d Hz %d ch; the WAV header keeps "
                    "the first format", run->InName.c_str(), run->Sink.SampleRate,
                    run->Sink.Channels, out.SampleRate, out.Channels);
            run->FormatWarned = true;
        }
        if (!run->Sink.HeaderWritten && run->Opt.Raw) {
            run->Sink.SampleRate = out.SampleRate;
            run->Sink.Channels = out.Channels;
        }
        if (!WriteAudio(&run->Sink, run->Pcm, static_cast<size_t>(bytes), out.SampleRate,
                        out.Channels)) {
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

int DecodeChunkWithDecode(Run* run, const uint8_t* data, size_t bytes) {
    run->Out.Channels = 0;  // the call writes it only when it decodes a frame
    run->Out.SampleRate = 0;
    const int rc = AAC_DEC_Decode(run->Handle, data, static_cast<int32_t>(bytes), &run->Out);
    return TakeOutput(run, rc, run->Out.Channels != 0, -1);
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
        if (int status = TakeOutput(run, rc, decoded, run->Out.OutFrames); status != kExitOk)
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

void PrintSummary(Run* run) {
    ClearProgress(run);
    std::string results;
    for (int code = 0; code < 10; ++code) {
        if (run->Calls[code] == 0) continue;
        if (!results.empty()) results += ' ';
        results += code < 9 ? kResultNames[code] : "other";
        results += '=' + std::to_string(run->Calls[code]);
    }
    if (results.empty()) results = "none";
    const int rate = run->Sink.SampleRate;
    const int channels = run->Sink.Channels;
    const uint64_t samples = channels > 0 ? run->Sink.DataBytes / (2u * static_cast<uint32_t>(channels)) : 0;
    const double seconds = rate > 0 ? static_cast<double>(samples) / rate : 0.0;
    std::string skipped = run->Adif ? std::string("skipped bytes n/a (ADIF)")
                                    : std::to_string(run->Scan.SkippedBytes) + " bytes skipped";
    std::fprintf(stderr,
                 "fixaac: %s: %llu frames decoded (%llu output), %s, results %s, %d Hz, %d ch, "
                 "%.3f s\n",
                 run->InName.c_str(),
                 static_cast<unsigned long long>(run->OutputFrames + run->PrimingFrames),
                 static_cast<unsigned long long>(run->OutputFrames), skipped.c_str(),
                 results.c_str(), rate, channels, seconds);
}

int Decode(Run* run) {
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
        ssize_t got = ReadFull(run->InFd, in.data(), want);
        if (got > 0 && first) {
            first = false;
            run->Adif = got >= 4 && std::memcmp(in.data(), "ADIF", 4) == 0;
            if (run->Adif && static_cast<size_t>(got) == want && want < kAdifFirstCall) {
                const ssize_t more = ReadFull(run->InFd, in.data() + got, kAdifFirstCall - want);
                got = more < 0 ? -1 : got + more;
            }
        }
        if (got < 0) {
            Message(run, "cannot read '%s': %s", run->InName.c_str(), std::strerror(errno));
            return kExitInput;
        }
        if (got == 0) break;
        const size_t n = static_cast<size_t>(got);
        run->BytesIn += n;
        if (!run->Adif) FeedAdtsScan(&run->Scan, in.data(), n);
        const int status = run->Opt.FrameApi ? DecodeChunkWithFrameApi(run, in.data(), n)
                                             : DecodeChunkWithDecode(run, in.data(), n);
        if (status != kExitOk) return status;
        DrawProgress(run, false);
    }
    if (run->BytesIn > 0) {
        const uint8_t padding[kEndPadding] = {};
        const int status = run->Opt.FrameApi ? DecodeChunkWithFrameApi(run, padding, kEndPadding)
                                             : DecodeChunkWithDecode(run, padding, kEndPadding);
        if (status != kExitOk) return status;
    }
    if (!run->Adif) FinishAdtsScan(&run->Scan);
    return kExitOk;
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

    Run run;
    std::string error;
    if (!ParseOptions(argc, argv, &run.Opt, &error)) {
        Message(nullptr, "%s", error.c_str());
        std::fputs("Try 'fixaac --help' for more information.\n", stderr);
        return kExitUsage;
    }
    if (run.Opt.Help) {
        std::fputs(HelpText(), stdout);
        return kExitOk;
    }
    if (run.Opt.Version) {
        std::printf("fixaac %s\nlibfixaac %s\n", FIXAAC_TOOL_VERSION, AACDec_GetVersion());
        return kExitOk;
    }
    const bool toStdout = run.Opt.Output == "-";
    run.InName = run.Opt.Input == "-" ? "standard input" : run.Opt.Input;
    run.OutName = toStdout ? "standard output" : run.Opt.Output;

    if (toStdout && stdoutOpen && isatty(1)) {
        Message(nullptr, "refusing to write audio to a terminal; use -o FILE or a pipe");
        return kExitUsage;
    }

    // Input.
    if (run.Opt.Input == "-") {
        run.InFd = 0;
    } else {
        run.InFd = open(run.Opt.Input.c_str(), O_RDONLY | O_CLOEXEC);
        if (run.InFd < 0) {
            Message(nullptr, "cannot open '%s': %s", run.InName.c_str(), std::strerror(errno));
            return kExitInput;
        }
    }
    struct stat inStat {};
    if (fstat(run.InFd, &inStat) == 0 && S_ISDIR(inStat.st_mode)) {
        Message(nullptr, "cannot read '%s': %s", run.InName.c_str(), std::strerror(EISDIR));
        return kExitInput;
    }

    // Output.
    int outFd = -1;
    if (toStdout) {
        if (!stdoutOpen) {
            Message(nullptr, "cannot write 'standard output': %s", std::strerror(EBADF));
            return kExitOutput;
        }
        outFd = fcntl(1, F_DUPFD_CLOEXEC, 3);
        if (outFd < 0) {
            Message(nullptr, "cannot write 'standard output': %s", std::strerror(errno));
            return kExitOutput;
        }
    } else {
        if (SameFile(run.InFd, run.Opt.Output)) {
            Message(nullptr, "'%s' is the input; refusing to overwrite it", run.OutName.c_str());
            return kExitUsage;
        }
        outFd = open(run.Opt.Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (outFd < 0) {
            Message(nullptr, "cannot create '%s': %s", run.OutName.c_str(), std::strerror(errno));
            return kExitOutput;
        }
        struct stat outStat {};
        run.OutCreated = fstat(outFd, &outStat) == 0 && S_ISREG(outStat.st_mode);
    }
    // From here on descriptor 1 is standard error: whatever the library
    // prints can never land inside the audio.
    dup2(2, 1);
    InitAudioSink(&run.Sink, outFd, run.Opt.Raw);

    if (!run.Opt.Quiet && isatty(2)) {
        const bool regular = S_ISREG(inStat.st_mode);
        run.Prog.Pipe = !regular;
        run.Prog.Total = regular ? static_cast<uint64_t>(inStat.st_size) : 0;
        run.Prog.Enabled = !regular || run.Prog.Total >= kProgressMinBytes;
        run.Prog.Start = std::chrono::steady_clock::now();
        run.Prog.LastDraw = run.Prog.Start - std::chrono::seconds(1);  // draw at the first chunk
    }

    int status = Decode(&run);
    if (status == kExitOk || status == kExitInput) {
        if (!FinishAudio(&run.Sink)) {
            Message(&run, "cannot write '%s': %s", run.OutName.c_str(),
                    std::strerror(run.Sink.Errno));
            status = kExitOutput;
        }
    }
    if (!run.Opt.Quiet && (status == kExitOk || status == kExitInput)) PrintSummary(&run);
    if (status == kExitOk && run.Sink.DataBytes == 0) {
        Message(&run, "%s: no audio decoded from %llu bytes", run.InName.c_str(),
                static_cast<unsigned long long>(run.BytesIn));
        if (run.OutCreated && unlink(run.Opt.Output.c_str()) == 0 && !run.Opt.Quiet)
            Message(&run, "removed '%s'", run.OutName.c_str());
        status = kExitNoAudio;
    }
    ClearProgress(&run);
    if (close(outFd) != 0 && status == kExitOk) {
        Message(&run, "cannot write '%s': %s", run.OutName.c_str(), std::strerror(errno));
        status = kExitOutput;
    }
    AAC_DEC_Cleanup(&run.Handle);
    std::free(run.Pcm);
    if (run.InFd > 0) close(run.InFd);
    return status;
}

}  // namespace
}  // namespace fixaac::tool

int main(int argc, char** argv) { return fixaac::tool::Main(argc, argv); }
