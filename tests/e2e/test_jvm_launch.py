"""The JVM start of a real executable under Wine: jvmprobe.exe (the launcher
core and the natives, without the installer's dialogs) gets an overlay from
cvlpack, loads the runtime named by CVL_PROBE_JAVA and launches the Java side.
What the launcher did is read from its log, its standard error and exit code;
runtimes without a loadable JVM library come from the stand-in kit."""

from __future__ import annotations

import sys
from pathlib import Path

import pytest

import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
import jrekit  # noqa: E402

PROBE = winerig.MINGW_BUILD / "probes" / "jvmprobe.exe"

MESSAGES = {
    "1000": "Error",
    "1005": "The JVM could not be started.",
    "1009": "An internal error occurred (error code: {0})",
    "1010": "Couldn't load main class.",
    "1011": "Main method not found.",
    "1016": "No suitable {0}-bit JVM.",
    "1018": "The {0} environment variable does not point to a working 64-bit JDK or JRE.",
    "1020": "The JVM found at {0} is damaged.",
}


@pytest.fixture
def probe() -> Path:
    for needed in (PROBE, winerig.DIST / "cvlpack"):
        if not needed.is_file():
            pytest.fail(f"{needed} is missing: build the mingw and host presets first")
    return PROBE


def build(workdir: Path, narrow: dict | None = None, payloads: dict | None = None,
          name: str = "setup.exe") -> Path:
    description = {"narrow": {"launcherFlavour": "i", **(narrow or {})},
                   "wide": dict(MESSAGES), "payloads": []}
    for payload_name in payloads or {}:
        description["payloads"].append({"name": payload_name, "file": payload_name})
    return winerig.pack(description, payloads, workdir / name, stub=PROBE)


def run(wine, exe: Path, tempdir: Path, args=("-q",), env: dict | None = None, timeout: float = 120):
    environment = winerig.temp_env(tempdir) | {"VELTO_LOG": "yes"} | (env or {})
    result = wine.run(exe, list(args), env=environment, timeout=timeout)
    log = winerig.newest_log(tempdir)
    return result, winerig.read_log(log) if log else ""


def stderr_lines(result) -> list:
    return [line for line in result.stderr.replace("\r\n", "\n").split("\n") if line]


def stand_in_runtime(home: Path, version: str = "1.8.0_45") -> Path:
    """A runtime home whose java.exe answers -version; returns java.exe."""
    bin_dir = jrekit.lay_out_runtime(home)
    jrekit.set_behaviour(bin_dir, stderr=[f'java version "{version}"'])
    return bin_dir / "java.exe"


# -- runtimes whose JVM library does not load -------------------------------------

def test_location_that_is_no_runtime_shows_1016_only(wine, probe, workdir, tempdir):
    exe = build(workdir)
    missing = winerig.win_path(workdir / "nothing" / "bin" / "java.exe")
    result, log = run(wine, exe, tempdir, env={"CVL_PROBE_JAVA": missing})
    assert result.code == 83, result.stderr
    assert f"Got JRE location {missing} (java exe: 1)" in log
    assert "ERROR: Provided JVM unusable" in log
    assert "Trying to load JVM-DLL" not in log
    assert [line for line in stderr_lines(result) if not line.startswith("Log: ")] == ["No suitable 64-bit JVM."]


def test_runtime_without_jvm_library_shows_1020_then_1005(wine, probe, workdir, tempdir):
    java = stand_in_runtime(workdir / "rt")
    exe = build(workdir)
    location = winerig.win_path(java)
    result, log = run(wine, exe, tempdir, env={"CVL_PROBE_JAVA": location})
    assert result.code == 83, result.stderr
    texts = [line for line in stderr_lines(result) if not line.startswith("Log: ")]
    assert texts == [f"The JVM found at {location} is damaged.", "The JVM could not be started."]

    # The probe normalizes the executable's path to lower case.
    bin_dir = winerig.win_path(workdir / "rt" / "bin").lower()
    tried = [line for line in log.splitlines() if line.startswith("Trying ") and "jvm.dll" in line]
    subdirs = ["hotspot", "client", "server", "classic", "jrockit"]
    fallback = bin_dir + "\\..\\jre\\bin"
    assert tried == ([f"Trying {bin_dir}\\{d}\\jvm.dll (exists 0)" for d in subdirs] +
                     [f"Trying {fallback}\\{d}\\jvm.dll (exists 0)" for d in subdirs])
    assert "ERROR: Could not get DLL-Handle." in log
    assert "ERROR: Could not load functions" in log
    # PATH got each directory for its try and lost it again.
    original = next(line for line in log.splitlines()
                    if line.startswith("Setting PATH (native libs) "))[len("Setting PATH (native libs) "):]
    settings = [line[len("Setting PATH "):] for line in log.splitlines()
                if line.startswith("Setting PATH ") and "(native libs)" not in line]
    assert settings == [f"{original};{bin_dir}", original, f"{original};{fallback}", original]


def test_preferred_subdirectory_is_tried_first(wine, probe, workdir, tempdir):
    java = stand_in_runtime(workdir / "rt")
    exe = build(workdir, narrow={"preferredJvmDir": "j9vm"})
    result, log = run(wine, exe, tempdir, env={"CVL_PROBE_JAVA": winerig.win_path(java)})
    assert result.code == 83
    tried = [line.split("\\")[-2] for line in log.splitlines()
             if line.startswith("Trying ") and "jvm.dll" in line]
    assert tried[:6] == ["j9vm", "hotspot", "client", "server", "classic", "jrockit"]


# -- launches through the stand-in runtime ---------------------------------------

SCRIPT = "app.jar"


def launch(wine, workdir, tempdir, script: str, narrow: dict | None = None, args=("-q",),
           layout: dict | None = None, env: dict | None = None):
    """Lays out a stand-in runtime (jvm.dll in bin\\server unless layout says
    otherwise), packs the probe with the script as its payload and runs it.
    Returns (result, log, trace records, java.exe path)."""
    home = workdir / "rt"
    options = {"jvm_subdir": "server", **(layout or {})}
    bin_dir = jrekit.lay_out_runtime(home, **options)
    jrekit.set_behaviour(bin_dir, stderr=['java version "1.8.0_45"'])
    script_file = jrekit.write_script(workdir / "payload" / SCRIPT, script)
    exe = build(workdir, narrow=narrow, payloads={SCRIPT: script_file})
    trace_file = workdir / "trace.jsonl"
    environment = {"CVL_PROBE_JAVA": winerig.win_path(bin_dir / "java.exe"),
                   **jrekit.trace_env(trace_file), **(env or {})}
    result, log = run(wine, exe, tempdir, args=args, env=environment)
    return result, log, jrekit.read_trace(trace_file), exe


def calls(records, method: str) -> list:
    return [r for r in jrekit.events(records, "call") if r["method"] == method]


def main_arguments(records) -> list:
    (main,) = calls(records, "main")
    return main["args"][0]["String[]"]


def test_acceptance_options_properties_and_main_arguments(wine, probe, workdir, tempdir):
    """The runtime's library lies in bin\\server (third try); the JVM gets the
    launcher properties first, then the configured options, and main the
    documented arguments; the JVM is destroyed after main returned."""
    narrow = {"launcherKind": 1, "mainClass": "com.example.Main", "vmParameters": "-Xmx64m -Dapp.opt=1",
              "appArguments": "-app 'two words'", "errorLogEnabled": 1, "errorLogFile": "$LOG_VAR",
              "outputLogEnabled": 1, "outputLogFile": "out\\\\run.log", "launcherArgument5": 1}
    result, log, records, exe = launch(wine, workdir, tempdir, "on main\n  mark in main\nend\n",
                                       narrow=narrow, args=["-q", "x y"])
    assert result.code == 0, result.stderr

    tried = [line.rsplit("\\", 2)[-2] + " " + line[-2] for line in log.splitlines()
             if line.startswith("Trying ") and "jvm.dll" in line]
    assert tried == ["hotspot 0", "client 0", "server 1"]

    (init,) = jrekit.events(records, "init")
    assert init["version"] == 0x10002 and init["ignoreUnrecognized"] is True and init["result"] == 0
    options = init["options"]
    module = winerig.win_path(exe)
    names = [o.split("=", 1)[0] for o in options]
    assert names == ["-Dvelto.isCorvolane", "-Dvelto.moduleName", "-Dsun.java.command", "-Dvelto.tempDir",
                     "-Dvelto.unextractedPosition", "-Djava.library.path", "-Dvelto.consoleCodepage",
                     "-Xmx64m", "-Dapp.opt", "-Duser.language", "-Duser.country", "-Djava.class.path"]
    assert options[1] == f"-Dvelto.moduleName={module}"
    assert options[2] == f"-Dsun.java.command={module}"
    temp_dir = options[3].split("=", 1)[1]
    assert temp_dir.lower().startswith(winerig.win_path(tempdir).lower())
    assert int(options[4].split("=", 1)[1]) > 0
    # The library path is PATH as it stood: the runtime's bin directory last.
    assert options[5].lower().endswith(";" + winerig.win_path(workdir / "rt" / "bin").lower())
    assert options[6].startswith("-Dvelto.consoleCodepage=cp")
    assert options[11] == f"-Djava.class.path={temp_dir}\\{SCRIPT}"

    full_output_log = winerig.win_path(workdir / "out" / "run.log")
    assert main_arguments(records) == ["true", "com.example.Main", "$LOG_VAR", full_output_log, "true",
                                       module, "-app", "two words", "-q", "x y"]
    order = [r["ev"] for r in records if r["ev"] in ("init", "call", "mark", "destroy")]
    assert order[0] == "init" and order[-3:] == ["call", "mark", "destroy"]
    for line in ("JVM created", "calling main", "main returned", "dest JVM", "launch done"):
        assert line in log


def test_external_executable_holds_the_launcher_path(wine, probe, workdir, tempdir):
    result, log, records, exe = launch(wine, workdir, tempdir, "on main\n  field WinDel.externalExecutable\nend\n")
    assert result.code == 0, result.stderr
    (field,) = jrekit.events(records, "field")
    assert field["value"] == winerig.win_path(exe)


@pytest.mark.parametrize("to_vm", [True, False])
def test_j_arguments_go_to_the_jvm_or_to_main(wine, probe, workdir, tempdir, to_vm):
    narrow = {"jArgumentsToVm": 1} if to_vm else {}
    args = ["-q", "-J-Xss2m", "-Dsun.locale.formatasdefault=true", "app"]
    result, log, records, exe = launch(wine, workdir, tempdir, "", narrow=narrow, args=args)
    assert result.code == 0, result.stderr
    options = jrekit.events(records, "init")[0]["options"]
    assert ("-Xss2m" in options) is to_vm
    assert "-Dsun.locale.formatasdefault=true" in options
    rest = main_arguments(records)[6:]
    assert rest == (["-q", "app"] if to_vm else ["-q", "-J-Xss2m", "app"])


def test_first_run_false_ends_successfully_without_main(wine, probe, workdir, tempdir):
    app_dir = workdir / "app"
    (app_dir / ".corvolane").mkdir(parents=True)
    (app_dir / ".corvolane" / "firstrun").write_bytes(b"")
    result, log, records, exe = launch(wine, workdir, tempdir, "on firstRun\n  return false\nend\n",
                                       narrow={"appDir": winerig.win_path(app_dir)})
    assert result.code == 0, result.stderr
    assert [c["method"] for c in jrekit.events(records, "call")][-1] == "firstRun"
    assert calls(records, "main") == []
    assert "checkFirstRun stopped further execution" in log
    assert jrekit.events(records, "destroy")


def test_first_run_without_marker_file_is_not_asked(wine, probe, workdir, tempdir):
    result, log, records, exe = launch(wine, workdir, tempdir, "on firstRun\n  return false\nend\n",
                                       narrow={"appDir": winerig.win_path(workdir / "noapp")})
    assert result.code == 0, result.stderr
    assert calls(records, "firstRun") == []
    assert len(calls(records, "main")) == 1


def test_exception_escaping_main(wine, probe, workdir, tempdir):
    result, log, records, exe = launch(wine, workdir, tempdir,
                                       "on main\n  throw java.lang.IllegalStateException: stop\nend\n")
    assert result.code == 1
    lines = log.splitlines()
    at = lines.index("ERROR: an exception occurred")
    assert lines[at + 1] == "ERROR: java.lang.IllegalStateException: stop"
    assert "ERROR: could not call main" in lines[at:]
    assert "dest JVM" not in log
    assert [r["text"] for r in jrekit.events(records, "describe")] == ["java.lang.IllegalStateException: stop"]
    assert "java.lang.IllegalStateException: stop" in result.stderr
    assert "The JVM could not be started." in result.stderr
    assert jrekit.unexpected(records, "warning") == []


@pytest.mark.parametrize("script, error, message", [
    ("drop class com/corvolane/runtime/launcher/WinLauncher\n", "could not find main class",
     "Couldn't load main class."),
    ("drop method com/corvolane/runtime/launcher/WinLauncher main\n", "could not find main method",
     "Main method not found."),
])
def test_missing_launcher_class_or_main(wine, probe, workdir, tempdir, script, error, message):
    result, log, records, exe = launch(wine, workdir, tempdir, script)
    assert result.code == 1
    assert f"ERROR: {error}" in log
    assert stderr_lines(result)[0] == message
    assert calls(records, "main") == []


@pytest.mark.parametrize("splash, native, called", [(1, 1, True), (1, 0, False), (0, 1, False)])
def test_splash_texts_reach_the_java_side_only_with_both_switches(wine, probe, workdir, tempdir,
                                                                   splash, native, called):
    narrow = {"splashScreen": splash, "javaSplashScreen": native, "splashFlag": 1,
              "splashText1": "Welcome", "splashText1X": 20, "splashText1Y": 21, "splashText1Color": "0,0,0",
              "splashText1Size": 8, "splashText1Style": 500, "splashText2": "Version 2.1",
              "splashText2X": 30, "splashText2Y": 40, "splashText2Color": "1,2,3", "splashText2Size": 9,
              "splashText2Style": 700, "splashText1Font": "Arial", "splashText2Font": "Arial"}
    result, log, records, exe = launch(wine, workdir, tempdir, "", narrow=narrow)
    assert result.code == 0, result.stderr
    handed = calls(records, "initAwtSplashConfig")
    if not called:
        assert handed == []
        return
    (call,) = handed
    assert call["class"] == "com/velto/runtime/WinLauncher"
    assert call["args"] == [True, True, "Welcome", 20, 21, "0,0,0", 8, 500,
                            "Version 2.1", 30, 40, "1,2,3", 9, 700]
    # Handed over after the JVM was created and before anything else was called.
    assert [c["method"] for c in jrekit.events(records, "call")][0] == "initAwtSplashConfig"


def test_jdk_runtime_loads_from_its_jre_directory(wine, probe, workdir, tempdir):
    """A JDK's bin directory holds no JVM library: the launcher loads the one
    of the runtime in the JDK's jre directory."""
    home = workdir / "jdk"
    jrekit.lay_out_runtime(home)
    jrekit.place_jvm(home / "jre" / "bin", "client")
    jrekit.set_behaviour(home / "bin", stderr=['java version "1.8.0_45"'])
    script_file = jrekit.write_script(workdir / "payload" / SCRIPT, "")
    exe = build(workdir, payloads={SCRIPT: script_file})
    trace_file = workdir / "trace.jsonl"
    result, log = run(wine, exe, tempdir, env={"CVL_PROBE_JAVA": winerig.win_path(home / "bin" / "java.exe"),
                                               **jrekit.trace_env(trace_file)})
    assert result.code == 0, result.stderr
    loaded = [line for line in log.splitlines() if line.endswith("(exists 1)")]
    jre_bin = winerig.win_path(home / "bin").lower() + "\\..\\jre\\bin"
    assert loaded == [f"Trying {jre_bin}\\client\\jvm.dll (exists 1)"]
    assert len(calls(jrekit.read_trace(trace_file), "main")) == 1


def test_jvm_that_refuses_its_options(wine, probe, workdir, tempdir):
    result, log, records, exe = launch(wine, workdir, tempdir, "", narrow={"vmParameters": "-Xmxlots"})
    assert result.code == 1
    assert jrekit.events(records, "init")[0]["result"] == -6
    assert "ERROR: could not initialize JVM" in log
    assert "The JVM could not be started." in stderr_lines(result)
    assert calls(records, "main") == []


def test_splash_image_of_the_launcher_reaches_the_splash_library(wine, probe, workdir, tempdir):
    png = (winerig.REPO / "resources" / "splash.png").read_bytes()
    result, log, records, exe = launch(wine, workdir, tempdir, "", layout={"splash": True},
                                       narrow={"splashScreen": 1, "javaSplashScreen": 1},
                                       env={"CVL_PROBE_SPLASH": "1"})
    assert result.code == 0, result.stderr
    splash = [r for r in jrekit.events(records, "splash")]
    assert [r["fn"] for r in splash] == ["SplashInit", "SplashLoadMemory"]
    assert splash[1]["size"] == len(png)
    assert splash[1]["fnv1a64"] == fnv1a64(png)


def fnv1a64(data: bytes) -> str:
    value = 0xcbf29ce484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return f"{value:016x}"


def prepared_runtime(workdir, version: str) -> Path:
    bin_dir = jrekit.lay_out_runtime(workdir / "rt", jvm_subdir="server")
    jrekit.set_behaviour(bin_dir, stderr=[f'java version "{version}"'])
    return bin_dir


def test_handed_over_executable_may_be_a_prerelease_and_is_always_probed(wine, probe, workdir, tempdir):
    bin_dir = prepared_runtime(workdir, "1.8.0-ea")
    script_file = jrekit.write_script(workdir / "payload" / SCRIPT, "")
    exe = build(workdir, narrow={"minJavaVersion": "1.8", "maxJavaVersion": "1.8"}, payloads={SCRIPT: script_file})
    env = {"CVL_PROBE_JAVA": winerig.win_path(bin_dir / "java.exe")}
    for attempt in (1, 2):
        result, log = run(wine, exe, tempdir, env=env)
        assert result.code == 0, (attempt, result.stderr)
        assert "MinVersion: 1.8, MaxVersion: 1.8" in log
        # No version cache stands in for running it.
        assert len(jrekit.runs(bin_dir)) == attempt


def test_handed_over_java_home_gets_no_version_test(wine, probe, workdir, tempdir):
    bin_dir = prepared_runtime(workdir, "1.6.0_45")
    script_file = jrekit.write_script(workdir / "payload" / SCRIPT, "")
    exe = build(workdir, narrow={"minJavaVersion": "1.8"}, payloads={SCRIPT: script_file})
    trace_file = workdir / "trace.jsonl"
    result, log = run(wine, exe, tempdir, env={"CVL_PROBE_JAVA_HOME": winerig.win_path(workdir / "rt"),
                                               **jrekit.trace_env(trace_file)})
    assert result.code == 0, result.stderr
    assert "Loading of JVM-DLL successful" in log
    assert len(calls(jrekit.read_trace(trace_file), "main")) == 1


SPLASH_ON = {"splashScreen": 1, "javaSplashScreen": 1}


@pytest.mark.parametrize("script, narrow, error", [
    ("drop class Common\n", {}, "did not find com/corvolane/runtime/installer/platform/win32/Common"),
    ("drop method Common initFromLauncher\n", {}, "did not find initMethod"),
    ("drop class WinDel\n", {}, "did not find WinDel class"),
    ("drop field WinDel externalExecutable\n", {}, "did not find WinDel field"),
    ("drop class com/velto/runtime/WinLauncher\n", SPLASH_ON, "could not find main class for splash properties"),
    ("drop method com/velto/runtime/WinLauncher initAwtSplashConfig\n", SPLASH_ON,
     "could not find method for splash properties"),
], ids=["common", "initMethod", "windel", "windel-field", "splash-class", "splash-method"])
def test_missing_side_classes_are_logged_and_the_launch_goes_on(wine, probe, workdir, tempdir, script, narrow, error):
    result, log, records, exe = launch(wine, workdir, tempdir, script, narrow=narrow)
    assert result.code == 0, result.stderr
    assert f"ERROR: {error}" in log.splitlines()
    assert len(calls(records, "main")) == 1
    # The failed lookup's error is not left pending for the calls that follow.
    assert jrekit.unexpected(records, "warning") == []


@pytest.mark.parametrize("script, code", [("drop class FirstRun\n", "14"),
                                          ("drop method FirstRun firstRun\n", "15")])
def test_missing_first_run_class_or_method_is_internal_error(wine, probe, workdir, tempdir, script, code):
    app_dir = workdir / "app"
    (app_dir / ".corvolane").mkdir(parents=True)
    (app_dir / ".corvolane" / "firstrun").write_bytes(b"")
    result, log, records, exe = launch(wine, workdir, tempdir, script, narrow={"appDir": winerig.win_path(app_dir)})
    assert result.code == 1
    assert stderr_lines(result)[0] == f"An internal error occurred (error code: {code})"
    assert calls(records, "main") == []


# -- a hand-over that throws ---------------------------------------------------------

@pytest.mark.parametrize("method", ["initAwtSplashConfig", "initFromLauncher"])
def test_exception_of_a_hand_over_is_reported_and_the_launch_goes_on(wine, probe, workdir, tempdir, method):
    """The splash texts and the Java side's notice of the natives are cosmetic:
    what they throw is logged and printed where it happens, and main runs, is
    not blamed for it, and the JVM is destroyed as after any launch."""
    script = f"on {method}\n  throw java.lang.IllegalStateException: {method} failed\nend\n"
    result, log, records, exe = launch(wine, workdir, tempdir, script, narrow=SPLASH_ON)
    assert result.code == 0, result.stderr
    lines = log.splitlines()
    at = lines.index("ERROR: an exception occurred")
    assert lines[at + 1] == f"ERROR: java.lang.IllegalStateException: {method} failed"
    assert lines.index("calling main") > at
    assert "ERROR: could not call main" not in lines
    assert "dest JVM" in lines
    assert "The JVM could not be started." not in result.stderr
    assert [r["text"] for r in jrekit.events(records, "describe")] == [
        f"java.lang.IllegalStateException: {method} failed"]
    assert len(calls(records, "main")) == 1
    # The natives were registered after it, with nothing pending.
    registered = jrekit.events(records, "registerNatives")
    assert registered and all(r["result"] == 0 for r in registered)
    assert jrekit.events(records, "warning") == []


def test_splash_exception_does_not_close_the_first_run_gate(wine, probe, workdir, tempdir):
    app_dir = workdir / "app"
    (app_dir / ".corvolane").mkdir(parents=True)
    (app_dir / ".corvolane" / "firstrun").write_bytes(b"")
    script = "on initAwtSplashConfig\n  throw java.lang.IllegalStateException: splash failed\nend\n"
    result, log, records, exe = launch(wine, workdir, tempdir, script,
                                       narrow={**SPLASH_ON, "appDir": winerig.win_path(app_dir)})
    assert result.code == 0, result.stderr
    assert "checkFirstRun stopped further execution" not in log
    # (toString: the launcher asks the exception for its string form)
    assert [c["method"] for c in jrekit.events(records, "call") if c["method"] != "toString"] == [
        "initAwtSplashConfig", "initFromLauncher", "firstRun", "main"]
    assert "dest JVM" in log.splitlines()
    assert jrekit.events(records, "warning") == []


def test_splash_texts_outside_ascii_reach_the_java_side(wine, probe, workdir, tempdir):
    """cvlpack writes the splash texts as modified UTF-8 and the launcher hands
    them over with NewStringUTF: any character arrives as written."""
    narrow = {**SPLASH_ON, "splashText1": "Caf\u00e9 \u4e2d \U0001D11E", "splashText2": "Gr\u00f6\u00dfe 2"}
    result, log, records, exe = launch(wine, workdir, tempdir, "", narrow=narrow)
    assert result.code == 0, result.stderr
    (call,) = calls(records, "initAwtSplashConfig")
    assert call["args"][2] == "Caf\u00e9 \u4e2d \U0001D11E"
    assert call["args"][8] == "Gr\u00f6\u00dfe 2"
    assert jrekit.events(records, "warning") == []
