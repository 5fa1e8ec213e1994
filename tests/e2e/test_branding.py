"""The author's branding under Wine: installers built by cvlpack with an icon,
a version resource, a requested execution level and a splash image. What the
Windows API reads back is reported by resprobe.exe (LoadImageW, FindResourceW,
GetFileVersionInfoW/VerQueryValueW, the manifest's activation context); the
branded launchers run and find their own dialogs and splash image; a branded
installer signed with osslsigncode still verifies and runs."""

from __future__ import annotations

import json
import re
import shutil
import struct
import subprocess
import sys
import zlib
from pathlib import Path

import pytest

import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
sys.dont_write_bytecode = True
import jrekit  # noqa: E402
import script_launchers  # noqa: E402

RESPROBE = winerig.MINGW_BUILD / "probes" / "resprobe.exe"
CVLPACK = winerig.DIST / "cvlpack"

VERSION = {"fileVersion": "2.5.0.17", "productVersion": "2.5", "productName": "Example Product",
           "companyName": "Example Ltd", "legalCopyright": "© 2026 Example Ltd",
           "fileDescription": "Example Product Setup", "originalFilename": "example-setup.exe"}


# -- images made here, so that the test needs no image tools ------------------------------------

def png(width: int, height: int, rgba: tuple) -> bytes:
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def dib_icon(size: int, bgra: tuple) -> bytes:
    """A 32-bit icon image: BITMAPINFOHEADER (height doubled), pixels, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_row = ((size + 31) // 32) * 4
    return header + bytes(bgra) * size * size + b"\0" * mask_row * size


def ico(images: list) -> bytes:
    """images: [(size, data, bits)]."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data, bits in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data, _ in images)


ICON = ico([(16, dib_icon(16, (0, 0, 255, 255)), 32), (48, dib_icon(48, (0, 255, 0, 255)), 32),
            (256, png(256, 256, (255, 0, 0, 255)), 32)])
SPLASH = png(320, 200, (20, 40, 200, 255))


def fnv1a64(data: bytes) -> str:
    digest = 0xcbf29ce484222325
    for byte in data:
        digest = ((digest ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return f"{digest:016x}"


def branding(level: str = "requireAdministrator") -> dict:
    return {"icon": "app.ico", "splash": "splash.png", "executionLevel": level, "version": VERSION}


BRANDING_FILES = {"app.ico": ICON, "splash.png": SPLASH}


@pytest.fixture
def probe() -> Path:
    for needed in (RESPROBE, CVLPACK):
        if not needed.is_file():
            pytest.fail(f"{needed} is missing: build the mingw and host presets first")
    return RESPROBE


def read_back(wine, exe: Path) -> dict:
    """resprobe's lines as {key: [values]}."""
    done = wine.run(RESPROBE, [winerig.win_path(exe)], timeout=120)
    assert done.code == 0, done
    lines = {}
    for line in done.stdout.replace("\r\n", "\n").splitlines():
        key, _, value = line.partition(" ")
        lines.setdefault(key, []).append(value)
    return lines


def project_version() -> str:
    text = (winerig.REPO / "CMakeLists.txt").read_text()
    return re.search(r"project\(cvl VERSION ([0-9.]+)", text).group(1)


def pe_checksum(data: bytes) -> tuple:
    """(stored, computed) checksum of a PE image, computed the way the loader does."""
    pe = struct.unpack_from("<I", data, 60)[0]
    field = pe + 24 + 64
    total = 0
    for i in range(0, len(data) - 1, 2):
        if i in (field, field + 2):
            continue
        total += data[i] | data[i + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    if len(data) % 2:
        total += data[-1]
    total = (total & 0xFFFF) + (total >> 16)
    return struct.unpack_from("<I", data, field)[0], (total + len(data)) & 0xFFFFFFFF


# -- acceptance: every field, no messages ---------------------------------------------------------

def test_every_field_reads_back_through_the_windows_api(wine, probe, workdir):
    exe = winerig.pack({**branding(), "payloads": []}, BRANDING_FILES, workdir / "setup.exe")
    seen = read_back(wine, exe)
    # Icon group 1001 holds the three images; the system picks each by size.
    assert seen["group"] == ["3"]
    icons = {line.split()[0]: line.split()[1:] for line in seen["icon"]}
    assert icons["16"][1:] == [str(len(dib_icon(16, (0, 0, 0, 0)))), "16x16"]
    assert icons["48"][1:] == [str(len(dib_icon(48, (0, 0, 0, 0)))), "48x48"]
    assert icons["256"][1:] == [str(len(png(256, 256, (255, 0, 0, 255)))), "256x256"]
    assert len({icons[size][0] for size in ("16", "48", "256")}) == 3
    # The version resource: fixed part from the two versions, the U.S. English / Unicode table.
    assert seen["fixed"] == ["2.5.0.17 2.5.0.0 1"]
    assert seen["translation"] == ["0409 04b0"]
    assert seen["string"] == [
        "CompanyName=Example Ltd", "FileDescription=Example Product Setup", "FileVersion=2.5.0.17",
        "LegalCopyright=© 2026 Example Ltd", "OriginalFilename=example-setup.exe", "ProductName=Example Product",
        "ProductVersion=2.5"]
    # The manifest asks for elevation: run level 3 (require administrator), no UI access.
    assert seen["runlevel"] == ["3 0"]
    assert seen["splash"] == [f"{len(SPLASH)} {fnv1a64(SPLASH)}"]
    # The dialogs are the stub's own.
    stock = read_back(wine, winerig.DIST / "setup.exe")
    assert seen["dialog"] == stock["dialog"] and all(not d.endswith("none") for d in stock["dialog"])
    # The rewritten image carries a checksum of its own bytes.
    data = exe.read_bytes()
    info = subprocess.run([str(CVLPACK), "inspect", "--json", str(exe)], capture_output=True, text=True,
                          timeout=60)
    position = json.loads(info.stdout)["overlayPosition"]
    stored, computed = pe_checksum(data[:position])
    assert stored == computed


@pytest.mark.parametrize("level, run_level", [("asInvoker", "1"), ("highestAvailable", "2")])
def test_other_execution_levels(wine, probe, workdir, level, run_level):
    exe = winerig.pack({"executionLevel": level, "payloads": []}, None, workdir / "setup.exe")
    assert read_back(wine, exe)["runlevel"] == [f"{run_level} 0"]


def test_stubs_carry_the_projects_version(wine, probe):
    version = project_version()
    dotted = ".".join((version.split(".") + ["0"] * 4)[:4])
    for name, kind in (("setup.exe", "1"), ("uninstall.exe", "1"), ("cvlinst.dll", "2")):
        seen = read_back(wine, winerig.DIST / name)
        assert seen["fixed"] == [f"{dotted} {dotted} {kind}"], name
        assert f"OriginalFilename={name}" in seen["string"], name
        assert f"ProductVersion={version}" in seen["string"], name
    assert read_back(wine, winerig.DIST / "setup.exe")["runlevel"] == ["1 0"]
    stored, computed = pe_checksum((winerig.DIST / "setup.exe").read_bytes())
    assert stored == computed
    done = subprocess.run([str(CVLPACK), "--version"], capture_output=True, text=True, timeout=60)
    assert done.stdout.strip() == f"cvlpack {version}"


# -- the branded launchers run and find their own resources ---------------------------------------

def test_branded_uninstaller_hands_the_authors_splash_to_the_runtime(wine, workdir, tempdir):
    home = workdir / "runtime"
    jrekit.lay_out_runtime(home, jvm_subdir="server")
    jrekit.place_splash(home / "bin")
    trace = workdir / "trace.jsonl"
    app = workdir / "app"
    (app / ".corvolane").mkdir(parents=True)
    shutil.copyfile(winerig.DIST / "cvlinst.dll", app / ".corvolane" / "cvlinst.dll")
    jrekit.write_script(app / ".corvolane" / "cvlruntime.jar", "on main\nend\n")
    description = {**branding(), "checkFlag": 0,
                   "narrow": {"launcherFlavour": "i", "mainClass": "com.example.Uninstaller", "appDir": ".",
                              "splashScreen": 1, "javaSplashScreen": 1},
                   "wide": {"1000": "Error"}, "payloads": []}
    exe = winerig.pack(description, BRANDING_FILES, app / "uninstall.exe", stub=winerig.DIST / "uninstall.exe")
    env = winerig.temp_env(tempdir) | jrekit.trace_env(trace)
    env |= {"VELTO_JAVA_HOME": winerig.win_path(home), "CORVOLANE_JAVA_HOME": None}
    result = wine.run(exe, [], env=env, timeout=120)
    assert result.code == 0, result
    loads = [r for r in jrekit.events(jrekit.read_trace(trace), "splash") if r["fn"] == "SplashLoadMemory"]
    assert [(r["size"], r["fnv1a64"]) for r in loads] == [(len(SPLASH), fnv1a64(SPLASH))]


def test_branded_installer_opens_its_progress_and_choice_dialogs(wine, workdir, tempdir):
    messages = {"1000": "Error", "installerTitle": "Example Setup", "installerDownloadButton": "Download",
                "installerLocateButton": "Locate", "installerCancelButton": "Cancel",
                "installerChoiceWithoutDownload": "This program needs a %S-bit Java runtime. Locate it.",
                "installerMinVersionLabel": "at least"}
    jar = jrekit.write_script(workdir / "app.jar", "on main\nend\n")
    description = {**branding(), "narrow": {"launcherKind": 5, "launcherFlavour": "i", "mainClass": "com.example.Main",
                                            "minJavaVersion": "99"},
                   "wide": messages, "payloads": [{"name": "app.jar", "file": "app.jar"}]}
    exe = winerig.pack(description, {**BRANDING_FILES, "app.jar": jar}, workdir / "setup.exe")
    env = winerig.temp_env(tempdir) | {"VELTO_JAVA_HOME": None, "CORVOLANE_JAVA_HOME": None}
    proc = wine.start(exe, [], env=env, timeout=240)
    # No runtime of version 99 anywhere: the choice dialog (104) over the progress dialog (103).
    choice = winerig.expect_message_box(proc, timeout=60, caption="Example Setup", press="Cancel")
    assert choice.control(1003)["text"] == "This program needs a 64-bit Java runtime. Locate it. (at least 99)"
    assert choice.data["owner"] == "MyDialogClass"
    assert choice.buttons == [(1005, "Locate"), (2, "Cancel")]
    assert proc.wait().code == 1


# -- signing ------------------------------------------------------------------------------------

def test_signed_branded_installer_verifies_and_runs(wine, probe, workdir, tempdir):
    for tool in ("openssl", "osslsigncode"):
        if shutil.which(tool) is None:
            pytest.fail(f"{tool} is missing: run scripts/install-deps.sh")
    installer = script_launchers.script_installer(workdir, "on main\nmark branded\nend\n")
    # the same installer again, branded (script_installer wrote app.jar and the description)
    description_path = installer.with_suffix(".json")
    description = {**json.loads(description_path.read_text()), **branding()}
    branded = winerig.pack(description, {**BRANDING_FILES, "app.jar": workdir / "app.jar"}, workdir / "branded.exe")
    key, cert = workdir / "key.pem", workdir / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out",
                    str(cert), "-days", "2", "-subj", "/CN=cvl test signer"], check=True, capture_output=True,
                   timeout=60)
    signed = workdir / "signed.exe"
    subprocess.run(["osslsigncode", "sign", "-certs", str(cert), "-key", str(key), "-n", "Example Setup",
                    "-in", str(branded), "-out", str(signed)], check=True, capture_output=True, timeout=60)
    verified = subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), "-in", str(signed)],
                              capture_output=True, text=True, timeout=60)
    assert verified.returncode == 0, verified.stdout + verified.stderr
    seen = read_back(wine, signed)
    assert seen["runlevel"] == ["3 0"] and seen["fixed"] == ["2.5.0.17 2.5.0.0 1"]
    trace = workdir / "trace.jsonl"
    home = workdir / "runtime"
    jrekit.lay_out_runtime(home, jvm_subdir="server")
    env = winerig.temp_env(tempdir) | jrekit.trace_env(trace)
    env |= {"VELTO_JAVA_HOME": winerig.win_path(home), "CORVOLANE_JAVA_HOME": None}
    result = wine.run(signed, ["-q"], env=env, timeout=120)
    assert result.code == 0, result
    assert [r["text"] for r in jrekit.events(jrekit.read_trace(trace), "mark")] == ["branded"]
