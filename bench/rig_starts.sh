#!/bin/bash
# bench/rig_starts.sh [-n RUNS] [-j PARALLEL] [-l BUSY_LOOPS] [-e EXPECTED_EXIT] BUILD_DIR PROGRAM [ARGS...]
# Starts PROGRAM (a Windows program of BUILD_DIR, e.g. build/mingw) RUNS times
# through tests/rig/wine-run inside a rig session of that build tree, PARALLEL
# at a time, beside BUSY_LOOPS shell loops that keep the CPUs busy, and
# records each run's exit code, duration, output sizes and whether wine-run
# started it again. Prints the exit codes, the runs wine-run started again,
# and every run that ended otherwise than expected with its output (the
# records stay in the directory it names). The session is the CTest fixture's
# (tests/rig/ctest-fixture): do not run it beside a CTest run of that tree.
#
#   bench/rig_starts.sh -n 600 -j 6 -l 2 build/mingw build/mingw/rig/showbox.exe --no-box --exit 7 -e 7
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=300 parallel=4 loops=2 expected=0
while getopts n:j:l:e: opt; do
  case $opt in
    n) runs=$OPTARG ;; j) parallel=$OPTARG ;; l) loops=$OPTARG ;; e) expected=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || { sed -n '2,3p' "$0" >&2; exit 2; }
build=$(realpath "$1"); shift
program=$(realpath "$1"); shift

out=$(mktemp -d "${TMPDIR:-/tmp}/rig-starts.XXXXXX")
busy=()
cleanup() {
  for p in "${busy[@]}"; do kill "$p" 2>/dev/null; done
  timeout 120 "$repo/tests/rig/ctest-fixture" cleanup "$build" >/dev/null 2>&1
}
trap cleanup EXIT
timeout 600 "$repo/tests/rig/ctest-fixture" setup "$build" "$build/rig/boxpoke.exe" >/dev/null || exit 1
for _ in $(seq "$loops"); do timeout 7200 bash -c 'while :; do :; done' & busy+=($!); done

one() {
  local i=$1; shift
  local t0 t1 rc
  t0=$(date +%s%N)
  timeout 600 "$RIG_WINE_RUN" "$@" >"$RIG_OUT/$i.out" 2>"$RIG_OUT/$i.err"
  rc=$?
  t1=$(date +%s%N)
  echo "$i $rc $(( (t1 - t0) / 1000000 )) $(stat -c %s "$RIG_OUT/$i.out") $(stat -c %s "$RIG_OUT/$i.err")" \
       "$(grep -c 'starting it again' "$RIG_OUT/$i.err")" >>"$RIG_OUT/results"
}
export -f one
export RIG_WINE_RUN="$repo/tests/rig/wine-run" RIG_OUT="$out"
start=$SECONDS
seq "$runs" | xargs -P "$parallel" -I{} bash -c 'one {} "$@"' _ "$program" "$@"
elapsed=$((SECONDS - start))

echo "records: $out/results (run, exit code, ms, stdout bytes, stderr bytes, new starts)"
echo "$runs runs, $parallel at a time, $loops busy loops, $elapsed s (other load on the machine not counted)"
echo "exit codes:"; awk '{print $2}' "$out/results" | sort | uniq -c
echo "runs started again by wine-run: $(awk '$6 > 0' "$out/results" | wc -l)"
awk -v e="$expected" '$2 != e || $6 > 0 {print $1}' "$out/results" | while read -r i; do
  echo "--- run $i: $(grep "^$i " "$out/results")"
  echo "stdout:"; head -c 2000 "$out/$i.out"
  echo "stderr:"; head -c 2000 "$out/$i.err"
done
