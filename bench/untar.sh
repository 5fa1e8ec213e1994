#!/bin/bash
# Unpacking of the installer's runtime archive under Wine, against GNU tar run
# natively on the same archive.
#
#   bench/untar.sh [ROUNDS] [JDK_DIR]     (defaults: 3, /usr/lib/jvm/java-17-openjdk-*)
#
# Packs the JDK installed on this machine (a few hundred files, about 260 MB;
# symbolic links followed, dangling ones left out) as "jre.tar.gz" with GNU tar
# (GNU format, every file stored whole, gzip level 6), then alternately, ROUNDS times each:
#   - unpacks it with untarGzFile in untarprobe.exe (build/mingw/probes, or
#     $CVL_MINGW_BUILD/probes), timed inside the process, and compares the tree
#     with the JDK,
#   - unpacks it with `tar -xzf` natively, timed by the shell.
# Both read the archive from the page cache and write below one work directory.
# Prints the median of each and the ratio tar time / untarGzFile time: 1.0
# means as fast as the native tar, the goal is at least 0.8. Then, to show
# where the time goes, the decompression alone: zlib's gzread under Wine
# in the unpacking's copy size (with zlib's default input buffer of 8 KiB, as
# the unpacking reads, and with 256 KiB) against `gzip -dc` natively.
#
# Uses a private prefix (a copy of the rig's template) below a temporary work
# directory, which is removed at the end (kept with CVL_BENCH_KEEP=1); every
# Wine call has a time-out.
set -euo pipefail

rounds=${1:-3}
jdk=${2:-$(ls -d /usr/lib/jvm/java-17-openjdk-* 2>/dev/null | head -n 1)}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
mingw_build=${CVL_MINGW_BUILD:-$repo/build/mingw}
probe=$mingw_build/probes/untarprobe.exe

[ -f "$probe" ] || { echo "missing $probe: build the mingw preset first" >&2; exit 2; }
[ -d "$jdk" ] || { echo "no JDK at '$jdk'" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/cvl-bench.XXXXXX")
export CVL_WINEPREFIX=$work/prefix
export CVL_WINE_TIMEOUT=600
cleanup() {
  if [ -d "$CVL_WINEPREFIX" ]; then
    WINEPREFIX=$CVL_WINEPREFIX timeout 30 /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
[ -n "${CVL_BENCH_KEEP:-}" ] || trap cleanup EXIT

winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }
field() { sed -n "s/^$1=//p" | tr -d '\r'; }
run() { "$repo/tests/rig/wine-run" "$@"; }

# The archive: regular files and directories of the JDK, links followed.
(cd "$jdk" && find -L . -mindepth 1 \( -type f -o -type d \) 2>/dev/null | LC_ALL=C sort) > "$work/list"
tar --format=gnu --hard-dereference -czhf "$work/jre.tar.gz" -C "$jdk" --no-recursion -T "$work/list"
files=$(grep -c . "$work/list")
unpacked=$(gzip -dc "$work/jre.tar.gz" | wc -c)
echo "archive: $jdk, $files entries, $((unpacked / 1048576)) MiB of tar, $(($(stat -c %s "$work/jre.tar.gz") / 1048576)) MiB compressed; $rounds rounds each"
mkdir -p "$work/reference"
tar -xzf "$work/jre.tar.gz" -C "$work/reference"

# Warm-up: prefix creation and the first start of Wine stay out of the timing.
run "$probe" inflate "$(winpath "$work/jre.tar.gz")" >/dev/null

now() { date +%s.%N; }
untar_times=()
tar_times=()
for ((i = 1; i <= rounds; i++)); do
  target=$work/out/untar$i
  mkdir -p "$work/out"
  out=$(run "$probe" untar "$(winpath "$work/jre.tar.gz")" "$(winpath "$target")")
  [ "$(field result <<<"$out")" = 1 ] || { echo "untarGzFile failed: $out" >&2; exit 1; }
  diff -r "$work/reference" "$target" >/dev/null || { echo "unpacked tree differs from the JDK" >&2; exit 1; }
  untar_times+=("$(field seconds <<<"$out")")
  rm -rf "$target"

  target=$work/out/tar$i
  mkdir -p "$target"
  start=$(now)
  tar -xzf "$work/jre.tar.gz" -C "$target"
  tar_times+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN {printf "%.6f", b - a}')")
  rm -rf "$target"
  echo "round $i: untarGzFile ${untar_times[-1]} s, tar -xzf ${tar_times[-1]} s"
done

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
untar=$(median "${untar_times[@]}")
native=$(median "${tar_times[@]}")
awk -v u="$untar" -v t="$native" -v s="$((unpacked / 1048576))" 'BEGIN {
  printf "median untarGzFile %.3f s (%.0f MiB/s), tar -xzf %.3f s (%.0f MiB/s)\n", u, s / u, t, s / t
  printf "ratio (untarGzFile speed / tar speed): %.2f\n", t / u
}'

# Where the time goes: decompression alone.
default_in=$(run "$probe" inflate "$(winpath "$work/jre.tar.gz")" | field seconds)
large_in=$(run "$probe" inflate "$(winpath "$work/jre.tar.gz")" 262144 | field seconds)
start=$(now)
gzip -dc "$work/jre.tar.gz" >/dev/null
gzip_in=$(awk -v a="$start" -v b="$(now)" 'BEGIN {printf "%.6f", b - a}')
echo "decompression alone: gzread under Wine ${default_in} s (8 KiB input buffer), ${large_in} s (256 KiB); gzip -dc ${gzip_in} s"
