"""Non-ASCII user profiles and install directories on several ANSI code pages.

Wine takes the ANSI code page from the Linux locale of the process, so each
case runs payloadprobe.exe (linked with the launcher core, with an overlay
from cvlpack) under its own LC_ALL, from a download directory inside a user
profile named in that language, with TEMP, TMP and USERPROFILE inside the
profile. The probe runs what the installer runs up to the JVM option list.

What the launcher hands on in 8-bit text (the option list, the class path,
the launcher directory, the temporary directory) must name the real files:
either the real names in the code page's bytes, when the code page holds every
letter, or their short forms, which Wine makes as hashed ASCII names. The log
must show the names as they are, not the bytes widened one by one.
"""

from __future__ import annotations

import shutil
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest

import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
import jrekit  # noqa: E402

PROBE = winerig.MINGW_BUILD / "probes" / "payloadprobe.exe"
CVLPACK = winerig.DIST / "cvlpack"

VM_PARAMETERS = "-Dtmp=${VELTO_TEMPDIR} -Ddir=${launcher:sys.launcherDirectory}"
VMOPTIONS_FILE = "-Dfiletmp=${VELTO_TEMPDIR}\r\n-Dfiledir=${launcher:sys.launcherDirectory}\r\n"


@dataclass
class Case:
    locale: str
    codec: str        # Python's name of the ANSI code page
    profile: str      # below C:\
    downloads: str    # the installer's directory below the profile

    def exact(self) -> bool:
        """The code page holds every letter of the profile and download directory."""
        try:
            f"{self.profile}\\{self.downloads}".encode(self.codec)
            return True
        except UnicodeEncodeError:
            return False


CASES = {
    "cyrillic-1251": Case("ru_RU.UTF-8", "cp1251", "Пользователи\\Иван", "Загрузки"),
    "polish-1250": Case("pl_PL.UTF-8", "cp1250", "Użytkownicy\\Łucja.Wróbel", "Pobrane"),
    # "ā" is not in 1250, which best-fits it to "a" unless told not to
    "polish-letter-outside-1250": Case("pl_PL.UTF-8", "cp1250", "Użytkownicy\\Łucja.Dāvis", "Pobrane"),
    "japanese-932": Case("ja_JP.UTF-8", "cp932", "ユーザー\\太郎", "ダウンロード"),
    "greek-1253": Case("el_GR.UTF-8", "cp1253", "Χρήστες\\Νίκος", "Λήψεις"),
    # the prefix's own C:\\users, as Wine spells it on disk
    "latvian-on-1252": Case("C.UTF-8", "cp1252", "users\\Dāvis", "Downloads"),
    "latvian-1257": Case("lv_LV.UTF-8", "cp1257", "users\\Dāvis", "Lejupielādes"),
}


@pytest.fixture
def probe() -> Path:
    for needed in (PROBE, CVLPACK):
        if not needed.is_file():
            pytest.fail(f"{needed} is missing: build the mingw and host presets first")
    return PROBE


def fields(stdout: str) -> list:
    return [tuple(line.split("=", 1)) for line in stdout.splitlines() if "=" in line]


def long_names(wine, probe: Path, case: Case, paths: list) -> list:
    """The long forms (UTF-16) of 8-bit paths read in the case's ANSI code page,
    as a Windows program of that code page opens them ("" when missing)."""
    out = []
    for path in paths:
        done = wine.run(probe, ["longname", path.hex()], locale=case.locale, timeout=60)
        assert done.code == 0, done.stderr
        out.append(bytes.fromhex(dict(fields(done.stdout))["longname"]).decode("utf-8"))
    return out


@pytest.fixture
def profile_root(wine):
    """Makes the directories of a profile below C:\\ of the session prefix;
    removes what it made afterwards."""
    made = []

    def make(case: Case) -> Path:
        path = wine.path / "drive_c"
        for part in case.profile.split("\\"):
            path = path / part
            if not path.exists() and not made:
                made.append(path)
        assert made, f"C:\\{case.profile} is left over from another run"
        path.mkdir(parents=True)
        return path

    yield make
    for root in made:
        shutil.rmtree(root, ignore_errors=True)


def option_value(options: list, name: str) -> bytes:
    prefix = f"-D{name}=".encode()
    found = [o[len(prefix):] for o in options if o.startswith(prefix)]
    assert len(found) == 1, (name, options)
    return found[0]


@pytest.mark.parametrize("name", list(CASES))
def test_launcher_in_a_non_ascii_profile(wine, probe, workdir, profile_root, name):
    case = CASES[name]
    profile_dir = profile_root(case)
    downloads = profile_dir / case.downloads
    (downloads / "work").mkdir(parents=True)
    temp = profile_dir / "Temp"
    temp.mkdir()
    (downloads / "lib.jar").write_bytes(b"lib")
    (downloads / "setup.vmoptions").write_bytes(VMOPTIONS_FILE.encode("ascii"))
    installer = winerig.pack({
        "narrow": {
            "vmParameters": VM_PARAMETERS,
            "workingDirectory": "${launcher:sys.launcherDirectory}work",
            "classPath": "A1${VELTO_EXEDIR}lib.jar;A1%VELTO_TEMPDIR%\\app.jar",
            "versionOptionCount": 1,
            "versionOptionPrefix0": "1.8",
            "versionOption0": "-Dver=${CORVOLANE_EXEDIR}",
        },
        "wide": {"1006": "File or directory {0} not found or empty\n"},
        "payloads": [{"name": "app.jar", "file": "app.jar"}],
    }, {"app.jar": b"app"}, workdir / "setup.exe", stub=probe)
    exe = downloads / "setup.exe"
    shutil.copyfile(installer, exe)

    profile_win = f"C:\\{case.profile}"
    launcher_dir = f"{profile_win}\\{case.downloads}\\"
    env = {"TEMP": f"{profile_win}\\Temp", "TMP": f"{profile_win}\\Temp", "USERPROFILE": profile_win,
           "HOMEDRIVE": "C:", "HOMEPATH": f"\\{case.profile}", "VELTO_LOG": "yes"}
    result = wine.run(exe, ["options", "version=1.8.0_45"], env=env, locale=case.locale, timeout=120,
                      windows_image=f"{launcher_dir}setup.exe")
    log_file = winerig.newest_log(temp)
    log = winerig.read_log(log_file) if log_file else ""
    assert result.code == 0, f"{result.stderr}\n{log}"
    out = fields(result.stdout)
    options = [bytes.fromhex(v) for k, v in out if k == "option"]
    tempdir = bytes.fromhex(dict(out)["tempdir"])
    exact = case.exact()

    # The 8-bit forms: the real names in the code page, or ASCII short forms.
    dir_bytes = option_value(options, "dir")
    if exact:
        assert dir_bytes == launcher_dir.encode(case.codec)
        assert tempdir.startswith(f"{profile_win}\\Temp\\".encode(case.codec))
    else:
        assert dir_bytes.isascii() and b"~" in dir_bytes and dir_bytes.endswith(b"\\")
        # the profile's temporary directory is not ANSI-clean: another base
        assert tempdir.isascii()
    # A placeholder in the VM parameters, a VM options file line and the
    # version-specific line.
    assert option_value(options, "tmp") == tempdir
    assert option_value(options, "filetmp") == tempdir
    assert option_value(options, "filedir") == dir_bytes
    assert option_value(options, "ver") == dir_bytes
    class_path = option_value(options, "java.class.path").split(b";")
    assert dir_bytes + b"lib.jar" in class_path
    assert tempdir + b"\\app.jar" in class_path

    # Every one of them names the real file for a program of that code page.
    real_temp, real_dir, app_jar, lib_jar = long_names(
        wine, probe, case, [tempdir, dir_bytes, tempdir + b"\\app.jar", dir_bytes + b"lib.jar"])
    assert real_dir == launcher_dir
    assert real_temp and app_jar == real_temp + "\\app.jar"
    assert lib_jar == launcher_dir + "lib.jar"
    # The working directory of id 146.
    assert bytes.fromhex(dict(out)["cwdlong"]).decode("utf-8").lower() == (launcher_dir + "work").lower()

    # The log shows real names: the bytes read in the code page, never widened.
    lines = log.splitlines()
    assert lines[0].startswith(f"Started executable {launcher_dir}setup.exe at ")
    shown_dir = dir_bytes.decode(case.codec)
    shown_temp = tempdir.decode(case.codec)
    assert f"Temp dir3: {shown_temp}" in lines
    assert any(line.startswith(f"expanding2 ${{launcher:sys.launcherDirectory}} to {shown_dir} in ")
               for line in lines), log
    assert any(line.startswith(f"expanding2 ${{VELTO_TEMPDIR}} to {shown_temp} in -Dtmp={shown_temp}")
               for line in lines), log
    assert f"vmoption {[o for o in options].index(b'-Dtmp=' + tempdir)}: -Dtmp={shown_temp}" in lines
    if exact:
        assert shown_dir == launcher_dir and shown_temp.startswith(f"{profile_win}\\Temp\\")
    shutil.rmtree(wine.unix_path(real_temp), ignore_errors=True)


@pytest.mark.parametrize("name", ["cyrillic-1251", "japanese-932", "latvian-on-1252"])
def test_temp_switch_with_a_non_ascii_directory(wine, probe, workdir, profile_root, name):
    """-temp takes the directory in the code page's bytes when they name it
    exactly, else through its short form; the launcher's directory lands in it."""
    case = CASES[name]
    profile_dir = profile_root(case)
    manual = profile_dir / case.downloads
    manual.mkdir()
    (profile_dir / "Temp").mkdir()
    installer = winerig.pack({"payloads": [{"name": "app.jar", "file": "app.jar"}]}, {"app.jar": b"app"},
                             workdir / "setup.exe", stub=probe)
    profile_win = f"C:\\{case.profile}"
    manual_win = f"{profile_win}\\{case.downloads}"
    env = {"TEMP": f"{profile_win}\\Temp", "TMP": f"{profile_win}\\Temp", "VELTO_LOG": "yes"}
    result = wine.run(installer, ["options", "-temp", manual_win], env=env, locale=case.locale, timeout=120)
    log_file = winerig.newest_log(manual)
    log = winerig.read_log(log_file) if log_file else ""
    assert result.code == 0, f"{result.stderr}\n{log}"
    tempdir = bytes.fromhex(dict(fields(result.stdout))["tempdir"])
    base = tempdir[:tempdir.rindex(b"\\")]
    if case.exact():
        assert base == manual_win.encode(case.codec)
    else:
        assert base.isascii() and b"~" in base
    assert long_names(wine, probe, case, [base]) == [manual_win]
    assert f"Using manual temp dir {manual_win} ({base.decode(case.codec)})" in log.splitlines(), log


@pytest.mark.parametrize("name", ["cyrillic-1251", "latvian-on-1252"])
def test_the_jvm_receives_the_real_names(wine, dist, workdir, profile_root, name):
    """setup.exe in a non-ASCII download directory with its temporary directory
    in the profile: the options as the stand-in JVM receives them (read back in
    the code page by the JVM) name the real directories."""
    case = CASES[name]
    profile_dir = profile_root(case)
    downloads = profile_dir / case.downloads
    downloads.mkdir()
    (profile_dir / "Temp").mkdir()
    home = workdir / "runtime"
    jrekit.lay_out_runtime(home, jvm_subdir="server")
    script = (jrekit.SCRIPT_MARKER + "\non main\nmark main\nend\n").encode()
    installer = winerig.pack({
        "narrow": {"launcherKind": 5, "launcherFlavour": "i", "mainClass": "com.example.Main",
                   "vmParameters": "-Dtmp=${VELTO_TEMPDIR} -Ddir=${launcher:sys.launcherDirectory}"},
        "wide": {"1005": "The JVM could not be started.",
                 "1009": "An internal error occurred (error code: {0})"},
        "payloads": [{"name": "app.jar", "file": "app.jar"}],
    }, {"app.jar": script}, workdir / "setup.exe", stub=dist.setup_exe)
    exe = downloads / "setup.exe"
    shutil.copyfile(installer, exe)

    profile_win = f"C:\\{case.profile}"
    launcher_dir = f"{profile_win}\\{case.downloads}\\"
    trace = workdir / "trace.jsonl"
    env = {"TEMP": f"{profile_win}\\Temp", "TMP": f"{profile_win}\\Temp", "USERPROFILE": profile_win,
           "HOMEDRIVE": "C:", "HOMEPATH": f"\\{case.profile}", "VELTO_LOG": "yes",
           "VELTO_JAVA_HOME": jrekit.windows_path(home), **jrekit.trace_env(trace)}
    result = wine.run(exe, ["-q"], env=env, locale=case.locale, timeout=120,
                      windows_image=f"{launcher_dir}setup.exe")
    records = jrekit.read_trace(trace)
    assert result.code == 0, f"{result.stderr}\n{records}"
    assert [r["text"] for r in jrekit.events(records, "mark")] == ["main"]
    options = jrekit.events(records, "init")[0]["options"]

    def value(name: str) -> str:
        found = [o[len(name) + 3:] for o in options if o.startswith(f"-D{name}=")]
        assert len(found) == 1, (name, options)
        return found[0]

    temp = value("velto.tempDir")
    assert value("tmp") == temp
    assert value("java.class.path") == temp + "\\app.jar"
    if case.exact():
        assert value("dir") == launcher_dir
        assert value("velto.moduleName") == launcher_dir + "setup.exe"
        assert temp.startswith(f"{profile_win}\\Temp\\"), temp
    else:
        # A letter the code page lacks: the short forms, which name the same files.
        assert value("dir").isascii() and "~" in value("dir"), value("dir")
        assert value("velto.moduleName") == value("dir") + "setup.exe"
        assert temp.isascii(), temp
    shutil.rmtree(wine.unix_path(temp), ignore_errors=True)
