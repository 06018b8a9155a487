#!/usr/bin/env bash
# Decoding speed of fixaac beside libavcodec's float `aac` and `aac_fixed`
# decoders and libfaad, all called in one process by bench/decode_bench.cpp
# (input in memory, interleaved 16-bit PCM out, one thread, pinned to one
# core), on the five streams of scripts/make_bench_streams.sh.
#
#   1. builds a Release tree with the benchmarks (BUILD_DIR, default
#      build-bench/ in the source tree; debug info on, which leaves the code
#      unchanged and gives callgrind file names) and makes the streams in it;
#      with --portable also a second tree (BUILD_DIR-portable) with the AVX2
#      code compiled out (-DFIXAAC_HAVE_AVX2_CODE=0);
#   2. runs fixaac_decode_bench once on all streams: per stream an untimed
#      decode by every decoder checks the PCM against fixaac's, then ROUNDS
#      rounds (default 15) in which fixaac, aac, aac_fixed and libfaad each
#      decode the whole stream in turn; thread CPU time of every decode; per
#      round the ratio fixaac / peer; medians with min–max over the rounds;
#   3. counts the instructions of one timed decode per decoder and stream with
#      valgrind --tool=callgrind --toggle-collect=bench_timed_DECODER (skip
#      with --no-callgrind), and breaks fixaac's count on music44s down by
#      stage (the callgrind files stay in BUILD_DIR/callgrind/), and, where
#      perf may sample user processes, its CPU time by stage too;
#   4. prints the tables and writes them as markdown to OUT.md if given.
#
# Usage: scripts/bench.sh [--rounds N] [--cpu K] [--portable] [--no-callgrind]
#                         [--no-build] [OUT.md]
#   --cpu K pins the benchmark to CPU K (default: the last CPU it may use).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build-bench}"
PORTABLE_BUILD="$BUILD-portable"
rounds=15
cpu=
callgrind=1
build=1
portable=0
outmd=
while [[ $# -gt 0 ]]; do
  case $1 in
    --rounds) rounds=$2; shift ;;
    --cpu) cpu=$2; shift ;;
    --portable) portable=1 ;;
    --no-callgrind) callgrind=0 ;;
    --no-build) build=0 ;;
    -h|--help) sed -n '2,26p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) outmd=$1 ;;
  esac
  shift
done

need=(ffmpeg ffprobe python3 cmake pkg-config)
[[ $callgrind -eq 1 ]] && need+=(valgrind callgrind_annotate)
for tool in "${need[@]}"; do
  if ! command -v "$tool" >/dev/null; then
    echo "bench.sh: '$tool' is missing (Debian packages: ffmpeg valgrind python3 cmake" \
         "pkg-config libavcodec-dev libavutil-dev libswresample-dev libfaad-dev;" \
         "see scripts/debian-packages.txt)" >&2
    exit 1
  fi
done

JOBS=${JOBS:-6}
configure() {  # dir extra-cxx-flags
  cmake -S "$ROOT" -B "$1" -DCMAKE_BUILD_TYPE=Release -DFIXAAC_BUILD_BENCH=ON \
        -DFIXAAC_BUILD_TESTS=OFF -DFIXAAC_BUILD_TOOLS=OFF "-DCMAKE_CXX_FLAGS=-g $2" >/dev/null
  cmake --build "$1" -j "$JOBS" --target fixaac_decode_bench >/dev/null
}
if [[ $build -eq 1 ]]; then
  echo "bench.sh: building $BUILD" >&2
  configure "$BUILD" ""
  if [[ $portable -eq 1 ]]; then
    echo "bench.sh: building $PORTABLE_BUILD (no AVX2 code)" >&2
    configure "$PORTABLE_BUILD" "-DFIXAAC_HAVE_AVX2_CODE=0"
  fi
fi
streams="$BUILD/bench_streams"
"$ROOT/scripts/make_bench_streams.sh" "$streams" >&2
names=$(awk '!/^#/ { print $1 }' "$streams/streams.txt")
files=()
for n in $names; do files+=("$streams/$n.aac"); done

pin=()
[[ -n $cpu ]] && pin=(--cpu "$cpu")
run_bench() {  # tree out
  echo "bench.sh: timing $(basename "$1"): ${#files[@]} streams, $rounds rounds" >&2
  "$1/bench/fixaac_decode_bench" --rounds "$rounds" "${pin[@]}" "${files[@]}" > "$2"
}
run_bench "$BUILD" "$BUILD/bench_run.txt"
: > "$BUILD/bench_run_portable.txt"
[[ $portable -eq 1 ]] && run_bench "$PORTABLE_BUILD" "$BUILD/bench_run_portable.txt"

# Instructions of the timed region: one callgrind run per decoder and stream,
# the count toggled on only inside bench_timed_DECODER (the untimed checking
# decode before it goes through another function and is not counted).
cg="$BUILD/callgrind"
: > "$BUILD/bench_ir.txt"
if [[ $callgrind -eq 1 ]]; then
  mkdir -p "$cg"
  jobs_list=()
  for n in $names; do
    for d in fixaac aac aac_fixed faad; do jobs_list+=("$BUILD $n $d"); done
    [[ $portable -eq 1 ]] && jobs_list+=("$PORTABLE_BUILD $n fixaac")
  done
  echo "bench.sh: counting instructions (${#jobs_list[@]} callgrind runs)" >&2
  printf '%s\n' "${jobs_list[@]}" | xargs -P "$JOBS" -L 1 bash -c '
    streams=$0 cg=$1 tree=$2 n=$3 d=$4
    tag=$d; [[ $tree == *-portable ]] && tag=$d-portable
    valgrind --tool=callgrind --toggle-collect="bench_timed_$d" \
      --callgrind-out-file="$cg/$n.$tag.out" \
      "$tree/bench/fixaac_decode_bench" --no-pin --only "$d" "$streams/$n.aac" >/dev/null 2>"$cg/$n.$tag.log"
    echo "ir $n $tag $(awk "/Collected :/ { print \$NF }" "$cg/$n.$tag.log")"
  ' "$streams" "$cg" > "$BUILD/bench_ir.txt"
  callgrind_annotate --inclusive=no --auto=no --threshold=100 "$cg/music44s.fixaac.out" \
    > "$BUILD/profile_music44s.txt" 2>/dev/null
fi
# Where the time goes, when perf may sample this user's processes: fixaac
# alone decoding music44s 100 times on the pinned core, CPU-clock samples.
rm -f "$BUILD/profile_perf_music44s.txt"
if command -v perf >/dev/null &&
   perf record -q -e cpu-clock:u -F 20000 -o "$BUILD/perf.data" \
     "$BUILD/bench/fixaac_decode_bench" "${pin[@]}" --only fixaac --rounds 100 \
     "$streams/music44s.aac" >/dev/null 2>&1; then
  perf report -i "$BUILD/perf.data" --no-children --sort symbol --stdio 2>/dev/null \
    > "$BUILD/profile_perf_music44s.txt" || true
fi

cpu_name=$(lscpu | awk -F: '/^Model name/ { sub(/^ */, "", $2); print $2; exit }')
cores=$(nproc --all)
lib_versions="libavcodec $(pkg-config --modversion libavcodec), libswresample $(pkg-config --modversion libswresample), libfaad $(dpkg-query -W -f='${Version}' libfaad2 2>/dev/null || echo '?')"
python3 - "$BUILD" "$streams/streams.txt" "$outmd" "$cpu_name" "$cores" "$lib_versions" \
        "$rounds" <<'EOF'
import datetime, os, re, sys
build, streams_txt, outmd, cpu_name, cores, libs, rounds = sys.argv[1:8]

def parse(path):
    recs = []
    if not os.path.exists(path):
        return recs
    for ln in open(path):
        kind, *kv = ln.split()
        recs.append((kind, dict(x.split('=', 1) for x in kv if '=' in x)))
    return recs

run = parse(os.path.join(build, 'bench_run.txt'))
port = parse(os.path.join(build, 'bench_run_portable.txt'))
ir = {}
for ln in open(os.path.join(build, 'bench_ir.txt')):
    _, name, dec, *v = ln.split()
    if v and v[0].isdigit():
        ir[(name, dec)] = int(v[0])
streams = [l.split() for l in open(streams_txt) if not l.startswith('#')]
peers = ['aac', 'aac_fixed', 'faad']
decs = ['fixaac'] + peers
label = {'fixaac': 'fixaac', 'aac': '`aac` (float)', 'aac_fixed': '`aac_fixed`', 'faad': 'libfaad'}

def get(recs, kind, **want):
    return [kv for k, kv in recs if k == kind and all(kv.get(a) == b for a, b in want.items())]

def fmt_ratio(recs, name, peer):
    r = get(recs, 'ratio', name=name, peer=peer)
    if not r:
        return '–'
    r = r[0]
    return f"{float(r['median']):.2f} ({float(r['min']):.2f}–{float(r['max']):.2f})"

info = {s['name']: s for s in get(run, 'stream')}
desc = {}
for name, rate, ch, br, secs, frames in streams:
    desc[name] = (f"{name}: {int(rate) / 1000:g} kHz {'stereo' if ch == '2' else 'mono'} "
                  f"{br}, {secs} s")
out = []
out.append('| Stream | short windows | fixaac / `aac` (float) | fixaac / `aac_fixed` | fixaac / libfaad |')
out.append('|---|---:|---:|---:|---:|')
for name, *_ in streams:
    share = float(info[name]['short_share']) * 100
    out.append(f"| {desc[name]} | {share:.0f} % | " +
               ' | '.join(fmt_ratio(run, name, p) for p in peers) + ' |')
out.append('')
out.append('| Stream | × realtime: fixaac | `aac` | `aac_fixed` | libfaad | '
           'M instr / s audio: fixaac | `aac` | `aac_fixed` | libfaad |')
out.append('|---|---:|---:|---:|---:|---:|---:|---:|---:|')
for name, *_ in streams:
    audio = float(info[name]['audio_s'])
    xrt = [f"{float(get(run, 'cpu', name=name, dec=d)[0]['xrt']):.0f}" for d in decs]
    mi = [f"{ir[(name, d)] / audio / 1e6:.2f}" if (name, d) in ir else '–' for d in decs]
    out.append(f"| {name} | " + ' | '.join(xrt) + ' | ' + ' | '.join(mi) + ' |')
out.append('')
out.append('| Stream | PCM check: samples per channel fixaac · `aac` · `aac_fixed` · libfaad | '
           'SNR of each peer against fixaac, dB |')
out.append('|---|---|---|')
for name, *_ in streams:
    ch = {c['dec']: c for c in get(run, 'check', name=name)}
    out.append(f"| {name} | " + ' · '.join(ch[d]['samples'] for d in decs) + ' | ' +
               ' · '.join(ch[d]['snr_db'] for d in peers) + ' |')
if port:
    out.append('')
    out.append('Portable build (`-DFIXAAC_HAVE_AVX2_CODE=0`: the AVX2 code compiled out; '
               'the peers as they are):')
    out.append('')
    out.append('| Stream | fixaac / `aac` (float) | fixaac / `aac_fixed` | fixaac / libfaad | '
               'fixaac × realtime | fixaac M instr / s audio |')
    out.append('|---|---:|---:|---:|---:|---:|')
    for name, *_ in streams:
        audio = float(info[name]['audio_s'])
        xrt = float(get(port, 'cpu', name=name, dec='fixaac')[0]['xrt'])
        k = (name, 'fixaac-portable')
        mi = f"{ir[k] / audio / 1e6:.2f}" if k in ir else '–'
        out.append(f"| {name} | " + ' | '.join(fmt_ratio(port, name, p) for p in peers) +
                   f" | {xrt:.0f} | {mi} |")

# Where fixaac's instructions (callgrind: exclusive cost of every function,
# code inlined from headers counted with its function) and its CPU time (perf
# samples) go on music44s, grouped by stage through the function's name.
stages = [
    ('Huffman decoding of the spectral data', r'Spectrum|Escape|Quads|Pairs|Codeword|SpectralData|Huffman|Codebook|ZeroRun|MoveToTail'),
    ('side information: section data, scale factors, ics_info, pulse, TNS data', r'ScaleFactor|SectionData|SideInfo|ChannelStream|IcsInfo|Pulse|ParseTns|ReadTns'),
    ('frame driver, element and header parsing', r'ParseChannelPair|ParseSingle|Adts|Header|Element|DecodeFrame|ParseRaw'),
    ('inverse quantization', r'InverseQuant|GeneralBand|IqBand|SmallBand'),
    ('stereo (M/S, intensity)', r'JointStereo|MidSide|Intensity'),
    ('noise substitution (PNS)', r'Noise'),
    ('TNS filter', r'Tns|HistoryFilter'),
    # One row: at the AVX-512 level (the CPU column) the DCT-IV windows its
    # own output, at the AVX2 level (callgrind's column) separate routines do.
    ('synthesis: DCT-IV with its twiddles and FFT, windowing, overlap-add, PCM output',
     r'Dct4|Fft|Radix|Twiddle|FirstPass|BitRevers|SplitPass|Span\d|Overlap|Window|Synthesize|Pcm'),
    ('memset / memcpy (clearing, staging)', r'memset|memcpy|memmove'),
    ('API calls, input staging', r'AAC_DEC|DecodeCall|Stag'),
]
def short_name(fn):
    f = re.sub(r'(\s+-)+\s*$', '', fn).replace('(anonymous namespace)::', '')  # perf's empty columns
    while True:  # template arguments off, innermost first
        g = re.sub(r'<[^<>()]*>', '', f)
        if g == f:
            break
        f = g
    return re.sub(r'\(.*', '', f).split(' ')[-1].split('::')[-1]
def group(items):  # [(function, cost)] -> ({stage: cost}, {function: cost})
    cost = {s: 0.0 for s, _ in stages}
    cost['other'] = 0.0
    funcs = {}
    for fn, n in items:
        f = short_name(fn)
        funcs[f] = funcs.get(f, 0) + n
        for s, pat in stages:
            if re.search(pat, f):
                cost[s] += n
                break
        else:
            cost['other'] += n
    return cost, funcs

prof = os.path.join(build, 'profile_music44s.txt')
perf = os.path.join(build, 'profile_perf_music44s.txt')
if os.path.exists(prof) and ('music44s', 'fixaac') in ir:
    items = []
    line_re = re.compile(r'^\s*([\d,]+) \(\s*[\d.]+%\)\s+[^:]*:(.*?)(?: \[[^\]]*\])?$')
    for ln in open(prof):
        m = line_re.match(ln)
        if m and 'PROGRAM TOTALS' not in ln:
            items.append((m.group(2), int(m.group(1).replace(',', ''))))
    cost, funcs = group(items)
    tcost = None
    if os.path.exists(perf):
        pitems = []
        for ln in open(perf):
            m = re.match(r'^\s*([\d.]+)%\s+\[\.\]\s+(.*?)\s*$', ln)
            if m:
                pitems.append((m.group(2), float(m.group(1))))
        if pitems:
            tcost, _ = group(pitems)
            tsum = sum(tcost.values())
    total = ir[('music44s', 'fixaac')]
    audio = float(info['music44s']['audio_s'])
    out.append('')
    out.append('Where fixaac\'s work goes on music44s: instructions from callgrind (exclusive cost of '
               'every function, code inlined from headers counted with its function), CPU time from '
               '`perf record -e cpu-clock:u` samples of 100 decodes, both grouped by stage:')
    out.append('')
    out.append('| Stage | M instr / s audio | share of instructions | share of CPU time |')
    out.append('|---|---:|---:|---:|')
    for s in [s for s, _ in stages] + ['other']:
        if cost[s] > 0 or (tcost and tcost[s] > 0):
            t = f"{100 * tcost[s] / tsum:.1f} %" if tcost else '–'
            out.append(f"| {s} | {cost[s] / audio / 1e6:.2f} | {100 * cost[s] / total:.1f} % | {t} |")
    out.append(f"| all (timed region) | {total / audio / 1e6:.2f} | 100 % | 100 % |")
    out.append('')
    top = sorted(funcs.items(), key=lambda kv: -kv[1])[:12]
    out.append('Largest functions by instructions: ' +
               ', '.join(f"`{f}` {100 * n / total:.1f} %" for f, n in top) + '.')

heap = get(run, 'stream')[0]['heap_bytes']
pinned = get(run, 'pinned')[0]['cpu']
out += [
    '',
    f'Method: one process (`bench/fixaac_decode_bench`), every stream in memory and cut into '
    f'ADTS frames before timing; {rounds} rounds per stream, in each round fixaac, `aac`, '
    f'`aac_fixed` and libfaad decode the whole stream in turn; thread CPU time of each decode; '
    f'the process pinned to CPU {pinned}. A ratio is fixaac\'s CPU time over the peer\'s in the '
    f'same round: median (min–max) over the rounds. Every timed decode opens the decoder, '
    f'decodes into a whole-stream buffer of interleaved s16 and closes it: fixaac through '
    f'`AAC_DEC_Decode` on 4096-byte chunks; libavcodec packet by packet with thread_count 1, '
    f'its planar float or s32 output converted by libswresample inside the timed region; '
    f'libfaad through `NeAACDecDecode2` frame by frame (it outputs a mono stream as two equal '
    f'channels). Instructions: `valgrind --tool=callgrind --toggle-collect=bench_timed_DECODER`, '
    f'one timed decode. A handle takes {heap} heap bytes in `AAC_DEC_Init` (mallinfo2) and '
    f'nothing after.',
    '',
    f'Machine: {cpu_name}, {cores} cores; {libs}; {datetime.date.today().isoformat()}.',
]
text = '\n'.join(out) + '\n'
print(text)
if outmd:
    with open(outmd, 'w') as f:
        f.write(text)
EOF
