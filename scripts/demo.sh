#!/bin/sh
# Builds dist/, assembles a demo installer with the packer and runs it under
# Wine headless (private prefix, no display), then prints the launcher's log.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
work=$(pwd)/build/demo
rm -rf "$work" && mkdir -p "$work/payload"
printf 'demo payload\n' > "$work/payload/readme.txt"
cp examples/demo-installer.json "$work/demo.json"
dist/cvlpack build --stub dist/setup.exe --config "$work/demo.json" --base-dir "$work" --out "$work/demo-setup.exe"
dist/cvlpack inspect "$work/demo-setup.exe"

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY
timeout 180 /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
# Logging requested through the environment keeps the log after a normal end.
VELTO_LOG=yes timeout 60 /usr/lib/wine/wine64 "$work/demo-setup.exe" -q || echo "launcher exit code: $?"
timeout 30 /usr/lib/wine/wineserver64 -w || true
log=$(ls -t "$WINEPREFIX"/drive_c/users/*/Temp/cvl_nlog_*.log | head -n 1)
echo "---- $log"
cat "$log"
timeout 30 /usr/lib/wine/wineserver64 -k || true
