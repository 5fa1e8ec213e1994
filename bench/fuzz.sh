#!/bin/bash
# Exploratory fuzzing of one target with a random seed, for as long as asked.
#
#   bench/fuzz.sh TARGET SECONDS [libFuzzer options...]
#
# TARGET is one of fuzz_overlay, fuzz_payload, fuzz_vmoptions, fuzz_texts, fuzz_tar.
# Builds the target (build/fuzz, preset "fuzz"), then fuzzes from the corpus in
# the repository (tests/fuzz/corpus/TARGET) and from what earlier runs of this
# script kept. Everything goes below build/fuzz-runs/TARGET/:
#   corpus/     the inputs of all runs so far (grows from run to run)
#   findings/   inputs that crashed, hung or ran out of memory (libFuzzer stops
#               at the first one)
#   additions/  the inputs of corpus/ that reach code the repository's corpus
#               does not (a -merge=1 against it), ready to be copied there
#   log         libFuzzer's output of the last run
# Prints the seed, executions, executions per second, corpus growth and the
# findings with their sanitizer summary. Exit status 1 when something was found.
# CVL_FUZZ_SEED fixes the seed (to repeat a run); CVL_JOBS the build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: bench/fuzz.sh fuzz_overlay|fuzz_payload|fuzz_vmoptions|fuzz_texts|fuzz_tar SECONDS [libFuzzer options...]" >&2
    exit 2
}
[ $# -ge 2 ] || usage
target=$1
seconds=$2
shift 2
case $target in
    fuzz_overlay | fuzz_payload | fuzz_vmoptions | fuzz_texts | fuzz_tar) ;;
    *) usage ;;
esac
case $seconds in
    '' | *[!0-9]*) usage ;;
esac

if [ ! -f build/fuzz/CMakeCache.txt ]; then cmake --preset fuzz >/dev/null; fi
cmake --build build/fuzz --target "$target" -j"${CVL_JOBS:-2}" >/dev/null
fuzzer=$PWD/build/fuzz/tests/fuzz/$target
repo_corpus=$PWD/tests/fuzz/corpus/$target
out=$PWD/build/fuzz-runs/$target
mkdir -p "$out/corpus" "$out/findings" "$repo_corpus"

seed=${CVL_FUZZ_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
[ "$seed" != 0 ] || seed=1
found_before=$(ls "$out/findings" | wc -l)
echo "fuzzing $target for $seconds s, seed $seed"
status=0
"$fuzzer" -seed="$seed" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 -timeout=30 \
    -artifact_prefix="$out/findings/" "$@" "$out/corpus" "$repo_corpus" >"$out/log" 2>&1 || status=$?

final_stat() { sed -n "s/^stat::$1: *//p" "$out/log" | tail -n 1; }
executions=$(final_stat number_of_executed_units)
per_second=$(final_stat average_exec_per_sec)
echo "executions:      ${executions:-?}"
echo "exec/s:          ${per_second:-?}"
echo "new inputs:      $(final_stat new_units_added) (corpus of this and earlier runs: $(ls "$out/corpus" | wc -l))"
echo "peak RSS:        $(final_stat peak_rss_mb) MB"
coverage=$(grep -E '^#[0-9]+.* cov: ' "$out/log" | tail -n 1 | sed -E 's/.*(cov: [0-9]+ ft: [0-9]+).*/\1/' || true)
echo "coverage:        ${coverage:-?}"

# Inputs that reach code the repository's corpus does not: merge this corpus
# into a copy of the repository's, and keep what the merge adds.
rm -rf "$out/merge" "$out/additions"
mkdir -p "$out/merge" "$out/additions"
if [ -n "$(ls "$repo_corpus")" ]; then cp "$repo_corpus"/* "$out/merge/"; fi
if "$fuzzer" -merge=1 -rss_limit_mb=2048 -timeout=30 "$out/merge" "$out/corpus" >"$out/merge.log" 2>&1; then
    for file in "$out/merge"/*; do
        [ -e "$repo_corpus/$(basename "$file")" ] || mv "$file" "$out/additions/"
    done
    echo "additions:       $(ls "$out/additions" | wc -l) in $out/additions (cp them to tests/fuzz/corpus/$target/)"
else
    echo "additions:       merge failed, see $out/merge.log"
fi
rm -rf "$out/merge"

found_after=$(ls "$out/findings" | wc -l)
if [ "$status" -ne 0 ] || [ "$found_after" -gt "$found_before" ]; then
    echo "FOUND (libFuzzer exit status $status):"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|ERROR: libFuzzer)' "$out/log" | head -n 5 | sed 's/^/  /'
    ls -t "$out/findings" | head -n $((found_after - found_before > 0 ? found_after - found_before : 1)) |
        sed "s|^|  $out/findings/|"
    echo "  repeat: CVL_FUZZ_SEED=$seed bench/fuzz.sh $target $seconds, or $fuzzer <input>"
    echo "  once fixed, add the input to tests/fuzz/corpus/$target/"
    exit 1
fi
echo "findings:        none"
