"""Lays out the stand-in Java runtime for end-to-end tests.

The stand-in java.exe/javaw.exe (built into build/mingw/tests/jrekit) read
"standin.cfg" beside themselves: lines "stderr=TEXT", "stdout=TEXT" (repeatable,
in order), "exit=N" and "hang=1". Every start appends its command line to
"standin.runs" beside the executable.

The stand-in jvm.dll (README.md beside this file) reads scripts from the class
path and writes a trace of JSON lines to the file named by the environment
variable CVL_JREKIT_TRACE (pass trace_env(path) to the launcher), otherwise to
"jrekit.trace" beside jvm.dll. bin\\splashscreen.dll traces into the same file.
"""

import json
import os
import shutil
from pathlib import Path

KIT_DIR = Path(os.environ.get("CVL_JREKIT_DIR",
                              Path(__file__).resolve().parents[2] / "build" / "mingw" / "tests" / "jrekit"))


def _place(bin_dir: Path, javaw: bool) -> None:
    bin_dir.mkdir(parents=True, exist_ok=True)
    shutil.copy2(KIT_DIR / "java.exe", bin_dir / "java.exe")
    if javaw:
        shutil.copy2(KIT_DIR / "javaw.exe", bin_dir / "javaw.exe")


TRACE_ENV = "CVL_JREKIT_TRACE"
SCRIPT_MARKER = "#jrekit-script"

# Trace files a test pointed a runtime to (trace_env) or that a runtime laid
# out by these helpers writes by default: the test fixtures read them after
# each test and fail it on a record of trouble (see problems()).
_watched: set = set()


def watch(trace_file) -> None:
    """Adds a trace file to those checked after the test."""
    _watched.add(Path(trace_file).resolve())


def take_watched() -> set:
    """The trace files watched since the last call (and forgets them)."""
    taken = set(_watched)
    _watched.clear()
    return taken


# Records a test may not leave: a JNI warning of the runtime, a copy a native
# did not release (leak, or unreleased when the JVM went), or a fatal end.
TROUBLE = ("warning", "leak", "fatal")


# Records the launcher still causes until a mend on its side lands: each
# entry is (event, part of the record's text, the mend). Such records are no
# trouble; take an entry out when its mend is in.
PENDING_MENDS: list = []


def pending(record) -> bool:
    """Whether the record is one a pending mend still causes."""
    text = str(record.get("text", ""))
    return any(record.get("ev") == ev and part in text for ev, part, _ in PENDING_MENDS)


def problems(records, allowed=()) -> list:
    """The records of trouble among records: warning, leak, fatal, and a
    destroy record with unreleased copies, unless their event is in allowed
    or a pending mend causes them."""
    found = []
    for r in records:
        ev = r.get("ev")
        if ev in TROUBLE and ev not in allowed and not pending(r):
            found.append(r)
        elif ev == "destroy" and r.get("unreleased") and "unreleased" not in allowed:
            found.append(r)
    return found


def unexpected(records, ev) -> list:
    """The records of one event that no pending mend explains."""
    return [r for r in events(records, ev) if not pending(r)]


def place_jvm(bin_dir, subdir="server") -> Path:
    """Copies the stand-in jvm.dll into bin_dir/subdir (any name: hotspot,
    client, server, classic, jrockit or a configured one), and the library it
    imports, jrekitrt.dll, into bin_dir: as a real runtime's C runtime
    libraries, it loads only when bin_dir is part of the DLL search."""
    target = Path(bin_dir) / subdir
    target.mkdir(parents=True, exist_ok=True)
    shutil.copy2(KIT_DIR / "jrekitrt.dll", Path(bin_dir) / "jrekitrt.dll")
    shutil.copy2(KIT_DIR / "jvm.dll", target / "jvm.dll")
    watch(target / "jrekit.trace")
    return target / "jvm.dll"


def place_splash(bin_dir) -> Path:
    """Copies the stand-in splashscreen.dll into bin_dir."""
    Path(bin_dir).mkdir(parents=True, exist_ok=True)
    shutil.copy2(KIT_DIR / "splashscreen.dll", Path(bin_dir) / "splashscreen.dll")
    watch(Path(bin_dir) / "jrekit.trace")
    return Path(bin_dir) / "splashscreen.dll"


def lay_out_runtime(home, javaw=True, tools_jar=False, jre_subdir=False, jvm_subdir=None, splash=False) -> Path:
    """Creates bin\\java.exe (and javaw.exe), optionally lib\\tools.jar and the
    JDK's jre sub-directory; with jvm_subdir, jvm.dll in that subdirectory of
    the probed bin directory; with splash, its splashscreen.dll. Returns the
    bin directory the launcher probes."""
    home = Path(home)
    _place(home / "bin", javaw)
    probed = home / "bin"
    if jre_subdir:
        _place(home / "jre" / "bin", javaw)
        probed = home / "jre" / "bin"
    if jvm_subdir:
        place_jvm(probed, jvm_subdir)
    if splash:
        place_splash(probed)
    if tools_jar:
        (home / "lib").mkdir(parents=True, exist_ok=True)
        (home / "lib" / "tools.jar").write_bytes(b"PK\x05\x06" + bytes(18))
    return probed


def set_behaviour(bin_dir, stderr=(), stdout=(), exit_code=0, hang=False) -> None:
    lines = [f"stderr={t}" for t in stderr] + [f"stdout={t}" for t in stdout]
    lines.append(f"exit={exit_code}")
    if hang:
        lines.append("hang=1")
    (Path(bin_dir) / "standin.cfg").write_text("\n".join(lines) + "\n", encoding="latin-1")


def runs(bin_dir) -> list:
    path = Path(bin_dir) / "standin.runs"
    return path.read_text(encoding="latin-1").splitlines() if path.exists() else []


def write_script(path, body: str) -> Path:
    """Writes a script for the stand-in jvm.dll (a text file, usually with a .jar
    name so that it travels as a payload file); the marker line comes first."""
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes((SCRIPT_MARKER + "\n" + body).encode("utf-8"))
    return path


def trace_env(trace_file) -> dict:
    """Environment for a launcher whose stand-in runtime traces into trace_file
    (a Linux path, handed over as its Wine path Z:\\...)."""
    watch(trace_file)
    return {TRACE_ENV: windows_path(trace_file)}


def windows_path(path) -> str:
    """The Wine path (Z:\\...) of a Linux path, for environment values."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def read_trace(trace_file) -> list:
    """The trace's records (dicts) in order; [] when there is no trace."""
    path = Path(trace_file)
    if not path.exists():
        return []
    text = path.read_text(encoding="ascii")
    # Each record is written with its line break in one write; a last line
    # without one is a record still being written by a running program.
    complete = text[:text.rfind("\n") + 1]
    return [json.loads(line) for line in complete.splitlines() if line.strip()]


def events(records, ev) -> list:
    """The records of one event, e.g. events(read_trace(f), "call")."""
    return [r for r in records if r.get("ev") == ev]
