"""The two launchers with a script of the stand-in runtime as their Java side,
as the end-to-end tests of the natives build them: setup.exe carrying the
script as its payload "app.jar" (on the class path), and uninstall.exe in an
application directory whose ".corvolane" holds the helper library from dist/
and the script as "cvlruntime.jar"."""

from __future__ import annotations

import shutil
import sys
from pathlib import Path

import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
import jrekit  # noqa: E402

DEFAULT_MESSAGES = {1000: "Error"}


def _wide(messages: dict | None) -> dict:
    return {str(ident): text for ident, text in (messages or DEFAULT_MESSAGES).items()}


def script_installer(workdir: Path, script: str, messages: dict | None = None) -> Path:
    """workdir/setup.exe, whose Java side is the script."""
    jar = jrekit.write_script(workdir / "app.jar", script)
    description = {"narrow": {"launcherFlavour": "i", "classPath": "app.jar;"}, "wide": _wide(messages),
                   "payloads": [{"name": "app.jar", "file": "app.jar"}]}
    return winerig.pack(description, {"app.jar": jar}, workdir / "setup.exe")


def script_uninstaller(workdir: Path, script: str, messages: dict | None = None) -> Path:
    """workdir/app/uninstall.exe with its helper library, whose Java side is the script."""
    app = workdir / "app"
    (app / ".corvolane").mkdir(parents=True)
    shutil.copyfile(winerig.DIST / "cvlinst.dll", app / ".corvolane" / "cvlinst.dll")
    jrekit.write_script(app / ".corvolane" / "cvlruntime.jar", script)
    description = {"checkFlag": 0, "narrow": {"launcherFlavour": "i", "mainClass": "com.example.Uninstaller",
                                              "appDir": "."},
                   "wide": _wide(messages), "payloads": []}
    return winerig.pack(description, None, app / "uninstall.exe", stub=winerig.DIST / "uninstall.exe")
