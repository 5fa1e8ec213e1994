#!/bin/bash
# The installer's integrity check under Wine against zlib's crc32 run natively
# over the same file in one pass.
#
#   bench/integrity.sh [SIZE_MIB] [ROUNDS]     (defaults: 512, 9)
#
# Builds an installer from integrityprobe.exe (build/mingw/probes, or
# $CVL_MINGW_BUILD/probes) with one payload file of SIZE_MIB random bytes, then
# alternately, ROUNDS times each:
#   - runs the check as setup.exe does (verifyPayloadIntegrity, reads of the
#     shipped size, timed inside the process),
#   - runs a native program that reads the whole file in one pass and feeds it
#     to zlib's crc32 (the same zlib source and version as the Windows build's),
#     timed inside that program.
# Both read from the page cache. Prints the median of each and their ratio
# (goal: the check within 1.15 times the native pass), the same from the
# fastest run of each, and the check's median with other read sizes (-read=N),
# to show what the read size costs. On this kind of machine both sides swing
# by a quarter between rounds (memory bandwidth shared with other guests); the
# fastest runs show what each side costs when nothing else takes it.
#
# Uses a private prefix (a copy of the rig's template) below a temporary work
# directory, which is removed at the end (kept with CVL_BENCH_KEEP=1); every
# Wine call has a time-out.
set -euo pipefail

size_mib=${1:-512}
rounds=${2:-9}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
mingw_build=${CVL_MINGW_BUILD:-$repo/build/mingw}
probe=$mingw_build/probes/integrityprobe.exe
cvlpack=${CVL_DIST_DIR:-$repo/dist}/cvlpack

for needed in "$probe" "$cvlpack"; do
  [ -f "$needed" ] || { echo "missing $needed: build the mingw and host presets first" >&2; exit 2; }
done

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

field() { sed -n "s/^$1=//p" | tr -d '\r'; }
run() { "$repo/tests/rig/wine-run" "$@"; }

# The native pass: one read of the whole file, one crc32 call per MiB.
cat > "$work/crcpass.c" <<'EOF'
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <zlib.h>
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* f = fopen(argv[1], "rb");
    if (!f) return 2;
    static unsigned char buffer[1 << 20];
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) crc = crc32(crc, buffer, (uInt)n);
    clock_gettime(CLOCK_MONOTONIC, &b);
    printf("crc=%08lx\nseconds=%.6f\n", crc, (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9);
    return 0;
}
EOF
cc -O2 -o "$work/crcpass" "$work/crcpass.c" -lz

echo "installer: $size_mib MiB of payload, $rounds rounds each"
mkdir -p "$work/payload"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/payload/big.bin"
cat > "$work/payload/setup.json" <<EOF
{"payloads": [{"name": "big.bin", "file": "big.bin"}]}
EOF
"$cvlpack" build --stub "$probe" --config "$work/payload/setup.json" --out "$work/setup.exe" >/dev/null
rm -f "$work/payload/big.bin"

# Warm-up: prefix creation, the first start of Wine and the page cache stay out
# of the timing.
run "$work/setup.exe" >/dev/null
"$work/crcpass" "$work/setup.exe" >/dev/null

check() {
  local out
  out=$(run "$work/setup.exe" "$@")
  [ "$(field result <<<"$out")" = returned ] || { echo "check failed: $out" >&2; exit 1; }
  field seconds <<<"$out"
}

check_times=()
native_times=()
for ((i = 1; i <= rounds; i++)); do
  check_times+=("$(check)")
  native_times+=("$("$work/crcpass" "$work/setup.exe" | field seconds)")
  echo "round $i: check ${check_times[-1]} s, native crc32 ${native_times[-1]} s"
done

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
fastest() { printf '%s\n' "$@" | sort -g | head -1; }
check_median=$(median "${check_times[@]}")
native_median=$(median "${native_times[@]}")
awk -v c="$check_median" -v n="$native_median" -v fc="$(fastest "${check_times[@]}")" \
    -v fn="$(fastest "${native_times[@]}")" -v s="$size_mib" 'BEGIN {
  printf "median check under Wine %.3f s (%.0f MiB/s), native crc32 pass %.3f s (%.0f MiB/s)\n", c, s / c, n, s / n
  printf "ratio (check time / native time): %.2f (goal: at most 1.15)\n", c / n
  printf "  from the fastest runs: check %.3f s, native %.3f s, ratio %.2f\n", fc, fn, fc / fn
}'

for size in 12000 65536 262144 1048576 4194304; do
  times=()
  for ((i = 1; i <= rounds; i++)); do times+=("$(check "-read=$size")"); done
  awk -v t="$(median "${times[@]}")" -v r="$size" 'BEGIN { printf "reads of %7d bytes: median %.3f s\n", r, t }'
done
