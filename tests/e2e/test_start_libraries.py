"""Libraries at process start: setup.exe, uninstall.exe and cvlinst.dll import
only kernel32, user32, advapi32 and msvcrt. ole32, oleaut32, shell32 and
comdlg32, which only a few natives and the manual runtime choice need, are
loaded from the system directory at the first call that needs them, not with
the process (before the launcher restricts the DLL search, and at a cost in
every start).

Wine's module trace (WINEDEBUG +pid,+loaddll) shows which libraries the
launcher's own process loads in a whole quiet run; the desktop process that
Wine starts beside it loads the shell for itself and is left out."""

from __future__ import annotations

import re
import sys

import pytest

import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(winerig.REPO / "tests" / "pe"))
import check_pe  # noqa: E402
import jrekit  # noqa: E402
from script_launchers import script_installer, script_uninstaller  # noqa: E402

IMPORTED = {"kernel32.dll", "user32.dll", "advapi32.dll", "msvcrt.dll"}
LATE = {"ole32.dll", "oleaut32.dll", "shell32.dll", "comdlg32.dll"}
SYSTEM = "c:\\windows\\system32\\"

# "PID:TID:trace:loaddll:build_module Loaded L"PATH" at ...".
LOADED = re.compile(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L"((?:[^"\\]|\\.)*)"', re.MULTILINE)

QUIET = """on main
  mark main
end
"""
# ShellLink.initialize0 calls CoInitialize (ole32), changeNotifyAssociations0
# SHChangeNotify (shell32).
SHELL = """on main
  native ShellLink.initialize0
  native Registry.changeNotifyAssociations0
  native ShellLink.uninitialize
end
"""


@pytest.mark.parametrize("module", ["setup.exe", "uninstall.exe", "cvlinst.dll"])
def test_imports_only_what_every_start_needs(dist, module):
    imports = {name.lower() for name in check_pe.Image(str(winerig.DIST / module)).imports()}
    assert imports == IMPORTED


def loaded_by_launcher(stderr: str, exe_name: str) -> dict:
    """File name (lower case) -> full path of every module that the
    launcher's own process loaded, from Wine's module trace."""
    loads = [(pid, path.replace("\\\\", "\\")) for pid, path in LOADED.findall(stderr)]
    launcher = next((pid for pid, path in loads if path.lower().endswith("\\" + exe_name.lower())), None)
    assert launcher is not None, stderr[-2000:]
    return {path.rsplit("\\", 1)[-1].lower(): path.lower() for pid, path in loads if pid == launcher}


@pytest.mark.parametrize("make, script, late", [
    (script_installer, QUIET, set()),
    (script_uninstaller, QUIET, set()),
    (script_installer, SHELL, {"ole32.dll", "shell32.dll"}),
    (script_uninstaller, SHELL, {"ole32.dll", "shell32.dll"}),
], ids=["setup-quiet", "uninstall-quiet", "setup-shell-natives", "uninstall-shell-natives"])
def test_shell_and_com_libraries_load_only_when_a_native_calls_them(wine, dist, workdir, tempdir, make, script,
                                                                    late):
    runtime = workdir / "runtime"
    jrekit.lay_out_runtime(runtime, jvm_subdir="server")
    exe = make(workdir, script)
    trace = workdir / "trace.jsonl"
    env = (winerig.temp_env(tempdir) | jrekit.trace_env(trace) |
           {"VELTO_JAVA_HOME": winerig.win_path(runtime), "WINEDEBUG": "+pid,+loaddll"})
    result = wine.run(exe, ["-q"], env=env, timeout=120)
    assert result.code == 0, result.stderr[-2000:]
    records = jrekit.read_trace(trace)
    if script is QUIET:
        assert [r["text"] for r in jrekit.events(records, "mark")] == ["main"]
    else:
        assert [c["result"] for c in jrekit.events(records, "native")] == [True, None, True]

    loaded = loaded_by_launcher(result.stderr, exe.name)
    assert "jvm.dll" in loaded  # the trace covers the run up to the Java side
    assert {name for name in loaded if name in LATE} == late
    # Each from the system directory.
    assert all(loaded[name].startswith(SYSTEM) for name in late), loaded


def test_a_library_that_does_not_load_fails_only_the_calls_that_need_it(wine, dist, workdir, tempdir):
    """With ole32, oleaut32, shell32 and comdlg32 unavailable to the installer
    (Wine told to load none of them for this program), it still starts and
    runs its Java side; each native that needs one of them gives the result
    of its failed call."""
    runtime = workdir / "runtime"
    jrekit.lay_out_runtime(runtime, jvm_subdir="server")
    exe = script_installer(workdir, """on main
  native ShellLink.initialize0
  native ShellLink.createWide0 ["C:\\\\cvl-late-bound.lnk", "C:\\\\windows\\\\notepad.exe", null, null, null, false, null, 1]
  native ShellLink.changeNotify0 [{"byte[]": "43003a0000000000"}, null]
  native Registry.changeNotifyAssociations0
  native VistaFileChooser.initialize0
  native VistaFileChooser.displayDialog0 [0, "Late files", null, null, null, 0, 0, false, null, null, null, -1, null, null]
  native ShellLink.uninitialize
  mark done
end
""")
    # Wine reads the overrides of one program from the registry by its name:
    # a name of this test alone.
    renamed = exe.with_name(f"setup-{workdir.parent.name}.exe")
    exe.rename(renamed)
    app_key = "HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\" + renamed.name
    for name in sorted(LATE):
        wine.reg_set(app_key + "\\DllOverrides", name.removesuffix(".dll"), "")
    trace = workdir / "trace.jsonl"
    env = (winerig.temp_env(tempdir) | jrekit.trace_env(trace) |
           {"VELTO_JAVA_HOME": winerig.win_path(runtime), "WINEDEBUG": "+pid,+loaddll"})
    try:
        result = wine.run(renamed, ["-q"], env=env, timeout=120)
    finally:
        wine.reg_delete(app_key)
    assert result.code == 0, result.stderr[-2000:]
    loaded = loaded_by_launcher(result.stderr, renamed.name)
    assert "jvm.dll" in loaded and not LATE & set(loaded), loaded
    records = jrekit.read_trace(trace)
    calls = jrekit.events(records, "native")
    assert [(c["method"], c.get("result")) for c in calls] == [
        ("initialize0", True),
        ("createWide0", False),           # no link object without ole32
        ("changeNotify0", True),
        ("changeNotifyAssociations0", None),
        ("initialize0", None),
        ("displayDialog0", None),         # no dialog without shell32
        ("uninitialize", True),
    ]
    assert [r["text"] for r in jrekit.events(records, "mark")] == ["done"]
    assert not (wine.path / "drive_c" / "cvl-late-bound.lnk").exists()
