#!/usr/bin/env bash
# Builds the fuzz target with clang's libFuzzer, ASan and UBSan:
#   tests/fuzz/build.sh OUT_DIR && OUT_DIR/player_fuzz CORPUS_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/build-fuzz}
mkdir -p "$out"
flags=(-std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
  -DNDEBUG -DLUMO_BUILDING -I"$root/include" -I"$root/src" -isystem "$root/third_party/libwebm")
sources=$(find "$root/src" -name '*.cpp' ! -name '*win32*')
clang++ "${flags[@]}" $sources "$root/third_party/libwebm/mkvparser/mkvparser.cc" \
  "$root/tests/fuzz/player_fuzz.cpp" /usr/lib/x86_64-linux-gnu/libvpx.a -lpthread \
  -o "$out/player_fuzz"
echo "$out/player_fuzz"
