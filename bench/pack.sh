#!/bin/bash
# cvlpack on a large installer: peak resident memory and time of `cvlpack
# build` against `cat stub payloads > out` on the same files, and the peak
# memory of `cvlpack inspect` and `cvlpack extract` on the result.
#
#   bench/pack.sh [SIZE_MIB] [ROUNDS]     (defaults: 1024, 3)
#
# Makes SIZE_MIB MiB of random payload in a temporary directory, split over
# three files (1/2, 3/8 and 1/8 of it) plus a small file for the Java side,
# reads them once so that every run reads from the page cache, then runs
# alternately, ROUNDS times each, `cat` and `cvlpack build` into files of that
# directory (each output is removed before the next run). Times and peak
# resident memory come from /usr/bin/time -v; the fastest run of each counts.
# Prints the peak memory of the build against the goal of 64 MiB, the ratio of
# the build's time to cat's (goal: 1.5 at most), the ratio of their processor
# times (what the wall clock follows when the machine is busy), and the peak
# memory of inspect and extract. The directory is removed at the end (kept with CVL_BENCH_KEEP=1).
set -euo pipefail

size_mib=${1:-1024}
rounds=${2:-3}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
dist=${CVL_DIST_DIR:-$repo/dist}
cvlpack=$dist/cvlpack
stub=${CVL_STUB:-$dist/setup.exe}
limit_mib=64

for needed in "$cvlpack" "$stub" /usr/bin/time; do
  [ -f "$needed" ] || { echo "missing $needed: build the mingw and host presets first" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/cvl-bench-pack.XXXXXX")
cleanup() { rm -rf "$work"; }
[ -n "${CVL_BENCH_KEEP:-}" ] || trap cleanup EXIT

mib=$((1024 * 1024))
total=$((size_mib * mib))
sizes=($((total / 2)) $((total * 3 / 8)) $((total - total / 2 - total * 3 / 8)))
names=(jre.tar.gz app.jar data.bin)
echo "payload: $size_mib MiB in ${#names[@]} files, $rounds rounds each"
for i in "${!names[@]}"; do
  head -c "${sizes[$i]}" /dev/urandom > "$work/${names[$i]}"
done
head -c 65536 /dev/urandom > "$work/java.bin"
cat > "$work/setup.json" <<EOF
{"narrow": {"launcherKind": 5},
 "payloads": [{"name": "jre.tar.gz", "file": "jre.tar.gz"}, {"name": "app.jar", "file": "app.jar"},
              {"name": "data.bin", "file": "data.bin"}],
 "javaData": "java.bin"}
EOF
inputs=("$stub" "$work/jre.tar.gz" "$work/app.jar" "$work/data.bin" "$work/java.bin")
cat "${inputs[@]}" > /dev/null

# Runs a command under /usr/bin/time -v; prints "SECONDS KBYTES CPU": the wall
# clock in nanoseconds around the run (time's own is in hundredths), the peak
# resident memory and the processor time (user and system).
timed() {
  local report=$work/time.txt start end
  start=$(date +%s%N)
  timeout 600 /usr/bin/time -v -o "$report" "$@" > /dev/null
  end=$(date +%s%N)
  awk -v ns=$((end - start)) -F': ' '
    /Maximum resident set size/ { kb = $2 }
    /User time \(seconds\)|System time \(seconds\)/ { cpu += $2 }
    END { printf "%.3f %d %.2f\n", ns / 1e9, kb, cpu }' "$report"
}

best_cat=""; best_build=""; build_rss=0; cat_cpu=""; build_cpu=""
for ((r = 1; r <= rounds; r++)); do
  rm -f "$work/cat.out"
  read -r t _ c < <(timed sh -c 'out=$1; shift; exec cat "$@" > "$out"' cat "$work/cat.out" "${inputs[@]}")
  rm -f "$work/cat.out"
  best_cat=$(awk -v a="${best_cat:-$t}" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
  cat_cpu=$(awk -v a="${cat_cpu:-$c}" -v b="$c" 'BEGIN { print (b < a ? b : a) }')
  rm -f "$work/setup.exe"
  read -r t kb c < <(timed "$cvlpack" build --stub "$stub" --config "$work/setup.json" --out "$work/setup.exe")
  best_build=$(awk -v a="${best_build:-$t}" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
  build_cpu=$(awk -v a="${build_cpu:-$c}" -v b="$c" 'BEGIN { print (b < a ? b : a) }')
  [ "$kb" -gt "$build_rss" ] && build_rss=$kb
  echo "round $r: cat $best_cat s (best so far), build $t s, build peak RSS $((kb / 1024)) MiB"
done

read -r inspect_time inspect_rss _ < <(timed "$cvlpack" inspect "$work/setup.exe")
rm -rf "$work/extracted"
read -r extract_time extract_rss _ < <(timed "$cvlpack" extract "$work/setup.exe" "$work/extracted")
cmp -s "$work/jre.tar.gz" "$work/extracted/jre.tar.gz" || { echo "extract gave other bytes" >&2; exit 1; }

awk -v build="$best_build" -v cat="$best_cat" -v rss="$build_rss" -v limit="$limit_mib" \
    -v bcpu="$build_cpu" -v ccpu="$cat_cpu" \
    -v irss="$inspect_rss" -v itime="$inspect_time" -v xrss="$extract_rss" -v xtime="$extract_time" 'BEGIN {
  printf "cat:     %.3f s (processor %.2f s)\n", cat, ccpu
  printf "build:   %.3f s (processor %.2f s), peak RSS %.1f MiB\n", build, bcpu, rss / 1024
  printf "inspect: %.3f s, peak RSS %.1f MiB\n", itime, irss / 1024
  printf "extract: %.3f s, peak RSS %.1f MiB\n", xtime, xrss / 1024
  printf "memory ratio (build peak RSS / %d MiB): %.2f (goal: 1.00 at most)\n", limit, rss / 1024 / limit
  printf "time ratio (build / cat): %.2f (goal: 1.50 at most)\n", build / cat
  # On a busy machine the wall clock follows the processor time: the build
  # sums the CRC-32 on a second core, which helps only when one is free.
  if (ccpu > 0) printf "processor time ratio (build / cat): %.2f\n", bcpu / ccpu
}'
