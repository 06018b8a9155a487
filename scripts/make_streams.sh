#!/usr/bin/env bash
# Makes the whole-stream test set in OUTDIR:
#   NAME.aac            ADTS (or ADIF) stream
#   NAME.aac.blocks     bytes the decoder consumes per raw data block
#   NAME.ffmpeg.f32     ffmpeg's float decode (f32le, interleaved, every frame)
#   NAME.faad.f32       faad's float decode at the core rate and channel count
#                       (f32le, interleaved, from the second frame on)
#   manifest.txt        one line per stream: file rate channels features frames twin md5
#
# Base streams are encoded from synthetic lavfi signals with Debian's ffmpeg
# AAC encoder; derived streams (CRC headers, several raw_data_blocks per ADTS
# frame, ADIF) are rewritten from a base stream by scripts/remux.py and must
# decode to exactly the PCM of that base stream (their "twin"). Peer PCM is
# made only for base streams.
#
# The encoded base streams are kept in tests/streams/data/, so that the PCM
# hashes of tests/streams/pcm_hashes.txt hold on every machine whatever its
# encoder build does; a base stream found there is copied instead of encoded.
# --encode encodes every base stream afresh from its signal (to refresh
# tests/streams/data/: copy the new OUTDIR/<base>.aac files there and record
# the hashes again).
#
# Usage: scripts/make_streams.sh [--force] [--encode] OUTDIR
# The set is rebuilt only when this script, remux.py, the kept streams or the
# peer versions changed (recorded in OUTDIR/recipe.txt), unless --force or
# --encode is given.
set -euo pipefail

force=0
encode=0
while [[ ${1:-} == --* ]]; do
  case $1 in
    --force) force=1 ;;
    --encode) encode=1; force=1 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [[ $# -ne 1 ]]; then
  echo "usage: $0 [--force] [--encode] OUTDIR" >&2
  exit 2
fi
out=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
data=$here/../tests/streams/data
remux="python3 $here/remux.py"

for tool in ffmpeg faad python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "make_streams.sh: '$tool' is missing; install the Debian packages listed in" \
         "scripts/debian-packages.txt (apt-get install ffmpeg faad python3)" >&2
    exit 1
  fi
done

recipe=$( { cat "$here/make_streams.sh" "$here/remux.py"; cat "$data"/*.aac 2>/dev/null || true; ffmpeg -version | head -1;
            { faad -h 2>&1 || true; } | grep -m1 Decoder || true; } | md5sum | cut -d' ' -f1)
if [[ $force -eq 0 && -f $out/manifest.txt && -f $out/recipe.txt &&
      $(cat "$out/recipe.txt") == "$recipe" ]]; then
  echo "make_streams.sh: $out is up to date"
  exit 0
fi

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -f "$out"/*.aac "$out"/*.blocks "$out"/*.f32 "$out/manifest.txt" "$out/recipe.txt"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# ---- signals -----------------------------------------------------------------
# aevalsrc expressions, one per channel (t in seconds). Every signal is a fixed
# formula, so the encoder input is the same on every run.
#
# chord: four-note chords changing every 0.5 s, each note struck at full level
#        and decaying (the onsets force short windows); the channels differ in
#        mix and phase so that M/S and intensity decisions vary by band.
chord_l='st(1,mod(floor(2*t),4));st(0,196*pow(2,(5*eq(ld(1),1)+7*eq(ld(1),2)+3*eq(ld(1),3))/12));exp(-2.5*mod(t,0.5))*(0.22*sin(2*PI*ld(0)*t)+0.16*sin(2*PI*ld(0)*1.2599*t)+0.13*sin(2*PI*ld(0)*1.4983*t)+0.05*sin(2*PI*ld(0)*4*t)+0.02*sin(2*PI*ld(0)*8.01*t))'
chord_r='st(1,mod(floor(2*t),4));st(0,196*pow(2,(5*eq(ld(1),1)+7*eq(ld(1),2)+3*eq(ld(1),3))/12));exp(-2.5*mod(t,0.5))*(0.18*sin(2*PI*ld(0)*t+0.7)+0.19*sin(2*PI*ld(0)*1.2599*t)+0.09*sin(2*PI*ld(0)*1.4983*t+2)+0.04*sin(2*PI*ld(0)*3.003*t)+0.03*sin(2*PI*ld(0)*6*t))'
# clicks: a quiet tone that stops and restarts abruptly, under short decaying
#         bursts every 0.3 s that rise from silence within one sample.
clicks_l='0.05*sin(2*PI*330*t)*lt(mod(t,1),0.8)+0.85*exp(-400*mod(t,0.3))*sin(2*PI*2500*t)'
clicks_r='0.06*sin(2*PI*440*t)*lt(mod(t+0.4,1),0.8)+0.7*exp(-300*mod(t+0.1,0.3))*sin(2*PI*1800*t+1)'
# sweep: a chirp from 40 Hz to 0.45 x the sampling rate over the stream (K is
#        filled in per stream), plus a steady tone on the right channel.
sweep_l='0.4*sin(2*PI*(40*t+K*t*t))'
sweep_r='0.3*sin(2*PI*(40*t+K*t*t)+1)+0.1*sin(2*PI*1000*t)'
# loud: a square wave and a full-scale sine, so that decoded samples clip and
#       the transform sees values near full scale.
loud_l='0.9*(2*gte(mod(110*t,1),0.5)-1)'
loud_r='0.999*sin(2*PI*70*t)+0.001*sin(2*PI*3000*t)'
# noise: uniform noise with a slow level swing over a tone, for noise
#        substitution; the right channel takes every other value of the same
#        generator, so the channels are not correlated.
noise_l='0.05*sin(2*PI*500*t)+(0.2+0.15*sin(2*PI*0.7*t))*(2*random(0)-1)'
noise_r='0.05*sin(2*PI*750*t)+(0.2+0.15*cos(2*PI*0.9*t))*(st(2,random(0))*0+2*random(0)-1)'
# bursts: noise bursts that rise at once and decay over 0.12 s; with the
#         encoder's TNS on they give TNS in long, start and stop windows.
bursts_l='0.8*exp(-60*mod(t,0.12))*(2*random(0)-1)'
bursts_r='0.6*exp(-60*mod(t+0.05,0.12))*(st(2,random(0))*0+2*random(0)-1)'
# am: high tones modulated at 30 and 23 Hz; TNS in short windows.
am_l='0.3*(1+sin(2*PI*30*t))*sin(2*PI*5000*t)'
am_r='0.25*(1+sin(2*PI*23*t))*sin(2*PI*3100*t)'

# ---- base streams --------------------------------------------------------------
# name rate channels bitrate signal options
#   options: ms (force M/S on every band), is, pns, tns (encoder tools on; each
#   is off otherwise, M/S then being the encoder's per-band choice), main
#   (Main profile with prediction), fil (encoder without bitexact flag: its
#   first frame carries a fill element with the encoder's name).
base=(
  "s96_chord_hi   96000 2 320k chord  tns"
  "s88_sweep_lo   88200 2  96k sweep  -"
  "s64_chord_ms   64000 2 192k chord  ms"
  "s48_clicks_hi  48000 2 256k clicks tns"
  "s48_chord_is   48000 2  64k chord  ms,is"
  "s48_bursts_tns 48000 2 128k bursts tns"
  "s44_chord_lo   44100 2  48k chord  is,tns"
  "s44_noise_pns  44100 2  64k noise  pns"
  "s44_loud       44100 2 192k loud   tns"
  "s44_chord_main 44100 2 128k chord  main,tns"
  "s32_sweep_ms   32000 2  96k sweep  ms,tns"
  "s24_clicks_is  24000 2  48k clicks is"
  "s22_chord_fil  22050 2  64k chord  tns,fil"
  "s16_noise_pns  16000 2  48k noise  pns,is"
  "s12_sweep_is   12000 2  24k sweep  ms,is"
  "s11_clicks     11025 2  32k clicks tns"
  "s8_chord_ms     8000 2  16k chord  ms"
  "m96_sweep_hi   96000 1 128k sweep  tns"
  "m88_clicks     88200 1  64k clicks -"
  "m64_chord      64000 1  96k chord  tns"
  "m48_loud_hi    48000 1 160k loud   -"
  "m44_clicks_lo  44100 1  32k clicks tns"
  "m44_am_tns     44100 1  96k am     tns"
  "m32_noise_pns  32000 1  48k noise  pns"
  "m24_clicks     24000 1  24k clicks tns"
  "m22_sweep      22050 1  32k sweep  -"
  "m16_chord      16000 1  24k chord  tns"
  "m16_bursts_tns 16000 1  32k bursts tns"
  "m12_clicks     12000 1  16k clicks -"
  "m11_noise_pns  11025 1  24k noise  pns,tns"
  "m8_chord        8000 1  12k chord  tns"
)

# ---- derived streams ----------------------------------------------------------
# name kind base   (kind: crc, multi, adif0, adif1, adif2; see remux.py)
derived=(
  "s48_clicks_hi_crc  crc   s48_clicks_hi"
  "s44_chord_lo_crc   crc   s44_chord_lo"
  "m16_chord_crc      crc   m16_chord"
  "s8_chord_ms_crc    crc   s8_chord_ms"
  "m8_chord_multi     multi m8_chord"
  "m12_clicks_multi   multi m12_clicks"
  "m16_chord_multi    multi m16_chord"
  "s8_chord_ms_multi  multi s8_chord_ms"
  "s16_noise_multi    multi s16_noise_pns"
  "m22_sweep_adif     adif0 m22_sweep"
  "s44_chord_lo_adif  adif1 s44_chord_lo"
  "m8_chord_adif      adif1 m8_chord"
  "s11_clicks_adif    adif2 s11_clicks"
)

duration() {  # a few seconds, longer at low rates where frames are long
  if (( $1 >= 32000 )); then echo 2; elif (( $1 >= 16000 )); then echo 3; else echo 4; fi
}

# Every stream is made by a job of its own, as many at a time as there are
# cores (at most 8); each job writes its manifest line to a file of its own,
# and the lines are joined in table order.
max_jobs=$(nproc 2>/dev/null || echo 2)
(( max_jobs > 8 )) && max_jobs=8
failed=0
run_job() {  # index function line
  while (( $(jobs -rp | wc -l) >= max_jobs )); do wait -n || failed=1; done
  ( "$2" "$3" > "$work/line.$1" ) &
}
wait_jobs() {
  while (( $(jobs -rp | wc -l) > 0 )); do wait -n || failed=1; done
  wait || failed=1
  if (( failed )); then echo "make_streams.sh: a stream could not be made" >&2; exit 1; fi
}

manifest_line() {  # file features twin
  local fmt rate ch blocks md5
  read -r fmt rate ch blocks md5 < <($remux info "$out/$1")
  echo "$1 $rate $ch $2 $blocks $3 $md5"
}

make_base() {
  set -e
  local name rate ch rateb signal opts d k l r exprs o
  read -r name rate ch rateb signal opts <<< "$1"
  d=$(duration "$rate")
  k=$(awk -v r="$rate" -v d="$d" 'BEGIN { print (r * 0.45 - 40) / (2 * d) }')
  eval "l=\$${signal}_l r=\$${signal}_r"
  l=${l//K/$k}; r=${r//K/$k}
  if [[ $ch == 1 ]]; then exprs=$l; else exprs="$l|$r"; fi
  local -A tool=([is]=0 [pns]=0 [tns]=0)
  local args=() bitexact=(-flags +bitexact) list
  IFS=, read -ra list <<< "$opts"
  for o in "${list[@]}"; do
    case $o in
      ms) args+=(-aac_ms 1) ;;
      is|pns|tns) tool[$o]=1 ;;
      main) args+=(-profile:a aac_main -aac_pred 1) ;;
      fil) bitexact=() ;;
      -) ;;
      *) echo "unknown option $o" >&2; exit 1 ;;
    esac
  done
  args+=(-aac_is "${tool[is]}" -aac_pns "${tool[pns]}" -aac_tns "${tool[tns]}")
  if [[ $encode -eq 0 && -f $data/$name.aac ]]; then
    cp "$data/$name.aac" "$out/$name.aac"
  else
    ff -f lavfi -i "aevalsrc=exprs='$exprs':s=$rate:d=$d" \
       -c:a aac -b:a "$rateb" "${args[@]}" "${bitexact[@]}" -fflags +bitexact \
       -f adts "$out/$name.aac"
  fi
  $remux blocks "$out/$name.aac"
  # Peers. ffmpeg decodes every frame, the first one included. faad's command
  # line upsamples ADTS and ADIF streams of 24 kHz and below (it allows for
  # SBR that is not signalled), so it is given the same raw blocks in an MP4
  # file whose AudioSpecificConfig says "no SBR" (remux.py mp4), without
  # gapless trimming (-g); it drops the first frame and writes mono as two
  # equal channels.
  ff -c:a aac -i "$out/$name.aac" -flags +bitexact -f f32le -c:a pcm_f32le "$out/$name.ffmpeg.f32"
  $remux mp4 "$out/$name.aac" "$work/$name.m4a"
  faad -q -g -f 2 -b 4 -o "$work/$name.faad.f32" "$work/$name.m4a" >/dev/null
  if [[ $ch == 1 ]]; then
    $remux chan0 2 "$work/$name.faad.f32" "$out/$name.faad.f32"
  else
    mv "$work/$name.faad.f32" "$out/$name.faad.f32"
  fi
  local feats=${opts//-/}
  manifest_line "$name.aac" "${feats:--}" -
}

make_derived() {
  set -e
  local name kind from feats
  read -r name kind from <<< "$1"
  case $kind in
    crc) $remux crc "$out/$from.aac" "$out/$name.aac" ;;
    multi) $remux multi "$out/$from.aac" "$out/$name.aac" >/dev/null ;;
    adif*) $remux adif "${kind#adif}" "$out/$from.aac" "$out/$name.aac" ;;
    *) echo "unknown kind $kind" >&2; exit 1 ;;
  esac
  feats=$(awk -v f="$from.aac" '$1 == f { print $4 }' "$work/base.txt")
  feats=${feats/#-/}
  manifest_line "$name.aac" "${kind}${feats:+,$feats}" "$from.aac"
}

for i in "${!base[@]}"; do run_job "b$((1000 + i))" make_base "${base[$i]}"; done
wait_jobs
cat "$work"/line.b* > "$work/base.txt"
for i in "${!derived[@]}"; do run_job "d$((1000 + i))" make_derived "${derived[$i]}"; done
wait_jobs

manifest=$work/manifest.txt
{
  echo "# Whole-stream test set made by scripts/make_streams.sh; do not edit."
  echo "# file rate channels features frames twin md5"
  cat "$work/base.txt" "$work"/line.d*
} > "$manifest"

mv "$manifest" "$out/manifest.txt"
echo "$recipe" > "$out/recipe.txt"
echo "make_streams.sh: $(($(wc -l < "$out/manifest.txt") - 2)) streams in $out"
