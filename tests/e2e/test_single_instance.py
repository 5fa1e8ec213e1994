"""Single-instance mode and start-up notification under Wine.

Every launcher start names a semaphore after its own path; in single-instance
mode a second start of the same file finds it, reads the first one's process
id from the registry, brings that process's windows to the front (id 10007)
and, with notification, sends its command-line tail through the first one's
mailslot, whose listener hands it to the Java side's startupPerformed.

setup.exe runs the step without notification, uninstall.exe with it (laid out
as an installed application with ".corvolane\\cvlinst.dll"). singleprobe.exe
(a test program of the launcher core) runs it with notification when
CVL_PROBE_NOTIFY is set, and can hold back its JVM until a gate file exists. The Java side is a
script of the stand-in jvm.dll ("app.jar"); each process gets a TEMP of its own,
so that each log can be read separately."""

from __future__ import annotations

import json
import shutil
import sys
import time
from pathlib import Path

import pytest

import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
import jrekit  # noqa: E402

PROBE = winerig.MINGW_BUILD / "probes" / "singleprobe.exe"
UNINSTALL = winerig.DIST / "uninstall.exe"
WINDOWHOST = winerig.MINGW_BUILD / "probes" / "windowhost.exe"
PIDS_KEY = r"HKEY_CURRENT_USER\SOFTWARE\tarnwick-studio\velto\pids"
MESSAGES = {1000: "Error", 1005: "The JVM could not be started.",
            1009: "An internal error occurred (error code: {0})", 1016: "No suitable {0}-bit JVM."}
BASE = {107: "5", 2001: "i", 122: "com.example.Main"}
SINGLE = {10005: "1"}
# The Java side stays up until the test ends it.
WAITING = "on main\n  sleep 600000\nend\n"
WS_MINIMIZE = 0x20000000


def launcher(path: Path, stub: Path, narrow: dict, script: str = WAITING) -> Path:
    description = {"checkFlag": 0 if stub == UNINSTALL else 1, "narrow": {str(k): v for k, v in {**BASE, **narrow}.items()},
                   "wide": {str(k): v for k, v in MESSAGES.items()},
                   "payloads": [{"name": "app.jar", "file": "app.jar"}]}
    payload = (jrekit.SCRIPT_MARKER + "\n" + script).encode()
    return winerig.pack(description, {"app.jar": payload}, path, stub=stub)


@pytest.fixture
def probe(dist) -> Path:
    if not PROBE.is_file():
        pytest.fail(f"{PROBE} is missing: build the mingw preset first")
    return PROBE


@pytest.fixture
def uninstaller(dist, workdir):
    """uninstaller(narrow, script) -> uninstall.exe in an application
    directory with the helper library in ".corvolane"."""
    for needed in (UNINSTALL, winerig.DIST / "cvlinst.dll"):
        if not needed.is_file():
            pytest.fail(f"{needed} is missing: build the mingw preset first")

    def build(narrow: dict, script: str = WAITING) -> Path:
        app = workdir / "app"
        (app / ".corvolane").mkdir(parents=True, exist_ok=True)
        shutil.copyfile(winerig.DIST / "cvlinst.dll", app / ".corvolane" / "cvlinst.dll")
        return launcher(app / "uninstall.exe", UNINSTALL, {10003: ".", **narrow}, script)
    return build


@pytest.fixture
def runtime(workdir) -> Path:
    home = workdir / "runtime"
    jrekit.lay_out_runtime(home, jvm_subdir="server")
    return home


class Instances:
    """Launcher processes of one test, each with a TEMP of its own; the ones
    still running are killed at the end."""

    def __init__(self, wine, workdir: Path, runtime: Path) -> None:
        self.wine = wine
        self.workdir = workdir
        self.runtime = runtime
        self.trace = workdir / "trace.jsonl"
        self.started = []
        self.count = 0

    def env(self, temp: Path, extra: dict | None) -> dict:
        env = winerig.temp_env(temp) | {"VELTO_LOG": "yes", "CORVOLANE_LOG": None,
                                        "VELTO_JAVA_HOME": winerig.win_path(self.runtime)}
        return env | jrekit.trace_env(self.trace) | (extra or {})

    def start(self, exe: Path, args=(), env: dict | None = None, **kwargs):
        self.count += 1
        temp = self.workdir / f"temp{self.count}"
        temp.mkdir()
        proc = self.wine.start(exe, list(args), env=self.env(temp, env), timeout=300, **kwargs)
        proc.temp = temp
        self.started.append(proc)
        return proc

    def run(self, exe: Path, args=(), env: dict | None = None, **kwargs):
        proc = self.start(exe, args, env, **kwargs)
        result = proc.wait(120)
        assert not result.timed_out, result
        return result, log_lines(proc)

    def stop(self) -> None:
        for proc in self.started:
            proc.kill()
            proc.wait()


@pytest.fixture
def instances(wine, workdir, runtime):
    group = Instances(wine, workdir, runtime)
    yield group
    group.stop()


def log_lines(proc) -> list:
    log = winerig.newest_log(proc.temp)
    return winerig.read_log(log).split("\n") if log else []


def wait_for(condition, what: str, timeout: float = 60):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        assert time.monotonic() < deadline, f"{what} did not happen within {timeout} s"
        time.sleep(0.1)


def wait_for_line(proc, line: str) -> list:
    def seen():
        assert proc.running() or line in log_lines(proc), (proc.wait(), log_lines(proc))
        lines = log_lines(proc)
        return lines if line in lines else None
    return wait_for(seen, f"log line {line!r}")


def semaphore_lines(lines: list) -> list:
    return [line for line in lines if line.startswith("semaphore name ")]


def semaphore_name(exe: Path, prefix: str = "Local\\") -> str:
    """The name for a launcher file: its full path with A to Z lowered and
    every backslash and blank made "_"."""
    return prefix + winerig.win_path(exe).lower().replace("\\", "_").replace(" ", "_")


def startup_calls(trace: Path, pid: int) -> list:
    return [r["args"] for r in jrekit.events(jrekit.read_trace(trace), "call")
            if r["method"] == "startupPerformed" and r["pid"] == pid]


# -- the semaphore -----------------------------------------------------------------

def test_second_start_of_one_file_logs_the_first_pid_and_exits_0(instances, dist, workdir):
    exe = launcher(workdir / "app dir" / "setup.exe", dist.setup_exe, SINGLE)
    first = instances.start(exe, ["-q"])
    lines = wait_for_line(first, "Init done")
    name = semaphore_name(exe)
    assert "app_dir_setup.exe" in name
    assert "single instance mode" in lines
    (line,) = semaphore_lines(lines)
    assert line.startswith(f"semaphore name {name}, code 0, value "), line
    assert line != f"semaphore name {name}, code 0, value 0000000000000000"
    # The first records its process id under its normalised path.
    normalised = winerig.win_path(exe).lower()
    assert instances.wine.reg_get(PIDS_KEY, normalised) == ("REG_DWORD", first.winpid)

    result, lines = instances.run(exe, ["-q"])
    assert result.code == 0, result
    assert semaphore_lines(lines)[0].startswith(f"semaphore name {name}, code 183, value "), lines
    handover = lines[lines.index("single instance mode"):]
    assert handover[2:] == [f"other pid {first.winpid}", "exiting", ""], lines
    assert "Init done" not in lines
    assert first.running()


@pytest.mark.parametrize("spelling", ["upper case", "doubled backslashes"])
def test_two_spellings_of_one_path_share_the_semaphore(instances, dist, workdir, spelling):
    exe = launcher(workdir / "app" / "setup.exe", dist.setup_exe, SINGLE)
    first = instances.start(exe, ["-q"])
    wait_for_line(first, "Init done")
    image = winerig.win_path(exe)
    if spelling == "upper case":
        image = image[:3] + image[3:].upper()
    else:
        image = image.replace("\\app\\", "\\\\app\\\\")
    result, lines = instances.run(exe, ["-q"], windows_image=image)
    assert result.code == 0, (result, lines)
    assert semaphore_lines(lines)[0].startswith(f"semaphore name {semaphore_name(exe)}, code 183, "), lines
    assert f"other pid {first.winpid}" in lines


def test_copies_at_different_paths_run_side_by_side(instances, dist, workdir):
    exe = launcher(workdir / "one" / "setup.exe", dist.setup_exe, SINGLE)
    copy = workdir / "two" / "setup.exe"
    copy.parent.mkdir()
    shutil.copy2(exe, copy)
    first = instances.start(exe, ["-q"])
    wait_for_line(first, "Init done")
    second = instances.start(copy, ["-q"])
    lines = wait_for_line(second, "Init done")
    assert semaphore_lines(lines)[0].startswith(f"semaphore name {semaphore_name(copy)}, code 0, "), lines
    assert not any(line.startswith("other pid") for line in lines)
    assert first.running() and second.running()


def test_without_single_instance_mode_each_start_numbers_its_semaphore(instances, dist, workdir):
    exe = launcher(workdir / "setup.exe", dist.setup_exe, {})
    name = semaphore_name(exe)
    procs = []
    for n in range(3):
        proc = instances.start(exe, ["-q"])
        lines = wait_for_line(proc, "Init done")
        assert "single instance mode" not in lines
        (line,) = semaphore_lines(lines)
        assert line.startswith(f"semaphore name {name}{n}, code 0, value "), line
        procs.append(proc)
    # The third JVM learns its own name.
    def third_init():
        return [r for r in jrekit.events(jrekit.read_trace(instances.trace), "init") if r["pid"] == procs[2].winpid]
    (init,) = wait_for(third_init, "the third JVM")
    assert f"-Dvelto.semaphoreName={name}2" in init["options"], init["options"]
    assert all(proc.running() for proc in procs)


@pytest.mark.parametrize("single, suffix", [(True, ""), (False, "0")])
def test_global_namespace_with_id_158(instances, dist, workdir, single, suffix):
    exe = launcher(workdir / "setup.exe", dist.setup_exe, {158: "1", **(SINGLE if single else {})}, script="")
    result, lines = instances.run(exe, ["-q"])
    assert result.code == 0, (result, lines)
    name = semaphore_name(exe, "Global\\") + suffix
    assert semaphore_lines(lines)[0].startswith(f"semaphore name {name}, code 0, "), lines
    (init,) = [r for r in jrekit.events(jrekit.read_trace(instances.trace), "init")]
    assert f"-Dvelto.semaphoreName={name}" in init["options"]


def test_language_restart_runs_no_step(instances, dist, workdir):
    exe = launcher(workdir / "setup.exe", dist.setup_exe, SINGLE)
    first = instances.start(exe, ["-q"])
    wait_for_line(first, "Init done")
    # A restart of a running installer in another language is no second instance.
    restart = instances.start(exe, ["__cvl_lang_restart", "-q"])
    lines = wait_for_line(restart, "Init done")
    assert semaphore_lines(lines) == [] and "single instance mode" not in lines


# -- the recorded process id and the first one's windows ---------------------------

def window_style(wine, pid: int) -> int:
    done = wine.run(winerig.rig_tool("boxpoke"), ["--pid", str(pid), "--class", "CvlWindowHostClass",
                                                  "--timeout", "20000"], timeout=60, via_rawexec=False)
    assert done.code == 0, done
    return json.loads(done.stdout)["style"]


# The second start reads the recorded id; a value that is not exactly 4 bytes
# long counts as none (after 5 s of retries), whatever its type. The recorded
# id here is that of windowhost.exe, whose one window is minimised.
@pytest.mark.parametrize("kind, size, activate, accepted", [
    ("REG_DWORD", 4, True, True),
    ("REG_DWORD", 4, False, True),     # without id 10007 the windows stay as they are
    ("REG_BINARY", 4, True, True),
    ("REG_BINARY", 2, True, False),
    ("REG_QWORD", 8, True, False),
])
def test_second_start_activates_the_recorded_process(instances, dist, workdir, kind, size, activate, accepted):
    exe = launcher(workdir / "setup.exe", dist.setup_exe, {**SINGLE, **({10007: "1"} if activate else {})})
    first = instances.start(exe, ["-q"])
    wait_for_line(first, "Init done")
    host = instances.wine.start(WINDOWHOST, ["minimised"], timeout=300)
    instances.started.append(host)
    assert window_style(instances.wine, host.winpid) & WS_MINIMIZE
    value = host.winpid if kind != "REG_BINARY" else host.winpid.to_bytes(4, "little")[:size]
    instances.wine.reg_set(PIDS_KEY, winerig.win_path(exe).lower(), value, kind)

    result, lines = instances.run(exe, ["-q"])
    assert result.code == 0, result
    other = host.winpid if accepted else 0
    assert lines[-2:] == ["exiting", ""] and f"other pid {other}" in lines, lines
    restored = accepted and activate
    assert bool(window_style(instances.wine, host.winpid) & WS_MINIMIZE) != restored
    assert ("restore" in lines) == restored, lines


# -- start-up notification ---------------------------------------------------------

NOTIFY = {"CVL_PROBE_NOTIFY": "1"}


def test_second_starts_deliver_their_tails_to_startup_performed(instances, uninstaller):
    exe = uninstaller(SINGLE)
    first = instances.start(exe, [])
    lines = wait_for_line(first, "listening to mailslot")
    assert "creating mailslot successful" in lines
    wait_for(lambda: jrekit.events(jrekit.read_trace(instances.trace), "call"), "main")
    image = winerig.win_path(exe)
    # (command line, what startupPerformed receives): the program name ends at
    # its closing quote and the next blank; the blanks behind it are skipped.
    cases = [
        (f'"{image}"', None),
        (f'"{image}" -q -x', "-q -x"),
        (f'{image}   -q  "a b" ', '-q  "a b" '),
        (f'"{image} -q -x', None),                 # no closing quote: empty tail
        (f'"{image}"\u00e9t\u00e9 \u0436', "\u0436"),  # the name runs to the first blank
    ]
    for cmdline, _ in cases:
        result, lines = instances.run(exe, cmdline=cmdline)
        assert result.code == 0, (cmdline, result)
        assert f"other pid {first.winpid}" in lines
        assert f"mailslot name \\\\.\\mailslot\\corvolane_notification_{first.winpid}" in lines
        assert not any(line.startswith("error mailslot") for line in lines), lines
    wait_for(lambda: len(startup_calls(instances.trace, first.winpid)) == len(cases), "every delivery")
    assert startup_calls(instances.trace, first.winpid) == [[expected] for _, expected in cases]
    first_lines = log_lines(first)
    assert "listening to mailslot" in first_lines
    assert not any(line.startswith("error") for line in first_lines), first_lines
    # The listener waits for messages instead of finding the slot empty.
    assert "mailslot empty" not in first_lines
    assert first.running()


def test_notification_before_the_jvm_exists_is_held_until_it_does(instances, probe, workdir):
    exe = launcher(workdir / "uninstall.exe", probe, SINGLE)
    gate = workdir / "gate"
    first = instances.start(exe, [], env=NOTIFY | {"CVL_PROBE_GATE": winerig.win_path(gate)})
    wait_for_line(first, "listening to mailslot")
    result, _ = instances.run(exe, ["-q", "-x"], env=NOTIFY)
    assert result.code == 0, result
    assert jrekit.read_trace(instances.trace) == []
    gate.write_text("open")
    wait_for(lambda: startup_calls(instances.trace, first.winpid), "the delivery")
    records = [r for r in jrekit.read_trace(instances.trace) if r["pid"] == first.winpid]
    kinds = [r["ev"] for r in records]
    assert kinds.index("init") < kinds.index("attach")
    (attach,) = jrekit.events(records, "attach")
    assert attach["daemon"] is True
    assert startup_calls(instances.trace, first.winpid) == [["-q -x"]]


def test_first_instance_without_a_mailslot(instances, probe, workdir):
    # The first runs without notification and has no mailslot: the second
    # gives up after 5 s of retries and still exits with 0.
    exe = launcher(workdir / "uninstall.exe", probe, SINGLE)
    first = instances.start(exe, [])
    lines = wait_for_line(first, "Init done")
    assert not any("mailslot" in line for line in lines)
    result, lines = instances.run(exe, ["-x"], env=NOTIFY)
    assert result.code == 0, result
    assert lines[-5:] == [f"other pid {first.winpid}",
                          f"mailslot name \\\\.\\mailslot\\corvolane_notification_{first.winpid}",
                          "error mailslot CreateFile 2", "exiting", ""], lines
    assert startup_calls(instances.trace, first.winpid) == []


# What the Java side does wrong stays with one message: a missing class or
# method is looked up again for the next one, and an exception thrown by
# startupPerformed is not left pending for the listener's next JNI call.
@pytest.mark.parametrize("declarations, calls, logged", [
    ("drop class com/velto/Controller\n", 0, "error mailslot methods 0000000000000000 0000000000000000"),
    ("drop method com/velto/Controller startupPerformed\n", 0, "error mailslot methods "),
    ("on startupPerformed\n  throw java.lang.IllegalStateException: busy\nend\n", 2, None),
])
def test_java_side_failures_end_with_their_message(instances, uninstaller, declarations, calls, logged):
    exe = uninstaller(SINGLE, script=declarations + WAITING)
    first = instances.start(exe, [])
    wait_for_line(first, "listening to mailslot")
    wait_for(lambda: [r for r in jrekit.events(jrekit.read_trace(instances.trace), "call")
                      if r["method"] == "main"], "main")
    for args in (["-a"], ["-b"]):
        result, _ = instances.run(exe, args)
        assert result.code == 0, result
    if calls:
        wait_for(lambda: len(startup_calls(instances.trace, first.winpid)) == calls, "the deliveries")
        assert startup_calls(instances.trace, first.winpid) == [["-a"], ["-b"]]
    else:
        wait_for(lambda: len([line for line in log_lines(first) if line.startswith(logged)]) == 2,
                 "both messages refused")
        assert startup_calls(instances.trace, first.winpid) == []
    records = [r for r in jrekit.read_trace(instances.trace) if r["pid"] == first.winpid]
    assert jrekit.unexpected(records, "warning") == [] and jrekit.events(records, "fatal") == []
    assert first.running()
