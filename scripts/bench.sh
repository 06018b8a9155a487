#!/usr/bin/env bash
# Decoding speed of fixaac beside Debian's ffmpeg (decoders aac and aac_fixed,
# -threads 1) and faad, single-threaded, on the streams of
# scripts/make_bench_streams.sh.
#
#   1. builds a Release tree with the benchmarks (BUILD_DIR, default
#      build-bench/ in the source tree) and makes the streams in it;
#   2. times every decoder on every stream RUNS times (default 5), the
#      decoders taking turns within each round so that they see the same
#      machine state. fixaac is timed in-process through the C API
#      (bench/decode_bench.cpp: input in memory, 4096-byte chunks, PCM to a
#      buffer). A peer is timed as a child process (user + system CPU) on the
#      stream and on its first two frames; the difference is its net cost of
#      decoding the rest, so process start-up is subtracted;
#   3. counts instructions with valgrind --tool=callgrind for every decoder,
#      likewise on the stream minus its first two frames (skip with
#      --no-callgrind);
#   4. prints a table and writes it as markdown to OUT.md if given.
#
# Usage: scripts/bench.sh [--runs N] [--no-callgrind] [--no-build] [--summary-only] [OUT.md]
#   --summary-only prints the table again from the last run's measurements.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build-bench}"
runs=5
callgrind=1
build=1
measure=1
outmd=
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift ;;
    --no-callgrind) callgrind=0 ;;
    --no-build) build=0 ;;
    --summary-only) measure=0; build=0 ;;
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) outmd=$1 ;;
  esac
  shift
done

need=(ffmpeg ffprobe faad python3 cmake)
[[ $callgrind -eq 1 ]] && need+=(valgrind)
for tool in "${need[@]}"; do
  if ! command -v "$tool" >/dev/null; then
    echo "bench.sh: '$tool' is missing (Debian packages: ffmpeg faad valgrind python3 cmake" \
         "libbenchmark-dev; see scripts/debian-packages.txt)" >&2
    exit 1
  fi
done

if [[ $build -eq 1 ]]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DFIXAAC_BUILD_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j "$(nproc)" --target fixaac_decode_bench >/dev/null
fi
bench="$BUILD/bench/fixaac_decode_bench"
streams="$BUILD/bench_streams"
[[ $measure -eq 1 ]] && "$ROOT/scripts/make_bench_streams.sh" "$streams" >&2

raw="$BUILD/bench_raw.tsv"
[[ $measure -eq 1 ]] && echo "runs all - $runs" > "$raw"
# raw lines: kind stream decoder value [extra]
#   cpu:   net CPU seconds of one run;   rss: peak RSS KiB
#   ir:    net instructions;             info: frames rate channels audio_s
#   hash:  fixaac PCM FNV-1a;            blocks: handle core staging bytes
#   runs:  rounds

peer_cmd() {  # decoder file -> command words
  case $1 in
    ffmpeg-aac)       echo "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -f aac -c:a aac -i $2 -f null -" ;;
    ffmpeg-aac_fixed) echo "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -f aac -c:a aac_fixed -i $2 -f null -" ;;
    faad)             echo "faad -q -w $2" ;;
  esac
}
exec_cpu() {  # command words... -> "cpu rss"
  "$bench" --exec 1 -- "$@" | awk '/^exec /{split($2,a,"="); split($3,b,"="); print a[2], b[2]}'
}
field() {  # key line -> value
  tr ' ' '\n' <<< "$2" | awk -F= -v k="$1" '$1 == k { print $2 }'
}

peers=(ffmpeg-aac ffmpeg-aac_fixed faad)
names=$(awk '!/^#/ { print $1 }' "$streams/streams.txt")

for name in $names; do
  [[ $measure -eq 1 ]] || break
  file="$streams/$name.aac"
  head="$streams/$name.head.aac"
  echo "bench.sh: timing $name ($runs rounds)" >&2
  line=$("$bench" --runs 1 "$file")
  echo "info $name fixaac $(field frames "$line") $(field rate "$line") $(field channels "$line") $(field audio_s "$line")" >> "$raw"
  echo "hash $name fixaac $(field pcm_fnv1a "$line")" >> "$raw"
  echo "blocks $name fixaac $(field handle_bytes "$line") $(field core_bytes "$line") $(field staging_bytes "$line")" >> "$raw"
  for ((r = 0; r < runs; r++)); do
    line=$("$bench" --runs 1 "$file")
    echo "cpu $name fixaac $(field cpu_median_s "$line")" >> "$raw"
    echo "rss $name fixaac $(field peak_rss_kib "$line")" >> "$raw"
    for p in "${peers[@]}"; do
      # shellcheck disable=SC2046
      read -r full rss < <(exec_cpu $(peer_cmd "$p" "$file"))
      # shellcheck disable=SC2046
      read -r base _ < <(exec_cpu $(peer_cmd "$p" "$head"))
      echo "cpu $name $p $(python3 -c "print($full - $base)")" >> "$raw"
      echo "rss $name $p $rss" >> "$raw"
    done
  done
  if [[ $callgrind -eq 1 ]]; then
    echo "bench.sh: counting instructions on $name" >&2
    ir() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
           awk '/Collected :/ { print $NF }'; }
    # shellcheck disable=SC2046
    for p in fixaac "${peers[@]}"; do
      if [[ $p == fixaac ]]; then
        full=$(ir "$bench" --runs 1 --no-check "$file")
        base=$(ir "$bench" --runs 1 --no-check "$head")
      else
        full=$(ir $(peer_cmd "$p" "$file"))
        base=$(ir $(peer_cmd "$p" "$head"))
      fi
      echo "ir $name $p $((full - base))" >> "$raw"
    done
  fi
done

cpu_name=$(grep -m1 "model name" /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
ff_version=$(ffmpeg -version | head -1 | cut -d' ' -f1-3)
faad_version=$({ faad -h 2>&1 || true; } | grep -m1 -o 'V[0-9][0-9.]*' || echo '?')
python3 - "$raw" "$streams/streams.txt" "$outmd" "$cpu_name" "$ff_version" \
        "$faad_version" <<'EOF'
import datetime, os, statistics, sys
raw, streams_txt, outmd = sys.argv[1:4]
cpu_name, ff_version, faad_version = sys.argv[4:7]
data = {}
for ln in open(raw):
    kind, name, dec, *vals = ln.split()
    data.setdefault((kind, name, dec), []).append(vals)
runs = int(data[('runs', 'all', '-')][0][0])
streams = [l.split() for l in open(streams_txt) if not l.startswith('#')]
decoders = ['fixaac', 'ffmpeg-aac', 'ffmpeg-aac_fixed', 'faad']
label = {'fixaac': 'fixaac', 'ffmpeg-aac': 'ffmpeg aac (float)',
         'ffmpeg-aac_fixed': 'ffmpeg aac_fixed', 'faad': 'faad2'}
lines = []
lines.append('| Stream | Decoder | CPU s (median) | × realtime | fixaac speed-up | '
             'M instr / s audio | peak RSS MiB |')
lines.append('|---|---|---:|---:|---:|---:|---:|')
targets = []
for name, rate, ch, secs, frames in streams:
    frames_all, rate_i, ch_i, audio = data[('info', name, 'fixaac')][0]
    audio_full = float(audio)
    # Peers are measured net of their first two frames.
    audio_net = (int(frames_all) - 2) * 1024 / int(rate_i)
    med = {}
    for d in decoders:
        v = [float(x[0]) for x in data.get(('cpu', name, d), [])]
        med[d] = statistics.median(v) if v else float('nan')
    aud = {d: (audio_full if d == 'fixaac' else audio_net) for d in decoders}
    ir = {d: int(data[('ir', name, d)][0][0]) if ('ir', name, d) in data else None
          for d in decoders}
    fix_per_s = med['fixaac'] / aud['fixaac']
    desc = f'{name} ({int(rate_i)/1000:g} kHz, {ch_i} ch, {float(audio):.0f} s)'
    for d in decoders:
        per_s = med[d] / aud[d]
        xrt = aud[d] / med[d] if med[d] > 0 else float('inf')
        speed = per_s / fix_per_s if d != 'fixaac' else 1.0
        mi = f'{ir[d] / aud[d] / 1e6:.1f}' if ir[d] is not None else '–'
        rss = max(int(x[0]) for x in data[('rss', name, d)]) / 1024
        lines.append(f'| {desc if d == "fixaac" else ""} | {label[d]} | {med[d]:.4f} | '
                     f'{xrt:.0f} | {"—" if d == "fixaac" else f"{speed:.2f}×"} | {mi} | {rss:.1f} |')
    if float(secs) >= 60:
        ok = (med['fixaac'] / aud['fixaac'] <= 0.5 * med['faad'] / aud['faad'] and
              med['fixaac'] / aud['fixaac'] <= 0.5 * med['ffmpeg-aac_fixed'] / aud['ffmpeg-aac_fixed'] and
              med['fixaac'] / aud['fixaac'] <= med['ffmpeg-aac'] / aud['ffmpeg-aac'])
        targets.append(f'{name}: {"met" if ok else "NOT met"}')
handle, core, staging = (int(x) for x in data[('blocks', streams[0][0], 'fixaac')][0])
hashes = ', '.join(f'{n[0]} `{data[("hash", n[0], "fixaac")][0][0]}`' for n in streams)
notes = [
    '',
    f'Medians of {runs} rounds; in each round every decoder ran once per stream, in turn. '
    'CPU seconds are user + system. fixaac is timed in-process through the C API '
    '(input in memory, 4096-byte chunks); each peer is a child process, timed on the stream '
    'and on its first two frames, and the difference is taken, so process start-up is '
    'subtracted. "fixaac speed-up" is the peer\'s CPU time per second of audio divided by '
    'fixaac\'s. Instructions: valgrind --tool=callgrind, counted the same way (stream minus '
    'its first two frames, for fixaac as well). Peak RSS is that of the whole process.',
    '',
    f'Target (fixaac CPU per second of audio ≤ ½ × faad2 and ½ × aac_fixed, ≤ 1 × ffmpeg aac, '
    f'on both long streams): {"; ".join(targets)}.',
    '',
    f'Heap blocks per handle: AacDecHandle {handle} B, CoreState {core} B, staging buffer '
    f'{staging} B ({(handle + core + staging) / 1024:.1f} KiB in all). fixaac PCM (FNV-1a of '
    f'every frame): {hashes}.',
    '',
    f'Machine: {cpu_name}, {os.cpu_count()} CPUs; {ff_version}; faad2 {faad_version}; '
    f'{datetime.date.today().isoformat()}.',
]
text = '\n'.join(lines + notes) + '\n'
print(text)
if outmd:
    with open(outmd, 'w') as f:
        f.write(text)
EOF
