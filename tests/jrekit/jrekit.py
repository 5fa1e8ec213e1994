"""Lays out the stand-in Java runtime for end-to-end tests.

The stand-in java.exe/javaw.exe (built into build/mingw/tests/jrekit) read
"standin.cfg" beside themselves: lines "stderr=TEXT", "stdout=TEXT" (repeatable,
in order), "exit=N" and "hang=1". Every start appends its command line to
"standin.runs" beside the executable.
"""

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


def lay_out_runtime(home, javaw=True, tools_jar=False, jre_subdir=False) -> Path:
    """Creates bin\\java.exe (and javaw.exe), optionally lib\\tools.jar and the
    JDK's jre sub-directory; returns the bin directory the launcher probes."""
    home = Path(home)
    _place(home / "bin", javaw)
    probed = home / "bin"
    if jre_subdir:
        _place(home / "jre" / "bin", javaw)
        probed = home / "jre" / "bin"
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
