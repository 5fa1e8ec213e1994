#!/bin/sh
# Builds the Windows deliverables (cross, build/mingw) and the host tools and
# tests (native, build/host); dist/ receives setup.exe and cvlpack.
set -eu
cd "$(dirname "$0")/.."
jobs=${CVL_JOBS:-2}
cmake --preset mingw >/dev/null
cmake --build build/mingw -j"$jobs"
cmake --preset host >/dev/null
cmake --build build/host -j"$jobs"
ls -l dist/
