#!/usr/bin/env bash
# scripts/apt-quiet drops exactly the harmless mkvinfo line, whichever way
# dpkg ended it, and passes everything else through.
set -euo pipefail
filter=$(cd "$(dirname "$0")/../.." && pwd)/scripts/apt-quiet
noise='update-alternatives: error: no alternatives for mkvinfo'
input=$(printf 'Setting up mkvtoolnix\n%s\n%s\r\n%s: and more\nE: %s\r\nDone\r\n' \
  "$noise" "$noise" "$noise" "$noise")
want=$(printf 'Setting up mkvtoolnix\n%s: and more\nE: %s\r\nDone\r\n' "$noise" "$noise")
got=$(printf '%s' "$input" | "$filter")
if [ "$got" != "$want" ]; then
  echo "FAIL: filtered output is"
  printf '%s' "$got" | od -c | head -20
  exit 1
fi
# Nothing to drop, or nothing at all: still success for the pipeline.
printf '' | "$filter"
printf '%s\n' "$noise" | "$filter"
echo "apt-quiet: ok"
