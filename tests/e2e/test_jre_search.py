"""The JRE search of setup.exe under Wine: every route finds its runtime, and
the stand-in runtime's trace shows that it was the one loaded and that the
Java side's main ran. Runtimes come from the stand-in kit (tests/jrekit); each
keeps its trace beside its jvm.dll, so the runtime that was loaded is the one
whose trace exists. Tests that write machine-wide registry keys start from
and leave the launcher's keys of a fresh prefix (wine_fresh_state)."""

from __future__ import annotations

import sys
from pathlib import Path

import pytest

import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
import jrekit  # noqa: E402

INSTALLATIONS = r"SOFTWARE\tarnwick-studio\corvolane\installations"
LOCATED = r"SOFTWARE\tarnwick-studio\velto\locatedjvms"
JRE_KEY = r"HKEY_LOCAL_MACHINE\SOFTWARE\JavaSoft\Java Runtime Environment"
APP_ID = "com.example.search"
SCRIPT = "on main\n  mark main ran\nend\n"


class Runtimes:
    """Stand-in runtimes below one directory, each with its own jvm.dll."""

    def __init__(self, root: Path) -> None:
        self.root = root

    def make(self, name: str, version: str = "17.0.2", base: Path | None = None) -> Path:
        home = (base or self.root) / name
        bin_dir = jrekit.lay_out_runtime(home, jvm_subdir="server")
        jrekit.set_behaviour(bin_dir, stderr=[f'openjdk version "{version}" 2024-01-16'])
        return home

    @staticmethod
    def loaded(home: Path) -> bool:
        records = jrekit.read_trace(home / "bin" / "server" / "jrekit.trace")
        return any(r.get("ev") == "init" and r.get("result") == 0 for r in records) and any(
            r.get("ev") == "mark" and r.get("text") == "main ran" for r in records)

    @staticmethod
    def probed(home: Path) -> bool:
        return bool(jrekit.runs(home / "bin"))


@pytest.fixture
def runtimes(workdir) -> Runtimes:
    if not (jrekit.KIT_DIR / "jvm.dll").is_file():
        pytest.fail(f"{jrekit.KIT_DIR / 'jvm.dll'} is missing: build the mingw preset first")
    return Runtimes(workdir / "runtimes")


def build(dist, workdir: Path, narrow: dict, payloads: dict | None = None) -> Path:
    """An installer whose Java side is a script that marks that main ran."""
    script = jrekit.write_script(workdir / "payload-src" / "app.jar", SCRIPT)
    files = {"app.jar": script, **(payloads or {})}
    description = {
        "narrow": {"launcherKind": 1, "launcherFlavour": "i", "applicationId": APP_ID,
                   "classPath": "A1${VELTO_TEMPDIR}\\app.jar", **narrow},
        "wide": {"1009": "An internal error occurred (error code: {0})"},
        "payloads": [{"name": name, "file": name} for name in files],
    }
    dist.require()
    return winerig.pack(description, files, workdir / "setup.exe")


def run(prefix, installer: Path, tempdir: Path, env: dict | None = None):
    environment = winerig.temp_env(tempdir) | {"VELTO_LOG": "yes"} | (env or {})
    result = prefix.run(installer, ["-q"], env=environment, timeout=180)
    log = winerig.newest_log(tempdir)
    return result, winerig.read_log(log) if log else ""


def assert_loaded(runtimes: Runtimes, result, log: str, home: Path, *others: Path) -> None:
    assert result.code == 0, f"{result.code}: {result.stdout}{result.stderr}\n{log}"
    assert runtimes.loaded(home), log
    for other in others:
        assert not runtimes.loaded(other), other


def win(path: Path) -> str:
    return winerig.win_path(path)


def test_preferred_location_file_wins_over_the_sequence(wine, dist, workdir, tempdir, runtimes):
    preferred, configured = runtimes.make("preferred"), runtimes.make("configured")
    app = workdir / "app"
    (app / ".corvolane").mkdir(parents=True)
    (app / ".corvolane" / "pref_jre.cfg").write_text(win(preferred) + "\r\n")
    installer = build(dist, workdir, {"appDir": win(app), "jreSearchSequence": f"R{win(configured)};"})
    result, log = run(wine, installer, tempdir)
    assert_loaded(runtimes, result, log, preferred, configured)
    assert "Using preferred location" in log.splitlines()
    assert not runtimes.probed(configured)


def test_installer_location_file_from_the_payload(wine, dist, workdir, tempdir, runtimes):
    installed = runtimes.make("installed")
    installer = build(dist, workdir, {}, payloads={"inst_jre.cfg": (win(installed) + "\r\n").encode()})
    result, log = run(wine, installer, tempdir)
    assert_loaded(runtimes, result, log, installed)
    assert f"Has installer location {win(installed)}" in log.splitlines()


@pytest.mark.parametrize("kind", ["A", "B", "R", "E", "S"])
def test_each_entry_type_finds_its_runtime(wine, dist, workdir, tempdir, runtimes, kind):
    home, other = runtimes.make("rt"), runtimes.make("other")
    env = {}
    if kind in "ABR":
        entry = f"{kind}{win(home)}"
    elif kind == "E":
        env["CVL_SEARCH_HOME"] = win(home)
        entry = "ECVL_SEARCH_HOME"
    else:
        env["PATH"] = win(home / "bin") + r";C:\windows\system32;C:\windows"
        entry = "Signored"
    installer = build(dist, workdir, {"jreSearchSequence": f"Q{win(other)};{entry};R{win(other)};"})
    result, log = run(wine, installer, tempdir, env)
    assert_loaded(runtimes, result, log, home, other)


def test_fallback_pass_takes_the_relative_runtime_whatever_its_version(wine, dist, workdir, tempdir, runtimes):
    # the shipped sequence, with a runtime below the minimum beside the installer
    old = runtimes.make("jdk", version="1.6.0_45", base=workdir)
    installer = build(dist, workdir, {"jreSearchSequence": "R.\\jdk;", "minJavaVersion": "1.8"})
    result, log = run(wine, installer, tempdir)
    assert_loaded(runtimes, result, log, old)
    assert "Testing relative location .\\jdk" in log.splitlines()


@pytest.mark.parametrize("root,line", [("HKEY_CURRENT_USER", "(user)"), ("HKEY_LOCAL_MACHINE", "(machine)")])
def test_previous_installation(wine_fresh_state, dist, workdir, tempdir, runtimes, root, line):
    installation = workdir / "installed-app"
    home = runtimes.make("jre", base=installation)
    wine_fresh_state.reg_set(f"{root}\\{INSTALLATIONS}", APP_ID, f"{win(workdir / 'gone')};{win(installation)}")
    installer = build(dist, workdir, {})
    result, log = run(wine_fresh_state, installer, tempdir)
    assert_loaded(runtimes, result, log, home)
    assert any(l.startswith(f"found JRE from previous installation {line} ") for l in log.splitlines()), log


@pytest.mark.parametrize("first,second", [("9", "11"), ("1.8.0_202", "1.8")])
def test_javasoft_subkeys_are_tried_in_descending_text_order(wine_fresh_state, dist, workdir, tempdir, runtimes,
                                                             first, second):
    winner, other = runtimes.make("first", first + ".0.1"), runtimes.make("second", second + ".0.1")
    wine_fresh_state.reg_set(JRE_KEY + "\\" + first, "JavaHome", win(winner))
    wine_fresh_state.reg_set(JRE_KEY + "\\" + second, "JavaHome", win(other))
    installer = build(dist, workdir, {"jreSearchSequence": "Y;", "minJavaVersion": "1.8"})
    result, log = run(wine_fresh_state, installer, tempdir)
    assert_loaded(runtimes, result, log, winner, other)


def test_jdk_required_never_reads_the_runtime_environment_key(wine_fresh_state, dist, workdir, tempdir, runtimes):
    jre = runtimes.make("jre")
    wine_fresh_state.reg_set(JRE_KEY + r"\17", "JavaHome", win(jre))
    wine_fresh_state.reg_set(JRE_KEY, "CurrentVersion", "17")
    installer = build(dist, workdir, {"jreSearchSequence": "Y;", "requireJdk": 1})
    result, log = run(wine_fresh_state, installer, tempdir)
    assert result.code == 83 and "No JRE found. Aborting." in result.stdout, result.stdout + log
    assert not runtimes.probed(jre)


def test_located_runtime_per_user_wins_only_when_newer(wine_fresh_state, dist, workdir, tempdir, runtimes):
    user, machine = runtimes.make("user", "21.0.1"), runtimes.make("machine", "17.0.1")
    for root, home in (("HKEY_CURRENT_USER", user), ("HKEY_LOCAL_MACHINE", machine)):
        key = win(home / "bin" / "java.exe").replace("\\", "/")
        wine_fresh_state.reg_set(f"{root}\\{LOCATED}\\{key}", None, "")
    installer = build(dist, workdir, {"jreSearchSequence": "Y;"})
    result, log = run(wine_fresh_state, installer, tempdir)
    assert_loaded(runtimes, result, log, user, machine)


def test_java_home_variables_come_last_and_take_forward_slashes(wine, dist, workdir, tempdir, runtimes):
    velto, corvolane = runtimes.make("velto"), runtimes.make("corvolane")
    installer = build(dist, workdir, {"jreSearchSequence": f"R{win(workdir / 'none')};"})
    env = {"VELTO_JAVA_HOME": win(velto).replace("\\", "/"), "CORVOLANE_JAVA_HOME": win(corvolane)}
    result, log = run(wine, installer, tempdir, env)
    assert_loaded(runtimes, result, log, velto, corvolane)
    lines = log.splitlines()
    assert lines.index("Search sequence finished") < next(
        i for i, l in enumerate(lines) if l.startswith("checkJavaExe (" + win(velto)))
