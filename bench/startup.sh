#!/bin/bash
# Start-up under Wine: from process start to the Java side's main, for an
# installer whose runtime is found through the registry, against the least a
# program must do to start a VM.
#
#   bench/startup.sh [--keep-desktop] [ROUNDS]     (default: 9 rounds)
#
# Builds an installer with dist/cvlpack from dist/setup.exe with a few payload
# files (app.jar is a script for the stand-in runtime whose main marks and ends
# the process at once) and registers the stand-in runtime (build/mingw/tests/
# jrekit) under the JavaSoft key, the only route of its search sequence. One
# run before the measurement fills the version cache. Then, ROUNDS times each,
# interleaved:
#   jvmstart            probes/jvmstart.exe: loads jvm.dll, JNI_CreateJavaVM
#   setup               setup.exe without arguments (progress dialog)
#   setup -q            quiet: no dialog
#   setup -q -nocheck   quiet, no integrity check
#   extract -q -nocheck the extract-and-exit mode: the same work up to a loaded
#                       jvm.dll, then the process ends without a VM
# "To main" is the time from just before the start of the process to the last
# write of the stand-in's trace (its mtime): the "init" record for jvmstart,
# the "mark"/"exit" records of main for the installer (the trace has no
# timestamps of its own). "Total" is the time until the process has ended.
# Prints the medians, the ratios installer / jvmstart (goal: quiet, at most 1.5) and
# where the difference goes, from the differences between the variants. The
# fastest run of each is printed too: on a loaded machine it is the steadier
# figure.
#
# The desktop: Wine starts its desktop process (explorer.exe /desktop) on the
# first use of the desktop window by a program of the prefix and ends it about
# a second after the last such program is gone. The installer loads the common
# controls at start, which uses the desktop; jvmstart never does. So by default
# every installer run below pays the start of a fresh desktop process (a cost
# Windows does not have: its desktop always exists). --keep-desktop keeps one
# alive for the whole measurement with the rig session's desktop keeper (a
# program of the rig waiting for a window, started with the session), as on
# Windows; the report then says so in its first line. Report both figures: the
# default one is the figure of record.
#
# Uses a private prefix (a copy of the rig's template) with a persistent
# wineserver (rig-session) below a temporary work directory, which is removed
# at the end (kept with CVL_BENCH_KEEP=1); every Wine call has a time-out.
set -euo pipefail

keep_desktop=0
if [ "${1:-}" = --keep-desktop ]; then keep_desktop=1; shift; fi
rounds=${1:-9}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
mingw_build=${CVL_MINGW_BUILD:-$repo/build/mingw}
dist=${CVL_DIST_DIR:-$repo/dist}
jvmstart=$mingw_build/probes/jvmstart.exe
kit=$mingw_build/tests/jrekit
rig=$repo/tests/rig

for needed in "$jvmstart" "$kit/jvm.dll" "$kit/java.exe" "$kit/javaw.exe" "$dist/setup.exe" "$dist/cvlpack"; do
  [ -f "$needed" ] || { echo "missing $needed: build the mingw and host presets first" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/cvl-bench.XXXXXX")
export CVL_WINEPREFIX=$work/prefix
export CVL_WINE_TIMEOUT=120
cleanup() {
  # Stopping the session ends every program of the prefix, the keeper too.
  "$rig/rig-session" stop "$CVL_WINEPREFIX" >/dev/null 2>&1 || true
  [ -n "${CVL_BENCH_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }
run() { "$rig/wine-run" "$@"; }

"$rig/make-prefix" --copy-of "${CVL_WINE_ROOT:-$repo/build/wine}/template" "$CVL_WINEPREFIX" >/dev/null
# rig-session keeps the desktop up for the whole session when it is given
# boxpoke (its desktop keeper): only with --keep-desktop.
boxpoke=
if [ $keep_desktop = 1 ]; then
  boxpoke=$mingw_build/rig/boxpoke.exe
  [ -f "$boxpoke" ] || { echo "missing $boxpoke: build the mingw preset first" >&2; exit 2; }
fi
"$rig/rig-session" start "$CVL_WINEPREFIX" $boxpoke >/dev/null

# The stand-in runtime, registered under the JavaSoft key; TEMP and TMP of
# every program of the prefix point into the work directory.
jre=$work/jre
mkdir -p "$jre/bin/server" "$work/temp" "$work/payload"
cp "$kit/java.exe" "$kit/javaw.exe" "$jre/bin/"
cp "$kit/jvm.dll" "$jre/bin/server/"
cp "$kit/jrekitrt.dll" "$jre/bin/"
printf 'stderr=openjdk version "17.0.2" 2024-01-16\nexit=0\n' > "$jre/bin/standin.cfg"
run reg add 'HKLM\SOFTWARE\JavaSoft\Java Runtime Environment\17' /v JavaHome /d "$(winpath "$jre")" /f >/dev/null
for name in TEMP TMP; do
  run reg add 'HKCU\Environment' /v $name /d "$(winpath "$work/temp")" /f >/dev/null
done

printf '#jrekit-script\non main\n  mark main\n  exit 0\nend\n' > "$work/payload/app.jar"
head -c 65536 /dev/urandom > "$work/payload/data.bin"
head -c 1048576 /dev/urandom > "$work/payload/media.bin"
printf 'readme\r\n' > "$work/payload/readme.txt"
cat > "$work/setup.json" <<'EOF'
{
  "narrow": {"launcherKind": 1, "launcherFlavour": "i", "applicationId": "com.example.startup",
             "classPath": "A1${VELTO_TEMPDIR}\\app.jar", "jreSearchSequence": "Y;", "minJavaVersion": "1.8"},
  "wide": {"1009": "An internal error occurred (error code: {0})"},
  "payloads": [{"name": "app.jar", "file": "app.jar"}, {"name": "data.bin", "file": "data.bin"},
               {"name": "media.bin", "file": "media.bin"}, {"name": "readme.txt", "file": "readme.txt"}]
}
EOF
"$dist/cvlpack" build --stub "$dist/setup.exe" --config "$work/setup.json" --base-dir "$work/payload" \
  --out "$work/setup.exe" >/dev/null

if [ $keep_desktop = 1 ]; then
  echo "desktop kept alive through the measurement by the rig session's keeper (as on Windows)"
fi

trace=$work/run.trace
export CVL_JREKIT_TRACE
CVL_JREKIT_TRACE=$(winpath "$trace")

# One timed run: prints "TO_MAIN TOTAL" in seconds. EXPECT is the trace record
# that must be last (the run failed otherwise).
timed() {
  local expect=$1 start end rc=0
  shift
  rm -f "$trace"
  start=$EPOCHREALTIME
  (cd "$work" && run "$@" >/dev/null 2>&1) || rc=$?
  end=$EPOCHREALTIME
  rm -rf "$work/temp/"* "$work/setup.exe.test"
  if [ "$rc" != 0 ]; then echo "$* ended with $rc" >&2; exit 1; fi
  if [ -n "$expect" ]; then
    grep -q "$expect" "$trace" 2>/dev/null || { echo "$*: no $expect in the trace" >&2; exit 1; }
    awk -v s="$start" -v m="$(stat -c %.9Y "$trace")" -v e="$end" 'BEGIN { printf "%.4f %.4f\n", m - s, e - s }'
  else
    awk -v s="$start" -v e="$end" 'BEGIN { printf "- %.4f\n", e - s }'
  fi
}

# Warm-up: the first start of the Wine processes, the version cache (one
# java.exe -version) and the page cache stay out of the timing.
timed '"ev":"mark"' "$work/setup.exe" -q >/dev/null
timed '"ev":"init"' "$jvmstart" "$(winpath "$jre/bin/server/jvm.dll")" >/dev/null
probes_before=$(wc -l < "$jre/bin/standin.runs")

names=(jvmstart setup "setup -q" "setup -q -nocheck" "extract -q -nocheck")
declare -A main_times total_times
for ((i = 1; i <= rounds; i++)); do
  line="round $i:"
  for name in "${names[@]}"; do
    case $name in
      jvmstart) out=$(timed '"ev":"init".*"result":0' "$jvmstart" "$(winpath "$jre/bin/server/jvm.dll")") ;;
      setup) out=$(timed '"ev":"mark"' "$work/setup.exe") ;;
      "setup -q") out=$(timed '"ev":"mark"' "$work/setup.exe" -q) ;;
      "setup -q -nocheck") out=$(timed '"ev":"mark"' "$work/setup.exe" -q -nocheck) ;;
      "extract -q -nocheck") out=$(timed '' "$work/setup.exe" __cvl_extract_and_exit -q -nocheck) ;;
    esac
    main_times[$name]+="${out% *} "
    total_times[$name]+="${out#* } "
    line+=" $name ${out% *}/${out#* }"
  done
  echo "$line"
done
probes_after=$(wc -l < "$jre/bin/standin.runs")

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
fastest() { printf '%s\n' "$@" | sort -g | head -1; }
declare -A main total fast_main fast_total
for name in "${names[@]}"; do
  # shellcheck disable=SC2086
  total[$name]=$(median ${total_times[$name]})
  # shellcheck disable=SC2086
  fast_total[$name]=$(fastest ${total_times[$name]})
  main[$name]=- fast_main[$name]=-
  if [ "$name" != "extract -q -nocheck" ]; then
    # shellcheck disable=SC2086
    main[$name]=$(median ${main_times[$name]})
    # shellcheck disable=SC2086
    fast_main[$name]=$(fastest ${main_times[$name]})
  fi
  printf '%-20s to main: median %7s s, fastest %7s s; total: median %7s s, fastest %7s s\n' \
    "$name" "${main[$name]}" "${fast_main[$name]}" "${total[$name]}" "${fast_total[$name]}"
done
echo "java.exe -version runs during the measurement: $((probes_after - probes_before)) (0: version cache warm)"
awk -v j="${main[jvmstart]}" -v jt="${total[jvmstart]}" -v s="${main[setup]}" -v q="${main[setup -q]}" \
    -v n="${main[setup -q -nocheck]}" -v x="${total[extract -q -nocheck]}" \
    -v fj="${fast_main[jvmstart]}" -v fjt="${fast_total[jvmstart]}" -v fs="${fast_main[setup]}" \
    -v fq="${fast_main[setup -q]}" -v fn="${fast_main[setup -q -nocheck]}" \
    -v fx="${fast_total[extract -q -nocheck]}" 'BEGIN {
  printf "ratio to main (setup.exe / jvmstart): %.2f; quiet %.2f (goal: at most 1.50); quiet without check %.2f\n", s / j, q / j, n / j
  printf "  from the fastest runs: %.2f; quiet %.2f; quiet without check %.2f\n", fs / fj, fq / fj, fn / fj
  printf "where the time beyond jvmstart goes (median, fastest):  %7.3f s %7.3f s\n", s - j, fs - fj
  printf "  progress dialog (setup - setup -q):                   %7.3f s %7.3f s\n", s - q, fs - fq
  printf "  integrity check (setup -q - setup -q -nocheck):       %7.3f s %7.3f s\n", q - n, fq - fn
  printf "  launcher up to a loaded jvm.dll: configuration, extraction, registry search\n"
  printf "    (extract-and-exit total - jvmstart total):          %7.3f s %7.3f s\n", x - jt, fx - fjt
  printf "  the rest: VM options, natives, Java-side calls up to main\n"
  printf "    (setup -q -nocheck - jvmstart - the line above):    %7.3f s %7.3f s\n", n - j - (x - jt), fn - fj - (fx - fjt)
}'
