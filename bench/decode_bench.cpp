// Whole-stream decoding benchmark through the public C interface.
//
//   fixaac_decode_bench [--runs N] [--warmup N] [--chunk BYTES] [--pcm FILE]
//                       [--no-check] STREAM
//     Reads STREAM into memory, decodes it once untimed to check it and hash
//     its PCM (which also warms the caches), then decodes it N times (after
//     the warm-up runs, default 0) with a fresh handle each run, handing AAC_DEC_Decode chunks of
//     BYTES bytes (default 4096) as a host reading a file would. The timed
//     region is Init, every Decode call and Cleanup; reading the file is not
//     timed. Prints one line of key=value fields: CPU seconds per run (median
//     and minimum), seconds of audio, x realtime, peak RSS, the sizes of the
//     handle's three heap blocks and an FNV-1a hash of the PCM of every frame
//     (the first, uncounted frame included). --pcm writes that PCM (s16le,
//     interleaved) to FILE. --no-check skips the checking run (for counting
//     instructions of exactly the timed runs); the hash is then not printed.
//
//   fixaac_decode_bench --exec N -- COMMAND ARGS...
//     Runs COMMAND N times as a child process, output to /dev/null, and
//     prints the child's CPU seconds (user + system) of each run and its peak
//     RSS. scripts/bench.sh times the peer decoders with it, so that every
//     decoder is measured by the same clock.
#include <fixaac/fixaac.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "state/decoder_state.h"

namespace {

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double WallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return (n % 2 == 1) ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

long PeakRssKiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;  // KiB on Linux
}

bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->insert(bytes->end(), buf, buf + n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

struct RunResult {
    int Ok = 0;               // 1 when no call failed hard
    long Frames = 0;          // frames decoded, the uncounted first one included
    int SampleRate = 0;
    int Channels = 0;
    uint64_t Hash = 0;
    int LastCode = 0;
};

constexpr uint64_t kFnvOffset = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

uint64_t Fnv1a(uint64_t h, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= kFnvPrime;
    }
    return h;
}

// One decode of the whole stream. pcm: the caller's output buffer, large
// enough for every frame one call can decode. hash/sink: only for the
// checking run (they would add to the timed cost).
RunResult DecodeOnce(const std::vector<uint8_t>& stream, size_t chunk, int16_t* pcm,
                     bool hash, FILE* sink) {
    RunResult r;
    r.Hash = kFnvOffset;
    AacDecHandle* h = nullptr;
    if (AAC_DEC_Init(&h) != AAC_DEC_OK) return r;
    PcmOutput out{};
    out.Buffer = pcm;
    bool primed = false;
    size_t pos = 0;
    r.Ok = 1;
    while (pos < stream.size()) {
        const size_t n = std::min(chunk, stream.size() - pos);
        const int rc = AAC_DEC_Decode(h, stream.data() + pos, static_cast<int32_t>(n), &out);
        pos += n;
        r.LastCode = rc;
        if (rc == AAC_DEC_NULL_ARGUMENT || rc == AAC_DEC_NO_MEMORY) {
            r.Ok = 0;
            break;
        }
        if (out.Channels > 0) {
            r.Channels = out.Channels;
            r.SampleRate = out.SampleRate;
        }
        // The first frame after Init is written at the buffer start but not
        // counted; the next frame overwrites it. It is lost to the host, so
        // only its existence is counted here.
        if (!primed && out.Channels > 0) {
            primed = true;
            r.Frames += 1;
        }
        const long frameBytes = 2048L * (out.Channels > 0 ? out.Channels : 1);
        r.Frames += out.OutBytes / frameBytes;
        if (hash && out.OutBytes > 0) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(out.Buffer);
            r.Hash = Fnv1a(r.Hash, bytes, static_cast<size_t>(out.OutBytes));
            if (sink != nullptr) std::fwrite(bytes, 1, static_cast<size_t>(out.OutBytes), sink);
        }
    }
    AAC_DEC_Cleanup(&h);
    return r;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: fixaac_decode_bench [--runs N] [--warmup N] [--chunk BYTES] [--pcm FILE] "
                 "[--no-check] STREAM\n"
                 "       fixaac_decode_bench --exec N -- COMMAND ARGS...\n");
    return 2;
}

// --exec: the peers, each run a child with stdin, stdout and stderr on
// /dev/null; wait4 gives exactly the child's CPU time and peak RSS.
int ExecMode(int runs, char** argv) {
    std::vector<double> cpu;
    long rssMax = 0;
    for (int i = 0; i < runs; ++i) {
        const double wall0 = WallSeconds();
        const pid_t pid = fork();
        if (pid < 0) {
            std::perror("fork");
            return 1;
        }
        if (pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
            }
            execvp(argv[0], argv);
            _exit(127);
        }
        int status = 0;
        rusage ru{};
        if (wait4(pid, &status, 0, &ru) < 0) {
            std::perror("wait4");
            return 1;
        }
        const double wall = WallSeconds() - wall0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "fixaac_decode_bench: '%s' failed (status %d)\n", argv[0], status);
            return 1;
        }
        const double s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
        cpu.push_back(s);
        rssMax = std::max(rssMax, ru.ru_maxrss);
        std::printf("run=%d cpu_s=%.6f wall_s=%.6f peak_rss_kib=%ld\n", i, s, wall, ru.ru_maxrss);
    }
    std::printf("exec cpu_median_s=%.6f peak_rss_kib=%ld\n", Median(cpu), rssMax);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    int warmup = 0;
    bool checkRun = true;
    size_t chunk = 4096;
    const char* pcmPath = nullptr;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--exec") {
            const char* n = next();
            if (n == nullptr || i + 2 >= argc || std::strcmp(argv[i + 1], "--") != 0) return Usage();
            return ExecMode(std::max(1, std::atoi(n)), argv + i + 2);
        } else if (a == "--runs") {
            const char* n = next();
            if (n == nullptr) return Usage();
            runs = std::max(1, std::atoi(n));
        } else if (a == "--warmup") {
            const char* n = next();
            if (n == nullptr) return Usage();
            warmup = std::max(0, std::atoi(n));
        } else if (a == "--chunk") {
            const char* n = next();
            if (n == nullptr) return Usage();
            chunk = static_cast<size_t>(std::max(1, std::atoi(n)));
        } else if (a == "--no-check") {
            checkRun = false;
        } else if (a == "--pcm") {
            pcmPath = next();
            if (pcmPath == nullptr) return Usage();
        } else if (!a.empty() && a[0] == '-') {
            return Usage();
        } else {
            path = argv[i];
        }
    }
    if (path == nullptr) return Usage();

    std::vector<uint8_t> stream;
    if (!ReadFile(path, &stream) || stream.empty()) {
        std::fprintf(stderr, "fixaac_decode_bench: cannot read %s\n", path);
        return 1;
    }
    // One call can decode every frame of the staged tail plus its chunk; a
    // frame takes at least 8 bytes of input and writes at most 4096 bytes.
    const size_t maxFrames = (chunk + fixaac::kStagingBytes) / 8 + 2;
    // Left uninitialised so that only the pages the decoder writes count in
    // the peak RSS, as in a host that reuses one frame-sized buffer.
    std::unique_ptr<int16_t[]> pcm(new int16_t[maxFrames * 2048]);

    // The checking run: PCM hash (and file), untimed.
    RunResult check;
    if (checkRun) {
        FILE* sink = nullptr;
        if (pcmPath != nullptr) {
            sink = std::fopen(pcmPath, "wb");
            if (sink == nullptr) {
                std::fprintf(stderr, "fixaac_decode_bench: cannot write %s\n", pcmPath);
                return 1;
            }
        }
        check = DecodeOnce(stream, chunk, pcm.get(), true, sink);
        if (sink != nullptr) std::fclose(sink);
    }

    for (int i = 0; i < warmup; ++i) DecodeOnce(stream, chunk, pcm.get(), false, nullptr);
    std::vector<double> cpu;
    std::vector<double> wall;
    for (int i = 0; i < runs; ++i) {
        const double w0 = WallSeconds();
        const double c0 = CpuSeconds();
        const RunResult r = DecodeOnce(stream, chunk, pcm.get(), false, nullptr);
        cpu.push_back(CpuSeconds() - c0);
        wall.push_back(WallSeconds() - w0);
        if (!checkRun && i == 0) check = r;
        if (r.Ok == 0 || r.Frames != check.Frames) {
            std::fprintf(stderr, "fixaac_decode_bench: run %d decoded %ld frames, not %ld\n", i,
                         r.Frames, check.Frames);
            return 1;
        }
    }
    if (check.Ok == 0 || check.Frames == 0 || check.SampleRate <= 0) {
        std::fprintf(stderr, "fixaac_decode_bench: %s did not decode (last code %d)\n", path,
                     check.LastCode);
        return 1;
    }
    char hashText[17];
    std::snprintf(hashText, sizeof hashText, "%016llx", static_cast<unsigned long long>(check.Hash));
    const double audio = static_cast<double>(check.Frames) * 1024.0 / check.SampleRate;
    const double med = Median(cpu);
    std::printf(
        "fixaac stream=%s frames=%ld rate=%d channels=%d audio_s=%.3f runs=%d chunk=%zu "
        "cpu_median_s=%.6f cpu_min_s=%.6f wall_median_s=%.6f xrt=%.1f peak_rss_kib=%ld "
        "handle_bytes=%zu core_bytes=%zu staging_bytes=%d pcm_fnv1a=%s\n",
        path, check.Frames, check.SampleRate, check.Channels, audio, runs, chunk, med,
        *std::min_element(cpu.begin(), cpu.end()), Median(wall), med > 0 ? audio / med : 0.0,
        PeakRssKiB(), sizeof(AacDecHandle), sizeof(fixaac::CoreState), fixaac::kStagingBytes,
        checkRun ? hashText : "-");
    return 0;
}
