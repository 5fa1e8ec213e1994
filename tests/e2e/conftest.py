"""Fixtures of the end-to-end tests (see winerig.py for the helpers).

- `wine`: the session prefix (a copy of the rig's template prefix, made once
  per pytest session) with a persistent wineserver on a private Xvfb display.
- `wine_fresh_state`: the session prefix with the launcher's registry keys
  (its own and the runtimes' registration) as in a fresh prefix, before and
  after the test: for tests whose machine-wide changes are those keys.
- `isolated_wine`: a fresh prefix copy of its own for one test, for tests that
  change other machine-wide state or end the prefix's programs; its
  wineserver is killed afterwards.
- `workdir`, `tempdir`: per-test directories; winerig.win_path() gives their
  Windows path, winerig.temp_env(tempdir) points TEMP/TMP of a program there.
- `dist`, `pack`: the deliverables and the installer assembly helper.
A failing test that used a display leaves a screenshot (path in the report).

Every record of trouble the stand-in runtime writes during a test (a JNI
warning, a leak, a fatal end, copies still unreleased when the JVM went) fails
that test: the traces checked are those the test pointed a runtime to
(jrekit.trace_env), those of runtimes laid out by the jrekit helpers, and every
"jrekit.trace" below the test's tmp_path. A test that expects such records
says which with `@pytest.mark.jni_records("warning", reason="...")`; records
a launcher mend still pending causes are listed in jrekit.PENDING_MENDS.
"""

from __future__ import annotations

import itertools
import os
import re
import shutil
import signal
import subprocess
from pathlib import Path

import sys

import pytest

import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
import jrekit  # noqa: E402

def pytest_configure(config):
    config.addinivalue_line("markers", "jni_records(*events, reason): the test expects records of these events "
                                       "(warning, leak, fatal, unreleased) from the stand-in runtime")


def _trouble(item) -> list[str]:
    marker = item.get_closest_marker("jni_records")
    allowed = tuple(marker.args) if marker else ()
    traces = jrekit.take_watched()
    tmp = item.funcargs.get("tmp_path") if hasattr(item, "funcargs") else None
    if tmp is not None:
        traces |= {p.resolve() for p in Path(tmp).rglob("jrekit.trace")}
    found = []
    for trace in sorted(traces):
        try:
            records = jrekit.read_trace(trace)
        except (OSError, ValueError):
            continue
        found += [f"{trace}: {record}" for record in jrekit.problems(records, allowed)]
    return found


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_call(item):
    jrekit.take_watched()
    outcome = yield
    trouble = _trouble(item)
    if trouble and outcome.excinfo is None:
        pytest.fail("the stand-in runtime recorded trouble (mark the test with jni_records if it is expected):\n" +
                    "\n".join(trouble), pytrace=False)


def _pid_alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _remove_prefixes(directory: Path) -> None:
    """Stops the wineservers of the prefixes below `directory` (made by a
    session of this rig) and removes them."""
    for candidate in sorted(directory.iterdir()) if directory.is_dir() else []:
        if (candidate / ".cvl-prefix-ready").exists():
            winerig.Prefix(candidate).stop_server()
    shutil.rmtree(directory, ignore_errors=True)


class WineSession:
    """Started on first use, torn down at the end of the pytest session.

    With CVL_E2E_SESSION set (CTest sets it: see CMakeLists.txt) the session
    prefix is that of a shared session the CTest fixture of the suite's slot
    started, which the suites of that slot use one after another: the session
    attaches to it instead of making a prefix, and leaves it running at its
    end. Programs a suite left running in it end with the suite."""

    def __init__(self) -> None:
        self.root = winerig.WINE_ROOT / f"e2e-{os.getpid()}"
        self.display: winerig.Display | None = None
        self.prefix: winerig.Prefix | None = None
        self._counter = itertools.count(1)
        self.shared = os.environ.get("CVL_E2E_SESSION") or None

    def _clear_stale(self) -> None:
        # Leftovers of sessions that were killed before their teardown.
        if not winerig.WINE_ROOT.is_dir():
            return
        for entry in winerig.WINE_ROOT.glob("e2e-*"):
            suffix = entry.name[4:]
            if suffix.isdigit() and not _pid_alive(int(suffix)):
                _remove_prefixes(entry)

    def start(self) -> winerig.Prefix:
        if self.prefix is None:
            self._clear_stale()
            winerig.make_prefix(winerig.TEMPLATE, copy_of=None)
            if self.shared:
                self.prefix = winerig.attach_shared_session(self.shared)
                self.display = winerig.Display()
                self.display.name = self.prefix.display
                self._end_programs_left_running()
                # What an earlier suite's programs left of the launcher's
                # state (located runtimes, version caches, markers, pids)
                # and runtimes an earlier suite registered would change what
                # a launcher of this suite finds: a fresh prefix has none.
                self.prefix.reg_delete_keys(_LAUNCHER_STATE_KEYS)
            else:
                self.display = winerig.Display().start()
                path = winerig.make_prefix(self.root / "session", fresh=True)
                self.prefix = winerig.Prefix(path, self.display.name).start_server()
        return self.prefix

    def isolated(self) -> winerig.Prefix:
        self.start()
        path = winerig.make_prefix(self.root / f"isolated-{next(self._counter)}", fresh=True)
        return winerig.Prefix(path, self.display.name).start_server()

    def discard(self, prefix: winerig.Prefix) -> None:
        prefix.stop_server()
        shutil.rmtree(prefix.path, ignore_errors=True)
        for extra in (".lock",):
            Path(str(prefix.path) + extra).unlink(missing_ok=True)

    def stop(self) -> None:
        if self.prefix is not None and self.shared:
            self._end_programs_left_running()
        elif self.prefix is not None:
            self.prefix.stop_server()
        _remove_prefixes(self.root)
        if self.display is not None:
            self.display.stop()
        self.prefix = None
        self.display = None

    def _end_programs_left_running(self) -> None:
        """Ends the programs a suite left running in the shared prefix (at the
        end of a suite, and at the start for a suite that was killed before
        its end). Wine's own processes (services, the desktop, RPC, consoles)
        and the session's desktop keeper stay."""
        left = [(pid, cmdline) for pid, cmdline in self.prefix.processes()
                if not _WINE_OWN.match(cmdline) and winerig.DESKTOP_KEEPER not in cmdline]
        for pid, cmdline in left:
            try:
                os.kill(pid, signal.SIGKILL)
                image = cmdline.split(b"\0")[0].decode(errors="replace")
                print(f"ended a program the suite left running: {image}", file=sys.stderr)
            except ProcessLookupError:
                pass


_LAUNCHER_STATE_KEYS = [f"{root}\\{node}{name}"
                        for root in ("HKEY_CURRENT_USER\\Software", "HKEY_LOCAL_MACHINE\\Software")
                        for node in ("", "Wow6432Node\\")
                        for name in ("tarnwick-studio", "JavaSoft")]

# Command lines of Wine's own programs in a prefix (as Wine shows them).
_WINE_OWN = re.compile(rb"^C:\\windows\\(system32\\)?(services|winedevice|plugplay|explorer|rpcss|"
                       rb"svchost|conhost|wineboot)\.exe\0", re.IGNORECASE)

_session = WineSession()


def pytest_sessionfinish(session, exitstatus):
    _session.stop()


@pytest.fixture(scope="session")
def wine_session() -> WineSession:
    return _session


@pytest.fixture
def wine(request, wine_session) -> winerig.Prefix:
    """The shared session prefix."""
    prefix = wine_session.start()
    request.node._cvl_display = wine_session.display.name
    return prefix


@pytest.fixture
def wine_fresh_state(wine) -> winerig.Prefix:
    """The session prefix with the launcher's registry state of a fresh
    prefix (no runtime registered, located or cached, no markers, no pids),
    and that state again after the test. For tests that register runtimes or
    write the launcher's keys: those keys are all such a test changes in the
    prefix, so clearing them before and after gives what a prefix of the
    test's own would, for one registry import each instead of a copy of the
    template and a Wine boot."""
    wine.reg_delete_keys(_LAUNCHER_STATE_KEYS)
    yield wine
    wine.reg_delete_keys(_LAUNCHER_STATE_KEYS)


@pytest.fixture
def isolated_wine(request, wine_session):
    """A prefix of this test's own (a fresh copy of the template)."""
    prefix = wine_session.isolated()
    request.node._cvl_display = wine_session.display.name
    yield prefix
    wine_session.discard(prefix)


@pytest.fixture
def workdir(tmp_path) -> Path:
    path = tmp_path / "work"
    path.mkdir()
    return path


@pytest.fixture
def tempdir(tmp_path) -> Path:
    """A directory to use as TEMP/TMP of the program under test (where the
    launcher writes its log): pass env=winerig.temp_env(tempdir)."""
    path = tmp_path / "temp"
    path.mkdir()
    return path


class Dist:
    def __init__(self, root: Path) -> None:
        self.root = root
        self.setup_exe = root / "setup.exe"
        self.cvlpack = root / "cvlpack"

    def require(self) -> "Dist":
        for path in (self.setup_exe, self.cvlpack):
            if not path.is_file():
                pytest.fail(f"{path} is missing: build the mingw and host presets first")
        return self


@pytest.fixture(scope="session")
def dist() -> Dist:
    return Dist(winerig.DIST).require()


@pytest.fixture
def pack(dist, workdir):
    """pack(description, payloads=None, name="setup.exe") -> path of an
    installer assembled from dist/setup.exe in the test's work directory."""
    def build(description: dict, payloads: dict | None = None, name: str = "setup.exe",
              stub=None) -> Path:
        return winerig.pack(description, payloads, workdir / name, stub=stub)
    return build


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    display = getattr(item, "_cvl_display", None)
    if report.failed and call.when == "call" and display:
        folder = Path(os.environ.get("CVL_E2E_ARTIFACTS") or
                      item.funcargs.get("tmp_path", winerig.WINE_ROOT))
        folder.mkdir(parents=True, exist_ok=True)
        name = "".join(c if c.isalnum() or c in "-_." else "_" for c in item.name)
        shot = winerig.screenshot(display, folder / f"{name}.png")
        if shot:
            report.sections.append(("screenshot", str(shot)))
