"""Installers whose description gives no messages: cvlpack's default texts
reach the user, in the language of the user's locale, and a description's own
English text is never replaced by a default translation."""

from __future__ import annotations

import json
import subprocess
from pathlib import Path

import pytest

import winerig

CVLPACK = winerig.DIST / "cvlpack"

# The defaults of the installer's title (20013) and its damaged-file message (20016).
CAPTION = {"en": "Setup", "de": "Installation"}
DAMAGED = {"en": "The installer file is damaged or incomplete. Please download it again.",
           "de": "Die Installationsdatei ist beschädigt oder unvollständig. Bitte laden Sie sie erneut herunter."}
LOCALE = {"en": "en_US.UTF-8", "de": "de_DE.UTF-8"}


def build(workdir: Path, wide: dict | None = None, name: str = "setup.exe") -> Path:
    # The smallest description with message boxes: no texts at all.
    description = {"narrow": {"launcherKind": 5}, "payloads": [{"name": "app.jar", "file": "app.jar"}]}
    if wide:
        description["wide"] = wide
    return winerig.pack(description, {"app.jar": bytes(range(256)) * 400}, workdir / name)


def damage_a_payload(installer: Path) -> None:
    done = subprocess.run([str(CVLPACK), "inspect", "--json", str(installer)],
                          capture_output=True, text=True, timeout=60)
    position = json.loads(done.stdout)["payloads"][0]["position"] + 1000
    data = bytearray(installer.read_bytes())
    data[position] ^= 0x01
    installer.write_bytes(bytes(data))


def damaged_box(wine, installer: Path, tempdir: Path, language: str):
    proc = wine.start(installer, [], env=winerig.temp_env(tempdir), locale=LOCALE[language])
    box = proc.expect_message_box(timeout=60, press="OK")
    assert proc.wait().code == 1
    return box


@pytest.mark.parametrize("language", ["en", "de"])
def test_a_damaged_installer_shows_the_default_caption_and_text(wine, dist, workdir, tempdir, language):
    installer = build(workdir)
    damage_a_payload(installer)
    box = damaged_box(wine, installer, tempdir, language)
    assert box.caption == CAPTION[language]
    assert box.text == DAMAGED[language]


def test_the_descriptions_english_texts_are_kept_under_a_german_locale(wine, dist, workdir, tempdir):
    own = {"installerTitle": "Example Setup", "installerCorrupted": "Damaged. Download it again."}
    installer = build(workdir, wide=own)
    damage_a_payload(installer)
    box = damaged_box(wine, installer, tempdir, "de")
    assert box.caption == own["installerTitle"]
    assert box.text == own["installerCorrupted"]


# The runtime choice dialog without a download location, with a maximum version.
CHOICE = {
    "en": ("Setup", "No suitable 64-bit Java runtime was found on this computer. Please locate java.exe of an "
                    "installed runtime. (maximum version 11)", [(1005, "Locate..."), (2, "Cancel")]),
    "de": ("Installation", "Auf diesem Computer wurde keine passende 64-Bit-Java-Laufzeitumgebung gefunden. Bitte "
                           "wählen Sie java.exe einer installierten Laufzeitumgebung aus. (Höchstversion 11)",
           [(1005, "Suchen..."), (2, "Abbrechen")]),
}


@pytest.mark.parametrize("language", ["en", "de"])
def test_the_runtime_choice_has_a_text_and_labelled_buttons(wine, dist, workdir, tempdir, language):
    description = {"narrow": {"launcherKind": 5, "launcherFlavour": "i", "mainClass": "com.example.Main",
                              "maxJavaVersion": "11"},
                   "payloads": [{"name": "app.jar", "file": "app.jar"}]}
    installer = winerig.pack(description, {"app.jar": b"PK"}, workdir / "setup.exe")
    env = winerig.temp_env(tempdir) | {"VELTO_JAVA_HOME": None, "CORVOLANE_JAVA_HOME": None}
    proc = wine.start(installer, [], env=env, locale=LOCALE[language], timeout=240)
    caption, text, buttons = CHOICE[language]
    choice = winerig.expect_message_box(proc, timeout=120, caption=caption, press=2)
    assert choice.control(1003)["text"] == text
    assert choice.buttons == buttons
    assert proc.wait().code == 1


def test_the_build_names_the_defaults_it_used(workdir):
    description = workdir / "d.json"
    description.write_text(json.dumps({"wide": {"1000": "Oops", "installerTitle": "X"}}), encoding="utf-8")
    out = workdir / "setup.exe"
    done = subprocess.run([str(CVLPACK), "build", "--stub", str(winerig.DIST / "setup.exe"), "--config",
                           str(description), "--out", str(out)], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines == ["cvlpack: default messages for ids 1001-1020, 20001-20012, 20014, 20016, 20018-20020 "
                     "(English; translated for locales de, fr, es, it, pt_BR, pl, ru, ja, zh_CN, zh_SG)"]
    report = json.loads(subprocess.run([str(CVLPACK), "inspect", "--json", str(out)],
                                       capture_output=True, text=True, timeout=60).stdout)
    marks = {e["id"]: e["default"] for e in report["wide"]}
    assert marks[1000] is False and marks[20013] is False and marks[1009] is True
    assert all(e["default"] for g in report["locales"] for e in g["entries"])
