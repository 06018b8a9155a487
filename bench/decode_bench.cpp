// Whole-stream decoding speed of fixaac beside libavcodec's `aac` (float) and
// `aac_fixed` decoders and libfaad, every decoder called in this one process.
//
//   fixaac_decode_bench [--rounds N] [--cpu K | --no-pin] [--chunk BYTES]
//                       [--only DECODER] [--min-snr DB] STREAM...
//
// For each STREAM (ADTS):
//   1. the file is read into memory and cut into ADTS frames (untimed);
//   2. every decoder decodes it once untimed: this checks the decode (sample
//      counts, SNR of each peer against fixaac after aligning them by whole
//      frames) and warms caches, tables and the output buffers' pages;
//   3. N rounds (default 15): in each round the decoders take turns, fixaac,
//      aac, aac_fixed, faad, each decoding the whole stream once. The clock is
//      the thread's CPU time (CLOCK_THREAD_CPUTIME_ID); the process is pinned
//      to CPU K (default: the last CPU it may run on; --no-pin leaves it free,
//      for the callgrind runs).
//
// One timed decode is one call of the decoder's bench_timed_* function: it
// opens the decoder, decodes every byte of the in-memory stream into a
// whole-stream buffer of interleaved signed 16-bit PCM and closes the decoder.
// Opening and closing are inside the timed region for every decoder alike
// (on a 60 s stream at most 0.23 % of the instructions, avcodec_open2's).
//   fixaac:     AAC_DEC_Init, AAC_DEC_Decode on 4096-byte chunks (--chunk),
//               AAC_DEC_Cleanup; PCM straight into the buffer.
//   aac, aac_fixed: avcodec_open2 with thread_count 1, then one
//               avcodec_send_packet per ADTS frame (packets made before, the
//               stream buffer shared by reference, so nothing is copied), each
//               decoded frame converted by libswresample (planar float or s32
//               to interleaved s16, the conversion timed), then the flush.
//   faad:       NeAACDecOpen, 16-bit output, no implicit-SBR upsampling,
//               NeAACDecInit and NeAACDecDecode2 frame by frame into the buffer.
//
// Prints key=value lines (scripts/bench.sh turns them into the table):
//   pinned cpu=K
//   stream name=.. rate= channels= frames= audio_s= short_share= heap_bytes=
//   check  name=.. dec=.. samples= channels= lag_frames= snr_db= ok=
//   round  name=.. r= dec=.. cpu_s=
//   ratio  name=.. peer=.. median= min= max= q1= q3=      (fixaac CPU / peer CPU)
//   cpu    name=.. dec=.. median_s= xrt=                   (xrt: audio s per CPU s)
// Exit status 1 when a decoder fails or its PCM does not match (fewer samples
// than fixaac's minus two frames, fewer channels, SNR below --min-snr, default
// 10 dB: the decoders round differently and substitute their own noise, so
// they agree by 20 to 80 dB on the benchmark streams, a broken decode by ~0).
//
// --only DECODER: decode every stream once untimed (DECODER and fixaac, for
// the check), then once (or --rounds N times) through the timed function, and
// nothing else; for counting the instructions of the timed region alone with
//   valgrind --tool=callgrind --toggle-collect=bench_timed_DECODER ...
// or for a sampling profiler.
#include <fixaac/fixaac.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}
#include <neaacdec.h>

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Packet {
    size_t Offset = 0;
    size_t Size = 0;
};

struct Stream {
    std::string Name;
    std::vector<uint8_t> Bytes;  // followed by AV_INPUT_BUFFER_PADDING_SIZE zero bytes
    size_t Size = 0;             // of the stream alone
    std::vector<Packet> Packets;
    int Rate = 0;
    int Channels = 0;
    long ShortFrames = 0;  // first channel in EIGHT_SHORT_SEQUENCE
};

// One decoder's output of one decode.
struct Pcm {
    std::vector<int16_t> Samples;  // capacity for the whole stream plus slack
    size_t Count = 0;              // samples written (all channels)
    int Channels = 0;
    int Rate = 0;
    bool Ok = false;
};

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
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

uint32_t Bits(const uint8_t* p, size_t bitPos, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bitPos) v = (v << 1) | ((p[bitPos >> 3] >> (7 - (bitPos & 7))) & 1u);
    return v;
}

// Cuts the stream into ADTS frames and reads the first channel's window
// sequence of each (the first element of an encoder's frame is its SCE or CPE).
bool SplitAdts(Stream* s) {
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000, 7350};
    const uint8_t* d = s->Bytes.data();
    size_t pos = 0;
    while (pos + 7 <= s->Size) {
        if (d[pos] != 0xFF || (d[pos + 1] & 0xF6) != 0xF0) return false;
        const size_t len = Bits(d + pos, 30, 13);
        if (len < 7 || pos + len > s->Size) return false;
        if (s->Packets.empty()) {
            const uint32_t sfi = Bits(d + pos, 18, 4);
            if (sfi > 12) return false;
            s->Rate = kRates[sfi];
            s->Channels = static_cast<int>(Bits(d + pos, 23, 3));
        }
        const size_t header = Bits(d + pos, 15, 1) != 0 ? 7 : 9;
        if (len >= header + 4) {
            const uint8_t* raw = d + pos + header;
            const uint32_t id = Bits(raw, 0, 3);
            uint32_t seq = 0;
            if (id == 0) {
                seq = Bits(raw, 3 + 4 + 8 + 1, 2);
            } else if (id == 1) {
                seq = Bits(raw, 7, 1) != 0 ? Bits(raw, 8 + 1, 2) : Bits(raw, 8 + 8 + 1, 2);
            }
            if ((id == 0 || id == 1) && seq == 2) s->ShortFrames += 1;
        }
        s->Packets.push_back({pos, len});
        pos += len;
    }
    return pos == s->Size && !s->Packets.empty();
}


// ---- the decoders -------------------------------------------------------------

void DecodeFixaac(const Stream& s, size_t chunk, Pcm* o) {
    o->Count = 0;
    o->Ok = false;
    AacDecHandle* h = nullptr;
    if (AAC_DEC_Init(&h) != AAC_DEC_OK) return;
    PcmOutput out{};
    bool ok = true;
    for (size_t pos = 0; pos < s.Size; pos += chunk) {
        const size_t len = std::min(chunk, s.Size - pos);
        // The call's counted PCM goes right after the PCM so far (the first,
        // uncounted frame is written there too and overwritten later).
        out.Buffer = o->Samples.data() + o->Count;
        const int rc = AAC_DEC_Decode(h, s.Bytes.data() + pos, static_cast<int32_t>(len), &out);
        if (rc == AAC_DEC_NULL_ARGUMENT || rc == AAC_DEC_NO_MEMORY) {
            ok = false;
            break;
        }
        o->Count += static_cast<size_t>(out.OutBytes) / sizeof(int16_t);
        if (out.Channels > 0) {
            o->Channels = out.Channels;
            o->Rate = out.SampleRate;
        }
    }
    o->Ok = ok;
    AAC_DEC_Cleanup(&h);
}

// Converts one decoded frame to interleaved s16 at the end of the output.
bool AvConvert(SwrContext** swr, const AVFrame* f, Pcm* o) {
    if (*swr == nullptr) {
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, f->ch_layout.nb_channels);
        AVChannelLayout inLayout = f->ch_layout;  // native order: a plain copy
        if (swr_alloc_set_opts2(swr, &outLayout, AV_SAMPLE_FMT_S16, f->sample_rate, &inLayout,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0,
                                nullptr) < 0 ||
            swr_init(*swr) < 0) {
            return false;
        }
        o->Channels = f->ch_layout.nb_channels;
        o->Rate = f->sample_rate;
    }
    const size_t room = (o->Samples.size() - o->Count) / static_cast<size_t>(o->Channels);
    uint8_t* dst = reinterpret_cast<uint8_t*>(o->Samples.data() + o->Count);
    const int got = swr_convert(*swr, &dst, static_cast<int>(room),
                                const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (got < 0) return false;
    o->Count += static_cast<size_t>(got) * static_cast<size_t>(o->Channels);
    return true;
}

bool AvReceive(AVCodecContext* c, AVFrame* f, SwrContext** swr, Pcm* o) {
    for (;;) {
        const int rc = avcodec_receive_frame(c, f);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return false;
        const bool ok = AvConvert(swr, f, o);
        av_frame_unref(f);
        if (!ok) return false;
    }
}

// streamRef: the stream's bytes (with their padding) as a buffer reference,
// which every packet shares, so sending a packet copies nothing.
void DecodeAv(const Stream& s, const AVCodec* codec, AVBufferRef* streamRef, Pcm* o) {
    o->Count = 0;
    o->Ok = false;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    SwrContext* swr = nullptr;
    bool ok = c != nullptr && pkt != nullptr && f != nullptr;
    if (ok) {
        c->thread_count = 1;
        ok = avcodec_open2(c, codec, nullptr) == 0;
    }
    if (ok) {
        pkt->buf = streamRef;  // borrowed: cleared again before the packet is freed
        for (const Packet& p : s.Packets) {
            pkt->data = streamRef->data + p.Offset;
            pkt->size = static_cast<int>(p.Size);
            // A frame the decoder rejects is stepped over, as ffmpeg does.
            (void)avcodec_send_packet(c, pkt);
            if (!AvReceive(c, f, &swr, o)) {
                ok = false;
                break;
            }
        }
        pkt->buf = nullptr;
        pkt->data = nullptr;
        pkt->size = 0;
        if (ok) ok = avcodec_send_packet(c, nullptr) == 0 && AvReceive(c, f, &swr, o);
    }
    o->Ok = ok;
    swr_free(&swr);
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
}

void DecodeFaad(const Stream& s, Pcm* o) {
    o->Count = 0;
    o->Ok = false;
    NeAACDecHandle h = NeAACDecOpen();
    if (h == nullptr) return;
    NeAACDecConfigurationPtr cfg = NeAACDecGetCurrentConfiguration(h);
    cfg->outputFormat = FAAD_FMT_16BIT;
    cfg->downMatrix = 0;
    cfg->dontUpSampleImplicitSBR = 1;  // plain AAC-LC at the stream's rate
    NeAACDecSetConfiguration(h, cfg);
    auto* d = const_cast<uint8_t*>(s.Bytes.data());
    unsigned long rate = 0;
    unsigned char channels = 0;
    const long skip = NeAACDecInit(h, d, s.Size, &rate, &channels);
    size_t pos = skip >= 0 ? static_cast<size_t>(skip) : s.Size;
    NeAACDecFrameInfo info{};
    while (pos < s.Size) {
        void* dst = o->Samples.data() + o->Count;
        const size_t room = (o->Samples.size() - o->Count) * sizeof(int16_t);
        NeAACDecDecode2(h, &info, d + pos, s.Size - pos, &dst, room);
        if (info.bytesconsumed == 0) break;
        pos += info.bytesconsumed;
        if (info.error != 0) continue;  // a bad frame is stepped over, as faad does
        o->Count += info.samples;
        o->Channels = info.channels;
        o->Rate = static_cast<int>(info.samplerate);
    }
    o->Ok = skip >= 0;
    NeAACDecClose(h);
}

enum Decoder { kFixaac, kAac, kAacFixed, kFaad, kDecoders };
const char* const kNames[kDecoders] = {"fixaac", "aac", "aac_fixed", "faad"};

struct Job {
    const Stream* S = nullptr;
    size_t Chunk = 4096;
    const AVCodec* Codec = nullptr;
    AVBufferRef* StreamRef = nullptr;
    Pcm* Out = nullptr;
};

void DecodeJob(int dec, const Job& j) {
    switch (dec) {
        case kFixaac: DecodeFixaac(*j.S, j.Chunk, j.Out); break;
        case kAac:
        case kAacFixed: DecodeAv(*j.S, j.Codec, j.StreamRef, j.Out); break;
        default: DecodeFaad(*j.S, j.Out); break;
    }
}

}  // namespace

// ---- the timed regions ----------------------------------------------------------
// One function per decoder, extern "C", neither inlined nor folded with its
// twin, so that callgrind's --toggle-collect=bench_timed_NAME counts exactly
// one timed decode. The empty asm keeps the call from becoming a tail jump.
#if defined(__clang__)
#define BENCH_TIMED extern "C" __attribute__((noinline, used))
#else
#define BENCH_TIMED extern "C" __attribute__((noipa, used))
#endif
BENCH_TIMED void bench_timed_fixaac(const Job* j) {
    DecodeJob(kFixaac, *j);
    asm volatile("" ::: "memory");
}
BENCH_TIMED void bench_timed_aac(const Job* j) {
    DecodeJob(kAac, *j);
    asm volatile("" ::: "memory");
}
BENCH_TIMED void bench_timed_aac_fixed(const Job* j) {
    DecodeJob(kAacFixed, *j);
    asm volatile("" ::: "memory");
}
BENCH_TIMED void bench_timed_faad(const Job* j) {
    DecodeJob(kFaad, *j);
    asm volatile("" ::: "memory");
}

namespace {

void TimedDecode(int dec, const Job& j) {
    switch (dec) {
        case kFixaac: bench_timed_fixaac(&j); break;
        case kAac: bench_timed_aac(&j); break;
        case kAacFixed: bench_timed_aac_fixed(&j); break;
        default: bench_timed_faad(&j); break;
    }
}

// ---- checking the PCM -------------------------------------------------------------

struct Match {
    double SnrDb = -1e9;
    int LagFrames = 0;  // the peer's PCM starts this many frames before fixaac's
};

// SNR of peer against fixaac's PCM over their overlap, at the best whole-frame
// lag (the decoders differ in whether the first frame is output). A peer may
// give more channels than fixaac: libfaad outputs a mono stream as two equal
// channels; then its first channels are compared.
Match Compare(const Pcm& fix, const Pcm& peer) {
    Match best;
    if (fix.Channels <= 0 || peer.Channels < fix.Channels) return best;
    const long fc = fix.Channels;
    const long pc = peer.Channels;
    const long nf = static_cast<long>(fix.Count) / fc;
    const long np = static_cast<long>(peer.Count) / pc;
    for (int lag = -2; lag <= 2; ++lag) {
        const long shift = lag * 1024L;  // fixaac sample i pairs with peer i + shift
        const long begin = std::max(0L, -shift);
        const long end = std::min(nf, np - shift);
        if (end - begin < 1024) continue;
        double sig = 0;
        double err = 0;
        for (long i = begin; i < end; ++i) {
            for (long c = 0; c < fc; ++c) {
                const double a = fix.Samples[static_cast<size_t>(i * fc + c)];
                const double b = peer.Samples[static_cast<size_t>((i + shift) * pc + c)];
                sig += b * b;
                err += (a - b) * (a - b);
            }
        }
        const double snr = err > 0 ? 10 * std::log10(sig / err) : 200.0;
        if (snr > best.SnrDb) best = {snr, lag};
    }
    return best;
}

double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double x = q * static_cast<double>(v.size() - 1);
    const size_t i = static_cast<size_t>(x);
    const double f = x - static_cast<double>(i);
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

bool Pin(int cpu) {
    cpu_set_t set;
    if (cpu < 0) {
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
        for (int i = CPU_SETSIZE - 1; i >= 0; --i) {
            if (CPU_ISSET(i, &set)) {
                cpu = i;
                break;
            }
        }
    }
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) return false;
    std::printf("pinned cpu=%d\n", cpu);
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: fixaac_decode_bench [--rounds N] [--cpu K] [--chunk BYTES] "
                 "[--no-pin] [--only fixaac|aac|aac_fixed|faad] [--min-snr DB] STREAM...\n");
    return 2;
}

// Heap bytes that AAC_DEC_Init takes (the C heap's own count).
size_t FixaacHeapBytes() {
    const size_t before = mallinfo2().uordblks;
    AacDecHandle* h = nullptr;
    if (AAC_DEC_Init(&h) != AAC_DEC_OK) return 0;
    const size_t bytes = mallinfo2().uordblks - before;
    AAC_DEC_Cleanup(&h);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    bool roundsGiven = false;
    int cpu = -1;
    bool pin = true;
    size_t chunk = 4096;
    int only = -1;
    double minSnr = 10.0;
    std::vector<const char*> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--rounds" && v != nullptr) {
            rounds = std::max(1, std::atoi(v));
            roundsGiven = true;
            ++i;
        } else if (a == "--cpu" && v != nullptr) {
            cpu = std::atoi(v);
            ++i;
        } else if (a == "--no-pin") {
            pin = false;
        } else if (a == "--chunk" && v != nullptr) {
            chunk = static_cast<size_t>(std::max(1, std::atoi(v)));
            ++i;
        } else if (a == "--min-snr" && v != nullptr) {
            minSnr = std::atof(v);
            ++i;
        } else if (a == "--only" && v != nullptr) {
            for (int d = 0; d < kDecoders; ++d) {
                if (std::strcmp(v, kNames[d]) == 0) only = d;
            }
            if (only < 0) return Usage();
            ++i;
        } else if (!a.empty() && a[0] == '-') {
            return Usage();
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.empty()) return Usage();
    if (pin && !Pin(cpu)) {
        std::perror("fixaac_decode_bench: sched_setaffinity");
        return 1;
    }
    const AVCodec* codecs[kDecoders] = {nullptr, avcodec_find_decoder_by_name("aac"),
                                        avcodec_find_decoder_by_name("aac_fixed"), nullptr};
    if (codecs[kAac] == nullptr || codecs[kAacFixed] == nullptr) {
        std::fprintf(stderr, "fixaac_decode_bench: libavcodec has no aac or aac_fixed decoder\n");
        return 1;
    }
    const size_t heapBytes = FixaacHeapBytes();
    bool allOk = true;
    for (const char* path : paths) {
        Stream s;
        const char* slash = std::strrchr(path, '/');
        s.Name = slash != nullptr ? slash + 1 : path;
        if (s.Name.size() > 4 && s.Name.compare(s.Name.size() - 4, 4, ".aac") == 0) {
            s.Name.resize(s.Name.size() - 4);
        }
        if (!ReadFile(path, &s.Bytes)) {
            std::fprintf(stderr, "fixaac_decode_bench: cannot read %s\n", path);
            return 1;
        }
        s.Size = s.Bytes.size();
        if (s.Size == 0 || !SplitAdts(&s) || s.Channels < 1 || s.Channels > 2) {
            std::fprintf(stderr, "fixaac_decode_bench: %s is not a mono or stereo ADTS stream\n",
                         path);
            return 1;
        }
        s.Bytes.resize(s.Size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        AVBufferRef* ref = av_buffer_create(
            s.Bytes.data(), s.Bytes.size(), [](void*, uint8_t*) {}, nullptr,
            AV_BUFFER_FLAG_READONLY);
        const long frames = static_cast<long>(s.Packets.size());
        const double audio = static_cast<double>(frames) * 1024.0 / s.Rate;
        std::printf("stream name=%s rate=%d channels=%d frames=%ld audio_s=%.3f "
                    "short_share=%.3f heap_bytes=%zu\n",
                    s.Name.c_str(), s.Rate, s.Channels, frames, audio,
                    static_cast<double>(s.ShortFrames) / static_cast<double>(frames), heapBytes);

        Pcm out[kDecoders];
        Job jobs[kDecoders];
        for (int d = 0; d < kDecoders; ++d) {
            // Whole stream plus slack: one fixaac call may write frames past
            // the counted end (the uncounted first frame, the staged tail).
            out[d].Samples.assign(static_cast<size_t>(frames + 64) * 1024 * 2, 0);
            jobs[d] = {&s, chunk, codecs[d], ref, &out[d]};
        }

        // The untimed decode of every decoder, then the check against fixaac.
        for (int d = 0; d < kDecoders; ++d) {
            if (only >= 0 && d != only && d != kFixaac) continue;
            DecodeJob(d, jobs[d]);
        }
        const Pcm& fix = out[kFixaac];
        bool ok = fix.Ok && fix.Channels == s.Channels && fix.Rate == s.Rate &&
                  fix.Count >= static_cast<size_t>(frames - 2) * 1024 * s.Channels;
        std::printf("check name=%s dec=fixaac samples=%zu ok=%d\n", s.Name.c_str(),
                    fix.Count / static_cast<size_t>(std::max(1, fix.Channels)), ok ? 1 : 0);
        for (int d = kAac; d < kDecoders; ++d) {
            if (only >= 0 && d != only) continue;
            const Match m = Compare(fix, out[d]);
            const size_t perChannel =
                out[d].Count / static_cast<size_t>(std::max(1, out[d].Channels));
            const size_t fixPerChannel = fix.Count / static_cast<size_t>(std::max(1, fix.Channels));
            const bool good = out[d].Ok && out[d].Channels >= fix.Channels &&
                              out[d].Rate == fix.Rate && perChannel + 2048 >= fixPerChannel &&
                              m.SnrDb >= minSnr;
            std::printf("check name=%s dec=%s samples=%zu channels=%d lag_frames=%d snr_db=%.1f "
                        "ok=%d\n",
                        s.Name.c_str(), kNames[d], perChannel, out[d].Channels, m.LagFrames,
                        m.SnrDb, good ? 1 : 0);
            ok = ok && good;
        }
        if (!ok) {
            std::fprintf(stderr, "fixaac_decode_bench: %s: a decoder failed its check\n",
                         s.Name.c_str());
            allOk = false;
        }

        if (only >= 0) {
            for (int r = 0; r < (roundsGiven ? rounds : 1); ++r) TimedDecode(only, jobs[only]);
        } else {
            std::vector<double> seconds[kDecoders];
            for (int r = 0; r < rounds; ++r) {
                for (int d = 0; d < kDecoders; ++d) {
                    const double t0 = ThreadCpuSeconds();
                    TimedDecode(d, jobs[d]);
                    const double t = ThreadCpuSeconds() - t0;
                    seconds[d].push_back(t);
                    std::printf("round name=%s r=%d dec=%s cpu_s=%.6f\n", s.Name.c_str(), r,
                                kNames[d], t);
                }
            }
            for (int d = 0; d < kDecoders; ++d) {
                const double med = Quantile(seconds[d], 0.5);
                std::printf("cpu name=%s dec=%s median_s=%.6f xrt=%.1f\n", s.Name.c_str(),
                            kNames[d], med, med > 0 ? audio / med : 0.0);
            }
            for (int d = kAac; d < kDecoders; ++d) {
                std::vector<double> ratio;
                for (int r = 0; r < rounds; ++r) ratio.push_back(seconds[kFixaac][r] / seconds[d][r]);
                std::printf("ratio name=%s peer=%s median=%.3f min=%.3f max=%.3f q1=%.3f "
                            "q3=%.3f\n",
                            s.Name.c_str(), kNames[d], Quantile(ratio, 0.5), Quantile(ratio, 0),
                            Quantile(ratio, 1), Quantile(ratio, 0.25), Quantile(ratio, 0.75));
            }
        }
        std::fflush(stdout);
        av_buffer_unref(&ref);
    }
    return allOk ? 0 : 1;
}
