"""An installer's everyday Windows work done by its Java side through the
natives of setup.exe: the uninstall entries of an application in both registry
views, a desktop and a start-menu link with arguments and an icon, file
versions compared. The Java side is a script jar in the installer's payload;
its results are checked in the stand-in's trace and again as Wine's own tools
and files show them."""

from __future__ import annotations

import sys
import time
from pathlib import Path

import pytest

import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(winerig.REPO / "tests" / "pe"))
import check_pe  # noqa: E402
import jrekit  # noqa: E402

UNINSTALL = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\CvlSequenceApp"
# The same entry as reg.exe names it in the 64-bit and in the 32-bit view.
KEY_64 = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\CvlSequenceApp"
KEY_32 = r"HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall\CvlSequenceApp"
VIEW_64, VIEW_32 = 0x100, 0x200


def js(text: str) -> str:
    """A JSON string literal (the script's argument syntax)."""
    out = '"'
    raw = text.encode("utf-16-le")
    for i in range(0, len(raw), 2):
        code = int.from_bytes(raw[i:i + 2], "little")
        ch = chr(code)
        if ch in '"\\':
            out += "\\" + ch
        elif 0x20 <= code < 0x7F:
            out += ch
        else:
            out += f"\\u{code:04x}"
    return out + '"'


@pytest.fixture(autouse=True)
def every_native(dist):
    """The registration binds all classes or none after the first that lacks
    a native, so these calls need a setup.exe that carries every one."""
    exported = set(check_pe.Image(str(winerig.DIST / "setup.exe")).exports())
    for cls, methods in check_pe.REGISTERED:
        for method in methods:
            if check_pe.PACKAGE + cls + "_" + method not in exported:
                pytest.fail(f"setup.exe lacks {cls}.{method}, so the registration stops before "
                            "the classes called here")


def native(method: str, *args: str) -> str:
    return f"native {method} [{', '.join(args)}]\n"


def user_directory(wine) -> tuple[str, Path]:
    users = wine.path / "drive_c" / "users"
    name = next(p.name for p in sorted(users.iterdir()) if p.is_dir() and p.name.lower() != "public")
    return name, users / name


def test_uninstall_entries_links_and_versions_through_setup_exe(wine, pack, workdir, tempdir):
    user, profile = user_directory(wine)
    desktop = rf"C:\users\{user}\Desktop"
    programs = rf"C:\users\{user}\AppData\Roaming\Microsoft\Windows\Start Menu\Programs"
    target = r"C:\Program Files\Cvl Sequence App\app.exe"
    icon = r"C:\windows\system32\shell32.dll"
    kernel = r"C:\windows\system32\kernel32.dll"
    text_file = r"C:\windows\win.ini"
    wine.reg_delete(KEY_64)
    wine.reg_delete(KEY_32)

    steps = (
        native("Registry.setValue0", "3", js(UNINSTALL), js("DisplayName"), js("Cvl Sequence App"), "1", str(VIEW_64))
        + native("Registry.setValue0", "3", js(UNINSTALL), js("DisplayVersion"), js("2.0 (64-bit)"), "1", str(VIEW_64))
        + native("Registry.setValue0", "3", js(UNINSTALL), js("NoModify"), '{"Integer": 1}', "2", str(VIEW_64))
        + native("Registry.setValue0", "3", js(UNINSTALL), js("DisplayName"), js("Cvl Sequence App"), "1", str(VIEW_32))
        + native("Registry.setValue0", "3", js(UNINSTALL), js("DisplayVersion"), js("2.0 (32-bit)"), "1", str(VIEW_32))
        + native("Registry.getValue0", "3", js(UNINSTALL), js("DisplayVersion"), str(VIEW_32))
        + native("Registry.enumValues0", "3", js(UNINSTALL), str(VIEW_64))
        + native("ShellLink.initialize0")
        + native("FolderInfo.getSpecialFolder0", "1", "false")
        + native("FolderInfo.getSpecialFolder0", "3", "false")
        + native("ShellLink.createWide0", js(desktop + r"\Cvl Sequence App.lnk"), js(target),
                 js(r"C:\Program Files\Cvl Sequence App"), js(icon), js("--mode desktop"), "false",
                 js("Starts the sequence app"), "1")
        + native("ShellLink.createWide0", js(programs + r"\Cvl Sequence App.lnk"), js(target),
                 js(r"C:\Program Files\Cvl Sequence App"), js(icon), js("--mode menu"), "false", "null", "1")
        + native("ShellLink.changeNotify0", '{"byte[]": "' + (desktop + "\0").encode("utf-16-le").hex() + '"}',
                 '{"byte[]": "' + (desktop + "\0").encode("utf-16-le").hex() + '"}')
        + native("ShellLink.uninitialize")
        + native("FileVersion.compare0", js(kernel), js(kernel))
        + native("FileVersion.compare0", js(kernel), js(text_file))
    )
    script = jrekit.write_script(workdir / "payload" / "app.jar", "on main\n" + steps + "end\n")
    runtime = jrekit.lay_out_runtime(workdir / "rt", jvm_subdir="server").parent
    description = {"narrow": {"launcherFlavour": "i", "classPath": "app.jar;"},
                   "wide": {"1000": "Error"},
                   "payloads": [{"name": "app.jar", "file": "app.jar"}]}
    exe = pack(description, {"app.jar": script})
    trace = workdir / "trace.jsonl"
    env = (winerig.temp_env(tempdir) | jrekit.trace_env(trace) |
           {"VELTO_LOG": "yes", "VELTO_JAVA_HOME": winerig.win_path(runtime)})
    result = wine.run(exe, ["-q"], env=env, timeout=120)
    assert result.code == 0, result.stderr
    log = winerig.read_log(winerig.newest_log(tempdir)).splitlines()
    assert [line for line in log if line.startswith("ERROR: ")] == []

    records = jrekit.read_trace(trace)
    assert [r["result"] for r in jrekit.events(records, "registerNatives")] == [0] * 13
    assert jrekit.unexpected(records, "warning") == []
    calls = jrekit.events(records, "native")
    assert [c.get("exception") for c in calls] == [None] * len(calls)
    results = [c["result"] for c in calls]
    assert results[:5] == [True] * 5
    assert results[5] == "2.0 (32-bit)"
    assert results[6] == {"String[]": ["DisplayName", "DisplayVersion", "NoModify"]}
    assert results[7] is True
    assert results[8:10] == [desktop, programs]
    assert results[10:14] == [True, True, True, True]
    assert results[14:16] == [0, 3]

    # The registry as reg.exe exports it: each view holds its own entry.
    in_64 = wine.reg_values(KEY_64)
    assert in_64 == {"DisplayName": ("REG_SZ", "Cvl Sequence App"),
                     "DisplayVersion": ("REG_SZ", "2.0 (64-bit)"),
                     "NoModify": ("REG_DWORD", 1)}
    in_32 = wine.reg_values(KEY_32)
    assert in_32 == {"DisplayName": ("REG_SZ", "Cvl Sequence App"),
                     "DisplayVersion": ("REG_SZ", "2.0 (32-bit)")}

    # The link files hold their arguments, description and icon as the shell wrote them.
    desktop_link = (profile / "Desktop" / "Cvl Sequence App.lnk").read_bytes()
    menu_link = wine.unix_path(programs + r"\Cvl Sequence App.lnk").read_bytes()
    assert desktop_link[:4] == b"\x4c\x00\x00\x00" and menu_link[:4] == b"\x4c\x00\x00\x00"
    for fragment in ("--mode desktop", "Starts the sequence app", icon):
        assert fragment.encode("utf-16-le") in desktop_link, fragment
    assert "--mode menu".encode("utf-16-le") in menu_link
    assert "Starts the sequence app".encode("utf-16-le") not in menu_link

    wine.reg_delete(KEY_64)
    wine.reg_delete(KEY_32)


HOST = winerig.MINGW_BUILD / "tests" / "win" / "mischost.exe"


def start_helper(wine, workdir: Path, *args: str) -> winerig.WineProcess:
    """mischost with the arguments; returns once it has set everything up."""
    started = workdir / f"helper-{len(list(workdir.glob('helper-*')))}.txt"
    proc = wine.start(HOST, [*args, "touch", winerig.win_path(started)], timeout=300)
    while not started.exists():
        assert proc.running(), f"mischost ended early: {proc.wait().stderr}"
        time.sleep(0.05)
    return proc


def test_running_processes_found_and_helpers_ended_through_setup_exe(wine, pack, workdir, tempdir):
    polite = start_helper(wine, workdir, "visible", "Cvl Sequence Polite Helper")
    stubborn = start_helper(wine, workdir, "visible", "Cvl Sequence Stubborn Helper", "stubborn")
    polite_pid, stubborn_pid = polite.winpid, stubborn.winpid
    assert polite_pid and stubborn_pid
    # The polite end waits without a time limit (-1 is INFINITE), so that its
    # result does not depend on how fast the helper goes.
    steps = (native("Misc.getRunningModules0", "false")
             + native("Misc.terminateProcesses0", f"[{polite_pid}]", "false", "-1")
             + native("Misc.terminateProcesses0", f"[{stubborn_pid}]", "true", "0"))
    script = jrekit.write_script(workdir / "payload" / "app.jar", "on main\n" + steps + "end\n")
    runtime = jrekit.lay_out_runtime(workdir / "rt", jvm_subdir="server").parent
    description = {"narrow": {"launcherFlavour": "i", "classPath": "app.jar;"},
                   "wide": {"1000": "Error"},
                   "payloads": [{"name": "app.jar", "file": "app.jar"}]}
    exe = pack(description, {"app.jar": script})
    trace = workdir / "trace.jsonl"
    env = (winerig.temp_env(tempdir) | jrekit.trace_env(trace) |
           {"VELTO_LOG": "yes", "VELTO_JAVA_HOME": winerig.win_path(runtime)})
    result = wine.run(exe, ["-q"], env=env, timeout=120)
    assert result.code == 0, result.stderr

    records = jrekit.read_trace(trace)
    assert [r["result"] for r in jrekit.events(records, "registerNatives")] == [0] * 13
    calls = jrekit.events(records, "native")
    assert [c.get("exception") for c in calls] == [None] * 3
    modules = [entry.lower() for entry in calls[0]["result"]["String[]"]]
    host = winerig.win_path(HOST).lower()
    assert f"{polite_pid} {host}" in modules
    assert f"{stubborn_pid} {host}" in modules
    own = [m for m in modules if m.endswith(" " + winerig.win_path(exe).lower())]
    assert len(own) == 1, modules
    assert [c["result"] for c in calls[1:]] == [1, 1]
    # Both helpers are gone: the wait returns their ends rather than timing out.
    assert not polite.wait().timed_out
    assert not stubborn.wait().timed_out
