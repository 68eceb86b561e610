#!/usr/bin/env bash
# scripts/apt-deb-src against small apt configurations: what it derives, what
# it leaves alone, and the machine without any Debian entry.
set -euo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/apt-deb-src
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL [$1]: $2"; failures=$((failures + 1)); }

# case NAME EXPECTED-STATUS EXPECTED-SOURCES EXPECTED-LIST: runs the script on
# $work/NAME (an apt folder the caller filled) and compares both outputs
# ("-" = the file must not exist).
check() {
  local name=$1 want_status=$2 want_sources=$3 want_list=$4 dir=$work/$1 status=0
  "$script" "$dir" bookworm "$dir/out.sources" "$dir/out.list" >"$dir/stdout" 2>&1 || status=$?
  [ "$status" -eq "$want_status" ] || fail "$name" "status $status, wanted $want_status: $(cat "$dir/stdout")"
  local kind want got
  for kind in sources list; do
    if [ "$kind" = sources ]; then want=$want_sources; else want=$want_list; fi
    if [ "$want" = - ]; then
      [ ! -e "$dir/out.$kind" ] || fail "$name" "out.$kind written: $(cat "$dir/out.$kind")"
    else
      got=$(cat "$dir/out.$kind" 2>/dev/null || echo "<missing>")
      [ "$got" = "$want" ] || fail "$name" "out.$kind is
$got
wanted
$want"
    fi
  done
}

setup_dir() { mkdir -p "$work/$1/sources.list.d"; }

# Made-up mirrors of the reserved .example domain.
os=http://mirror.example/os
security=http://security.example/os-security
old=http://old.example/os
vendor=http://vendor.example/apt

# deb822 stanzas: each Debian one is copied as deb-src; a comment, an inline
# key spread over continuation lines and a disabled stanza are handled; a
# third-party repository is not copied.
setup_dir deb822
cat >"$work/deb822/sources.list.d/os.sources" <<EOF
Types: deb
# a comment inside the stanza
URIs: $os
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/os.gpg

Types: deb
URIs: $security
Suites: bookworm-security
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 abc
 -----END PGP PUBLIC KEY BLOCK-----

Enabled: no
Types: deb
URIs: $old
Suites: bookworm
Components: main
EOF
cat >"$work/deb822/sources.list.d/vendor.sources" <<EOF
Types: deb
URIs: $vendor
Suites: nodistro
Components: main
EOF
check deb822 0 "Types: deb-src
URIs: $os
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/os.gpg

Types: deb-src
URIs: $security
Suites: bookworm-security
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 abc
 -----END PGP PUBLIC KEY BLOCK-----" -

# One-line entries, options kept; a deb-src twin (trailing slash aside) that
# already exists is not written again; other suites and comments are left.
setup_dir oneline
cat >"$work/oneline/sources.list" <<EOF
# the machine's mirrors
deb [arch=amd64 signed-by=/usr/share/keyrings/os.gpg] $os bookworm main
deb $os bookworm-updates main non-free-firmware
deb-src $os/ bookworm-updates main
deb $vendor cloud-sdk-bookworm main
EOF
check oneline 0 - "deb-src [arch=amd64 signed-by=/usr/share/keyrings/os.gpg] $os bookworm main"

# Every entry already has its twin (one in each form): nothing is written,
# and a stale output from an earlier run is removed.
setup_dir twins
cat >"$work/twins/sources.list.d/os.sources" <<EOF
Types: deb deb-src
URIs: $os
Suites: bookworm bookworm-updates
Components: main
EOF
printf 'deb %s bookworm-security main\ndeb-src %s bookworm-security main\n' "$security" "$security" \
  >"$work/twins/sources.list"
echo stale >"$work/twins/out.sources"
check twins 0 - -

# Only some suites of a stanza lack their twin: the stanza is copied with
# those suites alone.
setup_dir partial
cat >"$work/partial/sources.list.d/os.sources" <<EOF
Types: deb
URIs: $os
Suites: bookworm bookworm-updates
Components: main
EOF
echo "deb-src $os bookworm main" >"$work/partial/sources.list"
check partial 0 "Types: deb-src
URIs: $os
Suites: bookworm-updates
Components: main" -

# The files setup writes are never read back as the machine's own entries.
setup_dir own
echo "deb $os bookworm main" >"$work/own/sources.list"
echo "deb-src $os bookworm main" >"$work/own/sources.list.d/lumo2-deb-src.list"
check own 0 - "deb-src $os bookworm main"

# No Debian entry at all: status 3 and nothing written.
setup_dir none
echo "deb $vendor nodistro main" >"$work/none/sources.list"
check none 3 - -
setup_dir empty
check empty 3 - -

[ "$failures" -eq 0 ] || exit 1
echo "apt-deb-src: all cases pass"
