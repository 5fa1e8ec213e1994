#!/bin/sh
# Builds the deliverables (setup.exe, uninstall.exe, cvlinst.dll, cvlpack) twice
# from the same sources, each time in another temporary directory (sources and
# build trees at different paths), and compares them byte for byte. Builds only
# the deliverable targets, not the tests.
#
#   scripts/reproducible.sh [COMMIT]    default: HEAD (the working tree when
#                                       the sources are not a git checkout)
#
# SOURCE_DATE_EPOCH is the commit's time, for every tool that honours it.
# Exit code 0 when all four files are identical, 1 otherwise (with the sizes
# and the first differing bytes of each file that differs).
set -eu
cd "$(dirname "$0")/.."
commit=${1:-HEAD}
jobs=${CVL_JOBS:-2}
work=$(mktemp -d "${TMPDIR:-/tmp}/cvl-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
# Each build compiles everything itself.
export CCACHE_DISABLE=1
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER

if git rev-parse --verify -q "$commit^{commit}" >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$commit")
  export_sources() { git archive --format=tar "$commit" | tar -x -C "$1"; }
  echo "reproducible: commit $(git rev-parse --short "$commit")"
else
  SOURCE_DATE_EPOCH=$(date -r CMakeLists.txt +%s)
  export_sources() { tar -c --exclude=./build --exclude=./dist --exclude=./.git . | tar -x -C "$1"; }
  echo "reproducible: working tree (not a git checkout)"
fi
export SOURCE_DATE_EPOCH

build() {
  src=$1
  mkdir -p "$src"
  export_sources "$src"
  (
    cd "$src"
    cmake --preset mingw >/dev/null
    cmake --build build/mingw -j"$jobs" --target setup uninstall cvlinst >/dev/null
    cmake --preset host -DCVL_UNIT=OFF -DCVL_E2E=OFF >/dev/null
    cmake --build build/host -j"$jobs" --target cvlpack >/dev/null
  )
}

# Paths of different lengths, so that a path left in a binary also moves what follows it.
first="$work/a/sources"
second="$work/second-build/tree/of/the/sources"
start=$(date +%s)
build "$first"
build "$second"
echo "reproducible: two builds in $(( $(date +%s) - start )) s"

status=0
for file in setup.exe uninstall.exe cvlinst.dll cvlpack; do
  one="$first/dist/$file"
  two="$second/dist/$file"
  if cmp -s "$one" "$two"; then
    echo "identical: $file ($(wc -c < "$one") bytes, sha256 $(sha256sum "$one" | cut -c1-16))"
  else
    status=1
    echo "DIFFERENT: $file ($(wc -c < "$one") and $(wc -c < "$two") bytes); first differing bytes:"
    cmp -l "$one" "$two" | head -5 || true
  fi
done
[ "$status" = 0 ] && echo "reproducible: all deliverables identical" || echo "reproducible: FAILED"
exit "$status"
