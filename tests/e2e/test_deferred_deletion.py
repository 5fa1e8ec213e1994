"""The deferred-deletion mode of setup.exe ("__cvl_windel LIST") and the reboot
mode ("__cvl_reboot"), end to end under Wine. mischost.exe (mingw build) plays
the installer that still holds files or its semaphore.

The passes, their pauses and the decisions after the last pass are unit-tested
with a fake clock (deferred_deletion_passes_test.cpp). Here setup.exe runs with
its real pauses where the waiting itself is the point (an item released after
a few seconds, the installer's semaphore, one run through all 60 passes up to
the reboot question); the other runs through all passes use delprobe.exe (mingw
build), the same mode with pauses that take no time, to check what the Windows
layer does at the end: scheduling, message boxes, reboot and record.

Wine carries out no reboot: ExitWindowsEx succeeds (also without the shutdown
privilege) and ends the windowed processes of the prefix. The tests that reboot
run in a prefix of their own and check what can be checked: the exit code, that
a windowed process of the prefix was ended, and PendingFileRenameOperations."""

from __future__ import annotations

import shutil
import time
from pathlib import Path

import pytest

import winerig

HOST = winerig.MINGW_BUILD / "tests" / "win" / "mischost.exe"
MISC_TEST = winerig.MINGW_BUILD / "tests" / "win" / "misc_natives_test.exe"
PROBE = winerig.MINGW_BUILD / "tests" / "win" / "delprobe.exe"
SESSION_MANAGER = r"HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager"
REBOOT_KEY = r"SOFTWARE\tarnwick-studio\corvolane"
# A pass that meets a locked item costs 500 ms: 60 passes take about 30 s.
ALL_PASSES = 120
# delprobe.exe runs the same passes without pausing.
NO_PAUSES = 60


def own_copy(workdir: Path, program: Path) -> Path:
    """The mode schedules its own executable for deletion: a copy of its own."""
    for needed in (program, HOST):
        if not needed.is_file():
            pytest.fail(f"{needed} is missing: build the mingw preset first")
    target = workdir / "bin" / program.name
    target.parent.mkdir(exist_ok=True)
    shutil.copy(program, target)
    return target


@pytest.fixture
def setup_exe(workdir) -> Path:
    return own_copy(workdir, winerig.DIST / "setup.exe")


@pytest.fixture
def probe_exe(workdir) -> Path:
    """The deferred-deletion mode without pauses: run it with the list as its only argument."""
    return own_copy(workdir, PROBE)


def write_list(path: Path, semaphore: str, option: str, question: str, warning: str,
               files, directories) -> Path:
    lines = [semaphore, option, *question.splitlines(), "EOSMARKER", *warning.splitlines(), "EOSMARKER",
             *[winerig.win_path(f) if isinstance(f, Path) else f for f in files], "",
             *[winerig.win_path(d) for d in directories]]
    path.write_bytes(("\n".join(lines) + "\n").encode("utf-16-le"))
    return path


def start_holder(wine, workdir: Path, *args: str) -> winerig.WineProcess:
    """mischost with the arguments; returns once it has set everything up."""
    started = workdir / f"holder-{time.monotonic_ns()}.txt"
    proc = wine.start(HOST, [*args, "touch", winerig.win_path(started)], timeout=300)
    deadline = time.monotonic() + 30
    while not started.exists():
        assert proc.running(), f"mischost ended early: {proc.wait().stderr}"
        assert time.monotonic() < deadline, "mischost did not get ready"
        time.sleep(0.05)
    return proc


def pending_operations(wine) -> list:
    """PendingFileRenameOperations as (source, target) pairs, without the \\??\\ prefix."""
    value = wine.reg_get(SESSION_MANAGER, "PendingFileRenameOperations")
    items = list(value[1]) if value else []
    if len(items) % 2:
        items.append("")
    strip = lambda s: s[4:] if s.startswith("\\??\\") else s
    return [(strip(items[i]).lower(), strip(items[i + 1]).lower()) for i in range(0, len(items), 2)]


def scheduled_for_deletion(wine, path: Path) -> bool:
    return (winerig.win_path(path).lower(), "") in pending_operations(wine)


def schedule_canary(wine, path: Path) -> Path:
    """A file scheduled for deletion at the reboot before the test's run: gone
    afterwards only when Wine carried out the reboot's records."""
    path.write_text("canary")
    value = wine.reg_get(SESSION_MANAGER, "PendingFileRenameOperations")
    items = list(value[1]) if value else []
    wine.reg_set(SESSION_MANAGER, "PendingFileRenameOperations",
                 items + ["\\??\\" + winerig.win_path(path), ""], "REG_MULTI_SZ")
    assert scheduled_for_deletion(wine, path)
    return path


def reboot_check_values(wine) -> dict:
    return {hive: wine.reg_get(f"{hive}\\{REBOOT_KEY}", "RebootCheckFile")
            for hive in ("HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER")}


def make_files(directory: Path, *names: str) -> list:
    directory.mkdir(parents=True, exist_ok=True)
    paths = []
    for name in names:
        path = directory / name
        path.write_text(name)
        paths.append(path)
    return paths


def test_everything_deletable_goes_in_one_run_without_a_message(wine, setup_exe, workdir):
    tree = workdir / "app"
    files = make_files(tree / "sub", "a.txt", "b.txt") + make_files(tree, "c.txt")
    # A relative path is taken against the directory of the executable.
    (setup_exe.parent / "relative.txt").write_text("r")
    listing = write_list(workdir / "list.txt", "Local\\cvl-windel-none", "none", "", "",
                         files + ["relative.txt"], [tree / "sub", tree])
    result = wine.run(setup_exe, ["__cvl_windel", winerig.win_path(listing)], timeout=60)
    assert result.code == 0, result.stderr
    assert not tree.exists()
    assert not (setup_exe.parent / "relative.txt").exists()
    assert not listing.exists()
    assert not scheduled_for_deletion(wine, setup_exe)


def test_files_held_by_a_running_process_are_deleted_once_it_lets_go(wine, setup_exe, workdir):
    held = make_files(workdir / "held", "locked.txt", "free.txt")
    holder = start_holder(wine, workdir, "hold", winerig.win_path(held[0]), "exit-after", "3000")
    listing = write_list(workdir / "list.txt", "Local\\cvl-windel-held", "reboot_deletion",
                         "Reboot now?\n", "", held, [workdir / "held"])
    result = wine.run(setup_exe, ["__cvl_windel", winerig.win_path(listing)], timeout=ALL_PASSES)
    assert holder.wait(30).code == 0
    assert result.code == 0, result.stderr
    assert not (workdir / "held").exists()
    assert not listing.exists()
    # Nothing was left for the reboot but the executable itself (the option allows it).
    assert not scheduled_for_deletion(wine, held[0])
    assert scheduled_for_deletion(wine, setup_exe)


def test_the_deletion_waits_for_the_installers_semaphore(wine, setup_exe, workdir):
    name = "Local\\cvl-windel-semaphore-test"
    files = make_files(workdir / "app", "x.txt")
    installer = start_holder(wine, workdir, "semaphore", name)
    listing = write_list(workdir / "list.txt", name, "none", "", "", files, [])
    deletion = wine.start(setup_exe, ["__cvl_windel", winerig.win_path(listing)], timeout=120)
    try:
        # As long as the installer runs, nothing is deleted, however long it takes.
        time.sleep(3)
        assert deletion.running()
        assert files[0].exists()
    finally:
        installer.kill()
    result = deletion.wait(60)
    assert not result.timed_out
    assert result.code == 0
    assert not files[0].exists()
    assert not listing.exists()


@pytest.mark.parametrize("option, question, record", [
    # No question: the pending reboot is recorded at once.
    ("reboot_deletion", "", True),
    # A question of 5 characters counts as absent: recorded as well.
    ("reboot_deletion", "Sure\n", True),
    # Another option: the locked file stays where it is, nothing is recorded.
    ("keep", "Reboot now?\n", False),
])
def test_what_stays_locked_through_every_pass(wine, probe_exe, workdir, option, question, record):
    held = make_files(workdir / "held", "locked.txt")
    holder = start_holder(wine, workdir, "hold", winerig.win_path(held[0]))
    listing = write_list(workdir / "list.txt", "", option, question, "Reboot failed.\n", held, [])
    # Other tests of the session prefix may have recorded a pending reboot:
    # each record names a new file, so a record of this run is a changed value.
    records_before = reboot_check_values(wine)
    try:
        result = wine.run(probe_exe, [winerig.win_path(listing)], timeout=NO_PAUSES)
    finally:
        holder.kill()
    assert result.code == 0, result.stderr
    assert held[0].exists()
    assert not listing.exists()
    assert scheduled_for_deletion(wine, held[0]) == record
    assert scheduled_for_deletion(wine, probe_exe) == record
    values = reboot_check_values(wine)
    if not record:
        assert values == records_before
        return
    assert values["HKEY_LOCAL_MACHINE"] != records_before["HKEY_LOCAL_MACHINE"]
    assert values["HKEY_CURRENT_USER"] != records_before["HKEY_CURRENT_USER"]
    assert_fresh_record(wine, values)


def assert_fresh_record(wine, values: dict) -> None:
    """Both hives name the same empty "ide" file, whose deletion at reboot is scheduled."""
    assert values["HKEY_LOCAL_MACHINE"] == values["HKEY_CURRENT_USER"]
    kind, marker = values["HKEY_CURRENT_USER"]
    assert kind == "REG_SZ"
    assert Path(marker.replace("\\", "/")).name.lower().startswith("ide")
    assert wine.read_file(marker) == b""
    assert (marker.lower(), "") in pending_operations(wine)


def test_the_reboot_question_answered_no_records_the_pending_reboot(wine, setup_exe, workdir):
    held = make_files(workdir / "held", "locked.txt")
    holder = start_holder(wine, workdir, "hold", winerig.win_path(held[0]))
    listing = write_list(workdir / "list.txt", "", "reboot_deletion", "Restart now\nto finish?\n",
                         "Reboot failed.\n", held, [])
    records_before = reboot_check_values(wine)
    try:
        started = time.monotonic()
        deletion = wine.start(setup_exe, ["__cvl_windel", winerig.win_path(listing)], timeout=ALL_PASSES)
        box = deletion.expect_message_box(timeout=ALL_PASSES)
        # The passes paused in real time: 59 pauses of half a second came first.
        assert time.monotonic() - started >= 59 * 0.5 - 1
        assert box.caption == "corvolane"
        assert box.text.replace("\r\n", "\n") == "Restart now\nto finish?\n"
        assert box.button_labels == ["Yes", "No"]
        box.press("No")
        result = deletion.wait(30)
    finally:
        holder.kill()
    assert result.code == 0
    assert held[0].exists()
    assert not listing.exists()
    assert scheduled_for_deletion(wine, held[0])
    assert scheduled_for_deletion(wine, setup_exe)
    # A new record, in both hives, naming a new empty file scheduled for deletion.
    records = reboot_check_values(wine)
    assert records["HKEY_CURRENT_USER"] is not None
    assert records["HKEY_CURRENT_USER"] != records_before["HKEY_CURRENT_USER"]
    assert_fresh_record(wine, records)


def test_a_locked_launcher_temporary_item_is_scheduled_at_once(wine, setup_exe, workdir):
    temporary = workdir / "vto4711.tmp_dir"
    held = make_files(temporary, "jvm.dll")
    holder = start_holder(wine, workdir, "hold", winerig.win_path(held[0]))
    # No option allows scheduling: the launcher's temporary items are scheduled all the same.
    listing = write_list(workdir / "list.txt", "", "none", "", "", held, [temporary])
    # Other tests of the session prefix may have recorded a pending reboot.
    records_before = reboot_check_values(wine)
    try:
        result = wine.run(setup_exe, ["__cvl_windel", winerig.win_path(listing)], timeout=ALL_PASSES)
    finally:
        holder.kill()
    assert result.code == 0
    assert held[0].exists()
    assert scheduled_for_deletion(wine, held[0])
    assert scheduled_for_deletion(wine, temporary)
    assert not scheduled_for_deletion(wine, setup_exe)
    assert reboot_check_values(wine) == records_before


def test_a_missing_list_deletes_nothing(wine, setup_exe, workdir):
    bystanders = make_files(workdir, "absent.txt.bak", "other.txt")
    pending_before = pending_operations(wine)
    records_before = reboot_check_values(wine)
    result = wine.run(setup_exe, ["__cvl_windel", winerig.win_path(workdir / "absent.txt")], timeout=60)
    assert result.code == 0
    # Nothing deleted (not even the executable) and nothing scheduled.
    assert setup_exe.exists()
    assert all(path.exists() for path in bystanders)
    assert pending_operations(wine) == pending_before
    assert reboot_check_values(wine) == records_before


# ---- reboots (each in a prefix of its own) ---------------------------------------------

def test_force_reboot_reboots_even_when_everything_was_deleted(isolated_wine, setup_exe, workdir):
    wine = isolated_wine
    files = make_files(workdir / "app", "x.txt")
    canary = schedule_canary(wine, workdir / "canary.txt")
    windowed = start_holder(wine, workdir, "linger", "visible", "Windowed")
    listing = write_list(workdir / "list.txt", "", "force_reboot", "", "Reboot failed.\n", files, [])
    result = wine.run(setup_exe, ["__cvl_windel", winerig.win_path(listing)], timeout=60)
    assert result.code == 0
    assert not files[0].exists()
    # The executable goes by the reboot's record, never directly: while the
    # canary scheduled before the run is still there, the records were not
    # carried out, and the executable must still be there and scheduled.
    if canary.exists():
        assert scheduled_for_deletion(wine, canary)
        assert setup_exe.exists()
        assert scheduled_for_deletion(wine, setup_exe)
    else:
        assert not setup_exe.exists()
        assert not scheduled_for_deletion(wine, setup_exe)
    # The reboot was requested: Wine ended the windowed process.
    assert not windowed.wait(30).timed_out


def test_the_reboot_question_answered_yes_reboots(isolated_wine, probe_exe, workdir):
    wine = isolated_wine
    held = make_files(workdir / "held", "locked.txt")
    holder = start_holder(wine, workdir, "hold", winerig.win_path(held[0]))
    windowed = start_holder(wine, workdir, "linger", "visible", "Windowed")
    listing = write_list(workdir / "list.txt", "", "reboot_deletion", "Restart now?\n", "", held, [])
    try:
        deletion = wine.start(probe_exe, [winerig.win_path(listing)], timeout=NO_PAUSES)
        box = deletion.expect_message_box(timeout=NO_PAUSES, press="Yes")
        assert box.text.replace("\r\n", "\n") == "Restart now?\n"
        result = deletion.wait(30)
    finally:
        holder.kill()
    assert result.code == 0
    assert not windowed.wait(30).timed_out
    # Answered with a reboot: no pending record.
    assert reboot_check_values(wine) == {"HKEY_LOCAL_MACHINE": None, "HKEY_CURRENT_USER": None}


@pytest.mark.parametrize("launcher", ["setup.exe", "uninstall.exe"])
def test_the_reboot_mode_reboots_after_its_pause(isolated_wine, setup_exe, workdir, launcher):
    wine = isolated_wine
    exe = setup_exe if launcher == "setup.exe" else winerig.DIST / launcher
    if not exe.is_file():
        pytest.fail(f"{exe} is missing: build the mingw preset first")
    windowed = start_holder(wine, workdir, "linger", "visible", "Windowed")
    result = wine.run(exe, cmdline=f'"{winerig.win_path(exe)}" __cvl_reboot', timeout=60)
    assert result.code == 0
    assert not windowed.wait(30).timed_out


def test_the_reboot_native_in_a_prefix_of_its_own(isolated_wine):
    """Runs the reboot0 case of the Windows-side tests, which needs a prefix of its own."""
    if not MISC_TEST.is_file():
        pytest.fail(f"{MISC_TEST} is missing: build the mingw preset first")
    result = isolated_wine.run(MISC_TEST, ["--gtest_filter=MiscReboot.RebootEndsTheWindowedProcessesOfThePrefix"],
                               env={"CVL_TEST_OWN_PREFIX": "1"}, timeout=120)
    assert result.code == 0, result.stdout + result.stderr
    assert "[  PASSED  ] 1 test" in result.stdout
    assert "SKIPPED" not in result.stdout
