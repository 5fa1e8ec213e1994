"""Payload extraction of a real executable under Wine: payloadprobe.exe (a
program linked with the launcher core) gets an overlay from cvlpack, extracts
its payload files into a launcher temporary directory, and the files are
compared with the originals byte for byte."""

from __future__ import annotations

import json
import os
import random
import re
import subprocess
from pathlib import Path

import pytest

import independent_overlay as ov
import winerig

PROBE = winerig.MINGW_BUILD / "probes" / "payloadprobe.exe"
CVLPACK = winerig.DIST / "cvlpack"
MESSAGE_1009 = "An internal error occurred (error code: {0})"


@pytest.fixture
def probe() -> Path:
    for needed in (PROBE, CVLPACK):
        if not needed.is_file():
            pytest.fail(f"{needed} is missing: build the mingw and host presets first")
    return PROBE


def unix_path(windows_path: str) -> Path:
    assert windows_path[:2].upper() == "Z:", windows_path
    return Path(windows_path[2:].replace("\\", "/"))


def parse_fields(stdout: str) -> dict:
    return dict(line.split("=", 1) for line in stdout.splitlines() if "=" in line)


def content(size: int, seed: int) -> bytes:
    return random.Random(seed).randbytes(size)


def build(workdir: Path, payloads: list, name: str = "setup.exe") -> Path:
    """An installer from payloadprobe.exe; payloads is a list of (name, bytes or
    None), None giving a record of length 0."""
    description = {"wide": {"1009": MESSAGE_1009}, "payloads": []}
    files = {}
    for index, (payload_name, data) in enumerate(payloads):
        item = {"name": payload_name}
        if data is not None:
            item["file"] = f"f{index}.bin"
            files[item["file"]] = data
        description["payloads"].append(item)
    return winerig.pack(description, files, workdir / name, stub=PROBE)


def build_unchecked(workdir: Path, payloads: list, name: str = "setup.exe") -> Path:
    """An installer from payloadprobe.exe written by the independent overlay
    writer, for payload names that cvlpack refuses to write."""
    out = workdir / name
    ov.build_installer(PROBE, out, wide={1009: MESSAGE_1009}, payloads=payloads)
    return out


def inspect(installer: Path) -> dict:
    done = subprocess.run([str(CVLPACK), "inspect", "--json", str(installer)],
                          capture_output=True, text=True, timeout=60)
    return json.loads(done.stdout)


def run_probe(wine, exe: Path, args: list, tempdir: Path):
    env = winerig.temp_env(tempdir) | {"VELTO_LOG": "yes"}
    result = wine.run(exe, args, env=env, timeout=120)
    log = winerig.newest_log(tempdir)
    return result, parse_fields(result.stdout), winerig.read_log(log) if log else ""


def tree(root: Path) -> dict:
    return {str(p.relative_to(root)).replace(os.sep, "\\"): p.read_bytes()
            for p in sorted(root.rglob("*")) if p.is_file()}


FIFTEEN = [
    ("cvlruntime.jar", content(300_000, 1)),
    ("lib\\x.jar", content(4097, 2)),
    ("params.txt", content(13, 3)),
    ("empty.dat", None),
    ("after-empty.bin", content(1, 4)),
    ("splash.png", content(65_536, 5)),
    ("app.jar", content(1_048_576 + 17, 6)),  # more than one copy chunk
    ("i4j.ico", content(766, 7)),
    ("lib\\y.jar", content(8, 8)),
    ("messages.properties", b"key=value\r\n" * 40),
    ("zeros.bin", bytes(10_000)),
    ("key-bytes.bin", bytes([0x5A]) * 999),  # scrambles to zeros
    ("all-bytes.bin", bytes(range(256)) * 3),
    ("jre.tar.gz", content(200_003, 9)),
    ("last.txt", b"the end"),
]


@pytest.mark.parametrize("mode", ["precreated", "create"])
def test_fifteen_files_are_extracted_byte_for_byte(wine, probe, workdir, tempdir, mode):
    assert len(FIFTEEN) == 15
    installer = build(workdir, FIFTEEN)
    result, fields, log = run_probe(wine, installer, ["extract", mode], tempdir)
    assert result.code == 0, result.stderr
    assert fields["result"] == "0"
    target = unix_path(bytes.fromhex(fields["tempdir"]).decode("ascii"))
    assert target.parent == tempdir
    assert re.fullmatch(r"vto[0-9A-Fa-f]+\.tmp_dir-?\d+", target.name), target.name
    assert f"Temp dir3: {bytes.fromhex(fields['tempdir']).decode()}" in log

    expected = {name: data for name, data in FIFTEEN if data is not None}
    assert tree(target) == expected
    assert not (target / "empty.dat").exists()

    info = inspect(installer)
    assert int(fields["position"]) == info["unextractedPosition"]
    windows_dir = bytes.fromhex(fields["tempdir"]).decode()
    for line in ["extracting files", "Included files: 15",
                 f"creating directory {windows_dir}\\lib",
                 f"extracting {windows_dir}\\lib\\x.jar (size: 4097)",
                 f"extracting {windows_dir}\\empty.dat (size: 0)",
                 "extracting files done"]:
        assert line in log.splitlines(), line
    assert "ERROR" not in log


def test_name_with_two_levels_ends_with_internal_error_11(wine, probe, workdir, tempdir):
    installer = build_unchecked(workdir, [("first.txt", b"1"), ("a\\b\\c.txt", b"deep")])
    result, fields, log = run_probe(wine, installer, ["extract", "create"], tempdir)
    assert result.code == 1
    assert "An internal error occurred (error code: 11)" in result.stderr
    assert "result" not in fields
    # The fatal exit removes the launcher temporary directory again.
    assert [p for p in tempdir.iterdir() if p.is_dir()] == []
    assert "Failed to extract" not in log


@pytest.mark.parametrize("name", ["NUL", "lib\\nul.txt", "Aux .dat"])
def test_name_that_opens_a_device_ends_with_internal_error_11(wine, probe, workdir, tempdir, name):
    # Written under such a name, the bytes went to the device (NUL discards
    # them) and the extraction was logged as done.
    installer = build_unchecked(workdir, [("first.txt", b"1"), (name, b"lost")])
    result, fields, log = run_probe(wine, installer, ["extract", "create"], tempdir)
    assert result.code == 1, (result.stdout, log)
    assert "An internal error occurred (error code: 11)" in result.stderr
    assert "result" not in fields
    assert re.search(r"ERROR: \S+\\" + re.escape(name) + " names a device, not a file", log), log
    assert f"{name} (size: 4)" not in log
    assert [p for p in tempdir.iterdir() if p.is_dir()] == []


def test_name_with_two_levels_works_when_the_deeper_directory_exists(wine, probe, workdir, tempdir):
    installer = build_unchecked(workdir, [("a\\b\\c.txt", b"deep"), ("a\\d.txt", b"flat")])
    into = tempdir / "given"
    (into / "a" / "b").mkdir(parents=True)
    windows_into = winerig.win_path(into)
    result, fields, _ = run_probe(wine, installer, ["extract", "into=" + windows_into.encode().hex()],
                                  tempdir)
    assert fields["result"] == "0", result.stderr
    assert tree(into) == {"a\\b\\c.txt": b"deep", "a\\d.txt": b"flat"}


def test_record_cut_short_is_a_read_failure(wine, probe, workdir, tempdir):
    installer = build(workdir, [("a.bin", content(100, 1)), ("b.bin", content(5000, 2)),
                                ("c.bin", content(10, 3))])
    b = inspect(installer)["payloads"][1]
    cut = 1234
    with open(installer, "r+b") as f:
        f.truncate(b["position"] + cut)
    result, fields, log = run_probe(wine, installer, ["extract", "precreated"], tempdir)
    assert fields["result"] == "1", result.stderr
    target = unix_path(bytes.fromhex(fields["tempdir"]).decode())
    windows_dir = bytes.fromhex(fields["tempdir"]).decode()
    assert (target / "a.bin").read_bytes() == content(100, 1)
    assert (target / "b.bin").read_bytes() == content(5000, 2)[:cut]
    assert not (target / "c.bin").exists()
    errors = [line for line in log.splitlines() if line.startswith("ERROR: ")]
    assert re.fullmatch(rf"ERROR: ReadFile failed 0 -?\d+ {cut}", errors[0]), errors
    assert errors[1:] == [f"ERROR: Failed to extract {windows_dir}\\b.bin"]
    assert "extracting files done" not in log


def test_payload_count_zero_with_create_makes_no_directory(wine, probe, workdir, tempdir):
    installer = build(workdir, [])
    result, fields, log = run_probe(wine, installer, ["extract", "create"], tempdir)
    assert (fields["result"], fields["tempdir"]) == ("0", ""), result.stderr
    assert [p.name for p in tempdir.iterdir() if not p.name.startswith("cvl_nlog_")] == []
    assert "Included files: 0" in log.splitlines()
