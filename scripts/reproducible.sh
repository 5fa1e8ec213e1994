#!/bin/sh
# Builds the deliverables (setup.exe, uninstall.exe, cvlinst.dll, cvlpack) from
# the same sources in another directory, at another date, and compares them
# byte for byte. Builds only the deliverable targets, not the tests, and never
# through ccache (a cached object could hide a difference).
#
#   scripts/reproducible.sh [COMMIT]   two builds of COMMIT (default HEAD; the
#                                      working tree when the sources are not a
#                                      git checkout), each in a temporary
#                                      directory
#   scripts/reproducible.sh --against-tree
#                                      one build of the working tree in a
#                                      temporary directory, compared with what
#                                      build/mingw and build/host of the working
#                                      tree put into dist/ (scripts/test.sh uses
#                                      this right after its own build, so that
#                                      the check costs one build of the
#                                      deliverables, not two). When those trees
#                                      were built through a compiler launcher
#                                      (ccache), it builds twice instead.
#
# SOURCE_DATE_EPOCH, for every tool that honours it, is taken from the
# environment, else the commit's time; both builds see the same value. The
# temporary build runs three days ahead of the real clock under faketime (when
# installed), so that a time stamp taken from the clock shows as a difference.
# Exit code 0 when all four files are identical, 1 otherwise (with the sizes
# and the first differing bytes of each file that differs).
set -eu
cd "$(dirname "$0")/.."
tree=$PWD
jobs=${CVL_JOBS:-2}
against_tree=0
if [ "${1:-}" = --against-tree ]; then
  against_tree=1
  shift
fi
commit=${1:-HEAD}

# The working tree's build trees are a fair reference only when no compiler
# launcher built them.
launcher_used() {
  for cache in build/mingw/CMakeCache.txt build/host/CMakeCache.txt; do
    [ -f "$cache" ] || return 0
    if grep -Eq '^CMAKE_(C|CXX)_COMPILER_LAUNCHER:[A-Z]*=.+' "$cache"; then
      return 0
    fi
  done
  return 1
}
if [ $against_tree = 1 ]; then
  for file in setup.exe uninstall.exe cvlinst.dll cvlpack; do
    [ -f "dist/$file" ] || { echo "reproducible: dist/$file is missing (scripts/build.sh first)" >&2; exit 2; }
  done
  if launcher_used; then
    echo "reproducible: build/mingw or build/host was built through a compiler launcher; building twice instead"
    against_tree=0
  fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/cvl-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
# Each build compiles everything itself.
export CCACHE_DISABLE=1
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER

export_tree() { tar -c --exclude=./build --exclude=./dist --exclude=./.git . | tar -x -C "$1"; }
if [ $against_tree = 1 ]; then
  export_sources=export_tree
  echo "reproducible: the working tree's dist/ against a build of the working tree elsewhere"
  default_epoch=$(git log -1 --format=%ct 2>/dev/null || date -r CMakeLists.txt +%s)
elif git rev-parse --verify -q "$commit^{commit}" >/dev/null 2>&1; then
  export_commit() { git archive --format=tar "$commit" | tar -x -C "$1"; }
  export_sources=export_commit
  echo "reproducible: commit $(git rev-parse --short "$commit"), built twice"
  default_epoch=$(git log -1 --format=%ct "$commit")
else
  export_sources=export_tree
  echo "reproducible: working tree (not a git checkout), built twice"
  default_epoch=$(date -r CMakeLists.txt +%s)
fi
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$default_epoch}
export SOURCE_DATE_EPOCH

# Another date for the build in a temporary directory.
later=""
if command -v faketime >/dev/null 2>&1; then
  later="faketime -f +3d"
  echo "reproducible: the build elsewhere runs three days ahead ($($later date -u +%F))"
else
  echo "reproducible: faketime is not installed; both builds run at today's date"
fi

# build SOURCES [PREFIX...]: the deliverables of SOURCES, each command run
# through PREFIX (the other date).
build() {
  src=$1
  shift
  mkdir -p "$src"
  $export_sources "$src"
  (
    cd "$src"
    "$@" cmake --preset mingw >/dev/null
    "$@" cmake --build build/mingw -j"$jobs" --target setup uninstall cvlinst >/dev/null
    "$@" cmake --preset host -DCVL_UNIT=OFF -DCVL_REALJVM=OFF -DCVL_E2E=OFF >/dev/null
    "$@" cmake --build build/host -j"$jobs" --target cvlpack >/dev/null
  )
}

# Paths of different lengths, so that a path left in a binary also moves what follows it.
second="$work/second-build/tree/of/the/sources"
start=$(date +%s)
if [ $against_tree = 1 ]; then
  first_dist=$tree/dist
  build "$second" $later
  echo "reproducible: one build in $(( $(date +%s) - start )) s"
else
  first="$work/a/sources"
  first_dist=$first/dist
  build "$first"
  build "$second" $later
  echo "reproducible: two builds in $(( $(date +%s) - start )) s"
fi

status=0
for file in setup.exe uninstall.exe cvlinst.dll cvlpack; do
  one="$first_dist/$file"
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
