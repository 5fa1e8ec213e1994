"""The rig proves itself: programs run under Wine with exact command lines and
environments, their exit codes and output come back, message boxes are read
and pressed as a user would, the registry round-trips, and isolated prefixes
do not share state."""

import os
import subprocess
import sys
import time
from pathlib import Path

import pytest

import winerig
from winerig import rig_tool


def showbox():
    return rig_tool("showbox")


def hexed(text):
    return text.encode("utf-8").hex()


@pytest.mark.parametrize("box_type, button, labels, code", [
    (0x10, "OK", ["OK"], 1),            # MB_OK | MB_ICONERROR, as the launcher shows errors
    (0x04, "No", ["Yes", "No"], 7),     # MB_YESNO
    (0x04, "Yes", ["Yes", "No"], 6),
    (0x01, 2, ["OK", "Cancel"], 2),     # MB_OKCANCEL, pressed by id
])
def test_message_box_is_read_and_pressed(wine, box_type, button, labels, code):
    caption = "Fehler – ошибка"
    text = "Zeile 1: äöü € \"quoted\"\nLog: C:\\temp\\cvl_nlog_1.log"
    proc = wine.start(showbox(), ["--caption-hex", hexed(caption), "--text-hex", hexed(text),
                                  "--type", str(box_type)])
    box = proc.expect_message_box(timeout=30)
    assert (box.caption, box.text, box.button_labels) == (caption, text, labels)
    assert box.pid == proc.winpid
    assert box.image.lower() == winerig.win_path(showbox()).lower()
    box.press(button)
    assert proc.wait(30).code == code


@pytest.mark.parametrize("box_type, press, locale, code", [
    (0x04, "No", None, 7),   # MB_YESNO, a label: pressed by its usual id
    (0x01, 2, None, 2),      # MB_OKCANCEL, by id
    (0x00, "Retry", None, None),  # MB_OK has no such button: the press fails, the box stays
    (0x04, "Yes", "de_CH.UTF-8", None),  # id 6 is labelled "Ja": no "Yes" to have pressed
])
def test_message_box_is_read_and_pressed_in_one_step(wine, box_type, press, locale, code):
    proc = wine.start(showbox(), ["--caption-hex", hexed("one step"), "--text-hex", hexed("read, then pressed"),
                                  "--type", str(box_type)], locale=locale)
    if code is None:
        with pytest.raises(winerig.RigError, match=repr(press)):
            proc.expect_message_box(timeout=30, press=press)
        proc.kill()
        return
    box = proc.expect_message_box(timeout=30, press=press)
    assert (box.caption, box.text) == ("one step", "read, then pressed")
    assert proc.wait(30).code == code


def test_expect_message_box_fails_when_the_program_ends_without_one(wine):
    proc = wine.start(showbox(), ["--no-box", "--exit", "9"])
    with pytest.raises(AssertionError, match="ended with code 9"):
        proc.expect_message_box(timeout=3)


@pytest.mark.parametrize("stdout, stderr, code", [
    ("", "", 0),
    ("Grüße\n", "ошибка\n", 42),
    ("line 1\r\nline 2\r\n", "", 255),
])
def test_console_output_and_exit_code_come_back(wine, stdout, stderr, code):
    result = wine.run(showbox(), ["--no-box", "--stdout-hex", hexed(stdout),
                                  "--stderr-hex", hexed(stderr), "--exit", str(code)])
    assert (result.code, result.stdout_bytes, result.stderr_bytes) == (
        code, stdout.encode(), stderr.encode())


@pytest.mark.parametrize("tail", [
    "",
    ' "a  b"  c',
    " 'single quoted' \"unterminated",
    "   trailing blanks   ",
    " é ü 中文 \"x\"\"y\"",
    ' back\\slash\\" "C:\\Program Files\\\\"',
])
def test_exact_command_line_reaches_the_program(wine, tail):
    cmdline = f'"{winerig.win_path(showbox())}" --no-box --print-cmdline --exit 0 --{tail}'
    result = wine.run(showbox(), cmdline=cmdline)
    assert (result.code, result.stdout) == (0, cmdline + "\n")


def test_argument_list_is_quoted_into_the_command_line(wine):
    args = ["--no-box", "--print-cmdline", "--", "two words", "", "é", "plain"]
    result = wine.run(showbox(), args)
    assert result.stdout == winerig.command_line(showbox(), args) + "\n"
    assert result.stdout.endswith(' -- "two words" "" é plain\n')


def test_environment_is_set_and_unset_for_the_program(wine, tempdir):
    env = dict(winerig.temp_env(tempdir), CVL_RIG_TEXT="Ünïcödé €", PATHEXT=None)
    result = wine.run(showbox(), ["--no-box", "--print-env", "TEMP", "--print-env", "TMP",
                                  "--print-env", "CVL_RIG_TEXT", "--print-env", "PATHEXT"],
                      env=env)
    temp = winerig.win_path(tempdir)
    assert result.stdout.splitlines() == [temp, temp, "Ünïcödé €", "<unset>"]


def test_pid_files_go_with_the_test_process(tmp_path):
    # A program started through rawexec and never waited for (killed, or left
    # to the session's end) must not leave its pid file in the temporary
    # directory: over a day of test runs that made hundreds of files.
    script = "import winerig; print(winerig._new_pid_file()); print(winerig._new_pid_file())"
    out = subprocess.run([sys.executable, "-c", script], cwd=Path(winerig.__file__).parent,
                         env=dict(os.environ, TMPDIR=str(tmp_path)), capture_output=True,
                         text=True, check=True, timeout=60).stdout.split()
    assert len(out) == 2 and out[0] != out[1]
    assert all(Path(name).is_relative_to(tmp_path) for name in out)
    assert list(tmp_path.iterdir()) == []


def test_time_out_kills_the_program_and_its_box(wine):
    caption = "never pressed"
    started = time.monotonic()
    with pytest.raises(AssertionError, match="did not end within 3 s"):
        wine.run(showbox(), ["--caption-hex", hexed(caption)], timeout=3)
    assert time.monotonic() - started < 20
    probe = wine.run(rig_tool("boxpoke"), ["--caption-hex", hexed(caption), "--timeout", "500"],
                     via_rawexec=False)
    assert (probe.code, probe.stdout) == (1, '{"found":false}\n')


REG_KEY = "HKEY_CURRENT_USER\\Software\\CvlRigTest"


@pytest.mark.parametrize("name, kind, value", [
    ("text", "REG_SZ", 'Grüße "quoted" \\back\\slash € 中文'),
    ("empty", "REG_SZ", ""),
    (None, "REG_SZ", "default value"),
    ("expand", "REG_EXPAND_SZ", "%TEMP%\\ä"),
    ("dword", "REG_DWORD", 0xFFFFFFFE),
    ("qword", "REG_QWORD", 0x1122334455667788),
    ("multi", "REG_MULTI_SZ", ["one", "zwei ä", "three"]),
    ("binary", "REG_BINARY", bytes(range(0, 256, 7))),
    ("name with \"quote\" and \\", "REG_SZ", "odd name"),
])
def test_registry_value_round_trip(wine, name, kind, value):
    key = REG_KEY + "\\RoundTrip"
    wine.reg_delete(key)
    try:
        wine.reg_set(key, name, value, kind)
        assert wine.reg_get(key, name) == (kind, value)
        wine.reg_delete_value(key, name)
        assert wine.reg_get(key, name) is None
        assert wine.reg_key_exists(key)
    finally:
        wine.reg_delete(key)
    assert not wine.reg_key_exists(key)


@pytest.mark.parametrize("which", ["first", "second"])
def test_isolated_prefixes_do_not_share_the_registry(isolated_wine, wine, which):
    key = REG_KEY + "\\Isolation"
    # Whichever runs second would see the other's value if the prefixes were shared.
    assert isolated_wine.reg_values(key) == {}
    isolated_wine.reg_set(key, which, which)
    assert isolated_wine.reg_values(key) == {which: ("REG_SZ", which)}
    assert not wine.reg_key_exists(key)
    assert isolated_wine.path != wine.path


def test_registry_reaches_the_files_after_sync(isolated_wine):
    isolated_wine.reg_set(REG_KEY, "synced", "on disk")
    isolated_wine.sync()
    assert '"synced"="on disk"' in (isolated_wine.path / "user.reg").read_text(errors="replace")


@pytest.mark.parametrize("windows_path, relative", [
    ("C:\\cvl-rig\\Sub Dir\\file.txt", "drive_c/cvl-rig/Sub Dir/file.txt"),
    ("c:/cvl-rig/other.txt", "drive_c/cvl-rig/other.txt"),
])
def test_files_by_windows_path(wine, windows_path, relative):
    written = wine.write_file(windows_path, b"data")
    try:
        assert written == wine.path / relative
        assert wine.read_file(windows_path.upper()) == b"data"
    finally:
        written.unlink()


def test_z_drive_is_the_linux_root(wine, workdir):
    assert wine.unix_path(winerig.win_path(workdir / "x.log")) == workdir / "x.log"


def test_newest_launcher_log_is_read_as_text(tempdir):
    names = {"cvl_nlog_2.log": 100, "cvl_nlog_10.log": 300, "cvl_nlog_9.log": 200,
             "cvl_nlog_x.log": 400, "other.log": 500}
    for name, stamp in names.items():
        path = tempdir / name
        path.write_bytes(b"\xef\xbb\xbfStarted executable Z:\\s\xc3\xa9tup.exe at x\r\n\r\nline\r\n")
        os.utime(path, ns=(stamp * 10**9, stamp * 10**9))
    assert [p.name for p in winerig.launcher_logs(tempdir)] == [
        "cvl_nlog_2.log", "cvl_nlog_9.log", "cvl_nlog_10.log"]
    newest = winerig.newest_log(tempdir)
    assert newest.name == "cvl_nlog_10.log"
    assert winerig.read_log(newest) == "Started executable Z:\\sétup.exe at x\n\nline\n"
