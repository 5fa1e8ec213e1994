"""Independent writer and reader of the installer overlay, for end-to-end tests.

This module knows the file layout on its own (struct + zlib.crc32) and shares no
code with the C++ packer, so that tests can check the launcher and the packer
against a second implementation.

Layout of an installer: the PE image (a stripped stub), then the overlay:

    header   magic u32 (0xE8E413D5), check flag i32, CRC-32 u32 of the checked
             region, length i64 of the checked region
    checked region:
             narrowCount i32, narrowCount x (id i32, string8)
             wideCount i32,   wideCount x (id i32, string16)
             groupCount i32,  groupCount x (prefix string8, count i32,
                                            count x (id i32, string16))
             payload records: length i64, data XOR 0x5A
             data for the Java side (starts at unextractedPosition)
    padding  zero bytes up to a multiple of 512 of the whole file

string8 = i32 byte count + bytes; string16 = i32 byte count + UTF-16LE.
All integers are little-endian.

Writing
-------
    layout = build_installer(stub_path, out_path,
                             narrow={122: "com.example.Main", 107: "5"},
                             wide={1000: "Error"},
                             groups=[("de", {1000: "Fehler"})],
                             payloads=[("lib\\\\x.jar", b"..."), ("empty", b"")],
                             java_data=b"...")

- narrow: dict {id: str|bytes|int} or a list of (id, value) pairs (pairs allow
  an id twice). str is encoded as Latin-1 (one byte per character, as the
  launcher widens it back); int is written in decimal.
- wide: dict {id: str} or list of pairs; written as UTF-16LE.
- groups: list of (prefix, entries) with entries like `wide`.
- payloads: list of (name, bytes). Unless `payload_ids=False`, ids 2002 (the
  count) and 2003 (the names, each followed by ";") are appended to the narrow
  entries when the caller did not give them.
- java_data: bytes behind the last payload record.
- check_flag, magic: header values (magic=0x12345678 writes a wrong magic).
- length, checksum: override the header's length / CRC-32 (None: correct).
- truncate_at: a field name (see FIELDS) to cut the file inside: the file then
  ends in the middle of that field's first occurrence (or the occurrence given
  by `truncate_occurrence`); nothing follows, not even padding. A field of one
  byte is cut at its start; an empty field cannot be cut (ValueError).
- pad: False leaves out the zero padding.
- stub_path: the stub's PE headers are walked as the launcher walks them; the
  image is taken up to the end of its last section's raw data (anything behind
  it, e.g. an earlier overlay, is dropped). Use make_stub() for a small PE.

build_installer returns a Layout (offsets are file positions): overlay_offset,
checked_start, checked_end, config_end, unextracted_position, file_size,
fields (list of (name, start, size) in file order) and field(name, n) to look
one up. build_overlay_bytes() does the same without files.

FIELD_READ_ERRORS maps each configuration field to the fatal text the launcher
shows when the file ends inside it ("Internal Error: readInt" and so on).

Reading
-------
parse_installer(path_or_bytes) returns a dict with overlay_offset, magic,
check_flag, checksum, length, crc_ok, narrow / wide (lists of (id, value): bytes
for narrow, str for wide), groups (list of (prefix bytes, list of (id, str))),
config_end, payloads (list of (name bytes, data bytes, unscrambled)),
unextracted_position, java_data. It raises OverlayError(field) when the file
ends inside a field or the magic is wrong.
"""

from __future__ import annotations

import re
import struct
import zlib
from dataclasses import dataclass, field as dc_field
from pathlib import Path
from typing import Iterable, Sequence, Union

MAGIC = 0xE8E413D5
SCRAMBLE_KEY = 0x5A
PADDING = 512
HEADER_SIZE = 20
PAYLOAD_COUNT_ID = 2002
PAYLOAD_NAMES_ID = 2003

FIELDS = (
    "magic", "checkFlag", "checksum", "length",
    "narrowCount", "narrowId", "narrowLength", "narrowBytes",
    "wideCount", "wideId", "wideLength", "wideBytes",
    "groupCount", "groupPrefixLength", "groupPrefixBytes", "groupEntryCount",
    "groupId", "groupValueLength", "groupValueBytes",
    "payloadLength", "payloadData", "javaData",
)

READ_INT = "Internal Error: readInt"
READ_LONG = "Internal Error: readLong"
READ_STRING = "Internal Error: readString"
READ_WSTRING = "Internal Error: readWString"
BAD_MAGIC = "Internal Error: magic"

# The launcher's fatal text when the file ends inside the field while the
# configuration block is read. Payload fields are read later (no entry here).
FIELD_READ_ERRORS = {
    "magic": READ_INT, "checkFlag": READ_INT, "checksum": READ_INT, "length": READ_LONG,
    "narrowCount": READ_INT, "narrowId": READ_INT, "narrowLength": READ_INT, "narrowBytes": READ_STRING,
    "wideCount": READ_INT, "wideId": READ_INT, "wideLength": READ_INT, "wideBytes": READ_WSTRING,
    "groupCount": READ_INT, "groupPrefixLength": READ_INT, "groupPrefixBytes": READ_STRING,
    "groupEntryCount": READ_INT, "groupId": READ_INT, "groupValueLength": READ_INT,
    "groupValueBytes": READ_WSTRING,
}

Entries = Union[dict, Sequence[tuple]]


class OverlayError(Exception):
    """A read of the named field failed (file too short) or the magic is wrong."""

    def __init__(self, field_name: str, message: str = ""):
        super().__init__(message or field_name)
        self.field = field_name


@dataclass
class Layout:
    overlay_offset: int = 0
    checked_start: int = 0
    checked_end: int = 0
    config_end: int = 0
    unextracted_position: int = 0
    file_size: int = 0
    fields: list = dc_field(default_factory=list)  # (name, start, size), file positions

    def field(self, name: str, occurrence: int = 0) -> tuple:
        found = [f for f in self.fields if f[0] == name]
        if occurrence >= len(found):
            raise ValueError(f"the overlay has no field {name!r} (occurrence {occurrence})")
        return found[occurrence]


# ---------------------------------------------------------------- PE

def make_stub(sections: int = 2) -> bytes:
    """A minimal stripped PE32+ image (headers + `sections` sections of 512 bytes)."""
    assert 1 <= sections <= 4
    image = bytearray(512 + 512 * sections)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 60, 64)
    image[64:68] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", image, 68, 0x8664, sections, 0, 0, 0, 240, 0x22)
    opt = 88
    struct.pack_into("<H", image, opt, 0x20B)
    struct.pack_into("<II", image, opt + 32, 0x1000, 0x200)
    struct.pack_into("<II", image, opt + 56, 0x1000 * (sections + 1), 512)
    struct.pack_into("<H", image, opt + 68, 2)
    struct.pack_into("<I", image, opt + 108, 16)
    for s in range(sections):
        entry = opt + 240 + 40 * s
        image[entry:entry + 8] = (".s%d" % s).encode().ljust(8, b"\0")
        struct.pack_into("<IIII", image, entry + 8, 512, 0x1000 * (s + 1), 512, 512 + 512 * s)
        struct.pack_into("<I", image, entry + 36, 0x40000040)
        start = 512 + 512 * s
        image[start:start + 512] = bytes((i * 3 + s + 1) & 0xFF for i in range(512))
    return bytes(image)


def image_end(data: bytes) -> int:
    """End of the last section-table entry's raw data, found as the launcher finds it."""
    try:
        (pe,) = struct.unpack_from("<i", data, 60)
        (sections,) = struct.unpack_from("<h", data, pe + 6)
        (opt_size,) = struct.unpack_from("<h", data, pe + 20)
        last = pe + 24 + (opt_size & 0xFFFF) + (sections - 1) * 40
        raw_size, raw_offset = struct.unpack_from("<ii", data, last + 16)
    except struct.error as e:
        raise OverlayError("pe", f"PE headers cut short: {e}") from None
    return (raw_offset & 0xFFFFFFFF) + (raw_size & 0xFFFFFFFF)


# ---------------------------------------------------------------- writing

def _pairs(entries: Entries | None) -> list:
    if entries is None:
        return []
    return list(entries.items()) if isinstance(entries, dict) else list(entries)


def _narrow_bytes(value) -> bytes:
    if isinstance(value, bytes):
        return value
    if isinstance(value, bool):
        return b"1" if value else b"0"
    if isinstance(value, int):
        return str(value).encode("ascii")
    return value.encode("latin-1")


def _name_bytes(name) -> bytes:
    return name if isinstance(name, bytes) else name.encode("latin-1")


class _Writer:
    def __init__(self, base: int):
        self.out = bytearray()
        self.base = base  # file position of out[0]
        self.fields = []

    def put(self, name: str, raw: bytes):
        self.fields.append((name, self.base + len(self.out), len(raw)))
        self.out += raw

    def int32(self, name, value):
        self.put(name, struct.pack("<i", value))

    def string8(self, prefix, value: bytes):
        self.int32(prefix + "Length", len(value))
        self.put(prefix + "Bytes", value)

    def string16(self, prefix, value: str):
        raw = value.encode("utf-16-le", errors="surrogatepass")  # lone surrogates kept as units
        self.int32(prefix + "Length", len(raw))
        self.put(prefix + "Bytes", raw)


def build_overlay_bytes(image_size: int, narrow: Entries | None = None, wide: Entries | None = None,
                        groups: Iterable = (), payloads: Iterable = (), java_data: bytes = b"",
                        check_flag: int = 1, magic: int = MAGIC, truncate_at: str | None = None,
                        truncate_occurrence: int = 0, length: int | None = None,
                        checksum: int | None = None, pad: bool = True,
                        payload_ids: bool = True) -> tuple:
    """The overlay for an image of `image_size` bytes: returns (bytes, Layout)."""
    narrow_pairs = [(i, _narrow_bytes(v)) for i, v in _pairs(narrow)]
    payloads = [(_name_bytes(n), bytes(d)) for n, d in payloads]
    if payload_ids:
        given = {i for i, _ in narrow_pairs}
        if PAYLOAD_COUNT_ID not in given:
            narrow_pairs.append((PAYLOAD_COUNT_ID, str(len(payloads)).encode()))
        if PAYLOAD_NAMES_ID not in given:
            narrow_pairs.append((PAYLOAD_NAMES_ID, b"".join(n + b";" for n, _ in payloads)))
    wide_pairs = _pairs(wide)
    group_list = [(_name_bytes(p), _pairs(e)) for p, e in groups]

    start = image_size + HEADER_SIZE
    w = _Writer(start)
    w.int32("narrowCount", len(narrow_pairs))
    for ident, value in narrow_pairs:
        w.int32("narrowId", ident)
        w.string8("narrow", value)
    w.int32("wideCount", len(wide_pairs))
    for ident, value in wide_pairs:
        w.int32("wideId", ident)
        w.string16("wide", value)
    w.int32("groupCount", len(group_list))
    for prefix, entries in group_list:
        w.string8("groupPrefix", prefix)
        w.int32("groupEntryCount", len(entries))
        for ident, value in entries:
            w.int32("groupId", ident)
            w.string16("groupValue", value)
    config_end = start + len(w.out)
    for _, data in payloads:
        w.put("payloadLength", struct.pack("<q", len(data)))
        w.put("payloadData", bytes(b ^ SCRAMBLE_KEY for b in data))
    unextracted = start + len(w.out)
    w.put("javaData", bytes(java_data))
    region = bytes(w.out)

    header_fields = [("magic", image_size, 4), ("checkFlag", image_size + 4, 4),
                     ("checksum", image_size + 8, 4), ("length", image_size + 12, 8)]
    crc = zlib.crc32(region) & 0xFFFFFFFF if checksum is None else checksum
    header = struct.pack("<IiIq", magic & 0xFFFFFFFF, check_flag, crc & 0xFFFFFFFF,
                         len(region) if length is None else length)
    overlay = header + region
    if pad:
        overlay += b"\0" * ((-(image_size + len(overlay))) % PADDING)
    layout = Layout(overlay_offset=image_size, checked_start=start, checked_end=start + len(region),
                    config_end=config_end, unextracted_position=unextracted,
                    file_size=image_size + len(overlay), fields=header_fields + w.fields)
    if truncate_at is not None:
        if truncate_at not in FIELDS:
            raise ValueError(f"unknown field {truncate_at!r}; one of {', '.join(FIELDS)}")
        _, at, size = layout.field(truncate_at, truncate_occurrence)
        if size == 0:
            raise ValueError(f"field {truncate_at!r} is empty here and cannot be cut inside")
        cut = at + size // 2 if size > 1 else at
        overlay = overlay[:cut - image_size]
        layout.file_size = cut
    return overlay, layout


def build_installer(stub_path, out_path, narrow: Entries | None = None, wide: Entries | None = None,
                    groups: Iterable = (), payloads: Iterable = (), java_data: bytes = b"",
                    check_flag: int = 1, magic: int = MAGIC, truncate_at: str | None = None,
                    truncate_occurrence: int = 0, length: int | None = None,
                    checksum: int | None = None, pad: bool = True,
                    payload_ids: bool = True) -> Layout:
    """Writes stub image + overlay to out_path; see the module docstring."""
    stub = Path(stub_path).read_bytes()
    end = image_end(stub)
    if end > len(stub):
        raise ValueError(f"{stub_path}: the last section ends at {end}, the file has {len(stub)} bytes")
    image = stub[:end]
    overlay, layout = build_overlay_bytes(len(image), narrow, wide, groups, payloads, java_data,
                                          check_flag, magic, truncate_at, truncate_occurrence,
                                          length, checksum, pad, payload_ids)
    Path(out_path).write_bytes(image + overlay)
    return layout


# ---------------------------------------------------------------- reading

class _Cursor:
    def __init__(self, data: bytes, pos: int):
        self.data, self.pos = data, pos

    def take(self, n: int, field_name: str) -> bytes:
        if n < 0 or self.pos + n > len(self.data):
            raise OverlayError(field_name, f"file ends inside {field_name} at {self.pos}")
        raw = self.data[self.pos:self.pos + n]
        self.pos += n
        return raw

    def int32(self, field_name):
        return struct.unpack("<i", self.take(4, field_name))[0]

    def string8(self, prefix):
        return self.take(self.int32(prefix + "Length"), prefix + "Bytes")

    def string16(self, prefix):
        n = self.int32(prefix + "Length")
        if n % 2:
            raise OverlayError(prefix + "Bytes", "odd UTF-16 byte count")
        return self.take(n, prefix + "Bytes").decode("utf-16-le", errors="surrogatepass")


def parse_installer(source) -> dict:
    """Reads an installer (path or bytes); see the module docstring."""
    data = source if isinstance(source, (bytes, bytearray)) else Path(source).read_bytes()
    start = image_end(data)
    c = _Cursor(data, start)
    magic = struct.unpack("<I", c.take(4, "magic"))[0]
    if magic != MAGIC:
        raise OverlayError("magic", f"wrong magic 0x{magic:08X}")
    check_flag = c.int32("checkFlag")
    checksum = struct.unpack("<I", c.take(4, "checksum"))[0]
    length = struct.unpack("<q", c.take(8, "length"))[0]
    region = data[c.pos:c.pos + length] if length >= 0 else b""
    crc_ok = 0 <= length <= len(data) - c.pos and (zlib.crc32(region) & 0xFFFFFFFF) == checksum
    checked_end = c.pos + length
    narrow = [(c.int32("narrowId"), c.string8("narrow")) for _ in range(c.int32("narrowCount"))]
    wide = [(c.int32("wideId"), c.string16("wide")) for _ in range(c.int32("wideCount"))]
    groups = []
    for _ in range(c.int32("groupCount")):
        prefix = c.string8("groupPrefix")
        entries = [(c.int32("groupId"), c.string16("groupValue")) for _ in range(c.int32("groupEntryCount"))]
        groups.append((prefix, entries))
    config_end = c.pos
    values = dict(narrow)  # a later entry of an id replaces an earlier one
    # read as C strtol does: leading blanks, a sign, digits up to the first other character
    number = re.match(rb"\s*([+-]?\d+)", values.get(PAYLOAD_COUNT_ID, b""))
    count = int(number.group(1)) if number else 0
    names = [n for n in values.get(PAYLOAD_NAMES_ID, b"").split(b";") if n]
    payloads = []
    for name in names[:max(count, 0)]:
        size = struct.unpack("<q", c.take(8, "payloadLength"))[0]
        raw = c.take(size, "payloadData") if size > 0 else b""
        payloads.append((name, bytes(b ^ SCRAMBLE_KEY for b in raw)))
    unextracted = c.pos
    return {
        "overlay_offset": start, "magic": magic, "check_flag": check_flag, "checksum": checksum,
        "length": length, "crc_ok": crc_ok, "narrow": narrow, "wide": wide, "groups": groups,
        "config_end": config_end, "payloads": payloads, "unextracted_position": unextracted,
        "checked_end": checked_end, "java_data": data[unextracted:checked_end],
    }
