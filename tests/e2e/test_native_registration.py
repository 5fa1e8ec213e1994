"""Registration of the natives a launcher carries in its own module, end to
end: jvmprobe.exe links the natives as setup.exe does (and exports what
setup.exe exports), loads the stand-in runtime and launches a scripted Java
side. As long as the natives are not all there, the registration stops at the
first missing export, the Java side hears of it through initFromLauncher(false),
and the launch goes on to main."""

from __future__ import annotations

import sys
from pathlib import Path

import pytest

import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
import jrekit  # noqa: E402

PROBE = winerig.MINGW_BUILD / "probes" / "jvmprobe.exe"
# The first export of the registration table that the launcher lacks; it moves
# on as the natives arrive, and once all seventy are there the registration
# succeeds.
FIRST_NATIVE = "Java_com_corvolane_runtime_installer_platform_win32_Misc_reboot0"
# The classes registered before it, in table order.
REGISTERED_BEFORE = ["ACLHandling", "FileVersion", "FolderInfo"]


@pytest.fixture
def probe() -> Path:
    for needed in (PROBE, winerig.DIST / "cvlpack"):
        if not needed.is_file():
            pytest.fail(f"{needed} is missing: build the mingw and host presets first")
    return PROBE


def test_registration_stops_at_the_first_missing_native_and_the_launch_goes_on(wine, probe, workdir, tempdir):
    bin_dir = jrekit.lay_out_runtime(workdir / "rt", jvm_subdir="server")
    jrekit.set_behaviour(bin_dir, stderr=['java version "1.8.0_45"'])
    script = jrekit.write_script(workdir / "app.jar", "on main\n  mark main ran\nend\n")
    trace = workdir / "jvm.trace"
    description = {"narrow": {"launcherFlavour": "i", "classPath": "E1CVL_TEST_SCRIPT;"},
                   "wide": {"1000": "Error"}, "payloads": []}
    exe = winerig.pack(description, None, workdir / "setup.exe", stub=probe)

    environment = (winerig.temp_env(tempdir) | jrekit.trace_env(trace) |
                   {"VELTO_LOG": "yes", "CVL_PROBE_JAVA": winerig.win_path(bin_dir / "java.exe"),
                    "CVL_TEST_SCRIPT": winerig.win_path(script)})
    result = wine.run(exe, ["-q"], env=environment, timeout=120)
    log_file = winerig.newest_log(tempdir)
    assert log_file is not None, result.stderr
    lines = winerig.read_log(log_file).splitlines()
    assert result.code == 0, result.stderr

    start = lines.index("load helper dll")
    assert lines[start + 1].startswith("helper dll (in-module) ")
    errors = [line for line in lines[start:] if line.startswith("ERROR: ")]
    assert errors == [f"ERROR: did not find {FIRST_NATIVE}", "ERROR: registering helper dll failed"]

    records = jrekit.read_trace(trace)
    registered = [(r["class"].rsplit("/", 1)[-1], r["result"]) for r in jrekit.events(records, "registerNatives")]
    assert registered == [(name, 0) for name in REGISTERED_BEFORE]
    assert jrekit.events(records, "warning") == []
    calls = [(r["class"].rsplit("/", 1)[-1], r["method"], r.get("args")) for r in jrekit.events(records, "call")]
    init_calls = [c for c in calls if c[1] == "initFromLauncher"]
    assert init_calls == [("Common", "initFromLauncher", [True]), ("Common", "initFromLauncher", [False])]
    assert [c[1] for c in calls][-1] == "main"
    assert [r["text"] for r in jrekit.events(records, "mark")] == ["main ran"]
