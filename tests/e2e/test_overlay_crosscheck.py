"""cvlpack against the independent overlay implementation in independent_overlay.py:
files written by one must read back exactly with the other, and damaged files
must be refused."""

import json
import subprocess
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
import independent_overlay as ov  # noqa: E402

REPO = Path(__file__).resolve().parents[2]
CVLPACK = REPO / "dist" / "cvlpack"

EURO_SMILE = "Setup \u20ac \U0001F600 \u00fc"


@pytest.fixture(scope="module")
def cvlpack():
    if not CVLPACK.exists():
        pytest.fail(f"{CVLPACK} is missing: build the host preset first")
    return CVLPACK


@pytest.fixture
def stub(tmp_path):
    path = tmp_path / "stub.exe"
    path.write_bytes(ov.make_stub(3))
    return path


def run(*args):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=60)


def inspect_json(cvlpack, path):
    result = run(cvlpack, "inspect", "--json", path)
    return result, json.loads(result.stdout)


CONTENTS = {
    "empty": dict(),
    "narrowOnly": dict(narrow={2001: "e", 107: 1}),
    "full": dict(
        narrow={122: "com.example.Main", 107: 5, 160: "caf\u00e9", -4: b"\x00\xff"},
        wide={1000: "Error", 20013: EURO_SMILE, 1009: ""},
        groups=[("de", {1000: "Fehler"}), ("", {}), ("zh_CN", {1000: "\u9519\u8bef", 20013: "x"})],
        payloads=[("lib\\x.jar", b"jar" * 100), ("empty.txt", b""), ("jre.tar.gz", bytes(range(256)) * 30)],
        java_data=b"data for the Java side"),
    "duplicateIds": dict(narrow=[(122, "first"), (122, "second")], wide=[(1000, "a"), (1000, "b")],
                         payloads=[("a", b"1")]),
    "noCheck": dict(check_flag=0, payloads=[("x", b"")]),
}


@pytest.mark.parametrize("name", CONTENTS)
def test_cvlpack_reads_what_python_wrote(cvlpack, stub, tmp_path, name):
    content = CONTENTS[name]
    out = tmp_path / "installer.exe"
    layout = ov.build_installer(stub, out, **content)
    result, report = inspect_json(cvlpack, out)
    assert result.returncode == 0, result.stderr
    assert report["ok"] is True and report["crc"] == "ok"
    assert report["overlayPosition"] == layout.overlay_offset == stub.stat().st_size
    assert report["header"]["magic"] == ov.MAGIC
    assert report["header"]["checkFlag"] == content.get("check_flag", 1)
    assert report["header"]["length"] == layout.checked_end - layout.checked_start
    assert report["configEnd"] == layout.config_end
    assert report["unextractedPosition"] == layout.unextracted_position
    assert report["javaDataSize"] == len(content.get("java_data", b""))
    assert report["paddingSize"] == out.stat().st_size - layout.checked_end
    assert out.stat().st_size % 512 == 0

    parsed = ov.parse_installer(out)
    assert [(e["id"], e["value"]) for e in report["narrow"]] == \
        [(i, v.decode("latin-1")) for i, v in parsed["narrow"]]
    assert [(e["id"], e["value"]) for e in report["wide"]] == parsed["wide"]
    assert [(g["prefix"], [(e["id"], e["value"]) for e in g["entries"]]) for g in report["locales"]] == \
        [(p.decode("latin-1"), e) for p, e in parsed["groups"]]
    assert [(p["name"], p["size"]) for p in report["payloads"]] == \
        [(n, len(d)) for n, d in content.get("payloads", [])]
    named = {e["id"]: e["name"] for e in report["narrow"] + report["wide"]}
    assert named.get(122, "mainClass") == "mainClass"
    assert named.get(20013, "installerTitle") == "installerTitle"


@pytest.mark.parametrize("field", [f for f in ov.FIELDS if f != "javaData"])
def test_cvlpack_refuses_a_file_cut_inside_any_field(cvlpack, stub, tmp_path, field):
    out = tmp_path / "cut.exe"
    ov.build_installer(stub, out, truncate_at=field, **CONTENTS["full"])
    result, report = inspect_json(cvlpack, out)
    assert result.returncode != 0
    assert report["ok"] is False
    assert result.stderr.count("\n") == 1 and "cvlpack: error:" in result.stderr


@pytest.mark.parametrize("field", ov.FIELD_READ_ERRORS)
def test_python_reader_names_the_cut_field(stub, tmp_path, field):
    out = tmp_path / "cut.exe"
    ov.build_installer(stub, out, truncate_at=field, **CONTENTS["full"])
    with pytest.raises(ov.OverlayError) as caught:
        ov.parse_installer(out)
    assert caught.value.field == field


@pytest.mark.parametrize("damage, message", [
    (dict(magic=0x12345678), "bad magic 0x12345678"),
    (dict(checksum=0xDEADBEEF), "CRC mismatch"),
    (dict(length=1 << 40), "runs past the end of the file"),
    (dict(length=-1), "runs past the end of the file"),
])
def test_cvlpack_refuses_damaged_headers(cvlpack, stub, tmp_path, damage, message):
    out = tmp_path / "bad.exe"
    ov.build_installer(stub, out, **CONTENTS["full"], **damage)
    result, report = inspect_json(cvlpack, out)
    assert result.returncode != 0
    assert message in report["error"], report["error"]


def test_flipped_bytes_mismatch_in_the_checked_region_only(cvlpack, stub, tmp_path):
    out = tmp_path / "inst.exe"
    layout = ov.build_installer(stub, out, **CONTENTS["full"])
    original = out.read_bytes()
    for at, expected in [(layout.checked_start, "mismatch"), (layout.config_end, "mismatch"),
                         (layout.checked_end - 1, "mismatch"), (layout.checked_end, "ok"),
                         (layout.file_size - 1, "ok")]:
        data = bytearray(original)
        data[at] ^= 0x01
        out.write_bytes(data)
        result, report = inspect_json(cvlpack, out)
        assert report["crc"] == expected, at
        assert (result.returncode == 0) == (expected == "ok"), at


# ---------------------------------------------------------------- the other way round

def write_description(tmp_path):
    files = tmp_path / "files"
    files.mkdir()
    (files / "x.jar").write_bytes(b"jar" * 50)
    (files / "jre.tar.gz").write_bytes(bytes(range(256)) * 10)
    (files / "java.bin").write_bytes(b"java side data")
    description = {
        "checkFlag": 1,
        # exactly the entries below, without cvlpack's default messages
        "defaultMessages": False,
        "narrow": {"mainClass": "com.example.Main", "launcherKind": 5, "applicationId": "caf\u00e9",
                   "versionOptionPrefix0": "1.8", "versionOption0": "-Xmx1g", "-4": "x"},
        "wide": {"messageErrorCaption": "Error", "installerTitle": EURO_SMILE},
        "locales": [{"prefix": "de", "entries": {"messageErrorCaption": "Fehler"}},
                    {"prefix": "zh_CN", "entries": {"1000": "\u9519\u8bef"}}],
        "payloads": [{"name": "lib\\x.jar", "file": "files/x.jar"}, {"name": "empty.txt", "file": ""},
                     {"name": "jre.tar.gz", "file": "files/jre.tar.gz"}],
        "javaData": "files/java.bin",
    }
    path = tmp_path / "installer.json"
    path.write_text(json.dumps(description), encoding="utf-8")
    return path


def test_python_reads_what_cvlpack_wrote_and_both_write_the_same_bytes(cvlpack, stub, tmp_path):
    desc = write_description(tmp_path)
    out = tmp_path / "installer.exe"
    result = run(cvlpack, "build", "--stub", stub, "--config", desc, "--out", out)
    assert result.returncode == 0, result.stderr
    parsed = ov.parse_installer(out)
    assert parsed["crc_ok"] and parsed["magic"] == ov.MAGIC and parsed["check_flag"] == 1
    assert parsed["overlay_offset"] == stub.stat().st_size
    assert parsed["narrow"] == [(122, b"com.example.Main"), (107, b"5"), (160, b"caf\xe9"), (10201, b"1.8"),
                                (10202, b"-Xmx1g"), (-4, b"x"), (2002, b"3"),
                                (2003, b"lib\\x.jar;empty.txt;jre.tar.gz;")]
    assert parsed["wide"] == [(1000, "Error"), (20013, EURO_SMILE)]
    assert parsed["groups"] == [(b"de", [(1000, "Fehler")]), (b"zh_CN", [(1000, "\u9519\u8bef")])]
    files = tmp_path / "files"
    assert parsed["payloads"] == [(b"lib\\x.jar", (files / "x.jar").read_bytes()), (b"empty.txt", b""),
                                  (b"jre.tar.gz", (files / "jre.tar.gz").read_bytes())]
    assert parsed["java_data"] == (files / "java.bin").read_bytes()
    assert out.stat().st_size % 512 == 0

    again = tmp_path / "python.exe"
    ov.build_installer(stub, again, narrow=parsed["narrow"], wide=parsed["wide"], groups=parsed["groups"],
                       payloads=parsed["payloads"], java_data=parsed["java_data"], payload_ids=False)
    assert again.read_bytes() == out.read_bytes()

    extracted = tmp_path / "extracted"
    result = run(cvlpack, "extract", out, extracted)
    assert result.returncode == 0, result.stderr
    assert (extracted / "lib" / "x.jar").read_bytes() == (files / "x.jar").read_bytes()
    assert (extracted / "jre.tar.gz").read_bytes() == (files / "jre.tar.gz").read_bytes()
    assert not (extracted / "empty.txt").exists()


def test_text_report_shows_names_and_positions(cvlpack, stub, tmp_path):
    desc = write_description(tmp_path)
    out = tmp_path / "installer.exe"
    assert run(cvlpack, "build", "--stub", stub, "--config", desc, "--out", out).returncode == 0
    result = run(cvlpack, "inspect", out)
    assert result.returncode == 0, result.stderr
    layout = ov.parse_installer(out)
    for line in ["crc: ok", "122 mainClass = \"com.example.Main\"", "prefix \"de\": 1 entries",
                 f"overlay position: {layout['overlay_offset']}",
                 f"unextractedPosition: {layout['unextracted_position']}",
                 "\"jre.tar.gz\" 2560 bytes", "status: ok"]:
        assert line in result.stdout


@pytest.mark.parametrize("change, message", [
    (lambda d: d["payloads"].append({"name": "gone", "file": "files/none.jar"}), "payload \"gone\": cannot read"),
    (lambda d: d["narrow"].update({"mainClas": "x"}), "unknown configuration id name \"mainClas\""),
])
def test_cvlpack_build_errors_write_nothing(cvlpack, stub, tmp_path, change, message):
    desc = write_description(tmp_path)
    description = json.loads(desc.read_text(encoding="utf-8"))
    change(description)
    desc.write_text(json.dumps(description), encoding="utf-8")
    before = sorted(p.name for p in tmp_path.iterdir())
    result = run(cvlpack, "build", "--stub", stub, "--config", desc, "--out", tmp_path / "installer.exe")
    assert result.returncode != 0
    assert message in result.stderr
    assert result.stderr.startswith("cvlpack: error:") and result.stderr.count("\n") == 1
    assert sorted(p.name for p in tmp_path.iterdir()) == before


def test_cvlpack_refuses_an_unstripped_stub(cvlpack, stub, tmp_path):
    unstripped = tmp_path / "unstripped.exe"
    unstripped.write_bytes(stub.read_bytes() + b"\x01" * 100)
    desc = write_description(tmp_path)
    result = run(cvlpack, "build", "--stub", unstripped, "--config", desc, "--out", tmp_path / "o.exe")
    assert result.returncode != 0
    assert "100 bytes behind the last section" in result.stderr
    assert not (tmp_path / "o.exe").exists()


def test_real_stub_when_built(cvlpack, tmp_path):
    setup = REPO / "dist" / "setup.exe"
    if not setup.exists():
        pytest.skip("dist/setup.exe is built by the mingw preset")
    out = tmp_path / "installer.exe"
    result = run(cvlpack, "build", "--stub", setup, "--config", write_description(tmp_path), "--out", out)
    assert result.returncode == 0, result.stderr
    parsed = ov.parse_installer(out)
    assert parsed["overlay_offset"] == setup.stat().st_size and parsed["crc_ok"]
