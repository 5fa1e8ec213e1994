"""The launcher spine of setup.exe under Wine: overlay and configuration block
(written by the independent Python writer, not by cvlpack), the per-run log,
fatal messages as the user sees them, and the pre-scan switches."""

from __future__ import annotations

import re
import struct
import time
from pathlib import Path

import pytest

import independent_overlay as ov
import winerig

BASE_NARROW = {107: "5", 2001: "i"}
# A quiet installer finds no Java runtime in the test prefix and ends with 83.
NO_JRE = 83
BASE_WIDE = {1000: "Error", 1009: "An internal error occurred (error code: {0})"}


def build(dist, workdir: Path, name="setup.exe", **kwargs) -> tuple[Path, ov.Layout]:
    kwargs.setdefault("narrow", BASE_NARROW)
    kwargs.setdefault("wide", BASE_WIDE)
    out = workdir / name
    layout = ov.build_installer(dist.setup_exe, out, **kwargs)
    return out, layout


def env_for(tempdir: Path, **extra) -> dict:
    env = winerig.temp_env(tempdir)
    env.update({"VELTO_LOG": None, "CORVOLANE_LOG": None})
    env.update(extra)
    return env


def log_lines(tempdir: Path) -> list[str]:
    log = winerig.newest_log(tempdir)
    assert log is not None, f"no launcher log in {tempdir}"
    return winerig.read_log(log).split("\n")


def box_text(box) -> str:
    return box.text.replace("\r\n", "\n")


def expect_fatal_box(wine, exe: Path, tempdir: Path, args=()) -> tuple[str, str, Path]:
    """Runs a launcher that must end with a fatal message box; presses OK and
    returns the text before the log line, the caption and the named log file."""
    proc = wine.start(exe, list(args), env=env_for(tempdir))
    box = proc.expect_message_box(press="OK")
    text = box_text(box)
    result = proc.wait()
    assert result.code == 1, result
    message, sep, log_path = text.partition("\n\nLog: ")
    assert sep, f"no log line in {text!r}"
    log_file = wine.unix_path(log_path)
    assert log_file.is_file(), log_path
    return message, box.caption, log_file


# -- configuration accepted and the log ----------------------------------------------

def test_configuration_is_accepted_and_logged(wine, dist, workdir, tempdir):
    exe, layout = build(dist, workdir, wide={1000: "Error"}, payloads=[("a.txt", b"x")], java_data=b"J" * 10)
    result = wine.run(exe, ["-q"], env=env_for(tempdir, VELTO_LOG="yes"))
    assert result.code == NO_JRE, result
    lines = log_lines(tempdir)
    assert re.fullmatch(r"Started executable .*\\setup\.exe at \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}", lines[0]), lines
    assert lines[1] == ""  # the time text brings its own newline
    body = lines[2:]
    assert body[0] == "restrict DLL directories"  # Windows 10 is reported
    sections = [l for l in body if l.startswith("number of sections: ")]
    assert sections and int(sections[0].split(": ")[1]) > 0
    raw = [l for l in body if l.startswith("rawDataSize: ")]
    size, offset = map(int, re.fullmatch(r"rawDataSize: (\d+), rawDataOffset: (\d+)", raw[0]).groups())
    assert size + offset == layout.overlay_offset
    for expected in ("sun.locale.formatasdefault is false", "working directory unchanged", "Init done",
                     "Quiet installer."):
        assert expected in body, body


@pytest.mark.parametrize("env, kept", [
    ({}, False),
    ({"VELTO_LOG": "yes"}, True),
    ({"CORVOLANE_LOG": "yes"}, True),
    ({"VELTO_LOG": "YES"}, False),      # the comparison is exact
    ({"VELTO_LOG": "yes "}, False),
    ({"CORVOLANE_LOG": "1"}, False),
])
def test_log_is_deleted_at_a_normal_end_unless_requested(wine, dist, workdir, tempdir, env, kept):
    exe, _ = build(dist, workdir)
    result = wine.run(exe, ["-q"], env=env_for(tempdir, **env))
    assert result.code == NO_JRE, result
    assert (winerig.newest_log(tempdir) is not None) == kept


@pytest.mark.parametrize("present, expected", [(5, 6), (1000, 1000)])
def test_log_takes_the_first_free_number_up_to_1000(wine, dist, workdir, tempdir, present, expected):
    for n in range(1, present + 1):
        (tempdir / f"cvl_nlog_{n}.log").write_text("old")
    exe, _ = build(dist, workdir)
    assert wine.run(exe, ["-q"], env=env_for(tempdir, VELTO_LOG="yes")).code == NO_JRE
    written = tempdir / f"cvl_nlog_{expected}.log"
    assert winerig.read_log(written).startswith("Started executable "), written
    others = [p for p in winerig.launcher_logs(tempdir) if p != written]
    assert all(p.read_text() == "old" for p in others)


# -- fatal messages of a bad block -------------------------------------------------

def test_wrong_magic_shows_internal_error_magic(wine, dist, workdir, tempdir):
    exe, _ = build(dist, workdir, magic=0x12345678)
    message, _, log_file = expect_fatal_box(wine, exe, tempdir)
    assert message == "Internal Error: magic"
    assert "number of sections: " in winerig.read_log(log_file)


def test_executable_without_overlay_shows_a_read_error(wine, dist, workdir, tempdir):
    # Nothing behind the last section: the magic cannot even be read.
    exe = workdir / "bare.exe"
    exe.write_bytes(dist.setup_exe.read_bytes())
    message, _, _ = expect_fatal_box(wine, exe, tempdir)
    assert message == ov.READ_INT


@pytest.mark.parametrize("field", sorted(ov.FIELD_READ_ERRORS))
def test_block_cut_short_shows_the_fields_read_error(wine, dist, workdir, tempdir, field):
    exe, _ = build(dist, workdir, narrow={**BASE_NARROW, 122: "com.example.Main"},
                   groups=[("en", {1000: "Error"})], truncate_at=field)
    message, _, log_file = expect_fatal_box(wine, exe, tempdir)
    assert message == ov.FIELD_READ_ERRORS[field]
    log = winerig.read_log(log_file).split("\n")
    if message == ov.READ_INT:
        assert any(re.fullmatch(r"error -?\d+ [0-3]", l) for l in log), log
    elif message == ov.READ_LONG:
        assert any(re.fullmatch(r"error -?\d+", l) for l in log), log


@pytest.mark.parametrize("field, value, error", [
    ("narrowLength", -1, ov.READ_STRING),
    ("narrowLength", 0x7FFFFFFF, ov.READ_STRING),       # longer than the file: nothing is allocated
    ("wideLength", -2, ov.READ_WSTRING),
    ("wideLength", 3, ov.READ_WSTRING),                 # odd UTF-16 byte count
    ("groupPrefixLength", -5, ov.READ_STRING),
    ("groupValueLength", 1, ov.READ_WSTRING),
])
def test_impossible_lengths_end_with_the_fields_read_error(wine, dist, workdir, tempdir, field, value, error):
    exe, layout = build(dist, workdir, groups=[("en", {1000: "Error"})])
    data = bytearray(exe.read_bytes())
    _, start, size = layout.field(field)
    assert size == 4
    struct.pack_into("<i", data, start, value)
    exe.write_bytes(bytes(data))
    message, _, _ = expect_fatal_box(wine, exe, tempdir)
    assert message == error


# -- switches of the pre-scan ------------------------------------------------------------

def test_log_switch_as_first_argument_shows_the_log_prompt(wine, dist, workdir, tempdir):
    exe, _ = build(dist, workdir)
    proc = wine.start(exe, ["-create-cvl-log", "-q"], env=env_for(tempdir))
    box = proc.expect_message_box(press="No")
    assert box.caption == "corvolane"
    text = box_text(box)
    prefix = "The following log file will be created:\n\n"
    suffix = "\n\nDo you want to open an Explorer window?"
    assert text.startswith(prefix) and text.endswith(suffix), text
    log_path = text[len(prefix):-len(suffix)]
    assert proc.wait().code == NO_JRE
    # the path was shown to the user, so the log survives the normal end
    assert wine.unix_path(log_path).is_file()


def test_log_switch_elsewhere_is_no_switch(wine, dist, workdir, tempdir):
    exe, _ = build(dist, workdir)
    result = wine.run(exe, ["-q", "-create-cvl-log"], env=env_for(tempdir), timeout=30)
    assert result.code == NO_JRE
    assert winerig.newest_log(tempdir) is None


def test_flavour_e_names_the_plain_launcher_in_the_prompt(wine, dist, workdir, tempdir):
    exe, _ = build(dist, workdir, narrow={107: "5", 2001: "e"})
    proc = wine.start(exe, ["/create-vto-log", "-q"], env=env_for(tempdir, VELTO_LOG="yes"))
    box = proc.expect_message_box(press="No")
    assert box.caption == "velto"
    assert proc.wait().code == NO_JRE


@pytest.mark.parametrize("case", ["existing", "missing", "last", "empty"])
def test_temp_switch(wine, dist, workdir, tempdir, case):
    exe, _ = build(dist, workdir)
    manual = workdir / "manual temp"
    if case == "existing":
        manual.mkdir()
    args = {"existing": ["-temp", winerig.win_path(manual)],
            "missing": ["-temp", winerig.win_path(manual)],
            "last": ["-temp"],
            "empty": ["-temp", ""]}[case]
    result = wine.run(exe, ["-q"] + args, env=env_for(tempdir, VELTO_LOG="yes"))
    assert result.code == NO_JRE
    log = log_lines(tempdir)
    wpath = winerig.win_path(manual)
    if case == "existing":
        assert f"Using manual temp dir {wpath} ({wpath})" in log
    elif case == "missing":
        assert f"Manual temp dir not usable {wpath} ({wpath})" in log
        assert not manual.exists()  # never created
    else:
        assert not any("temp dir" in l for l in log), log


def test_working_directory_is_expanded_and_made_absolute(wine, dist, workdir, tempdir):
    target = workdir / "cwd"
    target.mkdir()
    exe, _ = build(dist, workdir, narrow={**BASE_NARROW, 146: "${CORVOLANE_EXEDIR}\\cwd\\..\\cwd"})
    assert wine.run(exe, ["-q"], env=env_for(tempdir, VELTO_LOG="yes")).code == NO_JRE
    log = log_lines(tempdir)
    changes = [l for l in log if l.startswith("change working directory to ")]
    assert changes == [f"change working directory to {winerig.win_path(target)}"], log


# -- locale groups ------------------------------------------------------------------------

@pytest.mark.parametrize("lc_all, groups, narrow_caption, caption", [
    ("zh_CN.UTF-8", [("zh", "Z"), ("zh_CN", "ZC")], None, "ZC"),   # later matching group wins
    ("zh_CN.UTF-8", [("zh_CN", "ZC"), ("zh", "Z")], None, "Z"),
    ("zh_TW.UTF-8", [("zh", "Z"), ("zh_CN", "ZC")], None, "Z"),
    ("de_DE.UTF-8", [("de_DE_X", "long"), ("fr", "F")], None, "Error"),  # prefix longer than the locale
    ("de_CH.UTF-8", [("", "any")], None, "any"),                   # an empty prefix matches every locale
    ("de_CH.UTF-8", [("de", "Fehler")], "NarrowOnly", "Fehler"),   # override of an 8-bit-only id
    ("en_US.UTF-8", [("de", "Fehler")], "NarrowOnly", "NarrowOnly"),
])
def test_locale_groups_select_the_caption(wine, dist, workdir, tempdir, monkeypatch,
                                           lc_all, groups, narrow_caption, caption):
    # A payload name two directories deep ends with internal error 11, whose box
    # carries message 1000 as its caption.
    monkeypatch.setenv("LC_ALL", lc_all)
    wide = dict(BASE_WIDE)
    narrow = dict(BASE_NARROW)
    if narrow_caption is not None:
        del wide[1000]
        narrow[1000] = narrow_caption
    probe = winerig.MINGW_BUILD / "probes" / "payloadprobe.exe"
    exe = workdir / "probe.exe"
    ov.build_installer(probe, exe, narrow=narrow, wide=wide,
                       groups=[(p, {1000: v}) for p, v in groups],
                       payloads=[("a\\b\\c.txt", b"data")])
    proc = wine.start(exe, ["extract", "create"], env=env_for(tempdir))
    box = proc.expect_message_box(press=1)  # IDOK; its label follows the locale
    assert box.caption == caption
    assert box_text(box).startswith("An internal error occurred (error code: 11)")
    assert proc.wait().code == 1


# -- choice of the run path ------------------------------------------------------------------

# A payload record cut short (behind a check flag of 0, so that the integrity
# check lets it pass) stops the work with message 20016 at a point where
# the run path shows: quiet runs end without a box, runs without the progress
# dialog show the box on its own, runs under the dialog show it owned by the
# dialog (which nothing hides before the runtime is started).
@pytest.mark.parametrize("args, extra, path, shown", [
    (["-q"], {}, "Quiet installer.", None),
    (["-c"], {}, "Quiet installer.", None),
    (["-Q"], {}, None, "MyDialogClass"),                       # switches are case-sensitive
    (["-q", "-splash"], {}, None, None),                       # the dialog, but quiet: no box
    (["-q", "-splash"], {108: "1"}, "Showing splash screen.", None),
    ([], {108: "1"}, "Showing splash screen.", ""),
    ([], {108: "1", 10123: "1"}, None, "MyDialogClass"),
    ([], {108: "1", 10123: "1", 155: "1"}, None, ""),
    ([], {155: "1"}, None, ""),
])
def test_run_path_follows_switches_and_configuration(wine, dist, workdir, tempdir, args, extra, path, shown):
    exe, _ = build(dist, workdir, narrow={**BASE_NARROW, **extra},
                   wide={**BASE_WIDE, 20013: "Setup", 20016: "Corrupted"},
                   payloads=[("a.txt", b"x" * 50)], truncate_at="payloadData", check_flag=0)
    proc = wine.start(exe, args, env=env_for(tempdir, VELTO_LOG="yes"))
    if shown is not None:
        box = proc.expect_message_box(press="OK")
        assert (box.caption, box.text, box.data["owner"]) == ("Setup", "Corrupted", shown)
    result = proc.wait()
    assert result.code == 1, result
    log = [l for l in log_lines(tempdir) if l]
    at = log.index("Init done")
    expected = ([path] if path else []) + ["Starting work"]
    assert log[at + 1:at + 1 + len(expected)] == expected, log


def test_language_restart_is_quiet(wine, dist, workdir, tempdir):
    exe, _ = build(dist, workdir)
    result = wine.run(exe, ["__cvl_lang_restart"], env=env_for(tempdir, VELTO_LOG="yes"), cwd=workdir)
    log = [l for l in log_lines(tempdir) if l]
    at = log.index("Init done")
    assert log[at + 1:at + 3] == ["Quiet installer.", "Starting work"], log
    assert result.code == 83, result


def test_language_restart_keeps_the_working_directory(wine, dist, workdir, tempdir):
    (workdir / "cwd").mkdir()
    exe, _ = build(dist, workdir, narrow={**BASE_NARROW, 146: "cwd"})
    assert wine.run(exe, ["__cvl_lang_restart"], env=env_for(tempdir, VELTO_LOG="yes"), cwd=workdir).code == NO_JRE
    log = log_lines(tempdir)
    assert not any(l.startswith("change working directory") or l == "working directory unchanged" for l in log), log


def test_extract_and_exit_mode_is_recognised(wine, dist, workdir, tempdir):
    exe, _ = build(dist, workdir)
    assert wine.run(exe, ["__cvl_extract_and_exit", "-q"], env=env_for(tempdir, VELTO_LOG="yes")).code == NO_JRE
    log = log_lines(tempdir)
    assert "extract and exit mode" in log, log


def test_fatal_message_goes_to_standard_error_without_gui_errors(wine, dist, workdir, tempdir):
    # Launcher kind 0: errors go to standard error, still naming the log; the
    # launcher temporary directory is removed on the way out.
    probe = winerig.MINGW_BUILD / "probes" / "payloadprobe.exe"
    exe = workdir / "probe.exe"
    ov.build_installer(probe, exe, narrow={107: "0", 2001: "i"}, wide=BASE_WIDE,
                       payloads=[("a\\b\\c.txt", b"data")])
    result = wine.run(exe, ["extract", "create"], env=env_for(tempdir))
    assert result.code == 1, result
    text = result.stderr.replace("\r\n", "\n")
    message, sep, log_path = text.rstrip("\n").partition("\n\nLog: ")
    assert message == "An internal error occurred (error code: 11)", text
    assert sep and wine.unix_path(log_path).is_file(), text
    assert not [p for p in tempdir.iterdir() if p.is_dir()], list(tempdir.iterdir())


def test_launcher_in_a_directory_beyond_max_path(wine, dist, workdir, monkeypatch):
    deep = workdir
    while len(winerig.win_path(deep)) < 300:
        deep = deep / ("d" * 40)
    deep.mkdir(parents=True)
    exe, _ = build(dist, deep)
    assert len(winerig.win_path(exe)) > 300
    # The rig's wrapper cannot start a program this deep: start it with Wine
    # itself, which hands the Linux environment on (but not TEMP), so the log
    # lands in the prefix's temporary directory.
    monkeypatch.setenv("VELTO_LOG", "yes")
    temp = next(wine.path.glob("drive_c/users/*/Temp"))
    before = set(winerig.launcher_logs(temp))
    result = wine.run(exe, ["-q"], via_rawexec=False)
    assert result.code == NO_JRE, result
    new = [p for p in winerig.launcher_logs(temp) if p not in before]
    assert len(new) == 1, new
    log = winerig.read_log(new[0]).split("\n")
    new[0].unlink()
    assert log[0].startswith(f"Started executable {winerig.win_path(exe)} at "), log[0]
    assert "Init done" in log, log


def test_log_prompt_yes_opens_an_explorer_window_on_the_log(isolated_wine, dist, workdir, tempdir):
    # A prefix of its own: the Explorer window stays until the prefix goes.
    wine = isolated_wine
    exe, _ = build(dist, workdir)
    proc = wine.start(exe, ["/create-cvl-log", "-q"], env=env_for(tempdir))
    proc.expect_message_box(press="Yes")
    # Explorer inherits the launcher's handles, the output pipes among them, so
    # the run cannot be waited for to its end: watch the log, then end them all.
    deadline = time.monotonic() + 30
    calls = []
    while not calls and time.monotonic() < deadline:
        time.sleep(0.2)
        log = winerig.newest_log(tempdir)
        if log is not None:
            calls = [l for l in winerig.read_log(log).split("\n") if l.startswith("calling ")]
    proc.kill()
    for pipe in (proc.popen.stdout, proc.popen.stderr):
        pipe.close()
    proc.popen.wait(timeout=30)
    assert len(calls) == 1, calls
    # the log is named by its short form (Wine makes up short names of its own)
    assert re.fullmatch(r"calling [A-Za-z]:\\windows\\explorer\.exe /select,[^ ]+\.log", calls[0],
                        re.IGNORECASE), calls
