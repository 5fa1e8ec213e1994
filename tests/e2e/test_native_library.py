"""The whole native library from the Java side: a script calls one native of
each of the thirteen classes through the pointers that the launcher registered,
once in setup.exe (its own natives) and once in uninstall.exe (the natives of
.corvolane\\cvlinst.dll), and checks each result. The task dialog and the file
dialog among them are answered through the rig."""

from __future__ import annotations

import sys
from pathlib import Path

import pytest

import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(winerig.REPO / "tests" / "pe"))
import check_pe  # noqa: E402
import jrekit  # noqa: E402
from script_launchers import script_installer, script_uninstaller  # noqa: E402

SCRIPT = """on main
  native ObjectPicker.show0 [false, false, true, false, true]
  native ACLHandling.addACE ["C:\\\\cvl-no-such-directory", true, false, false, false, false, 0, null]
  native FileVersion.compare0 ["C:\\\\cvl-no-such-file.dll", "C:\\\\windows\\\\system32\\\\kernel32.dll"]
  native FolderInfo.getWindowsDirectory0
  native Misc.getEnvVarPairs0
  native Registry.keyExists0 [3, "Software\\\\Microsoft", 0]
  native ShellLink.initialize0
  native VistaTaskDialog.show0 [0, "Library check", "Choose", null, 0, 32514, 0, null, ["One", "Two", "Three"], 0]
  native VistaFileChooser.initialize0
  native VistaFileChooser.displayDialog0 [0, "Library files", null, null, null, 0, 0, false, null, null, null, -1, null, null]
  native Win32CommunicationBackend.getCurrentProcessId0
  native Win32Services.queryStatus0 ["cvl-no-such-service"]
  native Win32UserInfo.getUserSid0
  native WinGuiHelper.getHwnd0 [{"Method": "jrekit/Peer.hwnd()J"}, {"Peer": 4660}]
end
"""


def carries_every_native(module: Path) -> str | None:
    """The first native the module lacks, or None."""
    exported = set(check_pe.Image(str(module)).exports())
    for cls, methods in check_pe.REGISTERED:
        for method in methods:
            if check_pe.PACKAGE + cls + "_" + method not in exported:
                return f"{cls}.{method}"
    return None


@pytest.mark.parametrize("make, module", [(script_installer, "setup.exe"), (script_uninstaller, "cvlinst.dll")],
                         ids=["setup", "uninstall"])
def test_one_native_of_every_class_through_the_registered_pointers(wine, dist, workdir, tempdir, make, module):
    missing = carries_every_native(winerig.DIST / module)
    assert missing is None, f"{module} lacks {missing}, so the registration stops before later classes"
    runtime = workdir / "runtime"
    jrekit.lay_out_runtime(runtime, jvm_subdir="server")
    exe = make(workdir, SCRIPT)
    trace = workdir / "trace.jsonl"
    env = (winerig.temp_env(tempdir) | jrekit.trace_env(trace) |
           {"VELTO_LOG": "yes", "VELTO_JAVA_HOME": winerig.win_path(runtime)})
    proc = wine.start(exe, ["-q"], env=env)
    task = proc.expect_message_box(timeout=60, caption="Library check")
    task.press("Three")
    files = proc.expect_message_box(timeout=60, caption="Library files")
    files.press("Cancel")
    assert proc.wait(120).code == 0

    records = jrekit.read_trace(trace)
    assert [r["result"] for r in jrekit.events(records, "registerNatives")] == [0] * 13
    assert jrekit.unexpected(records, "warning") == []
    assert jrekit.events(records, "leak") == []
    calls = {r["class"].rsplit("/", 1)[-1] + "." + r["method"]: r for r in jrekit.events(records, "native")}
    results = {name: call.get("result", call.get("error")) for name, call in calls.items()}
    pid = calls["Win32CommunicationBackend.getCurrentProcessId0"]["pid"]
    env_pairs = results["Misc.getEnvVarPairs0"]
    sid = results["Win32UserInfo.getUserSid0"]
    assert isinstance(env_pairs, dict) and "VELTO_LOG=yes" in env_pairs["String[]"], env_pairs
    assert isinstance(sid, str) and sid.startswith("S-1-5-"), sid
    assert {k: v for k, v in results.items() if k not in ("Misc.getEnvVarPairs0", "Win32UserInfo.getUserSid0")} == {
        "ObjectPicker.show0": None,               # no window of its own to own the picker
        "ACLHandling.addACE": False,              # no such directory
        "FileVersion.compare0": 3,                # the first file's version cannot be read
        "FolderInfo.getWindowsDirectory0": "C:\\windows",
        "Registry.keyExists0": True,
        "ShellLink.initialize0": True,
        "VistaTaskDialog.show0": 3,
        "VistaFileChooser.initialize0": None,
        "VistaFileChooser.displayDialog0": None,  # cancelled
        "Win32CommunicationBackend.getCurrentProcessId0": pid,
        "Win32Services.queryStatus0": 1060,       # no such service
        "WinGuiHelper.getHwnd0": 4660,
    }
