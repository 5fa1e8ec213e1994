"""The process and system natives from the Java side, end to end: a script
lists the running processes and finds its own launcher, reads a helper's
window title, ends one helper politely and one by force, starts a program,
schedules a deletion for the reboot and asks for memory and disk space, through
the pointers that setup.exe (its own natives) and uninstall.exe (the natives
of .corvolane\\cvlinst.dll) registered. mischost.exe (mingw build) plays the
helper processes."""

from __future__ import annotations

import json
import re
import sys
import time

import pytest

import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
import jrekit  # noqa: E402
from script_launchers import script_installer, script_uninstaller  # noqa: E402
from test_deferred_deletion import HOST, pending_operations, start_holder  # noqa: E402


@pytest.mark.parametrize("make", [script_installer, script_uninstaller], ids=["setup", "uninstall"])
def test_processes_and_system_from_the_java_side(wine, dist, workdir, tempdir, make):
    if not HOST.is_file():
        pytest.fail(f"{HOST} is missing: build the mingw preset first")
    polite = start_holder(wine, workdir, "visible", "Polite helper")
    forced = start_holder(wine, workdir, "stubborn", "visible", "Stubborn helper")
    launched = workdir / "launched.txt"
    doomed = workdir / "doomed.txt"
    doomed.write_text("x")
    j = lambda value: json.dumps(value)
    script = "\n".join([
        "on main",
        "  native Misc.getRunningModules0 [false]",
        f"  native Misc.getWindowTitle0 [{polite.winpid}]",
        f"  native Misc.terminateProcesses0 [[{polite.winpid}], false, 30000]",
        f"  native Misc.terminateProcesses0 [[{forced.winpid}], true, 0]",
        f"  native Misc.launch0 [{j(winerig.win_path(HOST))}, "
        f"{j('mischost exit-after 1 touch ' + winerig.quote_arg(winerig.win_path(launched)))}]",
        f"  native Misc.moveWithDelayUntilReboot0 [{j(winerig.win_path(doomed))}, null]",
        "  native Misc.getPhysicalMemory0",
        f"  native Misc.getFreeDiskSpace0 [{j(winerig.win_path(workdir))}]",
        "end", ""])
    runtime = workdir / "runtime"
    jrekit.lay_out_runtime(runtime, jvm_subdir="server")
    exe = make(workdir, script)
    trace = workdir / "trace.jsonl"
    env = (winerig.temp_env(tempdir) | jrekit.trace_env(trace) |
           {"VELTO_LOG": "yes", "VELTO_JAVA_HOME": winerig.win_path(runtime)})
    try:
        result = wine.run(exe, ["-q"], env=env, timeout=120)
    finally:
        forced.kill()
    assert result.code == 0, result.stderr

    records = jrekit.read_trace(trace)
    assert [r["result"] for r in jrekit.events(records, "registerNatives")] == [0] * 13
    assert jrekit.events(records, "leak") == []
    calls = jrekit.events(records, "native")
    assert [c["method"] for c in calls] == ["getRunningModules0", "getWindowTitle0", "terminateProcesses0",
                                            "terminateProcesses0", "launch0", "moveWithDelayUntilReboot0",
                                            "getPhysicalMemory0", "getFreeDiskSpace0"]
    results = [c.get("result", c.get("error")) for c in calls]

    # The launcher finds itself and the helpers among the running processes.
    modules = [entry.lower() for entry in results[0]["String[]"]]
    launcher_pid = calls[0]["pid"]
    assert f"{launcher_pid} {winerig.win_path(exe)}".lower() in modules, modules
    assert f"{polite.winpid} {winerig.win_path(HOST)}".lower() in modules
    assert results[1] == "Polite helper"
    # Closed politely within the limit, and ended by force.
    assert results[2] == 1
    assert polite.wait(30).code == 0
    assert results[3] == 1
    assert not forced.wait(30).timed_out
    # Started and not waited for: its file appears.
    assert results[4] == 0
    deadline = time.monotonic() + 30
    # The host creates the file, then writes its line: wait for the line.
    while not (launched.exists() and launched.read_text()) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert launched.read_text() == "started\n"
    # Deleted only at the next reboot.
    assert results[5] is True
    assert doomed.exists()
    assert (winerig.win_path(doomed).lower(), "") in pending_operations(wine)
    assert isinstance(results[6], int) and results[6] > 0
    assert isinstance(results[7], int) and results[7] > 0


RELAY_KEY = r"HKEY_CURRENT_USER\Software\Wine\Debug"


def relay_calls(stderr: str) -> list:
    """The "Call" lines of Wine's relay trace, each as "Function(arguments)"."""
    calls = []
    for line in stderr.replace("\r\n", "\n").split("\n"):
        match = re.search(r":Call [A-Za-z0-9_]+\.([A-Za-z0-9_]+\(.*?\))", line)
        if match:
            calls.append(match.group(1))
    return calls


def test_terminate_opens_its_handles_before_it_asks_or_ends(wine, dist, workdir, tempdir):
    """terminateProcesses0 opens the handles it waits on before it posts
    WM_CLOSE, and in forced mode opens each process once, all before the
    first termination. Wine shows no difference in the results (a process
    that ends at once, an id reused in between), so Wine's relay trace of the
    launcher, restricted to the calls concerned, shows their order."""
    if not HOST.is_file():
        pytest.fail(f"{HOST} is missing: build the mingw preset first")
    polite = start_holder(wine, workdir, "visible", "Order polite")
    first = start_holder(wine, workdir, "hidden", "Order first")
    second = start_holder(wine, workdir, "hidden", "Order second")
    script = "\n".join([
        "on main",
        f"  native Misc.terminateProcesses0 [[{polite.winpid}], false, 30000]",
        f"  native Misc.terminateProcesses0 [[{first.winpid}, {second.winpid}, {first.winpid}], true, 0]",
        "end", ""])
    runtime = workdir / "runtime"
    jrekit.lay_out_runtime(runtime, jvm_subdir="server")
    exe = script_installer(workdir, script)
    trace = workdir / "trace.jsonl"
    env = (winerig.temp_env(tempdir) | jrekit.trace_env(trace) |
           {"VELTO_JAVA_HOME": winerig.win_path(runtime), "WINEDEBUG": "+relay"})
    wine.reg_set(RELAY_KEY, "RelayInclude", "OpenProcess;PostMessageW;TerminateProcess;WaitForMultipleObjects")
    try:
        result = wine.run(exe, ["-q"], env=env, timeout=120)
    finally:
        wine.reg_delete_value(RELAY_KEY, "RelayInclude")
        for proc in (polite, first, second):
            proc.kill()
    assert result.code == 0
    calls = jrekit.events(jrekit.read_trace(trace), "native")
    assert [c["result"] for c in calls] == [1, 1]

    order = relay_calls(result.stderr)
    pid = lambda proc: f"{proc.winpid:08x}"
    # Polite: opened for waiting (SYNCHRONIZE) before WM_CLOSE (0x10) goes to
    # its window; the wait comes last.
    open_for_wait = order.index(f"OpenProcess(00100000,00000000,{pid(polite)})")
    posts = [i for i, call in enumerate(order) if call.startswith("PostMessageW(") and ",00000010," in call]
    waits = [i for i, call in enumerate(order) if call.startswith("WaitForMultipleObjects(")]
    assert posts and waits, order
    assert open_for_wait < posts[0] < waits[0]
    # Forced: each process opened once with PROCESS_TERMINATE, both before
    # the first termination; two terminations for three ids.
    opens = [(i, call) for i, call in enumerate(order) if call.startswith("OpenProcess(00000001,")]
    assert [call for _, call in opens] == [f"OpenProcess(00000001,00000000,{pid(first)})",
                                           f"OpenProcess(00000001,00000000,{pid(second)})"]
    terminations = [i for i, call in enumerate(order) if call.startswith("TerminateProcess(")
                    and not call.startswith("TerminateProcess(ffffffffffffffff")]
    assert len(terminations) == 2, order
    assert opens[-1][0] < terminations[0]
