"""Registration of the natives a launcher carries in its own module, end to
end: jvmprobe.exe links the natives as setup.exe does (and exports what
setup.exe exports), loads the stand-in runtime and launches a scripted Java
side. With all seventy natives there, every class is registered, the Java side
hears of it through initFromLauncher(true) alone, and the launch goes on to
main. (A module that lacks a native: tests/win/natives/native_registration_test.cpp.)"""

from __future__ import annotations

import sys
from pathlib import Path

import pytest

import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
import jrekit  # noqa: E402

PROBE = winerig.MINGW_BUILD / "probes" / "jvmprobe.exe"
# Every class of the registration table, in table order.
REGISTERED = ["ACLHandling", "FileVersion", "FolderInfo", "Misc", "ObjectPicker", "Registry", "ShellLink",
              "VistaFileChooser", "VistaTaskDialog", "Win32CommunicationBackend", "Win32Services",
              "Win32UserInfo", "WinGuiHelper"]


@pytest.fixture
def probe() -> Path:
    for needed in (PROBE, winerig.DIST / "cvlpack"):
        if not needed.is_file():
            pytest.fail(f"{needed} is missing: build the mingw and host presets first")
    return PROBE


def test_registration_of_every_native_and_the_launch_goes_on(wine, probe, workdir, tempdir):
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
    assert errors == []

    records = jrekit.read_trace(trace)
    registered = [(r["class"].rsplit("/", 1)[-1], r["result"]) for r in jrekit.events(records, "registerNatives")]
    assert registered == [(name, 0) for name in REGISTERED]
    assert sum(r["count"] for r in jrekit.events(records, "registerNatives")) == 69
    assert jrekit.unexpected(records, "warning") == []
    calls = [(r["class"].rsplit("/", 1)[-1], r["method"], r.get("args")) for r in jrekit.events(records, "call")]
    init_calls = [c for c in calls if c[1] == "initFromLauncher"]
    assert init_calls == [("Common", "initFromLauncher", [True])]
    assert [c[1] for c in calls][-1] == "main"
    assert [r["text"] for r in jrekit.events(records, "mark")] == ["main ran"]
