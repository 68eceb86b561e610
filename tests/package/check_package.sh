#!/usr/bin/env bash
# Checks a Unity package tarball made by scripts/package: its layout, the
# version of its manifest, a .meta with a GUID of its own beside every asset,
# the importer settings of the three native libraries, and their export and
# import tables. Names every problem; exits non-zero when there is one.
#
#   check_package.sh TARBALL REPO [--no-binaries]
#
# --no-binaries skips the export checks (for packages of stand-in files).
set -uo pipefail
tarball=$1
repo=$2
binaries=1
[ "${3:-}" = --no-binaries ] && binaries=0

problems=0
problem() {
  echo "package problem: $*"
  problems=$((problems + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! tar -xzf "$tarball" -C "$work"; then
  echo "package problem: cannot unpack $tarball"
  exit 1
fi
pkg=$work/package

# --- layout -----------------------------------------------------------------
others=$(cd "$work" && find . -mindepth 1 -maxdepth 1 ! -name package)
[ -z "$others" ] || problem "entries beside package/: $others"
for f in package.json README.md LICENSE THIRD-PARTY-NOTICES.md Runtime/Lumo2.Runtime.asmdef \
  Runtime/LumoNative.cs Runtime/LumoVideo.cs Runtime/LumoView.cs Runtime/Resources/Lumo2/LumoYUV.shader \
  Runtime/Resources/Lumo2/LumoYUVA.shader Runtime/Resources/Lumo2/LumoYUVToRGB.shader \
  Runtime/Resources/Lumo2/LumoYUV.cginc \
  Samples~/BasicPlayback/PlayVideo.cs Plugins/x86_64/lumo2.dll Plugins/x86_64/liblumo2.so \
  Plugins/arm64/liblumo2.so; do
  [ -f "$pkg/$f" ] || problem "missing $f"
done

part() { sed -n "s/^#define LUMO_VERSION_$1 \([0-9]*\)$/\1/p" "$repo/include/lumo.h"; }
version=$(part MAJOR).$(part MINOR).$(part PATCH)
manifest=$pkg/package.json
if [ -f "$manifest" ]; then
  grep -q "\"version\": \"$version\"" "$manifest" || problem "package.json is not version $version"
  grep -q '"name": "com\.[a-z0-9.-]*"' "$manifest" || problem "package.json has no package name"
  grep -q '"path": "Samples~/BasicPlayback"' "$manifest" || problem "package.json lists no sample"
  grep -qi 'no audio' "$manifest" && problem "package.json says the package has no sound"
fi
# Each statically linked library's licence travels with the binaries.
if [ -f "$pkg/THIRD-PARTY-NOTICES.md" ]; then
  for name in libvpx libwebm libyuv opus libvorbis libogg speexdsp; do
    grep -qx "## $name" "$pkg/THIRD-PARTY-NOTICES.md" || problem "THIRD-PARTY-NOTICES.md has no licence of $name"
  done
fi
for inc in $(cd "$pkg" && find . -name '*.cginc' | sed 's|^\./||'); do
  grep -q '^ShaderIncludeImporter:' "$pkg/$inc.meta" 2>/dev/null || problem "$inc is not imported as a shader include"
done
case $(basename "$tarball") in
  "lumo2-$version.tgz") ;;
  *) problem "tarball named $(basename "$tarball"), not lumo2-$version.tgz" ;;
esac

# --- .meta files ------------------------------------------------------------
assets=$(cd "$pkg" && find . -mindepth 1 -name '*~' -prune -o ! -name '*.meta' -print | sed 's|^\./||')
while IFS= read -r rel; do
  [ -n "$rel" ] || continue
  [ -f "$pkg/$rel.meta" ] || problem "no .meta for $rel"
done <<<"$assets"
metas=$(cd "$pkg" && find . -name '*~' -prune -o -name '*.meta' -print | sed 's|^\./||')
while IFS= read -r meta; do
  [ -n "$meta" ] || continue
  [ -e "$pkg/${meta%.meta}" ] || problem "$meta has no asset"
  grep -qE '^guid: [0-9a-f]{32}$' "$pkg/$meta" || problem "$meta has no GUID"
done <<<"$metas"
dupes=$(cd "$pkg" && find . -name '*.meta' -exec grep -h '^guid: ' {} + | sort | uniq -d)
[ -z "$dupes" ] || problem "GUIDs used twice: $dupes"
if grep -qw unsafe "$pkg"/Runtime/*.cs; then
  grep -q '"allowUnsafeCode": true' "$pkg/Runtime/Lumo2.Runtime.asmdef" ||
    problem "the runtime uses unsafe code but its assembly definition does not allow it"
fi

# The importer's platform table as "platform enabled os cpu" lines.
platforms() {
  awk '
    function flush() { if (name != "") print name "|" enabled "|" os "|" cpu }
    /^  - first:/ { flush(); getline key; sub(/^ +/, "", key); sub(/ +$/, "", key); name = key; enabled = ""; os = "-"; cpu = "-"; next }
    /^      enabled:/ { enabled = $2 }
    /^        OS:/ { os = $2 }
    /^        CPU:/ { cpu = $2 }
    /^  userData:/ { flush(); name = "" }' "$1"
}

check_plugin() { # path standalone cpu editor-os (- for no editor)
  local rel=$1 meta=$pkg/Plugins/$1.meta own=$2 cpu=$3 os=$4 table
  [ -f "$meta" ] || return
  grep -q '^PluginImporter:' "$meta" || { problem "$rel.meta is not a plug-in importer"; return; }
  table=$(platforms "$meta")
  if [ "$os" != - ]; then
    grep -qx "Editor: Editor|1|$os|$cpu" <<<"$table" || problem "$rel: not enabled for the editor on $os only"
  fi
  grep -qx "Standalone: $own|1|-|$cpu" <<<"$table" || problem "$rel: not enabled for Standalone $own on $cpu"
  while IFS='|' read -r name enabled _; do
    [ "$enabled" = 1 ] || continue
    case $name in
      "Standalone: $own") ;;
      "Editor: Editor") [ "$os" != - ] || problem "$rel: also enabled for $name" ;;
      *) problem "$rel: also enabled for $name" ;;
    esac
  done <<<"$table"
  grep -q "Exclude $own: 0" "$meta" || problem "$rel: excluded from $own"
}
check_plugin x86_64/lumo2.dll Win64 x86_64 Windows
check_plugin x86_64/liblumo2.so Linux64 x86_64 Linux
check_plugin arm64/liblumo2.so Linux64 ARM64 -

# --- the libraries' tables --------------------------------------------------
if [ "$binaries" = 1 ]; then
  dll=$pkg/Plugins/x86_64/lumo2.dll so=$pkg/Plugins/x86_64/liblumo2.so
  cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DDLL="$dll" -DHEADER="$repo/include/lumo.h" \
    -P "$repo/tests/windows/check_dll.cmake" || problem "lumo2.dll: export or import table"
  cmake -DLIBRARY="$so" -DHEADER="$repo/include/lumo.h" -P "$repo/tests/unit/check_exports.cmake" ||
    problem "liblumo2.so: export table"
  if readelf -d "$so" | grep -qE 'NEEDED.*lib(GL|EGL|GLES|OpenGL|GLX)'; then
    problem "liblumo2.so links a GL library"
  fi
  if readelf -S "$so" | grep -q '\.debug_'; then problem "liblumo2.so keeps debug information"; fi
  arm=$pkg/Plugins/arm64/liblumo2.so
  readelf -h "$so" | grep -q 'Machine:.*X86-64' || problem "x86_64/liblumo2.so is not for x86-64"
  readelf -h "$arm" | grep -q 'Machine:.*AArch64' || problem "arm64/liblumo2.so is not for 64-bit ARM"
  cmake -DNM=aarch64-linux-gnu-nm -DLIBRARY="$arm" -DHEADER="$repo/include/lumo.h" \
    -P "$repo/tests/unit/check_exports.cmake" || problem "arm64/liblumo2.so: export table"
  if readelf -S "$arm" | grep -q '\.debug_'; then problem "arm64/liblumo2.so keeps debug information"; fi
  for lib in "$so:objdump" "$arm:aarch64-linux-gnu-objdump"; do
    cmake -DOBJDUMP="${lib#*:}" -DLIBRARY="${lib%%:*}" -DFLOOR=2.31 -P "$repo/tests/shipped/check_floor.cmake" ||
      problem "${lib%%:*}: needs a newer glibc or the system's C++ run-time"
  done
fi

if [ "$problems" -gt 0 ]; then
  echo "check_package: $problems problem(s) in $tarball"
  exit 1
fi
echo "check_package: $tarball is a well-formed package of version $version"
