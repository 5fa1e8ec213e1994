#!/bin/sh
# Builds everything and runs every test: the Windows-side tests under Wine
# (build/mingw), the tests against the JDK's real JVM and the end-to-end tests
# (build/host), the native unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer (build/host-asan), and the fuzz targets
# (build/fuzz): each replays its corpus
# and fuzzes from it with a fixed seed for a fixed number of runs. Right after
# the first builds, scripts/reproducible.sh builds the deliverables once more in
# another directory, three days ahead, and compares them with dist/ (log in
# build/reproducible.log).
#
# Each preset's output also goes to build/<preset>/ctest-output.log. When a
# preset fails, the run ends with a summary of what failed (the failed tests
# and, for the end-to-end suites, pytest's lines for the failed cases), so that
# the last lines of a long run say what went wrong.
set -eu
cd "$(dirname "$0")/.."
jobs=${CVL_JOBS:-2}
# The commit's time for every tool that honours it; the reproducibility check
# builds with the same value.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null); then
  export SOURCE_DATE_EPOCH
fi
scripts/build.sh
# The tests of the mingw preset and the host preset's end-to-end suites spend
# much of their time waiting for Wine, for windows and for time-outs (one suite
# waits four minutes): both start as soon as the two trees they need are built,
# and run in the background with their output going to their logs only, which
# are shown when they have ended. The remaining builds run beside them and
# yield the processor to them (nice), so that the builds fill the tests' waits,
# not the other way round; the sanitizer and fuzz tests follow their builds.
rm -f build/*/ctest-output.log.status
background_tests=""
for preset in host mingw; do
  { rc=0; ctest --preset "$preset" >"build/$preset/ctest-output.log" 2>&1 || rc=$?
    echo "$rc" >"build/$preset/ctest-output.log.status"; } &
  background_tests="$background_tests $!"
done
show_background_tests() {
  echo "Waiting for the tests of the mingw and host presets..."
  wait $background_tests
  background_tests=""
  for preset in mingw host; do
    echo "==== ctest --preset $preset (build/$preset/ctest-output.log)"
    cat "build/$preset/ctest-output.log"
  done
}
# A build that fails below ends the run, but not before those tests have ended.
trap 'if [ -n "$background_tests" ]; then show_background_tests; fi' EXIT
# The deliverables just built, built again elsewhere, must be byte-identical.
rm -f build/reproducible.log.status
{ rc=0; nice -n 10 scripts/reproducible.sh --against-tree || rc=$?; echo "$rc" > build/reproducible.log.status; } 2>&1 |
  tee build/reproducible.log
cmake --preset host-asan >/dev/null
nice -n 10 cmake --build build/host-asan -j"$jobs"
cmake --preset fuzz >/dev/null
nice -n 10 cmake --build build/fuzz -j"$jobs"
for preset in host-asan fuzz; do
  log=build/$preset/ctest-output.log
  # The exit status of ctest, not of tee, decides.
  { rc=0; nice -n 10 ctest --preset "$preset" || rc=$?; echo "$rc" > "$log.status"; } 2>&1 | tee "$log"
done
show_background_tests
failed=""
for preset in mingw host host-asan fuzz; do
  if [ "$(cat "build/$preset/ctest-output.log.status" 2>/dev/null)" != 0 ]; then
    failed="$failed $preset"
  fi
done
if [ "$(cat build/reproducible.log.status 2>/dev/null)" != 0 ]; then
  failed="$failed reproducible"
fi
if [ -z "$failed" ]; then
  echo "All presets passed."
  exit 0
fi
echo
echo "==== Summary of failures ===="
for preset in $failed; do
  if [ "$preset" = reproducible ]; then
    echo "-- reproducible builds:"
    grep -E '^(DIFFERENT|reproducible)' build/reproducible.log || true
    continue
  fi
  log=build/$preset/ctest-output.log
  echo "-- preset $preset:"
  sed -n '/^The following tests FAILED:/,$p' "$log" || true
  grep -E '^(FAILED|ERROR) [^ ]+\.py::| [0-9]+ failed' "$log" | sort -u | cut -c1-300 || true
  grep -E '^\[  FAILED  \] [A-Za-z]' "$log" | sort -u | cut -c1-300 || true
done
echo "Failed presets:$failed"
exit 1
