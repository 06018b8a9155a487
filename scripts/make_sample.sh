#!/bin/sh
# Makes samples/sample.aac: four seconds of synthetic stereo "music" (a plucked
# melody with harmonics, a bass line, a two-note pad on the right, a noise
# hi-hat), encoded by Debian's ffmpeg AAC-LC encoder into ADTS at 96 kbit/s.
# Every input is a formula or a seeded generator and both bitexact flags are
# set, so the same ffmpeg build always writes the same bytes.
#
# usage: scripts/make_sample.sh [OUT]   (default: samples/sample.aac)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/samples/sample.aac}
command -v ffmpeg >/dev/null || { echo "make_sample.sh: ffmpeg is needed (apt-get install ffmpeg)" >&2; exit 1; }

# n: note number, four notes a second; the melody walks the cycle of fourths.
melody='(sin(2*PI*t*220*pow(2,mod(floor(t*4)*5,12)/12))+0.4*sin(4*PI*t*220*pow(2,mod(floor(t*4)*5,12)/12))+0.2*sin(6*PI*t*220*pow(2,mod(floor(t*4)*5,12)/12)))*exp(-6*mod(t,0.25))'
bass='sin(2*PI*t*55*pow(2,mod(floor(t)*7,12)/12))*(0.6+0.4*exp(-3*mod(t,1)))'
pad='(sin(2*PI*t*330*pow(2,mod(floor(t/2)*3,12)/12))+sin(2*PI*t*415.3*pow(2,mod(floor(t/2)*3,12)/12)))*0.5'
hat='(2*random(0)-1)*exp(-40*mod(t,0.125))'
left="0.35*$melody+0.25*$bass+0.08*$hat"
right="0.2*$melody+0.25*$bass+0.15*$pad+0.06*$hat"

mkdir -p "$(dirname "$out")"
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "aevalsrc=exprs='$left|$right':s=44100:d=4" \
  -map_metadata -1 -c:a aac -profile:a aac_low -b:a 96k \
  -flags +bitexact -fflags +bitexact -f adts "$out"
echo "make_sample.sh: wrote $out ($(wc -c < "$out") bytes, md5 $(md5sum < "$out" | cut -c1-32), $(ffmpeg -version | head -n1))"
