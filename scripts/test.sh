#!/bin/sh
# Builds everything and runs every test: the Windows-side tests under Wine
# (build/mingw), the native unit tests and end-to-end tests (build/host), the
# unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# (build/host-asan), and the fuzz targets (build/fuzz): each replays its corpus
# and fuzzes from it with a fixed seed for a fixed number of runs.
set -eu
cd "$(dirname "$0")/.."
jobs=${CVL_JOBS:-2}
scripts/build.sh
cmake --preset host-asan >/dev/null
cmake --build build/host-asan -j"$jobs"
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j"$jobs"
status=0
ctest --preset mingw || status=1
ctest --preset host || status=1
ctest --preset host-asan || status=1
ctest --preset fuzz || status=1
exit $status
