#!/bin/sh
# Builds everything and runs every test: the Windows-side tests under Wine
# (build/mingw) and the native unit tests and end-to-end tests (build/host).
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
status=0
ctest --preset mingw || status=1
ctest --preset host || status=1
exit $status
