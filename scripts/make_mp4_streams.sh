#!/bin/sh
# Makes the MP4 test set of the tool: synthetic signals encoded by Debian's
# ffmpeg (native AAC encoder, -flags +bitexact) into the mp4, ipod and 3gp
# muxers, with +faststart and as fragmented files, mono and stereo, several
# rates, 1 to 10 s; and beside each file the same access units as ADTS
# (ffmpeg -c copy -f adts), the tool's reference.
#
#   scripts/make_mp4_streams.sh DIR
#
# DIR/manifest.txt lists one file a line: name, muxer, rate, channels,
# samples per channel of the source.
set -eu
dir=$1
mkdir -p "$dir"
manifest=$dir/manifest.txt
: > "$manifest.tmp"

# name muxer extension movflags rate channels seconds
while read -r name muxer ext flags rate channels seconds; do
  [ -n "$name" ] || continue
  if [ "$channels" = 1 ]; then
    expr="0.3*sin(2*PI*440*t)+0.1*sin(2*PI*1375*t)*sin(2*PI*0.5*t)"
  else
    expr="0.3*sin(2*PI*440*t)+0.05*sin(2*PI*3100*t)|0.25*sin(2*PI*660*t)*cos(2*PI*0.7*t)"
  fi
  out=$dir/$name.$ext
  set -- -v error -y -f lavfi -i "aevalsrc=$expr:s=$rate:d=$seconds" -c:a aac -b:a $((channels * 48))k \
    -flags +bitexact -fflags +bitexact -f "$muxer"
  [ "$flags" = - ] || set -- "$@" -movflags "$flags"
  ffmpeg -nostdin "$@" "$out"
  ffmpeg -nostdin -v error -y -i "$out" -c copy -f adts -flags +bitexact "$dir/$name.aac"
  echo "$name.$ext $muxer $rate $channels $((rate * seconds))" >> "$manifest.tmp"
done <<'LIST'
mp4_s44_5s    mp4  mp4 -                            44100 2 5
mp4_m48_3s    mp4  mp4 -                            48000 1 3
ipod_s44_2s   ipod m4a -                            44100 2 2
ipod_m22_10s  ipod m4a -                            22050 1 10
3gp_m16_4s    3gp  3gp -                            16000 1 4
3gp_s8_1s     3gp  3gp -                            8000  2 1
fast_s32_6s   mp4  mp4 +faststart                   32000 2 6
fast_m96_1s   ipod m4a +faststart                   96000 1 1
frag_s44_4s   mp4  mp4 +frag_keyframe+empty_moov    44100 2 4
frag_m24_7s   ipod m4a +frag_keyframe+empty_moov    24000 1 7
LIST
mv "$manifest.tmp" "$manifest"
