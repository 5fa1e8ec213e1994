#!/bin/bash
# Payload extraction speed under Wine, against CopyFileW of the same bytes.
#
#   bench/payload_extract.sh [SIZE_MIB] [ROUNDS]     (defaults: 256, 5)
#
# Builds an installer from payloadprobe.exe (build/mingw/probes, or
# $CVL_MINGW_BUILD/probes) with one payload file of SIZE_MIB random bytes,
# then alternately, ROUNDS times each:
#   - extracts it into a fresh directory (extractPayloadFiles, timed inside
#     the process) and checks the bytes,
#   - copies the payload file itself with CopyFileW (timed the same way).
# Both read from the page cache and write to the same directory. Prints the
# median of each and the ratio copy time / extraction time: 1.0 means as fast
# as CopyFileW, the goal is at least 0.8.
#
# Uses a private prefix (a copy of the rig's template) below a temporary work
# directory, which is removed at the end (kept with CVL_BENCH_KEEP=1); every
# Wine call has a time-out.
set -euo pipefail

size_mib=${1:-256}
rounds=${2:-5}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
mingw_build=${CVL_MINGW_BUILD:-$repo/build/mingw}
probe=$mingw_build/probes/payloadprobe.exe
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

winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }
field() { sed -n "s/^$1=//p" | tr -d '\r'; }

echo "payload: $size_mib MiB, $rounds rounds each"
mkdir -p "$work/payload" "$work/temp"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/payload/big.bin"
cat > "$work/payload/setup.json" <<EOF
{"payloads": [{"name": "big.bin", "file": "big.bin"}]}
EOF
"$cvlpack" build --stub "$probe" --config "$work/payload/setup.json" --out "$work/setup.exe" >/dev/null

run() { "$repo/tests/rig/wine-run" "$@"; }
hex() { printf '%s' "$1" | xxd -p | tr -d '\n'; }

# Warm-up: prefix creation and the first start of Wine stay out of the timing.
run "$probe" copy "$(winpath "$work/payload/setup.json")" "$(winpath "$work/temp/warm.json")" >/dev/null

extract_times=()
copy_times=()
for ((i = 1; i <= rounds; i++)); do
  target=$work/temp/extract$i
  mkdir "$target"
  out=$(run "$work/setup.exe" extract "into=$(hex "$(winpath "$target")")")
  [ "$(field result <<<"$out")" = 0 ] || { echo "extraction failed: $out" >&2; exit 1; }
  cmp -s "$target/big.bin" "$work/payload/big.bin" || { echo "extracted bytes differ" >&2; exit 1; }
  extract_times+=("$(field seconds <<<"$out")")
  rm -rf "$target"

  out=$(run "$probe" copy "$(winpath "$work/payload/big.bin")" "$(winpath "$work/temp/copy.bin")")
  [ "$(field result <<<"$out")" = 0 ] || { echo "CopyFileW failed: $out" >&2; exit 1; }
  copy_times+=("$(field seconds <<<"$out")")
  rm -f "$work/temp/copy.bin"
  echo "round $i: extract ${extract_times[-1]} s, CopyFileW ${copy_times[-1]} s"
done

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
extract=$(median "${extract_times[@]}")
copy=$(median "${copy_times[@]}")
awk -v e="$extract" -v c="$copy" -v s="$size_mib" 'BEGIN {
  printf "median extract %.3f s (%.0f MiB/s), CopyFileW %.3f s (%.0f MiB/s)\n", e, s / e, c, s / c
  printf "ratio (extraction speed / CopyFileW speed): %.2f\n", c / e
}'
