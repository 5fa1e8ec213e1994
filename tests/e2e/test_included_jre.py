"""The runtime an installer carries as "jre.tar.gz", under Wine: unpacked into
"jre" in the launcher temporary directory and run from there, the archive
deleted; left packed when id 161 prefers an installed runtime; a damaged
archive ending with the corrupted-runtime text, with nothing written outside
"jre"; a runtime without a loadable jvm.dll falling back to the search; packed
jars (id 153) unpacked with the runtime's own unpack200; the language restart
and -manual with a carried runtime.

The runtime is the stand-in of tests/jrekit, packed by the test with Python's
tarfile (GNU format: long names as "L" entries)."""

from __future__ import annotations

import gzip
import io
import sys
import tarfile
import zlib
from pathlib import Path

import pytest

import independent_overlay as ov
import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
import jrekit  # noqa: E402

NARROW = {107: "0", 2001: "i", 122: "com.example.Main"}
MESSAGES = {
    1000: "Error",
    1005: "The JVM could not be started.",
    1009: "An internal error occurred (error code: {0})",
    1015: "You must be at least Poweruser to run this program.",
    20013: "Example Setup",
    20016: "The installer file is corrupted.",
}
CORRUPTED = "The bundled JRE is corrupted. If you downloaded the setup file please download it again."
UNUSABLE = "Could not use bundled JRE. Please send this log file to your software vendor:"
SCRIPT = "on main\n  mark the Java side runs\nend\n"


# -- archives -------------------------------------------------------------------------------------

def stand_in_home(root: Path, jvm=True, packed_jar=False) -> Path:
    """A runtime home laid out from the kit; with packed_jar, lib\\rt.jar
    comes as lib\\rt.jar.pack and the kit's unpack200 sits in bin."""
    home = root / "home"
    jrekit.lay_out_runtime(home, jvm_subdir="server" if jvm else None)
    if packed_jar:
        (home / "lib").mkdir(parents=True, exist_ok=True)
        (home / "lib" / "rt.jar.pack").write_bytes(b"PK\x03\x04 the runtime's classes")
        (home / "bin" / "unpack200.exe").write_bytes((jrekit.KIT_DIR / "unpack200.exe").read_bytes())
    return home


def tar_of(home: Path, extra=()) -> bytes:
    """A GNU tar of the home's contents (directories before what they hold),
    followed by extra (name, bytes) files."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for path in sorted(home.iterdir()):
            archive.add(path, arcname=path.name)
        for name, data in extra:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))
    return buffer.getvalue()


def gz(data: bytes) -> bytes:
    return gzip.compress(data, mtime=0)


def build(workdir: Path, dist, archive: bytes | None, narrow=None, name="setup.exe") -> Path:
    payloads = [("app.jar", (jrekit.SCRIPT_MARKER + "\n" + SCRIPT).encode())]
    if archive is not None:
        payloads.append(("jre.tar.gz", archive))
    out = workdir / name
    ov.build_installer(dist.setup_exe, out, narrow={**NARROW, **(narrow or {})}, wide=MESSAGES, payloads=payloads)
    return out


def env_for(tempdir: Path, trace: Path, java_home: Path | None = None) -> dict:
    env = winerig.temp_env(tempdir)
    env.update({"VELTO_LOG": "yes", "CORVOLANE_LOG": None, "VELTO_JAVA_HOME": None, "CORVOLANE_JAVA_HOME": None})
    if java_home is not None:
        env["VELTO_JAVA_HOME"] = winerig.win_path(java_home)
    env.update(jrekit.trace_env(trace))
    return env


def log_lines(tempdir: Path) -> list[str]:
    log = winerig.newest_log(tempdir)
    assert log is not None, f"no launcher log in {tempdir}"
    return winerig.read_log(log).split("\n")


def launcher_temp_dirs(tempdir: Path) -> list[Path]:
    return [p for p in tempdir.iterdir() if p.is_dir() and "_dir" in p.name]


def java_side_ran(trace: Path) -> bool:
    return any(r.get("text") == "the Java side runs" for r in jrekit.events(jrekit.read_trace(trace), "mark"))


# -- the carried runtime runs ---------------------------------------------------------------------

def test_carried_runtime_runs_from_jre_and_the_archive_is_deleted(wine, dist, workdir, tempdir):
    home = stand_in_home(workdir / "kit")
    exe = build(workdir, dist, gz(tar_of(home)))
    trace = workdir / "trace.jsonl"
    result = wine.run(exe, ["-q"], env=env_for(tempdir, trace))
    assert result.code == 0, result
    assert java_side_ran(trace)
    [tempdir_run] = launcher_temp_dirs(tempdir)
    assert not (tempdir_run / "jre.tar.gz").exists()
    assert (tempdir_run / "jre" / "bin" / "server" / "jvm.dll").read_bytes() == \
        (home / "bin" / "server" / "jvm.dll").read_bytes()
    log = log_lines(tempdir)
    wdir = winerig.win_path(tempdir_run)
    for line in ("JRE included", "extracting JRE", "extracting bin\\java.exe (size %d)"
                 % (home / "bin" / "java.exe").stat().st_size, "untaring JRE was successful",
                 f"JRE dir: {wdir}\\jre"):
        assert line in log, (line, log)
    assert not any(line.startswith("ERROR: Could not load bundled JRE") for line in log), log
    # The JVM the Java side ran in is the one unpacked into "jre".
    init = jrekit.events(jrekit.read_trace(trace), "init")
    assert init and init[0]["result"] == 0, init


@pytest.mark.parametrize("packed", [True, False], ids=["id 153 set", "id 153 zero"])
def test_packed_jars_are_unpacked_with_the_runtime_s_own_unpack200_only_with_id_153(wine, dist, workdir, tempdir,
                                                                                      packed):
    home = stand_in_home(workdir / "kit", packed_jar=True)
    exe = build(workdir, dist, gz(tar_of(home)), narrow={153: "1"} if packed else None)
    trace = workdir / "trace.jsonl"
    result = wine.run(exe, ["-q"], env=env_for(tempdir, trace))
    assert result.code == 0, result
    assert java_side_ran(trace)
    [run_dir] = launcher_temp_dirs(tempdir)
    lib = run_dir / "jre" / "lib"
    log = log_lines(tempdir)
    if packed:
        assert (lib / "rt.jar").read_bytes() == (home / "lib" / "rt.jar.pack").read_bytes()
        assert not (lib / "rt.jar.pack").exists()
        at = log.index("JRE is packed")
        assert "Unpacking JRE done" in log[at:], log
        assert "Preparing JRE ...\n" in result.stdout.replace("\r\n", "\n"), result
    else:
        # Not unpacked after the extraction; loading the runtime from "jre"
        # examines it as any Java home and unpacks what it finds then.
        assert "JRE is packed" not in log, log
        loading = next(i for i, line in enumerate(log) if line.startswith("JRE dir: "))
        assert "Unpacking JRE" not in log[:loading] and "Unpacking JRE" in log[loading:], log


def test_id_161_uses_an_installed_runtime_and_leaves_the_archive_packed(wine, dist, workdir, tempdir):
    installed = stand_in_home(workdir / "installed")
    carried = stand_in_home(workdir / "kit")
    exe = build(workdir, dist, gz(tar_of(carried)), narrow={161: "1"})
    trace = workdir / "trace.jsonl"
    result = wine.run(exe, ["-q"], env=env_for(tempdir, trace, java_home=installed))
    assert result.code == 0, result
    assert java_side_ran(trace)
    [run_dir] = launcher_temp_dirs(tempdir)
    assert (run_dir / "jre.tar.gz").is_file()
    assert not (run_dir / "jre").exists()
    log = log_lines(tempdir)
    assert "JRE included" in log and "extracting JRE" not in log, log


def test_id_161_without_an_installed_runtime_unpacks_the_carried_one(wine, dist, workdir, tempdir):
    exe = build(workdir, dist, gz(tar_of(stand_in_home(workdir / "kit"))), narrow={161: "1"})
    trace = workdir / "trace.jsonl"
    result = wine.run(exe, ["-q"], env=env_for(tempdir, trace))
    assert result.code == 0, result
    assert java_side_ran(trace)
    [run_dir] = launcher_temp_dirs(tempdir)
    assert (run_dir / "jre" / "bin" / "java.exe").is_file() and not (run_dir / "jre.tar.gz").exists()


# -- damaged archives -----------------------------------------------------------------------------

def _cut(data: bytes) -> bytes:
    return data[: len(data) // 2]


def _gz_cut_at_last_header(home: Path, into: int) -> bytes:
    """A gzip stream that decompresses to the tar of home up to the header of
    its last entry plus `into` bytes of that header, and then simply ends:
    every earlier entry is whole, the stream has no end and no checksum."""
    data = tar_of(home)
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        last = archive.getmembers()[-1].offset
    compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
    return compressor.compress(data[:last + into]) + compressor.flush(zlib.Z_FULL_FLUSH)


DAMAGED = {
    "gzip cut short": lambda home: _cut(gz(tar_of(home))),
    "gzip cut at an entry header": lambda home: _gz_cut_at_last_header(home, 0),
    "gzip cut inside an entry header": lambda home: _gz_cut_at_last_header(home, 300),
    "device name": lambda home: gz(tar_of(home, extra=[("bin/nul.txt", b"to the device")])),
    "console device": lambda home: gz(tar_of(home, extra=[("CONOUT$", b"to the console")])),
    "stream of a file": lambda home: gz(tar_of(home, extra=[("bin/java.exe:hidden", b"a stream")])),
    "not an archive": lambda home: b"this is no archive at all\n" * 100,
    "only directories": lambda home: gz(_directories_only()),
    "entry leaving jre": lambda home: gz(tar_of(home, extra=[("../escaped.txt", b"outside")])),
}


def _directories_only() -> bytes:
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for name in ("bin", "lib"):
            info = tarfile.TarInfo(name)
            info.type = tarfile.DIRTYPE
            archive.addfile(info)
    return buffer.getvalue()


@pytest.mark.parametrize("damage", sorted(DAMAGED))
def test_damaged_archive_ends_with_the_corrupted_runtime_text(wine, dist, workdir, tempdir, damage):
    exe = build(workdir, dist, DAMAGED[damage](stand_in_home(workdir / "kit")))
    trace = workdir / "trace.jsonl"
    result = wine.run(exe, ["-q"], env=env_for(tempdir, trace))
    assert result.code == 1, result
    assert result.stderr.replace("\r\n", "\n").startswith(CORRUPTED + "\n\nLog: "), result
    log = log_lines(tempdir)
    at = log.index("ERROR: untaring JRE was unsuccessful")
    assert log[at + 1] == "ERROR: Could not untar JRE", log
    assert not java_side_ran(trace)
    assert not any(p.name == "escaped.txt" for p in workdir.parent.rglob("*"))


UNSAFE_NAMES = ["../../escaped.txt", "..\\..\\escaped.txt", "\\escaped.txt", "/escaped.txt",
                "C:\\escaped.txt", "\\\\server\\share\\escaped.txt"]


@pytest.mark.parametrize("long_name", [False, True], ids=["header name", "long name"])
@pytest.mark.parametrize("name", UNSAFE_NAMES)
def test_entry_names_that_leave_jre_write_nothing_outside(wine, dist, workdir, tempdir, name, long_name):
    # The unsafe file follows a good one, so the extraction has begun.
    home = stand_in_home(workdir / "kit")
    entry_name = name if not long_name else name.replace("escaped.txt", "x" * 120 + "-escaped.txt")
    exe = build(workdir, dist, gz(tar_of(home, extra=[(entry_name, b"outside")])))
    result = wine.run(exe, ["-q"], env=env_for(tempdir, workdir / "trace.jsonl"))
    assert result.code == 1, result
    assert result.stderr.replace("\r\n", "\n").startswith(CORRUPTED + "\n\nLog: "), result
    log = log_lines(tempdir)
    assert any(line.startswith("ERROR: unsafe file name ") for line in log), log
    drive_c = wine.path / "drive_c"
    escaped = [p for root in (tempdir, workdir, drive_c) for p in root.rglob("*escaped.txt")]
    escaped += list(Path("/").glob("*escaped.txt"))  # the root of drive Z:
    assert escaped == [], escaped


def test_file_whose_directory_is_missing_ends_with_could_not_open(wine, dist, workdir, tempdir):
    home = stand_in_home(workdir / "kit")
    exe = build(workdir, dist, gz(tar_of(home, extra=[("nowhere/x.txt", b"x")])))
    result = wine.run(exe, ["-q"], env=env_for(tempdir, workdir / "trace.jsonl"))
    assert result.code == 1, result
    assert result.stderr.replace("\r\n", "\n").startswith("Could not open file nowhere\\x.txt\n\n\nLog: "), result
    # The archive was closed before the fatal end, which could then delete it.
    assert not any(p.name == "jre.tar.gz" for p in tempdir.rglob("*")), list(tempdir.rglob("*"))


def test_plain_tar_under_the_archive_name_is_read(wine, dist, workdir, tempdir):
    exe = build(workdir, dist, tar_of(stand_in_home(workdir / "kit")))
    trace = workdir / "trace.jsonl"
    result = wine.run(exe, ["-q"], env=env_for(tempdir, trace))
    assert result.code == 0, result
    assert java_side_ran(trace)


# -- a runtime that does not load -----------------------------------------------------------------

def test_runtime_without_jvm_dll_falls_back_to_the_search(wine, dist, workdir, tempdir):
    installed = stand_in_home(workdir / "installed")
    exe = build(workdir, dist, gz(tar_of(stand_in_home(workdir / "kit", jvm=False))))
    trace = workdir / "trace.jsonl"
    result = wine.run(exe, ["-q"], env=env_for(tempdir, trace, java_home=installed))
    assert result.code == 0, result
    assert java_side_ran(trace)
    log = log_lines(tempdir)
    at = log.index("ERROR: Could not load bundled JRE. Trying to find another JRE.")
    assert "untaring JRE was successful" in log[:at], log


def test_runtime_without_jvm_dll_and_nothing_else_ends_with_the_unusable_text(wine, dist, workdir, tempdir):
    exe = build(workdir, dist, gz(tar_of(stand_in_home(workdir / "kit", jvm=False))))
    result = wine.run(exe, ["-q"], env=env_for(tempdir, workdir / "trace.jsonl"))
    assert result.code == 1, result
    assert result.stderr.replace("\r\n", "\n").startswith(UNUSABLE + "\n\nLog: "), result
    log = log_lines(tempdir)
    at = log.index("ERROR: Could not load bundled JRE. Trying to find another JRE.")
    assert "ERROR: Could not find another JRE." in log[at + 1:], log


# -- links in the launcher's directory -------------------------------------------------------------
# Wine 8 cannot make a junction (FSCTL_SET_REPARSE_POINT fails with error 50),
# but it shows a Unix symbolic link to a directory as a directory with
# FILE_ATTRIBUTE_REPARSE_POINT (attributes 0x410), as Windows shows a junction:
# the tests plant such links. Wine cannot remove such a link either
# (RemoveDirectory fails with 145, it looks at the target), so they check that
# nothing behind a link is written, read or deleted, not that the link goes.

def elsewhere(root: Path) -> Path:
    """A directory outside the launcher's, with one file that must survive."""
    root.mkdir(parents=True)
    (root / "keep.txt").write_text("not the installer's")
    return root


def test_jre_that_is_a_link_is_a_damaged_runtime_and_nothing_behind_it_changes(wine, dist, workdir, tempdir):
    # The extract-and-exit directory exists already, with "jre" a link to
    # another directory and one more link beside it: unpacking would write
    # through the link, the fatal clean-up would empty both targets.
    target, other = elsewhere(workdir / "target"), elsewhere(workdir / "other")
    exe = build(workdir, dist, gz(tar_of(stand_in_home(workdir / "kit"))))
    run_dir = workdir / "setup.exe.test"
    run_dir.mkdir()
    (run_dir / "jre").symlink_to(target, target_is_directory=True)
    (run_dir / "other").symlink_to(other, target_is_directory=True)
    trace = workdir / "trace.jsonl"
    result = wine.run(exe, ["__cvl_extract_and_exit", "-q"], env=env_for(tempdir, trace))
    assert result.code == 1, result
    assert result.stderr.replace("\r\n", "\n").startswith(CORRUPTED + "\n\nLog: "), result
    log = log_lines(tempdir)
    assert "ERROR: the JRE dir is a link (attributes 0x410)" in log, log
    assert "untaring JRE was successful" not in log and "extracting bin\\java.exe" not in " ".join(log), log
    for place in (target, other):
        assert sorted(p.name for p in place.iterdir()) == ["keep.txt"], place
    assert not java_side_ran(trace)


def test_fatal_clean_up_removes_no_file_behind_a_linked_sub_directory(wine, dist, workdir, tempdir):
    other = elsewhere(workdir / "other")
    exe = build(workdir, dist, _cut(gz(tar_of(stand_in_home(workdir / "kit")))))
    run_dir = workdir / "setup.exe.test"
    run_dir.mkdir()
    (run_dir / "linked").symlink_to(other, target_is_directory=True)
    result = wine.run(exe, ["__cvl_extract_and_exit", "-q"], env=env_for(tempdir, workdir / "trace.jsonl"))
    assert result.code == 1, result
    assert result.stderr.replace("\r\n", "\n").startswith(CORRUPTED + "\n\nLog: "), result
    log = log_lines(tempdir)
    # The clean-up ran: the run's own files are gone, the link is not entered.
    assert f"attempting to remove {winerig.win_path(run_dir)}\\linked (1)" in log, log
    assert not (run_dir / "app.jar").exists() and not (run_dir / "jre.tar.gz").exists()
    assert sorted(p.name for p in other.iterdir()) == ["keep.txt"]


def test_a_link_below_jre_is_not_written_through(wine, dist, workdir, tempdir):
    # The reused extract-and-exit directory holds a real "jre" with "bin" a
    # link below it: the runtime's files would have been written through it.
    # (The launcher refuses a file that is a link in the same way; Wine shows
    # a Unix symbolic link to a file as a plain file, so no test plants one.)
    target = elsewhere(workdir / "target")
    exe = build(workdir, dist, gz(tar_of(stand_in_home(workdir / "kit"))))
    jre = workdir / "setup.exe.test" / "jre"
    jre.mkdir(parents=True)
    (jre / "bin").symlink_to(target, target_is_directory=True)
    trace = workdir / "trace.jsonl"
    result = wine.run(exe, ["__cvl_extract_and_exit", "-q"], env=env_for(tempdir, trace))
    assert result.code == 1, result
    assert result.stderr.startswith("Could not open file bin\\"), result
    log = log_lines(tempdir)
    assert "ERROR: bin is a link (attributes 0x410): nothing is written through it" in log, log
    assert sorted(p.name for p in target.iterdir()) == ["keep.txt"]
    assert not java_side_ran(trace)


def test_a_payload_directory_that_is_a_link_is_not_written_through(wine, dist, workdir, tempdir):
    target = elsewhere(workdir / "target")
    out = workdir / "setup.exe"
    ov.build_installer(dist.setup_exe, out, narrow=NARROW, wide=MESSAGES,
                       payloads=[("app.jar", (jrekit.SCRIPT_MARKER + "\n" + SCRIPT).encode()),
                                 ("lib\\x.jar", b"payload")])
    run_dir = workdir / "setup.exe.test"
    run_dir.mkdir()
    (run_dir / "lib").symlink_to(target, target_is_directory=True)
    result = wine.run(out, ["__cvl_extract_and_exit", "-q"], env=env_for(tempdir, workdir / "trace.jsonl"))
    assert result.code == 1, result
    assert result.stderr.startswith(MESSAGES[1009].replace("{0}", "11")), result
    log = log_lines(tempdir)
    assert f"ERROR: {winerig.win_path(run_dir)}\\lib is a link (attributes 0x410): nothing is written through it" \
        in log, log
    assert sorted(p.name for p in target.iterdir()) == ["keep.txt"]


def test_extract_directory_that_is_a_link_is_refused(wine, dist, workdir, tempdir):
    target = elsewhere(workdir / "target")
    exe = build(workdir, dist, gz(tar_of(stand_in_home(workdir / "kit"))))
    (workdir / "setup.exe.test").symlink_to(target, target_is_directory=True)
    result = wine.run(exe, ["__cvl_extract_and_exit", "-q"], env=env_for(tempdir, workdir / "trace.jsonl"))
    assert result.code == 1, result
    assert result.stderr.startswith(MESSAGES[1009].replace("{0}", "70")), result
    assert sorted(p.name for p in target.iterdir()) == ["keep.txt"]


def test_language_restart_with_a_linked_jre_loads_nothing(wine, dist, workdir, tempdir):
    # The directory of the earlier run holds "jre" as a link to a runtime
    # somewhere else: it is not loaded.
    previous = workdir / "previous"
    previous.mkdir()
    planted = jrekit.lay_out_runtime(workdir / "planted", jvm_subdir="server")
    (previous / "jre").symlink_to(planted, target_is_directory=True)
    jrekit.write_script(previous / "app.jar", SCRIPT)
    exe = build(workdir, dist, None)
    trace = workdir / "trace.jsonl"
    result = wine.run(exe, ["__cvl_lang_restart", "-q"], env=env_for(tempdir, trace), cwd=previous)
    assert result.code == 1, result
    assert result.stderr.replace("\r\n", "\n").startswith(CORRUPTED + "\n\nLog: "), result
    assert "ERROR: the JRE dir is a link (attributes 0x410)" in log_lines(tempdir)
    assert not java_side_ran(trace)


# -- language restart and -manual -----------------------------------------------------------------

def test_language_restart_reuses_the_unpacked_runtime(wine, dist, workdir, tempdir):
    previous = workdir / "previous"
    jre = previous / "jre"
    jrekit.lay_out_runtime(jre, jvm_subdir="server")
    # The first run left its payload there, the Java side's jar among it.
    jrekit.write_script(previous / "app.jar", SCRIPT)
    exe = build(workdir, dist, None)
    trace = workdir / "trace.jsonl"
    result = wine.run(exe, ["__cvl_lang_restart"], env=env_for(tempdir, trace), cwd=previous)
    assert result.code == 0, result
    assert java_side_ran(trace)
    log = log_lines(tempdir)
    assert f"JRE dir: {winerig.win_path(jre)}" in log, log
    assert "extracting JRE" not in log, log


def test_manual_switch_sets_the_carried_runtime_aside(wine, dist, workdir, tempdir):
    # -manual goes to the choice as a run without any runtime does; quiet and
    # without id 157 that ends with 83, the carried runtime left packed.
    installed = stand_in_home(workdir / "installed")
    exe = build(workdir, dist, gz(tar_of(stand_in_home(workdir / "kit"))))
    result = wine.run(exe, ["-q", "-manual"], env=env_for(tempdir, workdir / "trace.jsonl", java_home=installed))
    assert result.code == 83, result
    assert result.stdout.replace("\r\n", "\n") == "No JRE found. Aborting.\n"
    log = log_lines(tempdir)
    at = log.index("JRE included")
    assert log[at + 1] == "Included JRE not used because of manual switch", log
    assert "extracting JRE" not in log, log
    [run_dir] = launcher_temp_dirs(tempdir)
    assert (run_dir / "jre.tar.gz").is_file() and not (run_dir / "jre").exists()


# -- under the progress dialog ----------------------------------------------------------------------

def test_packed_runtime_unpacked_under_the_progress_dialog(wine, dist, workdir, tempdir):
    # A double-clicked installer: the dialog's worker unpacks the runtime,
    # the bar's helper thread runs while the packed jars are unpacked, and the
    # Java side runs on the result.
    home = stand_in_home(workdir / "kit", packed_jar=True)
    exe = build(workdir, dist, gz(tar_of(home)), narrow={107: "5", 153: "1"})
    trace = workdir / "trace.jsonl"
    result = wine.start(exe, [], env=env_for(tempdir, trace), timeout=300).wait()
    assert result.code == 0, result
    assert java_side_ran(trace)
    log = log_lines(tempdir)
    at = log.index("JRE is packed")
    assert "Unpacking JRE done" in log[at:], log



def test_damaged_archive_under_the_progress_dialog_shows_the_text_in_a_box(wine, dist, workdir, tempdir):
    exe = build(workdir, dist, gz(_directories_only()), narrow={107: "5"})
    proc = wine.start(exe, [], env=env_for(tempdir, workdir / "trace.jsonl"), timeout=300)
    # The progress dialog is a #32770 window of the same process: wait for the
    # box by its caption, so that a dialog still up under load is never taken
    # for it, and give a loaded machine its time.
    box = proc.expect_message_box(timeout=120, caption=MESSAGES[1000], press="OK")
    assert box.caption == MESSAGES[1000]
    assert box.text.replace("\r\n", "\n").startswith(CORRUPTED + "\n\nLog: "), box.text
    assert proc.wait().code == 1
