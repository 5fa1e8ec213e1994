"""The progress dialog while the Java side starts, under Wine with the stand-in
runtime: the bar advancing, the dialog hidden when the Java side shows a window
or writes 2 into its per-process marker, Cancel, the markers in the registry
during the run, and the acceptance run of an installer assembled with cvlpack.

The Java side is a script of the stand-in jvm.dll travelling as the payload
"app.jar"; the runtime is found through VELTO_JAVA_HOME (or the JavaSoft key in
the acceptance run)."""

from __future__ import annotations

import os
import shutil
import sys
import time
from pathlib import Path

import pytest

import independent_overlay as ov
import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
import jrekit  # noqa: E402

MARKER_KEY = r"HKEY_CURRENT_USER\SOFTWARE\tarnwick-studio\velto"
GLOBAL_MARKER = "InstallStarted"
MESSAGES = {
    1000: "Error",
    1005: "The JVM could not be started.",
    1009: "An internal error occurred (error code: {0})",
    20007: "Preparing the installation wizard",
    20012: "Cancel",
    20013: "Example Setup",
    20014: "The installer did not start in time.",
    20016: "The installer file is corrupted.",
}
NARROW = {107: "5", 2001: "i", 122: "com.example.Main"}
# The bar from 100 (no included runtime) by 75 every 5 polls, up to 390.
BAR_POSITIONS = [100, 175, 250, 325, 390]
# Long enough for any test to finish its observations; the test ends the run.
LONG_SLEEP = "sleep 600000"


def installer(workdir: Path, dist, script: str, narrow=None) -> Path:
    out = workdir / "setup.exe"
    ov.build_installer(dist.setup_exe, out, narrow={**NARROW, **(narrow or {})}, wide=MESSAGES,
                       payloads=[("app.jar", (jrekit.SCRIPT_MARKER + "\n" + script).encode())])
    return out


def runtime(workdir: Path) -> Path:
    home = workdir / "runtime"
    jrekit.lay_out_runtime(home, jvm_subdir="server")
    return home


def env_for(tempdir: Path, home: Path, trace: Path) -> dict:
    env = winerig.temp_env(tempdir)
    env.update({"VELTO_LOG": "yes", "CORVOLANE_LOG": None, "VELTO_JAVA_HOME": winerig.win_path(home)})
    env.update(jrekit.trace_env(trace))
    return env


def markers(wine, pid: int) -> dict:
    own = {GLOBAL_MARKER: "global", f"{GLOBAL_MARKER}_{pid}": "process"}
    return {own[name]: value for name, (_, value) in wine.reg_values(MARKER_KEY).items() if name in own}


def expect_dialog(proc, timeout=30) -> winerig.Box:
    return winerig.expect_message_box(proc, timeout=timeout, window_class="MyDialogClass")


def dialog_visible(proc) -> bool:
    """Whether the progress dialog of the process is visible right now."""
    done = proc.prefix.run(winerig.rig_tool("boxpoke"),
                           ["--pid", str(proc.winpid), "--class", "MyDialogClass", "--timeout", "0"],
                           timeout=30, via_rawexec=False)
    assert done.code in (0, 1), done
    return done.code == 0


def wait_for(condition, what: str, timeout: float = 60):
    """Polls until condition() gives a true value and returns it."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        assert time.monotonic() < deadline, f"{what} did not happen within {timeout} s"
        time.sleep(0.2)


def log_has(tempdir: Path, line: str) -> bool:
    log = winerig.newest_log(tempdir)
    return log is not None and line in winerig.read_log(log).split("\n")


@pytest.fixture
def clean_global_marker(wine):
    wine.reg_delete_value(MARKER_KEY, GLOBAL_MARKER)


def test_bar_advances_until_the_java_side_marks_itself_up(wine, dist, workdir, tempdir, clean_global_marker):
    exe = installer(workdir, dist, f"on main\n  {LONG_SLEEP}\nend\n")
    trace = workdir / "trace.jsonl"
    proc = wine.start(exe, [], env=env_for(tempdir, runtime(workdir), trace), timeout=300)
    try:
        # The Java side runs (main is sleeping) and shows no window: the bar
        # moves through the watcher's positions up to 390 and stays there.
        seen = []

        def at_limit():
            position = expect_dialog(proc).control(1001)["position"]
            seen.append(position)
            return position == 390
        wait_for(at_limit, "the bar reaching 390")
        assert set(seen) <= set(BAR_POSITIONS), seen
        assert seen == sorted(seen), seen
        assert any(r.get("ev") == "call" for r in jrekit.read_trace(trace))
        assert markers(wine, proc.winpid) == {"process": 1, "global": 1}
        # The Java side writes 2 into its per-process marker: the dialog goes.
        wine.reg_set(MARKER_KEY, f"{GLOBAL_MARKER}_{proc.winpid}", 2, "REG_DWORD")
        wait_for(lambda: log_has(tempdir, "Java window visible"), "the watcher noticing the marker")
        assert markers(wine, proc.winpid) == {"global": 1}
        wait_for(lambda: not dialog_visible(proc), "the dialog being hidden")
        assert proc.running()
    finally:
        proc.kill()
        proc.wait()


def test_dialog_hides_when_the_java_side_shows_a_window(wine, dist, workdir, tempdir, request,
                                                         clean_global_marker):
    exe = installer(workdir, dist, f"on main\n  {LONG_SLEEP}\nend\n")
    trace = workdir / "trace.jsonl"
    proc = wine.start(exe, [], env=env_for(tempdir, runtime(workdir), trace), timeout=300)
    try:
        dialog = expect_dialog(proc)
        # The dialog as a user sees it while the Java side starts.
        folder = Path(os.environ.get("CVL_E2E_ARTIFACTS") or workdir)
        folder.mkdir(parents=True, exist_ok=True)
        shot = winerig.screenshot(wine.display, folder / "progress_dialog.png")
        if shot:
            request.node.user_properties.append(("screenshot", str(shot)))
        assert dialog.caption == MESSAGES[20013]
        wait_for(lambda: markers(wine, proc.winpid) == {"process": 1, "global": 1}, "the markers")
    finally:
        proc.kill()
        proc.wait()
    exe = installer(workdir, dist, f"on main\n  window show Wizard\n  {LONG_SLEEP}\nend\n")
    proc = wine.start(exe, [], env=env_for(tempdir, runtime(workdir), trace), timeout=300)
    try:
        wait_for(lambda: log_has(tempdir, "Java window visible"), "the watcher noticing the window")
        assert markers(wine, proc.winpid) == {"global": 1}
        wait_for(lambda: not dialog_visible(proc), "the dialog being hidden")
        assert proc.running()
    finally:
        proc.kill()
        proc.wait()


def test_cancel_clears_the_markers_and_ends_with_0(wine, dist, workdir, tempdir, clean_global_marker):
    exe = installer(workdir, dist, f"on main\n  {LONG_SLEEP}\nend\n")
    trace = workdir / "trace.jsonl"
    proc = wine.start(exe, [], env=env_for(tempdir, runtime(workdir), trace), timeout=300)
    try:
        wait_for(lambda: any(r.get("ev") == "call" for r in jrekit.read_trace(trace)), "main being called")
        assert markers(wine, proc.winpid) == {"process": 1, "global": 1}
        expect_dialog(proc).press(2)
        result = proc.wait()
    finally:
        proc.kill()
    assert result.code == 0, result
    log = winerig.read_log(winerig.newest_log(tempdir)).split("\n")
    assert "Canceled installer" in log, log
    assert markers(wine, proc.winpid) == {}


# -- payload modes with a runtime ---------------------------------------------------------

def test_packed_payload_is_unpacked_with_the_runtimes_unpack200(wine, dist, workdir, tempdir):
    home = runtime(workdir)
    shutil.copy2(jrekit.KIT_DIR / "unpack200.exe", home / "bin" / "unpack200.exe")
    exe = workdir / "setup.exe"
    ov.build_installer(dist.setup_exe, exe, narrow=NARROW, wide=MESSAGES,
                       payloads=[("app.jar", (jrekit.SCRIPT_MARKER + "\n").encode()),
                                 ("lib.jar.pack", b"packed bytes")])
    trace = workdir / "trace.jsonl"
    result = wine.run(exe, ["-q"], env=env_for(tempdir, home, trace), timeout=120)
    assert result.code == 0, result
    log = winerig.read_log(winerig.newest_log(tempdir)).split("\n")
    assert "unpacking lib.jar.pack" in log, log
    (temp,) = [p for p in tempdir.iterdir() if p.is_dir() and "_dir" in p.name]
    runs = (home / "bin" / "unpack200.runs").read_text(encoding="latin-1").splitlines()
    assert len(runs) == 1 and runs[0].endswith(
        f'-r "{winerig.win_path(temp)}\\lib.jar.pack" "{winerig.win_path(temp)}\\lib.jar"'), runs
    assert (temp / "lib.jar").is_file() and not (temp / "lib.jar.pack").exists()
    # Unpacked before the JVM starts: the jar is on its class path.
    (init,) = jrekit.events(jrekit.read_trace(trace), "init")
    class_path = [o for o in init["options"] if o.startswith("-Djava.class.path=")]
    assert f"{winerig.win_path(temp)}\\lib.jar" in class_path[0].split("=", 1)[1].split(";"), class_path


def test_extract_and_exit_writes_the_unextracted_position_and_starts_no_jvm(wine, dist, workdir, tempdir):
    home = runtime(workdir)
    exe = workdir / "setup.exe"
    layout = ov.build_installer(dist.setup_exe, exe, narrow=NARROW, wide=MESSAGES,
                                payloads=[("a.txt", b"abc"), ("lib\\b.txt", b"")], java_data=b"J" * 33)
    trace = workdir / "trace.jsonl"
    wine.reg_delete_value(MARKER_KEY, GLOBAL_MARKER)
    result = wine.run(exe, ["__cvl_extract_and_exit"], env=env_for(tempdir, home, trace), timeout=120)
    assert result.code == 0, result
    target = workdir / "setup.exe.test"
    assert (target / "a.txt").read_bytes() == b"abc"
    assert (target / "unextracted.txt").read_bytes() == str(layout.unextracted_position).encode()
    log = winerig.read_log(winerig.newest_log(tempdir)).split("\n")
    assert f"Extracted dir: {winerig.win_path(target)}" in log, log
    assert "Loading of JVM-DLL successful" in log, log   # the runtime decision ran
    assert "launching program" not in log, log
    assert jrekit.read_trace(trace) == []                # no JVM was created
    assert not [p for p in tempdir.iterdir() if p.is_dir()]


# -- acceptance: an installer made with cvlpack, the runtime registered as Java ----------

def test_installer_from_cvlpack_with_a_registered_runtime(wine_fresh_state, dist, workdir, tempdir, pack):
    wine = wine_fresh_state
    home = runtime(workdir)
    key = r"HKEY_LOCAL_MACHINE\SOFTWARE\JavaSoft\Java Runtime Environment"
    wine.reg_set(key, "CurrentVersion", "17")
    wine.reg_set(key + r"\17", "JavaHome", winerig.win_path(home))
    trace = workdir / "trace.jsonl"
    env = winerig.temp_env(tempdir) | {"VELTO_LOG": "yes"} | jrekit.trace_env(trace)

    def build(name: str, script: str) -> Path:
        (workdir / f"{name}.jar").write_bytes((jrekit.SCRIPT_MARKER + "\n" + script).encode())
        description = {
            "narrow": {"launcherKind": 5, "launcherFlavour": "i", "mainClass": "com.example.Main",
                       "128": "Y;"},
            "wide": {str(k): v for k, v in MESSAGES.items()},
            "payloads": [{"name": "app.jar", "file": str(workdir / f"{name}.jar")}],
        }
        return pack(description, name=f"{name}.exe")

    # The dialog appears, main runs with the documented arguments, the dialog
    # goes when the Java side shows its window.
    exe = build("waiting", f"on main\n  window show Wizard\n  {LONG_SLEEP}\nend\n")
    proc = wine.start(exe, [], env=env, timeout=300)
    try:
        expect_dialog(proc)
        wait_for(lambda: log_has(tempdir, "Java window visible"), "the watcher noticing the window")
        wait_for(lambda: not dialog_visible(proc), "the dialog being hidden")
        calls = [r for r in jrekit.events(jrekit.read_trace(trace), "call") if r["method"] == "main"]
        assert calls and calls[0]["args"] == [{"String[]": ["false", "com.example.Main", "", "", "false",
                                                            winerig.win_path(exe)]}], calls
    finally:
        proc.kill()
        proc.wait()
    # When main returns, the run ends with 0.
    trace.unlink()
    exe = build("returning", "on main\n  window show Wizard\nend\n")
    result = wine.start(exe, [], env=env, timeout=300).wait()
    assert result.code == 0, result
    assert [r["method"] for r in jrekit.events(jrekit.read_trace(trace), "call")][-1] == "main"


def test_jvm_that_cannot_be_created_ends_with_1005(wine, dist, workdir, tempdir):
    # A heap size the JVM cannot read makes its creation fail.
    exe = installer(workdir, dist, "", narrow={107: "0", 123: "-Xmxlots"})
    trace = workdir / "trace.jsonl"
    result = wine.run(exe, ["-q"], env=env_for(tempdir, runtime(workdir), trace), timeout=120)
    assert result.code == 1, result
    # The JVM prints its own reason first.
    assert result.stderr.replace("\r\n", "\n").endswith(
        "\n" + MESSAGES[1005] + "\n\nLog: " + winerig.win_path(winerig.newest_log(tempdir)) + "\n"), result
    log = winerig.read_log(winerig.newest_log(tempdir)).split("\n")
    assert "ERROR: Could not start JVM" in log, log
    # The launcher temporary directory (the current directory by then) is
    # emptied. The directory itself may stay here: after the runtime's version
    # probe another process of the prefix still holds it (a sharing violation).
    assert [list(p.iterdir()) for p in tempdir.iterdir() if p.is_dir()] in ([], [[]])
