"""The uninstaller under Wine: uninstall.exe with an overlay from cvlpack (check
flag 0), laid out in an application directory as an installer leaves it, with
the helper library ".corvolane\\cvlinst.dll" (dist/cvlinst.dll, or a stand-in
for the failure cases) and the stand-in runtime. The Java side is a script of
the stand-in jvm.dll, travelling as ".corvolane\\cvlruntime.jar" (which the
uninstaller puts on the class path) or as a payload file. What the uninstaller
did is read from its log, its standard error, its exit code and the runtime's
trace."""

from __future__ import annotations

import json
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(winerig.REPO / "tests" / "pe"))
import check_pe  # noqa: E402
import independent_overlay as ov  # noqa: E402
import jrekit  # noqa: E402

UNINSTALL = winerig.DIST / "uninstall.exe"
CVLINST = winerig.DIST / "cvlinst.dll"
COMMON = "com/corvolane/runtime/installer/platform/win32/Common"

MESSAGES = {
    "1000": "Error",
    "1005": "The JVM could not be started.",
    "1009": "An internal error occurred (error code: {0})",
    "1016": "No suitable {0}-bit JVM.",
}
NARROW = {"launcherFlavour": "i", "mainClass": "com.example.Uninstaller", "appDir": "."}
NULL_HANDLE = "0000000000000000"


@pytest.fixture(scope="module")
def deliverables():
    for needed in (UNINSTALL, CVLINST, winerig.DIST / "cvlpack"):
        if not needed.is_file():
            pytest.fail(f"{needed} is missing: build the mingw and host presets first")


class App:
    """An installed application: its directory with the uninstaller, and the
    helper library and runtime jar in ".corvolane"."""

    def __init__(self, workdir: Path, name: str = "app") -> None:
        self.workdir = workdir
        self.dir = workdir / name
        self.corvolane = self.dir / ".corvolane"
        self.corvolane.mkdir(parents=True)
        self.exe = self.dir / "uninstall.exe"
        self.trace = workdir / "trace.jsonl"
        self.home = workdir / "runtime"
        jrekit.lay_out_runtime(self.home, jvm_subdir="server")

    def helper(self, source: Path | None = CVLINST) -> None:
        """Places the helper library (None: none at all)."""
        target = self.corvolane / "cvlinst.dll"
        target.unlink(missing_ok=True)
        if source is not None:
            shutil.copyfile(source, target)

    def runtime_jar(self, script: str) -> Path:
        return jrekit.write_script(self.corvolane / "cvlruntime.jar", script)

    def build(self, narrow: dict | None = None, payloads: dict | None = None, exe: Path | None = None) -> Path:
        description = {"checkFlag": 0, "narrow": {**NARROW, **(narrow or {})},
                       "wide": dict(MESSAGES), "payloads": []}
        for name in payloads or {}:
            description["payloads"].append({"name": name, "file": name})
        return winerig.pack(description, payloads, exe or self.exe, stub=UNINSTALL)

    def env(self, tempdir: Path, log: bool = True, runtime: bool = True) -> dict:
        env = winerig.temp_env(tempdir) | jrekit.trace_env(self.trace)
        env |= {"VELTO_LOG": "yes" if log else None, "CORVOLANE_LOG": None}
        env["VELTO_JAVA_HOME"] = winerig.win_path(self.home) if runtime else None
        return env

    def records(self) -> list:
        return jrekit.read_trace(self.trace) if self.trace.exists() else []


@pytest.fixture
def app(deliverables, workdir) -> App:
    return App(workdir)


def run(wine, app: App, tempdir: Path, args=(), exe: Path | None = None, **env_options):
    result = wine.run(exe or app.exe, list(args), env=app.env(tempdir, **env_options), timeout=120)
    log = winerig.newest_log(tempdir)
    return result, (winerig.read_log(log).split("\n") if log else [])


def stderr_lines(result) -> list:
    return [line for line in result.stderr.replace("\r\n", "\n").split("\n") if line]


def main_arguments(records) -> list:
    calls = [r for r in jrekit.events(records, "call") if r["method"] == "main"]
    assert len(calls) == 1, calls
    return calls[0]["args"][0]["String[]"]


def init_calls(records) -> list:
    return [r["args"] for r in jrekit.events(records, "call") if r["method"] == "initFromLauncher"]


def class_path(records) -> list:
    init = jrekit.events(records, "init")
    assert init, records
    entries = [o for o in init[0]["options"] if o.startswith("-Djava.class.path=")]
    return entries[0][len("-Djava.class.path="):].split(";")


def helper_line(log: list) -> tuple:
    """(handle, path) of the log line "helper dll %p %s"."""
    at = log.index("load helper dll")
    match = re.fullmatch(r"helper dll ([0-9A-F]+) (.*)", log[at + 1])
    assert match, log[at + 1]
    return match.group(1), match.group(2)


def registration_order():
    """The export names in registration order, class by class."""
    return [(cls, [check_pe.PACKAGE + cls + "_" + m for m in methods]) for cls, methods in check_pe.REGISTERED]


# -- acceptance: an application laid out as an installer leaves it ------------------------------

@pytest.fixture
def registered_runtime(wine, app):
    """The stand-in runtime registered as the machine's Java 1.8 (removed afterwards)."""
    key = r"HKEY_LOCAL_MACHINE\SOFTWARE\JavaSoft\Java Runtime Environment"
    wine.reg_set(key, "CurrentVersion", "1.8")
    wine.reg_set(key + r"\1.8", "JavaHome", winerig.win_path(app.home))
    yield
    wine.reg_delete(key)


def test_uninstaller_binds_the_helper_library_and_runs_the_java_side(wine, app, tempdir, registered_runtime):
    jrekit.set_behaviour(app.home / "bin", stderr=['java version "1.8.0_45"'])
    app.helper()
    app.runtime_jar("on main\n  mark uninstaller main ran\nend\n")
    # As the shipped uninstaller searches, with the registry behind.
    app.build({"jreSearchSequence": "B.\\jre;R.\\jdk;Y;"})
    inspected = json.loads(subprocess.run([str(winerig.DIST / "cvlpack"), "inspect", "--json", str(app.exe)],
                                          capture_output=True, text=True, timeout=60, check=True).stdout)
    assert (inspected["header"]["checkFlag"], inspected["crc"], inspected["ok"]) == (0, "ok", True)

    result, log = run(wine, app, tempdir, runtime=False)
    assert result.code == 0, (result, log)
    records = app.records()
    assert jrekit.events(records, "init")[0]["result"] == 0
    # The helper library was loaded from the application's .corvolane (id
    # 10003 "." joined to the launcher directory as it stands).
    handle, path = helper_line(log)
    assert handle != NULL_HANDLE
    assert path == winerig.win_path(app.dir) + "\\.\\.corvolane\\cvlinst.dll"
    # Its registerNatives ran against the JVM's environment on the main
    # thread: it registered the classes whose natives the library exports,
    # in table order, up to the first it lacks (none once all are there).
    exported = set(check_pe.Image(str(CVLINST)).exports())
    registered, missing = [], None
    for cls, names in registration_order():
        absent = [n for n in names if n not in exported]
        if absent:
            missing = absent[0]
            break
        registered.append(cls)
    records_of_registration = jrekit.events(records, "registerNatives")
    assert [r["class"].rsplit("/", 1)[-1] for r in records_of_registration] == registered
    assert all(r["result"] == 0 and r["thread"] == "main" for r in records_of_registration)
    errors = [line for line in log if line.startswith("ERROR: ")]
    if missing is None:
        assert errors == [] and init_calls(records) == [[True]]
    else:
        assert errors == [f"ERROR: did not find {missing}", "ERROR: registering helper dll failed"]
        assert init_calls(records) == [[True], [False]]
    assert jrekit.unexpected(records, "warning") == []
    # Then the script's main ran, and the JVM was destroyed.
    assert [r["text"] for r in jrekit.events(records, "mark")] == ["uninstaller main ran"]
    order = [line for line in log if line in ("JVM created", "load helper dll", "calling main", "dest JVM")]
    assert order == ["JVM created", "load helper dll", "calling main", "dest JVM"]
    assert jrekit.events(records, "destroy")
    # The uninstaller restricts the DLL search as the installer does and adds
    # the runtime's directory before it loads jvm.dll; it sets no WinDel field.
    assert log.count("restrict DLL directories") == 1, log
    bin_dir = winerig.win_path(app.home / "bin").lower()
    adding = [line for line in log if line.startswith("Adding DLL directory ")]
    assert [line.lower() for line in adding] == [f"adding dll directory {bin_dir}"], log
    loaded = [line for line in log if line.lower() == f"trying {bin_dir}\\server\\jvm.dll (exists 1)"]
    assert log.index("restrict DLL directories") < log.index(adding[0]) < log.index(loaded[0])
    assert jrekit.events(records, "setField") == []


# -- the option scan under ids 154 and 156 -------------------------------------------------------

@pytest.mark.parametrize("ids, args, quiet", [
    ({}, ["-q"], False),                                  # no scan at all
    ({}, ["-c"], False),
    ({"uninstallConsoleSwitch": 1}, ["-q"], False),       # "-console" only
    ({"uninstallConsoleSwitch": 1}, ["-c"], False),
    ({"uninstallQuietSwitches": 1}, ["-q"], True),
    ({"uninstallQuietSwitches": 1}, ["-c"], True),
    ({"uninstallQuietSwitches": 1}, ["-Q"], False),       # compared case-sensitively
    ({"uninstallQuietSwitches": 1}, ["x", "-q"], True),   # anywhere in the list
    ({}, ["-q_cvl_internal"], True),                      # the quiet first argument needs no id
    ({}, ["x", "-q_cvl_internal"], False),                # ... but must come first
])
def test_quiet_switches_need_id_154_and_no_jvm_ends_with_83(wine, app, tempdir, ids, args, quiet):
    app.build({"launcherKind": 5, **ids})
    proc = wine.start(app.exe, args, env=app.env(tempdir, log=False, runtime=False), timeout=120)
    if not quiet:
        box = proc.expect_message_box(press="OK")
        assert (box.caption, box.text) == ("Error", "No suitable 64-bit JVM.")
    result = proc.wait()
    assert result.code == 83, result
    assert stderr_lines(result) == (["No suitable 64-bit JVM."] if quiet else [])


@pytest.mark.parametrize("ids", [{}, {"uninstallConsoleSwitch": 1}, {"uninstallQuietSwitches": 1}])
def test_switches_reach_main_whether_acted_on_or_not(wine, app, tempdir, ids):
    app.helper()
    app.runtime_jar("on main\nend\n")
    app.build(ids)
    args = ["-q", "-console", "-c", "-console", "x y"]
    result, log = run(wine, app, tempdir, args)
    assert result.code == 0, (result, log)
    assert main_arguments(app.records())[-6:] == [winerig.win_path(app.exe)] + args


@pytest.mark.skip(reason="under Wine a console is always there for -c: AttachConsole to the parent fails "
                         "without a Windows console, but AllocConsole then succeeds, so the message box "
                         "'Error: Could not allocate console.' cannot be reached here")
def test_c_without_a_console_shows_a_box_and_ends_with_1(wine, app, tempdir):
    app.build({"uninstallQuietSwitches": 1})
    proc = wine.start(app.exe, ["-c"], env=app.env(tempdir, runtime=False), timeout=120)
    box = proc.expect_message_box(press="OK")
    assert (box.caption, box.text) == ("corvolane", "Error: Could not allocate console.")
    assert proc.wait().code == 1


# -- fatal messages and the log ------------------------------------------------------------------

FATAL_CASES = {
    # no runtime at all: the search's message, exit code 83
    "no-jvm": ({}, None, 83, "No suitable 64-bit JVM."),
    # a JVM that refuses its options: message 1005
    "jvm-refuses": ({"vmParameters": "-Xmxlots"}, "runtime", 1, "The JVM could not be started."),
    # payload extraction failing: internal error 16
    "payload": ({}, "truncated", 1, "An internal error occurred (error code: 16)"),
}


@pytest.mark.parametrize("case", sorted(FATAL_CASES))
@pytest.mark.parametrize("log_requested", [False, True])
def test_fatal_messages_name_the_log_only_when_one_was_requested(wine, app, tempdir, case, log_requested):
    narrow, kind, code, text = FATAL_CASES[case]
    narrow = {**narrow, "uninstallQuietSwitches": 1}
    if kind == "truncated":
        # A payload record cut short (check flag 0: the uninstaller checks nothing).
        ov.build_installer(UNINSTALL, app.exe, narrow={2001: "i", 10003: ".", 154: "1"},
                           wide={int(k): v for k, v in MESSAGES.items()},
                           payloads=[("a.txt", b"x" * 50)], truncate_at="payloadData", check_flag=0)
    else:
        app.build(narrow)
    result = wine.run(app.exe, ["-q"], env=app.env(tempdir, log=log_requested, runtime=kind is not None),
                      timeout=120)
    assert result.code == code, result
    logs = winerig.launcher_logs(tempdir)
    lines = stderr_lines(result)
    if log_requested:
        assert len(logs) == 1
        assert lines[-2:] == [text, "Log: " + winerig.win_path(logs[0])], result
    else:
        assert logs == []
        assert lines[-1] == text, result
        assert not any("Log:" in line for line in lines), result


# -- payload files and the temporary directory -----------------------------------------------------

def launcher_property(records, name: str) -> str:
    prefix = f"-D{name}="
    found = [o[len(prefix):] for o in jrekit.events(records, "init")[0]["options"] if o.startswith(prefix)]
    assert len(found) == 1, found
    return found[0]


def test_no_payload_files_no_temporary_directory_and_temp_is_ignored(wine, app, tempdir, workdir):
    other = workdir / "other"
    other.mkdir()
    app.helper()
    app.runtime_jar("on main\nend\n")
    app.build()
    result, log = run(wine, app, tempdir, ["-temp", winerig.win_path(other)])
    assert result.code == 0, (result, log)
    assert "Included files: 0" in log
    assert not any(line.startswith("Using manual temp dir") or line.startswith("Temp dir") for line in log), log
    assert launcher_property(app.records(), "velto.tempDir") == ""
    assert [p for p in tempdir.iterdir() if p.is_dir()] == []
    assert list(other.iterdir()) == []
    # "-temp" and its directory are ordinary arguments for the Java side.
    assert main_arguments(app.records())[-2:] == ["-temp", winerig.win_path(other)]


def test_payload_goes_to_a_temporary_directory_below_temp_even_with_temp(wine, app, tempdir, workdir):
    other = workdir / "other"
    other.mkdir()
    app.helper()
    script = (jrekit.SCRIPT_MARKER + "\non main\n  mark payload script\nend\n").encode()
    app.build(payloads={"app.jar": script})
    result, log = run(wine, app, tempdir, ["-temp", winerig.win_path(other)])
    assert result.code == 0, (result, log)
    temp_dir = launcher_property(app.records(), "velto.tempDir")
    assert temp_dir.startswith(winerig.win_path(tempdir) + "\\"), temp_dir
    assert list(other.iterdir()) == []
    assert [r["text"] for r in jrekit.events(app.records(), "mark")] == ["payload script"]


# -- the helper library and the runtime jar --------------------------------------------------------

def test_class_path_has_the_runtime_jar_right_behind_the_temporary_directory(wine, app, tempdir):
    app.helper()
    app.runtime_jar("on main\nend\n")
    (app.dir / "lib").mkdir()
    (app.dir / "lib" / "extra.jar").write_bytes(b"PK\x05\x06" + bytes(18))
    script = (jrekit.SCRIPT_MARKER + "\n").encode()
    app.build({"classPath": "A0lib\\extra.jar;"}, payloads={"app.jar": script, "user\\u.jar": script})
    result, log = run(wine, app, tempdir)
    assert result.code == 0, (result, log)
    temp_dir = launcher_property(app.records(), "velto.tempDir")
    app_dir = winerig.win_path(app.dir)
    assert class_path(app.records()) == [temp_dir + "\\app.jar", temp_dir + "\\user\\u.jar",
                                         app_dir + "\\.corvolane\\cvlruntime.jar", app_dir + "\\lib\\extra.jar"]


@pytest.mark.parametrize("where, app_dir", [
    ("app", "."),              # beside the uninstaller
    ("app/bin", ".."),         # relative, one level up
    ("elsewhere", "absolute"), # an absolute directory is used unchanged
    ("elsewhere", "doubled"),  # ... apart from doubled backslashes
])
def test_helper_library_and_runtime_jar_come_from_the_application_directory(wine, app, tempdir, workdir,
                                                                          where, app_dir):
    app.helper()
    app.runtime_jar("on main\n  mark runtime jar script\nend\n")
    exe = workdir / where / "uninstall.exe"
    configured = {"absolute": winerig.win_path(app.dir),
                  "doubled": winerig.win_path(app.dir).replace("\\", "\\\\")}.get(app_dir, app_dir)
    app.build({"appDir": configured}, exe=exe)
    result, log = run(wine, app, tempdir, exe=exe)
    assert result.code == 0, (result, log)
    handle, path = helper_line(log)
    expected = (winerig.win_path(app.dir) if app_dir in ("absolute", "doubled")
                else winerig.win_path(exe.parent) + "\\" + configured)
    assert (path, handle != NULL_HANDLE) == (expected + "\\.corvolane\\cvlinst.dll", True)
    assert class_path(app.records()) == [winerig.win_path(app.corvolane / "cvlruntime.jar")]
    assert [r["text"] for r in jrekit.events(app.records(), "mark")] == ["runtime jar script"]
    assert init_calls(app.records())[0] == [True]


def test_application_directory_outside_the_code_page(wine, deliverables, workdir, tempdir):
    """Under code page 1251 "ā" has no 8-bit form: the helper library is loaded
    by its UTF-16 path, and the runtime jar goes on the class path under the
    short form of the application directory, which the code page can spell."""
    app = App(workdir, "Dāvis app")
    app.helper()
    app.runtime_jar("on main\n  mark runtime jar script\nend\n")
    app.build()
    result = wine.run(app.exe, [], env=app.env(tempdir), locale="ru_RU.UTF-8", timeout=120)
    assert result.code == 0, result
    log = winerig.read_log(winerig.newest_log(tempdir)).split("\n")
    handle, path = helper_line(log)
    assert (handle != NULL_HANDLE, path) == (True, winerig.win_path(app.dir) + "\\.\\.corvolane\\cvlinst.dll")
    (entry,) = class_path(app.records())
    assert entry.endswith("\\.corvolane\\cvlruntime.jar") and "?" not in entry and "ā" not in entry, entry
    assert [r["text"] for r in jrekit.events(app.records(), "mark")] == ["runtime jar script"]


STAND_IN_WITHOUT_REGISTER_NATIVES = jrekit.KIT_DIR / "splashscreen.dll"


# What goes wrong with the helper library: the log's errors and the calls of
# Common.initFromLauncher; in every case main runs and the uninstaller ends with 0.
@pytest.mark.parametrize("helper, declarations, null_handle, errors, inits", [
    ("none", "", True, [], []),
    ("no-entry", "", False, ["did not find register natives in helper dll"], []),
    ("cvlinst", "drop class ACLHandling\n", False,
     ["could not load class com/corvolane/runtime/installer/platform/win32/ACLHandling",
      "registering helper dll failed"], [[True], [False]]),
    ("cvlinst", "drop class Common\n", False, [f"did not find {COMMON}"], []),
    ("cvlinst", "drop method Common initFromLauncher\n", False, ["did not find initMethod"], []),
])
def test_helper_library_failures_never_stop_the_launch(wine, app, tempdir, helper, declarations, null_handle,
                                                       errors, inits):
    app.helper({"none": None, "no-entry": STAND_IN_WITHOUT_REGISTER_NATIVES, "cvlinst": CVLINST}[helper])
    app.runtime_jar(declarations + "on main\n  mark main ran\nend\n")
    app.build()
    result, log = run(wine, app, tempdir)
    assert result.code == 0, (result, log)
    handle, path = helper_line(log)
    assert handle == NULL_HANDLE if null_handle else handle != NULL_HANDLE
    records = app.records()
    assert [line[len("ERROR: "):] for line in log if line.startswith("ERROR: ")] == errors
    assert init_calls(records) == inits
    assert jrekit.events(records, "registerNatives") == []
    assert [r["text"] for r in jrekit.events(records, "mark")] == ["main ran"]


def test_other_flavour_loads_no_helper_library_and_adds_no_runtime_jar(wine, app, tempdir):
    app.helper()
    app.runtime_jar("on main\n  mark wrong script\nend\n")
    script = (jrekit.SCRIPT_MARKER + "\non main\n  mark payload script\nend\n").encode()
    app.build({"launcherFlavour": "e"}, payloads={"app.jar": script})
    result, log = run(wine, app, tempdir)
    assert result.code == 0, (result, log)
    assert "load helper dll" not in log
    records = app.records()
    temp_dir = launcher_property(records, "velto.tempDir")
    assert class_path(records) == [temp_dir + "\\app.jar"]
    assert init_calls(records) == []
    assert [r["class"] for r in jrekit.events(records, "call") if r["method"] == "main"] == [
        "com/velto/runtime/WinLauncher"]
    assert [r["text"] for r in jrekit.events(records, "mark")] == ["payload script"]


@pytest.mark.parametrize("splash, native, shown", [(1, 1, True), (1, 0, False), (0, 1, False)])
def test_native_splash_screen_after_the_runtime_is_located(wine, app, tempdir, splash, native, shown):
    jrekit.place_splash(app.home / "bin")
    app.helper()
    app.runtime_jar("on main\nend\n")
    app.build({"splashScreen": splash, "javaSplashScreen": native})
    result, log = run(wine, app, tempdir)
    assert result.code == 0, (result, log)
    kinds = [r["ev"] for r in app.records() if r["ev"] in ("splash", "init")]
    if not shown:
        assert kinds == ["init"]
        return
    # The runtime's splash library shows the uninstaller's own image before the JVM starts.
    assert kinds[:3] == ["splash", "splash", "init"]
    splash_records = jrekit.events(app.records(), "splash")
    assert [r["fn"] for r in splash_records][:2] == ["SplashInit", "SplashLoadMemory"]
    png = (winerig.REPO / "resources" / "splash.png").read_bytes()
    assert splash_records[1]["size"] == len(png)
