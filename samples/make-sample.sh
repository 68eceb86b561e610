#!/usr/bin/env bash
# Makes the built-in sample that lumo-play plays when given no file:
# ffmpeg's testsrc2 pattern, 320x180 at 25 frames per second, 4 seconds,
# VP8 in WebM. Bit-exact flags and one thread keep the output reproducible
# for a given ffmpeg and libvpx.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/sample.webm}
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "testsrc2=size=320x180:rate=25:duration=4" \
  -c:v libvpx -b:v 300k -deadline good -cpu-used 2 -threads 1 -g 50 \
  -pix_fmt yuv420p -an -map_metadata -1 \
  -fflags +bitexact -flags:v +bitexact \
  "$out"
echo "wrote $out ($(stat -c %s "$out") bytes)"
