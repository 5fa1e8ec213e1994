"""Variable expansion in a real process under Wine: the launcher directory in
its long and ANSI-safe forms, the temporary base, and the environment block of
the process as Windows hands it over."""

from __future__ import annotations

import shutil
from pathlib import Path

import pytest

import winerig

PROBE = winerig.MINGW_BUILD / "probes" / "payloadprobe.exe"


@pytest.fixture
def probe() -> Path:
    if not PROBE.is_file():
        pytest.fail(f"{PROBE} is missing: build the mingw preset first")
    return PROBE


def expand(wine, exe: Path, mode: str, text: str, tempdir: Path, env=None, options=()) -> dict:
    encoded = text.encode("utf-8" if mode != "A" else "latin-1")
    full_env = winerig.temp_env(tempdir) | {"VELTO_LOG": "yes"} | (env or {})
    result = wine.run(exe, ["expand", mode, encoded.hex(), *options], env=full_env, timeout=60)
    assert result.code == 0, result.stderr
    fields = dict(line.split("=", 1) for line in result.stdout.splitlines() if "=" in line)
    decode = (lambda b: b.decode("utf-8")) if mode != "A" else (lambda b: b.decode("latin-1"))
    out = {"result": decode(bytes.fromhex(fields["result"]))}
    for key in ("moduledirW", "tempbaseW"):
        out[key] = bytes.fromhex(fields[key]).decode("utf-8")
    for key in ("moduledirA", "tempbaseA"):
        out[key] = bytes.fromhex(fields[key]).decode("latin-1")
    return out


def test_launcher_directory_outside_the_ansi_code_page(wine, probe, workdir, tempdir):
    home = workdir / "Прога 中文"
    home.mkdir()
    exe = home / "payloadprobe.exe"
    shutil.copyfile(probe, exe)
    text = "${VELTO_EXEDIR}app.jar|%CORVOLANE_EXEDIR%|${launcher:sys.launcherDirectory}"

    long_form = expand(wine, exe, "W", text, tempdir)
    long_dir = winerig.win_path(home) + "\\"
    assert long_form["moduledirW"] == long_dir
    assert long_form["result"] == f"{long_dir}app.jar|{long_dir}|{long_dir}"

    ansi = expand(wine, exe, "WANSI", text, tempdir)
    short_dir = ansi["moduledirA"]
    assert short_dir.isascii() and short_dir.endswith("\\") and short_dir != long_dir
    assert ansi["result"] == f"{short_dir}app.jar|{short_dir}|{short_dir}"

    narrow = expand(wine, exe, "A", text, tempdir)
    assert narrow["result"] == ansi["result"]


def test_temporary_base_and_values_set_by_the_launcher(wine, probe, tempdir):
    text = "${launcher:sys.tempDir}|${VELTO_JVM_HOME}|%VELTO_TEMPDIR%|${CORVOLANE_PATHLIST_SEPARATOR}"
    before = expand(wine, probe, "W", text, tempdir)
    assert before["tempbaseW"].rstrip("\\") == winerig.win_path(tempdir)
    assert before["result"] == f"{before['tempbaseW']}|||;"

    options = ["jvmhome=" + b"C:\\jre\\bin\\..".hex(), "tempdir=" + b"C:\\t\\vto1.tmp_dir7".hex()]
    for mode, base in (("W", "tempbaseW"), ("WANSI", "tempbaseA"), ("A", "tempbaseA")):
        after = expand(wine, probe, mode, text, tempdir, options=options)
        assert after["result"] == f"{after[base]}|C:\\jre\\bin\\..|C:\\t\\vto1.tmp_dir7|;", mode


@pytest.mark.parametrize("mode", ["W", "A"])
def test_environment_of_the_process(wine, probe, tempdir, mode):
    env = {"CvlMixed": "mixed", "CVL_SELF": "<${CVL_SELF}>", "CVL_EMPTY": ""}
    text = "${CvlMixed}|${CVLMIXED}|${cvlmixed}|%CvlMixed%|${CVL_SELF}|[${CVL_EMPTY}]|${CVL_UNSET}"
    out = expand(wine, probe, mode, text, tempdir, env=env)
    assert out["result"] == "mixed|mixed|${cvlmixed}|%CvlMixed%|<${CVL_SELF}>|[]|${CVL_UNSET}"


def test_expansion_is_logged(wine, probe, tempdir):
    expand(wine, probe, "W", "a${CVL_ONE}b", tempdir, env={"CVL_ONE": "1"})
    log = winerig.read_log(winerig.newest_log(tempdir))
    assert "expanding2 ${CVL_ONE} to 1 in a1b." in log.splitlines()
