#!/usr/bin/env bash
# Makes the benchmark streams in OUTDIR with Debian's ffmpeg AAC encoder from
# synthetic lavfi signals (fixed formulas, bitexact encoder flags, so every run
# on the same ffmpeg build gives the same bytes):
#
#   music44s.aac      60 s, 44.1 kHz stereo, 128 kbit/s: a chord progression
#                     with harmonics, a bass line, a decaying hi-hat made of
#                     noise, slow vibrato; mostly long windows
#   voice48m.aac      60 s, 48 kHz mono, 64 kbit/s: a formant-like buzz with
#                     syllable-rate level changes and a little noise
#   transient44s.aac  60 s, 44.1 kHz stereo, 128 kbit/s: clicks and bursts
#                     every 40 ms over a quiet tone; mostly eight-short frames
#   music22s.aac      60 s, 22.05 kHz stereo, 32 kbit/s: the music signal
#   music44s320.aac   60 s, 44.1 kHz stereo, 320 kbit/s: the music signal
#   streams.txt       one line per stream: name rate channels bitrate seconds frames
#
# Usage: scripts/make_bench_streams.sh [--force] OUTDIR
# The set is remade only when this script or the ffmpeg version changed.
set -euo pipefail

force=0
if [[ ${1:-} == --force ]]; then force=1; shift; fi
if [[ $# -ne 1 ]]; then
  echo "usage: $0 [--force] OUTDIR" >&2
  exit 2
fi
out=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if ! command -v ffmpeg >/dev/null; then
  echo "make_bench_streams.sh: ffmpeg is missing (apt-get install ffmpeg)" >&2
  exit 1
fi

recipe=$( { cat "$here/make_bench_streams.sh"; ffmpeg -version | head -1; } | md5sum | cut -d' ' -f1)
if [[ $force -eq 0 && -f $out/streams.txt && -f $out/recipe.txt &&
      $(cat "$out/recipe.txt") == "$recipe" ]]; then
  echo "make_bench_streams.sh: $out is up to date"
  exit 0
fi
mkdir -p "$out"
rm -f "$out"/*.aac "$out/streams.txt" "$out/recipe.txt"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# ---- signals (aevalsrc, t in seconds) -------------------------------------------
# music: chords change every 2 s (root from a fixed 8-step progression), three
# voices with 1/k harmonics, vibrato 5 Hz; a bass an octave below the root; a
# hi-hat every 0.25 s (noise decaying in ~20 ms) and a kick every 0.5 s.
# The right channel mixes the voices differently and delays the hi-hat.
music_common='st(1,mod(floor(t/2),8));st(0,110*pow(2,(3*eq(ld(1),1)+5*eq(ld(1),2)+7*eq(ld(1),3)+8*eq(ld(1),4)+5*eq(ld(1),5)+10*eq(ld(1),6)+7*eq(ld(1),7))/12));st(2,1+0.003*sin(2*PI*5*t));st(3,exp(-0.6*mod(t,2)))'
voices='(sin(2*PI*ld(0)*2*ld(2)*t)+0.5*sin(4*PI*ld(0)*2*ld(2)*t)+0.33*sin(6*PI*ld(0)*2*ld(2)*t))'
voices3='(sin(2*PI*ld(0)*3*ld(2)*t)+0.5*sin(4*PI*ld(0)*3*ld(2)*t)+0.25*sin(8*PI*ld(0)*3*ld(2)*t))'
voices5='(sin(2*PI*ld(0)*2.5198*ld(2)*t)+0.4*sin(4*PI*ld(0)*2.5198*ld(2)*t))'
bass='0.18*sin(2*PI*ld(0)*t)*exp(-3*mod(t,0.5))'
kick='0.3*sin(2*PI*(50*mod(t,0.5)+200*mod(t,0.5)*exp(-30*mod(t,0.5))))*exp(-12*mod(t,0.5))'
hat_l='0.12*(2*random(0)-1)*exp(-60*mod(t,0.25))'
hat_r='0.10*(2*random(1)-1)*exp(-60*mod(t+0.06,0.25))'
music_l="$music_common;ld(3)*(0.10*$voices+0.07*$voices3+0.05*$voices5)+$bass+$kick+$hat_l"
music_r="$music_common;ld(3)*(0.06*$voices+0.09*$voices3+0.07*$voices5)+$bass+0.8*$kick+$hat_r"

# voice: a 120..180 Hz buzz (sum of harmonics shaped by two formant peaks that
# move with the syllable index), gated at about 4 syllables per second.
voice='st(0,120+60*sin(2*PI*0.13*t));st(1,mod(floor(4*t),5));st(2,500+200*ld(1));st(3,1500+250*ld(1));st(4,0.5-0.5*cos(2*PI*4*t));ld(4)*(0.3*sin(2*PI*ld(0)*t)+0.2*sin(2*PI*ld(2)*t)*(0.6+0.4*sin(2*PI*ld(0)*t))+0.1*sin(2*PI*ld(3)*t)*(0.6+0.4*sin(2*PI*ld(0)*t))+0.01*(2*random(0)-1))'

# transient: a burst every 40 ms rising from silence within one sample and
# decaying in ~2 ms, a click every 70 ms, over a quiet tone.
trans_l='0.03*sin(2*PI*440*t)+0.8*exp(-500*mod(t,0.04))*sin(2*PI*3000*t)+0.6*lt(mod(t,0.07),0.0003)'
trans_r='0.03*sin(2*PI*660*t)+0.7*exp(-400*mod(t+0.013,0.04))*sin(2*PI*2200*t+1)+0.5*lt(mod(t+0.02,0.07),0.0003)'

# name rate channels bitrate seconds exprs
streams=(
  "music44s     44100 2 128k 60 $music_l|$music_r"
  "voice48m     48000 1  64k 60 $voice"
  "transient44s 44100 2 128k 60 $trans_l|$trans_r"
  "music22s     22050 2  32k 60 $music_l|$music_r"
  "music44s320  44100 2 320k 60 $music_l|$music_r"
)

echo "# name rate channels bitrate seconds frames" > "$out/streams.txt.tmp"
for line in "${streams[@]}"; do
  read -r name rate ch rateb secs exprs <<< "$line"
  ff -f lavfi -i "aevalsrc=exprs='$exprs':s=$rate:d=$secs" -ac "$ch" \
     -c:a aac -b:a "$rateb" -flags +bitexact -fflags +bitexact -f adts "$out/$name.aac"
  frames=$(ffprobe -v error -count_packets -select_streams a:0 \
             -show_entries stream=nb_read_packets -of csv=p=0 "$out/$name.aac")
  echo "$name $rate $ch $rateb $secs $frames" >> "$out/streams.txt.tmp"
done
mv "$out/streams.txt.tmp" "$out/streams.txt"
echo "$recipe" > "$out/recipe.txt"
echo "make_bench_streams.sh: $(($(wc -l < "$out/streams.txt") - 1)) streams in $out"
