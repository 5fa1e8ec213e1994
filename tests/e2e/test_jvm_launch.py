"""The JVM start of a real executable under Wine: jvmprobe.exe (the launcher
core and the natives, without the installer's dialogs) gets an overlay from
cvlpack, loads the runtime named by CVL_PROBE_JAVA and launches the Java side.
What the launcher did is read from its log, its standard error and exit code;
runtimes without a loadable JVM library come from the stand-in kit."""

from __future__ import annotations

import sys
from pathlib import Path

import pytest

import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
import jrekit  # noqa: E402

PROBE = winerig.MINGW_BUILD / "probes" / "jvmprobe.exe"

MESSAGES = {
    "1000": "Error",
    "1005": "The JVM could not be started.",
    "1009": "An internal error occurred (error code: {0})",
    "1010": "Couldn't load main class.",
    "1011": "Main method not found.",
    "1016": "No suitable {0}-bit JVM.",
    "1018": "The {0} environment variable does not point to a working 64-bit JDK or JRE.",
    "1020": "The JVM found at {0} is damaged.",
}


@pytest.fixture
def probe() -> Path:
    for needed in (PROBE, winerig.DIST / "cvlpack"):
        if not needed.is_file():
            pytest.fail(f"{needed} is missing: build the mingw and host presets first")
    return PROBE


def build(workdir: Path, narrow: dict | None = None, payloads: dict | None = None,
          name: str = "setup.exe") -> Path:
    description = {"narrow": {"launcherFlavour": "i", **(narrow or {})},
                   "wide": dict(MESSAGES), "payloads": []}
    for payload_name in payloads or {}:
        description["payloads"].append({"name": payload_name, "file": payload_name})
    return winerig.pack(description, payloads, workdir / name, stub=PROBE)


def run(wine, exe: Path, tempdir: Path, args=("-q",), env: dict | None = None, timeout: float = 120):
    environment = winerig.temp_env(tempdir) | {"VELTO_LOG": "yes"} | (env or {})
    result = wine.run(exe, list(args), env=environment, timeout=timeout)
    log = winerig.newest_log(tempdir)
    return result, winerig.read_log(log) if log else ""


def stderr_lines(result) -> list:
    return [line for line in result.stderr.replace("\r\n", "\n").split("\n") if line]


def stand_in_runtime(home: Path, version: str = "1.8.0_45") -> Path:
    """A runtime home whose java.exe answers -version; returns java.exe."""
    bin_dir = jrekit.lay_out_runtime(home)
    jrekit.set_behaviour(bin_dir, stderr=[f'java version "{version}"'])
    return bin_dir / "java.exe"


# -- runtimes whose JVM library does not load -------------------------------------

def test_location_that_is_no_runtime_shows_1016_only(wine, probe, workdir, tempdir):
    exe = build(workdir)
    missing = winerig.win_path(workdir / "nothing" / "bin" / "java.exe")
    result, log = run(wine, exe, tempdir, env={"CVL_PROBE_JAVA": missing})
    assert result.code == 83, result.stderr
    assert f"Got JRE location {missing} (java exe: 1)" in log
    assert "ERROR: Provided JVM unusable" in log
    assert "Trying to load JVM-DLL" not in log
    assert [line for line in stderr_lines(result) if not line.startswith("Log: ")] == ["No suitable 64-bit JVM."]


def test_runtime_without_jvm_library_shows_1020_then_1005(wine, probe, workdir, tempdir):
    java = stand_in_runtime(workdir / "rt")
    exe = build(workdir)
    location = winerig.win_path(java)
    result, log = run(wine, exe, tempdir, env={"CVL_PROBE_JAVA": location})
    assert result.code == 83, result.stderr
    texts = [line for line in stderr_lines(result) if not line.startswith("Log: ")]
    assert texts == [f"The JVM found at {location} is damaged.", "The JVM could not be started."]

    # The probe normalizes the executable's path to lower case.
    bin_dir = winerig.win_path(workdir / "rt" / "bin").lower()
    tried = [line for line in log.splitlines() if line.startswith("Trying ") and "jvm.dll" in line]
    subdirs = ["hotspot", "client", "server", "classic", "jrockit"]
    fallback = bin_dir + "\\..\\jre\\bin"
    assert tried == ([f"Trying {bin_dir}\\{d}\\jvm.dll (exists 0)" for d in subdirs] +
                     [f"Trying {fallback}\\{d}\\jvm.dll (exists 0)" for d in subdirs])
    assert "ERROR: Could not get DLL-Handle." in log
    assert "ERROR: Could not load functions" in log
    # PATH got each directory for its try and lost it again.
    original = next(line for line in log.splitlines()
                    if line.startswith("Setting PATH (native libs) "))[len("Setting PATH (native libs) "):]
    settings = [line[len("Setting PATH "):] for line in log.splitlines()
                if line.startswith("Setting PATH ") and "(native libs)" not in line]
    assert settings == [f"{original};{bin_dir}", original, f"{original};{fallback}", original]


def test_preferred_subdirectory_is_tried_first(wine, probe, workdir, tempdir):
    java = stand_in_runtime(workdir / "rt")
    exe = build(workdir, narrow={"preferredJvmDir": "j9vm"})
    result, log = run(wine, exe, tempdir, env={"CVL_PROBE_JAVA": winerig.win_path(java)})
    assert result.code == 83
    tried = [line.split("\\")[-2] for line in log.splitlines()
             if line.startswith("Trying ") and "jvm.dll" in line]
    assert tried[:6] == ["j9vm", "hotspot", "client", "server", "classic", "jrockit"]
