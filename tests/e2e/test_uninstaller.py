"""The uninstaller under Wine: uninstall.exe with an overlay from cvlpack (check
flag 0), laid out in an application directory as an installer leaves it, with
the helper library ".corvolane\\cvlinst.dll" (dist/cvlinst.dll, or a stand-in
for the failure cases) and the stand-in runtime. The Java side is a script of
the stand-in jvm.dll, travelling as ".corvolane\\cvlruntime.jar" (which the
uninstaller puts on the class path) or as a payload file. What the uninstaller
did is read from its log, its standard error, its exit code and the runtime's
trace."""

from __future__ import annotations

import re
import shutil
import sys
from pathlib import Path

import pytest

import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(winerig.REPO / "tests" / "pe"))
import check_pe  # noqa: E402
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

    def __init__(self, workdir: Path) -> None:
        self.workdir = workdir
        self.dir = workdir / "app"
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

def test_uninstaller_binds_the_helper_library_and_runs_the_java_side(isolated_wine, app, tempdir):
    wine = isolated_wine
    key = r"HKEY_LOCAL_MACHINE\SOFTWARE\JavaSoft\Java Runtime Environment"
    wine.reg_set(key, "CurrentVersion", "1.8")
    wine.reg_set(key + r"\1.8", "JavaHome", winerig.win_path(app.home))
    jrekit.set_behaviour(app.home / "bin", stderr=['java version "1.8.0_45"'])
    app.helper()
    app.runtime_jar("on main\n  mark uninstaller main ran\nend\n")
    # As the shipped uninstaller searches, with the registry behind.
    app.build({"jreSearchSequence": "B.\\jre;R.\\jdk;Y;"})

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
    assert jrekit.events(records, "warning") == []
    # Then the script's main ran, and the JVM was destroyed.
    assert [r["text"] for r in jrekit.events(records, "mark")] == ["uninstaller main ran"]
    order = [line for line in log if line in ("JVM created", "load helper dll", "calling main", "dest JVM")]
    assert order == ["JVM created", "load helper dll", "calling main", "dest JVM"]
    assert jrekit.events(records, "destroy")
