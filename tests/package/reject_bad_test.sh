#!/usr/bin/env bash
# The package check on a package of stand-in libraries: it passes as made,
# and names each fault put into it afterwards.
set -euo pipefail
repo=$1 library=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch/out" "$scratch/unpacked"
LUMO_PACKAGE_OUT=$scratch/out "$repo/scripts/package" --dll "$library" --so "$library" \
  --arm64 "$library" >/dev/null
tarball=$(ls "$scratch"/out/lumo2-*.tgz)
"$repo/tests/package/check_package.sh" "$tarball" "$repo" --no-binaries

tar -xzf "$tarball" -C "$scratch/unpacked"
pkg=$scratch/unpacked/package
sed -i '/Standalone: Linux64/{n;n;s/enabled: 0/enabled: 1/}' "$pkg/Plugins/x86_64/lumo2.dll.meta"
sed -i 's/OS: Linux/OS: AnyOS/' "$pkg/Plugins/x86_64/liblumo2.so.meta"
sed -i 's/CPU: ARM64/CPU: x86_64/' "$pkg/Plugins/arm64/liblumo2.so.meta"
rm "$pkg/Runtime/LumoView.cs.meta"
cp "$pkg/Runtime/LumoNative.cs.meta" "$pkg/Runtime/Extra.cs.meta"
sed -i 's/"allowUnsafeCode": true/"allowUnsafeCode": false/' "$pkg/Runtime/Lumo2.Runtime.asmdef"
sed -i 's/^ShaderIncludeImporter:/DefaultImporter:/' "$pkg/Runtime/Resources/Lumo2/LumoYUV.cginc.meta"
sed -i 's/^## libogg$/## (removed)/' "$pkg/THIRD-PARTY-NOTICES.md"
tar -czf "$tarball" -C "$scratch/unpacked" package
if "$repo/tests/package/check_package.sh" "$tarball" "$repo" --no-binaries; then
  echo "the check passed a broken package"
  exit 1
fi
