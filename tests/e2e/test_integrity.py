"""The installer's integrity check of its own file under Wine: integrityprobe.exe
(the launcher core with the check) gets an overlay from cvlpack, is damaged in
chosen places, and runs verifyPayloadIntegrity."""

from __future__ import annotations

import json
import random
import shutil
import subprocess
from pathlib import Path

import pytest

import winerig

PROBE = winerig.MINGW_BUILD / "probes" / "integrityprobe.exe"
CVLPACK = winerig.DIST / "cvlpack"
MESSAGE_1009 = "An internal error occurred (error code: {0})"
DAMAGED = "The installer file is damaged. Please download it again."
CAPTION = "Example Setup"


@pytest.fixture
def probe() -> Path:
    for needed in (PROBE, CVLPACK):
        if not needed.is_file():
            pytest.fail(f"{needed} is missing: build the mingw and host presets first")
    return PROBE


def build(workdir: Path, check_flag: int = 1, name: str = "setup.exe") -> Path:
    description = {
        "checkFlag": check_flag,
        # a GUI launcher kind: errors are shown in message boxes
        "narrow": {"launcherKind": 1},
        "wide": {"1009": MESSAGE_1009, "installerCorrupted": DAMAGED, "installerTitle": CAPTION},
        "payloads": [{"name": "app.jar", "file": "app.jar"}, {"name": "lib\\x.jar", "file": "x.jar"}],
        "javaData": "java.bin",
    }
    rng = random.Random(7)
    files = {"app.jar": rng.randbytes(300_001), "x.jar": rng.randbytes(12_000), "java.bin": rng.randbytes(5000)}
    return winerig.pack(description, files, workdir / name, stub=PROBE)


def inspect(installer: Path) -> dict:
    done = subprocess.run([str(CVLPACK), "inspect", "--json", str(installer)],
                          capture_output=True, text=True, timeout=60)
    return json.loads(done.stdout)


def region(installer: Path) -> tuple[int, int]:
    """File positions of the first byte of the checked region and behind its last."""
    info = inspect(installer)
    start = info["overlayPosition"] + 20
    return start, start + info["header"]["length"]


def flip(path: Path, position: int) -> None:
    data = bytearray(path.read_bytes())
    data[position] ^= 0x01
    path.write_bytes(bytes(data))


def run(wine, exe: Path, args: list, tempdir: Path):
    env = winerig.temp_env(tempdir) | {"VELTO_LOG": "yes"}
    result = wine.run(exe, args, env=env, timeout=120)
    log = winerig.newest_log(tempdir)
    return result, winerig.read_log(log) if log else ""


def fields(stdout: str) -> dict:
    return dict(line.split("=", 1) for line in stdout.splitlines() if "=" in line)


def test_sound_file_passes_and_the_bar_shows_every_percent(wine, probe, workdir, tempdir):
    installer = build(workdir)
    result, log = run(wine, installer, ["-bar"], tempdir)
    assert result.code == 0, result.stderr
    out = fields(result.stdout)
    assert out["result"] == "returned"
    positions = [int(item[1:]) for item in out["bar"].rstrip(",").split(",")]
    assert positions == sorted(set(positions)) and positions[-1] == 100, out["bar"]
    start, end = region(installer)
    lines = log.splitlines()
    assert f"starting at {start - 20}" in lines
    assert f"verifying integrity length {end - start}" in lines
    crc = inspect(installer)["header"]["checksum"]
    signed = crc - (1 << 32) if crc >= 1 << 31 else crc
    assert f"checksums: {crc} {crc} {signed} {signed}" in lines


@pytest.mark.parametrize("args,check_flag", [(["-nocheck"], 1), ([], 0)], ids=["nocheck", "check-flag-0"])
def test_switched_off_check_passes_a_damaged_file_and_only_moves_the_bar(wine, probe, workdir, tempdir,
                                                                         args, check_flag):
    installer = build(workdir, check_flag)
    start, end = region(installer)
    flip(installer, end - 1)
    result, log = run(wine, installer, args + ["-bar"], tempdir)
    assert result.code == 0, result.stderr
    assert fields(result.stdout)["bar"] == "R100-400,P101,"
    assert "verifying integrity" not in log


def test_changed_byte_in_the_region_shows_the_damaged_message_and_ends_with_1(wine, probe, workdir, tempdir):
    installer = build(workdir)
    start, end = region(installer)
    flip(installer, (start + end) // 2)
    proc = wine.start(installer, [], env=winerig.temp_env(tempdir))
    box = proc.expect_message_box(timeout=30, press="OK")
    assert box.caption == CAPTION
    assert box.text == DAMAGED
    result = proc.wait()
    assert result.code == 1
    assert "result=" not in result.stdout


@pytest.mark.parametrize("where", ["configuration", "payload", "second-payload", "java-data", "last"])
def test_any_changed_byte_in_the_region_fails_quietly_on_standard_error(wine, probe, workdir, tempdir, where):
    installer = build(workdir)
    start, end = region(installer)
    info = inspect(installer)
    # in the configuration block: a letter of message 1009, which is read but not shown
    in_config = installer.read_bytes().find("internal".encode("utf-16-le"), start) + 2
    position = {"configuration": in_config, "payload": info["payloads"][0]["position"] + 1000,
                "second-payload": info["payloads"][1]["position"],
                "java-data": info["unextractedPosition"] + 10, "last": end - 1}[where]
    assert start < position < end
    flip(installer, position)
    result, log = run(wine, installer, ["-q"], tempdir)
    assert result.code == 1
    assert DAMAGED in result.stderr
    assert "result=" not in result.stdout
    assert "checksums: " in log


def test_changes_behind_the_region_go_unnoticed(wine, probe, workdir, tempdir):
    installer = build(workdir)
    start, end = region(installer)
    size = installer.stat().st_size
    assert size > end, "cvlpack pads behind the region"
    flip(installer, end)
    flip(installer, size - 1)
    with installer.open("ab") as f:
        f.write(b"\x33" * 4096)
    result, _ = run(wine, installer, [], tempdir)
    assert result.code == 0, result.stderr


def test_file_cut_inside_the_region_is_internal_error_34(wine, probe, workdir, tempdir):
    installer = build(workdir)
    start, end = region(installer)
    data = installer.read_bytes()
    installer.write_bytes(data[:end - 100])
    result, log = run(wine, installer, ["-q"], tempdir)
    assert result.code == 1
    assert "An internal error occurred (error code: 34)" in result.stderr
    assert DAMAGED not in result.stderr
    assert any(line.startswith("ERROR: check ReadFile failed ") for line in log.splitlines()), log


# -- signed installers ------------------------------------------------------------

def sign(installer: Path, workdir: Path) -> tuple[Path, Path]:
    """Signs the installer as its author would (Authenticode with osslsigncode,
    a throw-away certificate made with openssl); returns the signed file and
    the certificate."""
    for tool in ("openssl", "osslsigncode"):
        if shutil.which(tool) is None:
            pytest.fail(f"{tool} is missing: run scripts/install-deps.sh")
    key, cert = workdir / "key.pem", workdir / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key),
                    "-out", str(cert), "-days", "2", "-subj", "/CN=cvl test signer"],
                   check=True, capture_output=True, timeout=60)
    signed = installer.with_name("signed-" + installer.name)
    subprocess.run(["osslsigncode", "sign", "-certs", str(cert), "-key", str(key), "-n", "Example Setup",
                    "-in", str(installer), "-out", str(signed)], check=True, capture_output=True, timeout=60)
    return signed, cert


def test_signed_installer_is_verified_reported_and_passes_its_check(wine, probe, workdir, tempdir):
    installer = build(workdir)
    signed, cert = sign(installer, workdir)
    verified = subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), "-in", str(signed)],
                              capture_output=True, text=True, timeout=60)
    assert verified.returncode == 0, verified.stdout + verified.stderr

    before, after = inspect(installer), inspect(signed)
    assert after["ok"], after["error"]
    assert before["signature"] == {"present": False}
    # the certificate table lands behind the overlay, which keeps its place and CRC
    assert after["signature"]["present"]
    assert after["signature"]["position"] >= installer.stat().st_size
    assert after["signature"]["position"] + after["signature"]["size"] == signed.stat().st_size
    assert after["overlayPosition"] == before["overlayPosition"]
    assert after["header"] == before["header"] and after["crc"] == "ok"
    text = subprocess.run([str(CVLPACK), "inspect", str(signed)], capture_output=True, text=True, timeout=60).stdout
    assert (f"signature: certificate table at {after['signature']['position']}, "
            f"{after['signature']['size']} bytes") in text.splitlines()

    result, log = run(wine, signed, ["-bar"], tempdir)
    assert result.code == 0, result.stderr
    # the bar ends full, in however many pieces the region is read
    assert fields(result.stdout)["bar"].rstrip(",").split(",")[-1] == "P100"
    crc = before["header"]["checksum"]
    assert any(line.startswith(f"checksums: {crc} {crc} ") for line in log.splitlines()), log


def test_signed_installer_with_a_changed_payload_byte_is_damaged(wine, probe, workdir, tempdir):
    signed, _ = sign(build(workdir), workdir)
    flip(signed, inspect(signed)["payloads"][0]["position"] + 5)
    result, _ = run(wine, signed, ["-q"], tempdir)
    assert result.code == 1
    assert DAMAGED in result.stderr


# -- setup.exe itself ----------------------------------------------------------------

SETUP_MESSAGES = {"1009": MESSAGE_1009, "installerCorrupted": DAMAGED, "installerTitle": CAPTION,
                  "installerProgressText": "Preparing", "installerCancelButton": "Cancel"}


def build_setup(dist, workdir: Path) -> Path:
    description = {"narrow": {"launcherKind": 1, "launcherFlavour": "i"}, "wide": SETUP_MESSAGES,
                   "payloads": [{"name": "app.jar", "file": "app.jar"}]}
    dist.require()
    return winerig.pack(description, {"app.jar": random.Random(3).randbytes(200_000)}, workdir / "setup.exe")


def launcher_temp_dirs(tempdir: Path) -> list:
    return [p for p in tempdir.iterdir() if p.is_dir()]


def test_signed_setup_runs_as_the_unsigned_one(wine, dist, workdir, tempdir):
    installer = build_setup(dist, workdir)
    signed, _ = sign(installer, workdir)
    outcomes = []
    for exe in (installer, signed):
        result, log = run(wine, exe, ["-q"], tempdir)
        lines = log.splitlines()
        outcomes.append((result.code, result.stdout, [l for l in lines if l.startswith("checksums: ")]))
    # no runtime on this machine: both end the quiet run the same way, after a passed check
    assert outcomes[0] == outcomes[1]
    assert outcomes[0][0] == 83 and "No JRE found. Aborting." in outcomes[0][1]
    assert outcomes[0][2], "the check ran"


def test_signed_setup_with_a_changed_payload_byte_stops_before_any_temporary_directory(
        wine, dist, workdir, tempdir):
    signed, _ = sign(build_setup(dist, workdir), workdir)
    flip(signed, inspect(signed)["payloads"][0]["position"] + 100)
    proc = wine.start(signed, [], env=winerig.temp_env(tempdir) | {"VELTO_LOG": "yes"})
    # the dialog's worker shows the box; a loaded machine may take a while to get there
    box = proc.expect_message_box(timeout=60)
    assert (box.caption, box.text) == (CAPTION, DAMAGED)
    assert launcher_temp_dirs(tempdir) == []
    box.press("OK")
    assert proc.wait().code == 1
    assert launcher_temp_dirs(tempdir) == []
