"""Planted libraries: copies of plantmarker.dll (mingw build), which only
records that a process loaded it, named like the libraries the launchers and
the natives load by name and like a few that Windows' own libraries load
lazily, lie beside setup.exe, beside uninstall.exe, in the current directory
and in a PATH directory. Wine is told to prefer a native copy of each name
(WINEDLLOVERRIDES "name=n,b"), so that it takes a planted copy wherever
Windows would. A whole installer start and a whole uninstaller start, whose
Java side calls the natives that load libraries, must load none of them.

Names on Windows' known-library list (shell32, ole32, oleaut32, comdlg32,
which the natives load at first use) are not planted: Windows always takes
them from the system directory, whoever asks, which Wine does not mirror."""

from __future__ import annotations

import shutil
import sys
from pathlib import Path

import pytest

import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
import jrekit  # noqa: E402
from script_launchers import script_installer, script_uninstaller  # noqa: E402

MARKER = winerig.MINGW_BUILD / "tests" / "win" / "plantmarker.dll"
VERSIONED = winerig.MINGW_BUILD / "tests" / "win" / "versioned"

# Loaded by name by the launchers or the natives, and loaded lazily by
# Windows' own libraries (uxtheme, dwmapi, cryptbase).
PLANTED = ["version", "userenv", "netapi32", "shfolder", "_shfoldr", "psapi", "wininet", "comctl32",
           "uxtheme", "dwmapi", "cryptbase"]

SCRIPT = """on main
  native FolderInfo.getSpecialFolder0 [1, false]
  native FolderInfo.getDownloadsDirectory0
  native FolderInfo.getWindowsDirectory0
  native FileVersion.compare0 ["C:\\\\windows\\\\system32\\\\kernel32.dll", "C:\\\\windows\\\\system32\\\\user32.dll"]
  native Win32UserInfo.deleteUser0 [null, "cvl-no-such-user"]
  native Win32UserInfo.getUserProfileDirectory0 ["S-1-5-21-1-2-3-1000", "x"]
  native Misc.getRunningModules0 [false]
  native Misc.getPhysicalMemory0
end
"""
METHODS = ["getSpecialFolder0", "getDownloadsDirectory0", "getWindowsDirectory0", "compare0", "deleteUser0",
           "getUserProfileDirectory0", "getRunningModules0", "getPhysicalMemory0"]


@pytest.fixture(scope="module")
def marker():
    if not MARKER.is_file():
        pytest.fail(f"{MARKER} is missing: build the mingw preset first")
    return MARKER


def plant(directory: Path) -> None:
    directory.mkdir(parents=True, exist_ok=True)
    for name in PLANTED:
        shutil.copyfile(MARKER, directory / f"{name}.dll")


def overrides() -> str:
    return winerig.BASE_DLL_OVERRIDES + ";" + ",".join(PLANTED) + "=n,b"


def loaded_markers(*directories: Path) -> list:
    """The markers written beside planted copies, as "directory/name" in
    lower case (Wine names a module as it was asked for)."""
    found = []
    for directory in directories:
        found += sorted(str(p.relative_to(directory.parent)).lower() for p in directory.glob("*.loaded"))
    return found


@pytest.mark.parametrize("make, windows", [(script_installer, "win10"), (script_installer, "win7"),
                                            (script_uninstaller, "win10"), (script_uninstaller, "win7")],
                         ids=["setup", "setup-major-6", "uninstall", "uninstall-major-6"])
def test_no_planted_library_is_loaded(wine, dist, marker, workdir, tempdir, make, windows):
    """On Windows 10 the launchers restrict the search for the whole process;
    on major version 6 they leave it as it is, and each load names the system
    directory itself."""
    runtime = workdir / "runtime"
    jrekit.lay_out_runtime(runtime, jvm_subdir="server")
    exe = make(workdir, SCRIPT)
    if windows != "win10":
        # Wine reports the version per program name: a name of this test alone.
        renamed = exe.with_name(f"{exe.stem}-{workdir.parent.name}{exe.suffix}")
        exe.rename(renamed)
        exe = renamed
        key = "HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\" + exe.name
        wine.reg_set(key, "Version", windows)
    current = workdir / "current"
    on_path = workdir / "onpath"
    for directory in (exe.parent, current, on_path):
        plant(directory)
    trace = workdir / "trace.jsonl"
    env = (winerig.temp_env(tempdir) | jrekit.trace_env(trace) |
           {"VELTO_LOG": "yes", "VELTO_JAVA_HOME": winerig.win_path(runtime),
            "PATH": winerig.win_path(on_path) + ";C:\\windows\\system32;C:\\windows",
            "WINEDLLOVERRIDES": overrides()})
    try:
        result = wine.run(exe, ["-q"], env=env, cwd=current, timeout=120)
    finally:
        if windows != "win10":
            wine.reg_delete(key)
    assert result.code == 0, result.stderr
    records = jrekit.read_trace(trace)
    assert [c["method"] for c in jrekit.events(records, "native")] == METHODS
    log = winerig.read_log(winerig.newest_log(tempdir)).split("\n")
    assert ("restrict DLL directories" in log) == (windows == "win10"), log
    # The special folder came from the system's library.
    calls = jrekit.events(records, "native")
    assert calls[0]["result"] and "fake" not in calls[0]["result"]
    assert loaded_markers(exe.parent, current, on_path) == []


def test_a_bare_name_load_takes_the_planted_copy(wine, marker, workdir):
    """The rig sees a planted copy where Wine takes it: a program that loads
    "userenv.dll" by its bare name, under the same overrides, loads the copy
    beside itself."""
    probe = workdir / "probe"
    plant(probe)
    program = probe / "loader.exe"
    shutil.copyfile(winerig.MINGW_BUILD / "tests" / "win" / "mischost.exe", program)
    result = wine.run(program, ["load", "userenv.dll", "exit-after", "1"],
                      env={"WINEDLLOVERRIDES": overrides()}, timeout=60)
    assert result.code == 0, result
    assert loaded_markers(probe) == ["probe/userenv.dll.loaded"]


@pytest.mark.parametrize("stand_in, private_used", [("fake_shfoldr_high.dll", True), ("fake_shfoldr_low.dll", False)],
                         ids=["newer", "older"])
def test_the_helper_librarys_private_folder_library(wine, dist, workdir, tempdir, stand_in, private_used):
    """A "_shfoldr.dll" beside the helper library in the installed
    application's .corvolane is still taken when it is newer than the
    system's shfolder.dll, and only by its full path."""
    source = VERSIONED / stand_in
    if not source.is_file():
        pytest.fail(f"{source} is missing: build the mingw preset first")
    runtime = workdir / "runtime"
    jrekit.lay_out_runtime(runtime, jvm_subdir="server")
    exe = script_uninstaller(workdir, "on main\n  native FolderInfo.getSpecialFolder0 [1, false]\nend\n")
    shutil.copyfile(source, exe.parent / ".corvolane" / "_shfoldr.dll")
    trace = workdir / "trace.jsonl"
    env = (winerig.temp_env(tempdir) | jrekit.trace_env(trace) | {"VELTO_JAVA_HOME": winerig.win_path(runtime)})
    result = wine.run(exe, [], env=env, timeout=120)
    assert result.code == 0, result.stderr
    calls = jrekit.events(jrekit.read_trace(trace), "native")
    assert len(calls) == 1
    if private_used:
        assert calls[0]["result"] == "C:\\fake-shfoldr\\8010"
    else:
        assert calls[0]["result"] and "fake-shfoldr" not in calls[0]["result"]
