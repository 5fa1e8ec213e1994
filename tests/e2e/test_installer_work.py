"""The installer work sequence of setup.exe under Wine: the progress dialog as a
user sees it, the install markers in the registry, the payload failures, the
quiet run without a runtime, and the extract-and-exit and language-restart
modes."""

from __future__ import annotations

import os
from pathlib import Path

import pytest

import independent_overlay as ov
import winerig

MARKER_KEY = r"HKEY_CURRENT_USER\SOFTWARE\tarnwick-studio\velto"
GLOBAL_MARKER = "InstallStarted"

BASE_NARROW = {107: "5", 2001: "i"}
MESSAGES = {
    1000: "Error",
    1005: "The JVM could not be started.",
    1009: "An internal error occurred (error code: {0})",
    20007: "Preparing the installation wizard",
    20012: "Cancel",
    20013: "Example Setup",
    20016: "The installer file is corrupted.",
    20018: "Not enough disk space.",
}

# Dialog 103 in dialog units: (id, x, y, w, h); the dialog is 233 x 79.
DIALOG_SIZE = (233, 79)
DIALOG_CONTROLS = [
    (1003, 46, 6, 176, 34),
    (1001, 6, 61, 162, 10),
    (1002, 6, 50, 154, 8),
    (2, 173, 59, 50, 14),
    (-1, 13, 10, 32, 32),
]
WS_EX_APPWINDOW = 0x40000
WS_CAPTION, WS_SYSMENU, WS_MINIMIZEBOX = 0xC00000, 0x80000, 0x20000
SCREEN = (1280, 1024)


def build(workdir: Path, dist, name="setup.exe", narrow=None, **kwargs) -> tuple[Path, ov.Layout]:
    kwargs.setdefault("wide", MESSAGES)
    out = workdir / name
    layout = ov.build_installer(dist.setup_exe, out, narrow={**BASE_NARROW, **(narrow or {})}, **kwargs)
    return out, layout


def env_for(tempdir: Path, **extra) -> dict:
    env = winerig.temp_env(tempdir)
    env.update({"VELTO_LOG": "yes", "CORVOLANE_LOG": None})
    env.update(extra)
    return env


def log_lines(tempdir: Path) -> list[str]:
    log = winerig.newest_log(tempdir)
    assert log is not None, f"no launcher log in {tempdir}"
    return winerig.read_log(log).split("\n")


def launcher_temp_dirs(tempdir: Path) -> list[Path]:
    return [p for p in tempdir.iterdir() if p.is_dir() and "_dir" in p.name]


def markers(wine, pid: int) -> dict:
    """The global marker and the per-process marker of one launcher process."""
    own = {GLOBAL_MARKER, f"{GLOBAL_MARKER}_{pid}"}
    return {name: value for name, (_, value) in wine.reg_values(MARKER_KEY).items() if name in own}


def expect_dialog(proc, timeout=30) -> winerig.Box:
    return winerig.expect_message_box(proc, timeout=timeout, window_class="MyDialogClass")


def mul_div(a: int, b: int, c: int) -> int:
    """MulDiv of Windows for non-negative numbers: a * b / c rounded half up."""
    return (a * b + c // 2) // c


def dialog_units(box: winerig.Box):
    """The dialog's base units (pixels per 4 horizontal and 8 vertical dialog
    units): the ones that give its client size."""
    width, height = box.data["client"]
    xs = [bx for bx in range(1, 40) if mul_div(DIALOG_SIZE[0], bx, 4) == width]
    ys = [by for by in range(1, 80) if mul_div(DIALOG_SIZE[1], by, 8) == height]
    assert xs and ys, (width, height)
    return xs[0], ys[0]


# -- the progress dialog as the user sees it ----------------------------------------------

def test_progress_dialog_matches_its_resource(wine, dist, workdir, tempdir, request):
    # A payload cut short stops the work with message 20016 owned by the dialog;
    # nothing hides the dialog while that message waits, so it can be read.
    # (Check flag 0: the integrity check would stop at the cut first.)
    exe, _ = build(workdir, dist, payloads=[("a.txt", b"x" * 100)], truncate_at="payloadData", check_flag=0)
    proc = wine.start(exe, [], env=env_for(tempdir))
    box = proc.expect_message_box()
    assert (box.caption, box.text) == (MESSAGES[20013], MESSAGES[20016])
    dialog = expect_dialog(proc)
    assert dialog.caption == MESSAGES[20013]
    assert dialog.control(1003)["text"] == MESSAGES[20007]
    assert dialog.control(2)["text"] == MESSAGES[20012]
    assert dialog.control(1001)["class"] == "msctls_progress32"
    # The skipped integrity check leaves the bar empty at 101 of 100..400.
    assert (dialog.control(1001)["range"], dialog.control(1001)["position"]) == ([100, 400], 101)
    assert dialog.control(1002)["visible"] is False
    assert dialog.data["exstyle"] & WS_EX_APPWINDOW
    assert dialog.data["style"] & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX) == WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX
    bx, by = dialog_units(dialog)
    for ident, x, y, w, h in DIALOG_CONTROLS:
        expected = [mul_div(x, bx, 4), mul_div(y, by, 8), mul_div(w, bx, 4), mul_div(h, by, 8)]
        rect = dialog.control(ident)["rect"]
        if ident == -1:
            # An icon control takes the size of its icon; only its place is fixed.
            assert rect[:2] == expected[:2], (ident, rect, expected)
        else:
            assert rect == expected, (ident, rect, expected)
    # Centred on the screen.
    left, top, width, height = dialog.data["window"]
    assert (left, top) == ((SCREEN[0] - width) // 2, (SCREEN[1] - height) // 2)
    folder = Path(os.environ.get("CVL_E2E_ARTIFACTS") or workdir)
    folder.mkdir(parents=True, exist_ok=True)
    shot = winerig.screenshot(wine.display, folder / "progress_dialog.png")
    if shot:
        request.node.user_properties.append(("screenshot", str(shot)))
    box.press("OK")
    assert proc.wait().code == 1


# -- payload failures -------------------------------------------------------------------------

@pytest.mark.parametrize("args", [[], ["-q"]])
def test_payload_cut_short_shows_20016_unless_quiet(wine, dist, workdir, tempdir, args):
    exe, _ = build(workdir, dist, payloads=[("a.txt", b"x" * 100)], truncate_at="payloadData", check_flag=0)
    proc = wine.start(exe, args, env=env_for(tempdir))
    if not args:
        box = proc.expect_message_box(press="OK")
        assert (box.caption, box.text) == (MESSAGES[20013], MESSAGES[20016])
    result = proc.wait()
    assert result.code == 1, result
    if args:
        # No box in a quiet run, but the reason on standard error.
        assert result.stderr.replace("\r\n", "\n") == MESSAGES[20016] + "\n", result
    log = log_lines(tempdir)
    assert any(l.startswith("ERROR: Failed to extract ") for l in log), log
    assert not launcher_temp_dirs(tempdir)  # removed on the way out


def test_payload_that_cannot_be_written_shows_20018(wine, dist, workdir, tempdir):
    # The extract-and-exit directory may exist beforehand: a payload file there
    # that leads to a full device makes the write fail with "disk full".
    exe, _ = build(workdir, dist, payloads=[("a.txt", b"x" * 100)])
    target = workdir / "setup.exe.test"
    target.mkdir()
    (target / "a.txt").symlink_to("/dev/full")
    proc = wine.start(exe, ["__cvl_extract_and_exit"], env=env_for(tempdir))
    box = proc.expect_message_box(press="OK")
    assert (box.caption, box.text) == (MESSAGES[20013], MESSAGES[20018])
    assert proc.wait().code == 1
    assert any(l.startswith("ERROR: WriteFile failed ") for l in log_lines(tempdir))


# -- no runtime ---------------------------------------------------------------------------------

def test_quiet_run_without_runtime_aborts_with_83(wine, dist, workdir, tempdir):
    wine.reg_delete_value(MARKER_KEY, GLOBAL_MARKER)
    exe, _ = build(workdir, dist, payloads=[("a.txt", b"abc")])
    proc = wine.start(exe, ["-q"], env=env_for(tempdir))
    result = proc.wait()
    assert result.code == 83, result
    assert result.stdout.replace("\r\n", "\n") == "No JRE found. Aborting.\n"
    log = log_lines(tempdir)
    assert "ERROR: No JRE found" in log, log
    # The launcher temporary directory stays, with the payload in it.
    dirs = launcher_temp_dirs(tempdir)
    assert len(dirs) == 1 and (dirs[0] / "a.txt").read_bytes() == b"abc", dirs
    assert f"Current working dir: {winerig.win_path(dirs[0])}" in log, log
    # The quiet run had no dialog: only the global marker, set and cleared again.
    assert markers(wine, proc.winpid) == {}


# -- extract and exit ------------------------------------------------------------------------------

def test_extract_and_exit_directory_not_creatable_is_internal_error_70(wine, dist, workdir, monkeypatch):
    # A file name of 251 characters leaves no room for ".test" (255 at most).
    # The path is then longer than the rig's wrapper can start: Wine starts it
    # itself, with the Linux environment (but not TEMP), so the log lands in the
    # prefix's temporary directory.
    exe, _ = build(workdir, dist, name="s" * 247 + ".exe", payloads=[("a.txt", b"abc")])
    monkeypatch.setenv("VELTO_LOG", "yes")
    temp = next(wine.path.glob("drive_c/users/*/Temp"))
    before = set(winerig.launcher_logs(temp))
    result = wine.run(exe, ["__cvl_extract_and_exit", "-q"], via_rawexec=False)
    assert result.code == 1, result
    assert result.stderr.startswith("An internal error occurred (error code: 70)"), result
    new = [p for p in winerig.launcher_logs(temp) if p not in before]
    assert len(new) == 1, new
    log = winerig.read_log(new[0]).split("\n")
    new[0].unlink()
    assert any(l.startswith(f"Could not create dir {winerig.win_path(exe)}.test (") for l in log), log


# -- language restart ----------------------------------------------------------------------------------

def test_language_restart_works_in_the_previous_directory(wine, dist, workdir, tempdir):
    previous = workdir / "previous"
    previous.mkdir()
    (previous / "kept.txt").write_bytes(b"from the first run")
    exe, _ = build(workdir, dist, payloads=[("a.txt", b"abc")])
    wine.reg_delete_value(MARKER_KEY, GLOBAL_MARKER)
    proc = wine.start(exe, ["__cvl_lang_restart"], env=env_for(tempdir), cwd=previous)
    result = proc.wait()
    assert result.code == 83, result
    assert result.stdout.replace("\r\n", "\n") == "No JRE found. Aborting.\n"
    log = log_lines(tempdir)
    wprev = winerig.win_path(previous)
    assert f"Current working dir: {wprev}" in log, log
    assert f"Full JRE path: {wprev}\\jre.tar.gz" in log, log
    assert f"Checking extracted JRE: {wprev}\\jre" in log, log
    # Nothing extracted, no new directory, no integrity check, no marker.
    assert sorted(p.name for p in previous.iterdir()) == ["kept.txt"]
    assert not launcher_temp_dirs(tempdir)
    assert "extracting files" not in log and not any(l.startswith("starting at ") for l in log), log
    assert markers(wine, proc.winpid) == {}


def test_language_restart_finds_the_extracted_jre(wine, dist, workdir, tempdir):
    previous = workdir / "previous"
    (previous / "jre").mkdir(parents=True)
    exe, _ = build(workdir, dist)
    proc = wine.start(exe, ["__cvl_lang_restart"], env=env_for(tempdir), cwd=previous)
    # Whatever the extracted runtime then does, the decision is logged first.
    proc.expect_message_box(press="OK")
    proc.wait()
    log = log_lines(tempdir)
    wprev = winerig.win_path(previous)
    at = log.index(f"Checking restart JRE: {wprev}\\jre.tar.gz")
    assert log[at + 1:at + 3] == [f"Checking extracted JRE: {wprev}\\jre", "JRE included"], log


def test_fatal_error_in_a_language_restart_keeps_the_current_directory(wine, dist, workdir, tempdir):
    # The restart takes its current directory as the launcher temporary
    # directory; a fatal end must not empty a directory an earlier run (or the
    # user) owns.
    previous = workdir / "previous"
    (previous / "jre").mkdir(parents=True)  # an extracted runtime that cannot be used
    (previous / "kept.txt").write_bytes(b"keep")
    exe, _ = build(workdir, dist, narrow={107: "0"})  # errors on standard error
    result = wine.run(exe, ["__cvl_lang_restart"], env=env_for(tempdir), cwd=previous)
    assert result.code == 1, result
    assert "\n\nLog: " in result.stderr.replace("\r\n", "\n"), result
    assert (previous / "kept.txt").read_bytes() == b"keep"
    assert (previous / "jre").is_dir()
