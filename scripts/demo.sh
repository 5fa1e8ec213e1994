#!/bin/sh
# Builds dist/, assembles a demo installer with the packer and runs it under
# Wine headless (private prefix, no display), then prints the launcher's log.
# No Java runtime exists on these machines: the installer carries the test
# kit's stand-in runtime (tests/jrekit, never shipped) as "jre.tar.gz", which
# it unpacks into "jre" in its temporary directory and loads; the installer's
# Java side is a stand-in script ("app.jar") whose main prints what it
# received into the stand-in's trace.
#
# Only what the demo uses is built: the deliverables (setup.exe, uninstall.exe,
# cvlinst.dll), the stand-in runtime and the packer; the test programs are left
# to scripts/test.sh, which builds them in the same build trees.
set -eu
cd "$(dirname "$0")/.."
jobs=${CVL_JOBS:-2}
cmake --preset mingw >/dev/null
cmake --build build/mingw -j"$jobs" --target setup uninstall cvlinst jrekit
cmake --preset host >/dev/null
cmake --build build/host -j"$jobs" --target cvlpack
ls -l dist/
work=$(pwd)/build/demo
rm -rf "$work" && mkdir -p "$work/payload"
printf 'demo payload\n' > "$work/payload/readme.txt"
cat > "$work/payload/app.jar" <<'SCRIPT'
#jrekit-script
on main
mark the Java side runs
field WinDel.externalExecutable
end
SCRIPT
# The carried runtime: the kit's runtime as a gzip-compressed GNU tar.
/usr/bin/python3 - "$work" <<'PACK'
import sys, tarfile
from pathlib import Path
sys.path.insert(0, "tests/jrekit")
import jrekit
work = Path(sys.argv[1])
home = work / "runtime"
jrekit.lay_out_runtime(home, jvm_subdir="server")
with tarfile.open(work / "payload" / "jre.tar.gz", "w:gz", format=tarfile.GNU_FORMAT) as archive:
    for path in sorted(home.iterdir()):
        archive.add(path, arcname=path.name)
PACK
cp examples/demo-installer.json "$work/demo.json"
dist/cvlpack build --stub dist/setup.exe --config "$work/demo.json" --base-dir "$work" --out "$work/demo-setup.exe"
dist/cvlpack inspect "$work/demo-setup.exe"

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winebus.sys,wineusb.sys=d"
unset DISPLAY
timeout 180 /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
# Logging requested through the environment keeps the log after a normal end.
VELTO_LOG=yes CVL_JREKIT_TRACE="Z:$(echo "$work/trace.jsonl" | tr / '\\')" \
  timeout 60 /usr/lib/wine/wine64 "$work/demo-setup.exe" -q && echo "launcher exit code: 0" || echo "launcher exit code: $?"
timeout 30 /usr/lib/wine/wineserver64 -w || true
log=$(ls -t "$WINEPREFIX"/drive_c/users/*/Temp/cvl_nlog_*.log | head -n 1)
echo "---- $log"
cat "$log"
echo "---- what the stand-in Java side saw ($work/trace.jsonl)"
cat "$work/trace.jsonl" 2>/dev/null || echo "(no trace: the JVM was not started)"
timeout 30 /usr/lib/wine/wineserver64 -k || true
