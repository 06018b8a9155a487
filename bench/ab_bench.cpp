// Two builds of libfixaac.so against each other in one process: each is
// loaded with dlopen (RTLD_LOCAL | RTLD_DEEPBIND, so their exports never
// bind to each other), decodes every stream once untimed (the PCM of the
// two must be byte-identical), then both decode it in every round, A first
// in even rounds and B first in odd ones, on one pinned CPU; the clock is
// the thread's CPU time. Prints per stream the median of the per-round
// ratios B/A with the smallest and largest, and both medians in ms.
//
//   fixaac_ab_bench [--rounds N] [--cpu K] A.so B.so STREAM...
//
// A decode is AAC_DEC_Init, AAC_DEC_Decode on 4096-byte chunks of the
// stream with the 8 zero bytes of the end-of-stream step, AAC_DEC_Cleanup,
// as decode_bench times fixaac. The copies must be files of their own (two
// paths to one file load once). Exit 0, 1 when the PCM differs, 2 on bad
// arguments or an unreadable file or library.
#include <dlfcn.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixaac/fixaac.h"

namespace {

struct Library {
    int (*Init)(AacDecHandle**);
    int (*Cleanup)(AacDecHandle**);
    int (*Decode)(AacDecHandle*, const uint8_t*, int32_t, PcmOutput*);
};

template <class F>
bool Bind(void* so, const char* name, F* f) {
    void* p = dlsym(so, name);
    if (p == nullptr) return false;
    std::memcpy(f, &p, sizeof p);
    return true;
}

bool Load(const char* path, Library* lib) {
    void* so = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (so == nullptr) {
        std::fprintf(stderr, "fixaac_ab_bench: %s\n", dlerror());
        return false;
    }
    if (!Bind(so, "AAC_DEC_Init", &lib->Init) || !Bind(so, "AAC_DEC_Cleanup", &lib->Cleanup) ||
        !Bind(so, "AAC_DEC_Decode", &lib->Decode)) {
        std::fprintf(stderr, "fixaac_ab_bench: %s lacks the decoder's exports\n", path);
        return false;
    }
    return true;
}

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Decodes the padded stream into out; returns the samples written.
size_t Decode(const Library& lib, const std::vector<uint8_t>& stream, std::vector<int16_t>* out) {
    AacDecHandle* h = nullptr;
    if (lib.Init(&h) != 0) return 0;
    size_t pos = 0;
    size_t written = 0;
    while (pos < stream.size()) {
        const size_t n = std::min<size_t>(4096, stream.size() - pos);
        PcmOutput o{};
        o.Buffer = out->data() + written;
        lib.Decode(h, stream.data() + pos, static_cast<int32_t>(n), &o);
        written += static_cast<size_t>(o.OutBytes) / 2;
        pos += n;
    }
    lib.Cleanup(&h);
    return written;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool ReadFile(const char* path, std::vector<uint8_t>* data) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    uint8_t buf[65536];
    size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) data->insert(data->end(), buf, buf + k);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 25;
    int cpu = -1;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--cpu") == 0 && i + 1 < argc) {
            cpu = std::atoi(argv[++i]);
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.size() < 3 || rounds < 1) {
        std::fprintf(stderr, "usage: fixaac_ab_bench [--rounds N] [--cpu K] A.so B.so STREAM...\n");
        return 2;
    }
    if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("fixaac_ab_bench: sched_setaffinity");
    }
    Library a{}, b{};
    if (!Load(args[0], &a) || !Load(args[1], &b)) return 2;

    int result = 0;
    for (size_t s = 2; s < args.size(); ++s) {
        std::vector<uint8_t> stream;
        if (!ReadFile(args[s], &stream)) {
            std::fprintf(stderr, "fixaac_ab_bench: cannot read %s\n", args[s]);
            return 2;
        }
        stream.insert(stream.end(), 8, 0);  // the end-of-stream step
        // A counted frame takes at least one byte: 2048 samples per byte
        // bound the whole stream; the end of one call may add its bound.
        std::vector<int16_t> outA(stream.size() * 2048 + size_t{2048} * (4096 + 12288));
        std::vector<int16_t> outB(outA.size());
        const size_t na = Decode(a, stream, &outA);
        const size_t nb = Decode(b, stream, &outB);
        const bool same = na == nb && std::equal(outA.begin(), outA.begin() + static_cast<long>(na), outB.begin());
        if (!same) result = 1;

        std::vector<double> ratio, ta, tb;
        for (int r = 0; r < rounds; ++r) {
            const bool aFirst = (r & 1) == 0;
            const double t0 = ThreadSeconds();
            Decode(aFirst ? a : b, stream, aFirst ? &outA : &outB);
            const double t1 = ThreadSeconds();
            Decode(aFirst ? b : a, stream, aFirst ? &outB : &outA);
            const double t2 = ThreadSeconds();
            ta.push_back(aFirst ? t1 - t0 : t2 - t1);
            tb.push_back(aFirst ? t2 - t1 : t1 - t0);
            ratio.push_back(tb.back() / ta.back());
        }
        std::printf("%s: B/A %.4f (%.4f-%.4f) A %.2f ms B %.2f ms pcm %s (%zu samples)\n", args[s],
                    Median(ratio), *std::min_element(ratio.begin(), ratio.end()),
                    *std::max_element(ratio.begin(), ratio.end()), Median(ta) * 1e3, Median(tb) * 1e3,
                    same ? "identical" : "DIFFERENT", na);
    }
    return result;
}
