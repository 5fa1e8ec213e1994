"""End-to-end helpers: run Windows programs under Wine in private prefixes,
see their message boxes as a user would, and inspect logs, files and the
registry they leave behind.

Every Wine call runs under a time-out. Prefixes are copies of the rig's
template prefix (tests/rig/make-prefix); only the wineservers of prefixes made
here are ever killed.
"""

from __future__ import annotations

import atexit
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

REPO = Path(os.environ.get("CVL_REPO_DIR") or Path(__file__).resolve().parents[2])
RIG_DIR = REPO / "tests" / "rig"
DIST = Path(os.environ.get("CVL_DIST_DIR") or REPO / "dist")
MINGW_BUILD = Path(os.environ.get("CVL_MINGW_BUILD") or REPO / "build" / "mingw")
RIG_TOOLS = Path(os.environ.get("CVL_RIG_TOOLS") or MINGW_BUILD / "rig")
WINE_ROOT = Path(os.environ.get("CVL_WINE_ROOT") or REPO / "build" / "wine")
WINE64 = os.environ.get("CVL_WINE64", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("CVL_WINESERVER", "/usr/lib/wine/wineserver64")
TEMPLATE = WINE_ROOT / "template"

DEFAULT_TIMEOUT = 60
PREFIX_TIMEOUT = 600
# Exit code of rawexec when the program could not be started.
START_FAILED = 127


class RigError(Exception):
    """The rig itself failed (not the program under test)."""


@dataclass
class Result:
    code: int
    stdout: str
    stderr: str
    stdout_bytes: bytes = b""
    stderr_bytes: bytes = b""
    timed_out: bool = False


def _decode(data: bytes) -> str:
    return data.decode("utf-8", errors="replace")


def _hex(text: str) -> str:
    return text.encode("utf-8").hex()


def rig_tool(name: str) -> Path:
    """Path of one of the rig's Windows helper programs (boxpoke, showbox, rawexec)."""
    path = RIG_TOOLS / f"{name}.exe"
    if not path.is_file():
        raise RigError(f"{path} is missing: build the mingw preset first")
    return path


def win_path(path: os.PathLike | str) -> str:
    """The Windows path (drive Z:) under which Wine programs see a Linux path."""
    return "Z:" + str(Path(path).absolute()).replace("/", "\\")


def quote_arg(arg: str) -> str:
    """One argument for a Windows command line: quoted when it is empty or
    contains blanks or quotes. The launcher splits command lines itself
    without escape characters; tests that need other text pass it raw."""
    if arg and not any(c in arg for c in " \t\"'"):
        return arg
    return '"' + arg + '"'


def command_line(exe: os.PathLike | str, args=()) -> str:
    return " ".join([quote_arg(win_path(exe))] + [quote_arg(a) for a in args])


def screenshot(display: str, target: Path) -> Path | None:
    """A PNG of the whole screen of an X display, or None when that fails."""
    try:
        subprocess.run(["/usr/bin/import", "-display", display, "-window", "root", str(target)],
                       timeout=20, check=True, capture_output=True)
        return target
    except (OSError, subprocess.SubprocessError):
        return None


# The DLL overrides of every Wine call of the rig: no Mono, Gecko or menu
# entries; no USB and HID bus drivers (their device host polls for devices for
# as long as the server runs, and nothing here uses a device).
BASE_DLL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d;winebus.sys,wineusb.sys=d"


def _clean_base_env() -> dict:
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES",
                 "WINESERVER", "WINELOADER"):
        env.pop(name, None)
    if not env.get("LC_ALL") and not env.get("LANG"):
        env["LANG"] = "C.UTF-8"
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = BASE_DLL_OVERRIDES
    return env


def make_prefix(path: Path, copy_of: Path | None = TEMPLATE, fresh: bool = False) -> Path:
    """Makes a prefix with the rig's script: the template, or a copy of it."""
    cmd = [str(RIG_DIR / "make-prefix")]
    if fresh:
        cmd.append("--fresh")
    if copy_of is not None:
        cmd += ["--copy-of", str(copy_of)]
    cmd.append(str(path))
    env = dict(os.environ, CVL_WINE_ROOT=str(WINE_ROOT))
    done = subprocess.run(cmd, env=env, timeout=PREFIX_TIMEOUT, capture_output=True, text=True)
    if done.returncode != 0:
        raise RigError(f"make-prefix {path} failed: {done.stderr}")
    return path


class Display:
    """A private Xvfb display, chosen free by the X server itself."""

    def __init__(self) -> None:
        self.name = ""
        self._proc: subprocess.Popen | None = None

    def start(self) -> "Display":
        read_end, write_end = os.pipe()
        self._proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            import select
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                ready, _, _ = select.select([pipe], [], [], 0.5)
                if ready:
                    chunk = pipe.read(16)
                    if not chunk:
                        break
                    number += chunk
        if not number.strip().isdigit():
            self.stop()
            raise RigError("Xvfb did not start")
        self.name = ":" + number.strip().decode()
        return self

    def stop(self) -> None:
        if self._proc is not None and self._proc.poll() is None:
            self._proc.terminate()
            try:
                self._proc.wait(10)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait(10)
        self._proc = None


@dataclass
class Box:
    """A message box (or dialog) as boxpoke saw it."""
    caption: str
    text: str
    buttons: list  # [(id, label)] in window order
    pid: int
    hwnd: int
    image: str
    controls: list = field(default_factory=list)  # [(id, class, text)]
    prefix: "Prefix | None" = None
    # Everything boxpoke reported: also "client" [w, h], "window" [x, y, w, h],
    # "style", "exstyle", "owner" (class of the owner window, "" for none), and
    # per control "rect" [x, y, w, h] in client coordinates, "visible", and for
    # progress bars "position" and "range".
    data: dict = field(default_factory=dict)

    def control(self, ident: int) -> dict:
        for entry in self.data.get("controls", []):
            if entry["id"] == ident:
                return entry
        raise RigError(f"no control {ident} in {self.controls}")

    @property
    def button_labels(self) -> list:
        return [label.replace("&", "") for _, label in self.buttons]

    def button_id(self, button) -> int:
        if isinstance(button, int):
            return button
        for ident, label in self.buttons:
            if label.replace("&", "").lower() == str(button).replace("&", "").lower():
                return ident
        raise RigError(f"no button {button!r} in {self.buttons}")

    def press(self, button="OK", timeout: float = 15) -> None:
        """Presses a button (id or label) and waits until the box is gone."""
        ident = self.button_id(button)
        done = self.prefix.run(
            rig_tool("boxpoke"),
            ["--pid", str(self.pid), "--caption-hex", _hex(self.caption),
             "--class", self.data.get("class", "#32770"),
             "--timeout", "3000", "--press", str(ident)],
            timeout=timeout, via_rawexec=False)
        if done.code != 0:
            raise RigError(f"pressing {button!r} failed ({done.code}): {done.stdout} {done.stderr}")


_pid_dir: Path | None = None


def _new_pid_file() -> Path:
    """A new empty file for rawexec's process id. It lives in a directory of
    this test process that goes when the process ends, so that a program the
    test never waits for (killed, or left running until its session stops)
    leaves no file behind; a program waited for takes its file with it."""
    global _pid_dir
    if _pid_dir is None:
        _pid_dir = Path(tempfile.mkdtemp(prefix="cvl-pids-"))
        atexit.register(shutil.rmtree, _pid_dir, True)
    fd, name = tempfile.mkstemp(dir=_pid_dir, suffix=".txt")
    os.close(fd)
    return Path(name)


class WineProcess:
    """A Windows program started with Prefix.start."""

    def __init__(self, prefix: "Prefix", popen: subprocess.Popen, timeout: float,
                 image: str, pidfile: Path | None, on_exit=None) -> None:
        self.prefix = prefix
        self.popen = popen
        self.timeout = timeout
        self.image = image
        self._pidfile = pidfile
        self._started = time.monotonic()
        self._on_exit = on_exit
        self._winpid: int | None = None
        self.result: Result | None = None
        self.never_started = False

    @property
    def winpid(self) -> int | None:
        """The Windows process id of the program, once it is known."""
        if self._winpid is None and self._pidfile is not None:
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                try:
                    # rawexec writes the number and its line break at once;
                    # without the line break the write is still going on.
                    text = self._pidfile.read_text()
                    if text.endswith("\n"):
                        self._winpid = int(text)
                        break
                except (OSError, ValueError):
                    pass
                if self.popen.poll() is not None:
                    break
                time.sleep(0.02)
        return self._winpid

    def running(self) -> bool:
        return self.popen.poll() is None

    def wait(self, timeout: float | None = None) -> Result:
        """Waits for the end and returns its result. When the time-out runs out
        the program is killed and the result says timed_out."""
        if self.result is not None:
            return self.result
        limit = timeout if timeout is not None else max(
            1.0, self.timeout - (time.monotonic() - self._started))
        timed_out = False
        try:
            out, err = self.popen.communicate(timeout=limit)
        except subprocess.TimeoutExpired:
            timed_out = True
            self.kill()
            out, err = self.popen.communicate(timeout=30)
        code = self.popen.returncode
        try:
            if code == START_FAILED and err.startswith(b"rawexec:"):
                raise RigError(_decode(err))
            self.result = Result(code, _decode(out), _decode(err), out, err, timed_out)
            # rawexec writes the pid file before the program runs: without it,
            # rawexec itself never came up (see Prefix.run).
            if self._pidfile is not None and not timed_out:
                try:
                    self.never_started = not self._pidfile.read_text().endswith("\n")
                except OSError:
                    self.never_started = True
        finally:
            if self._on_exit:
                self._on_exit()
        return self.result

    def kill(self) -> None:
        """Kills the program: the rawexec wrapper's job object then ends the
        Windows process and everything it started."""
        if self.popen.poll() is None:
            try:
                os.killpg(self.popen.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def expect_message_box(self, timeout: float = 20, caption: str | None = None, press=None) -> Box:
        return expect_message_box(self, timeout, caption, press=press)


# Button ids of the system's message boxes by their labels (see press below).
MESSAGE_BOX_BUTTONS = {"ok": 1, "cancel": 2, "abort": 3, "retry": 4, "ignore": 5, "yes": 6, "no": 7,
                       "try again": 10, "continue": 11}


def expect_message_box(proc: WineProcess, timeout: float = 20, caption: str | None = None,
                       window_class: str = "#32770", press=None) -> Box:
    """Waits for a visible message box of `proc` and returns what it shows.
    Fails the test when none appears in time (or the program ended first).

    press: a button to press in the same step (one Windows process instead of
    two), for a test that does nothing while the box shows but read it; the
    box is returned as it was before the press, and the press has closed it.
    An id, or the label of a standard message box button: that is pressed by
    its usual id, and a box whose button of that id has another label fails."""
    args = ["--class", window_class, "--timeout", str(int(timeout * 1000))]
    pid = proc.winpid
    if pid is not None:
        args += ["--pid", str(pid)]
    else:
        args += ["--image", proc.image]
    if caption is not None:
        args += ["--caption-hex", _hex(caption)]
    ident = None
    if press is not None:
        ident = press if isinstance(press, int) else MESSAGE_BOX_BUTTONS.get(str(press).replace("&", "").lower())
        if ident is None:
            raise RigError(f"{press!r} is no standard message box button: press it with Box.press")
        args += ["--press", str(ident)]
    done = proc.prefix.run(rig_tool("boxpoke"), args, timeout=timeout + 30, via_rawexec=False)
    if done.code == 1:
        ended = "" if proc.running() else f" (the program ended with code {proc.popen.returncode})"
        raise AssertionError(f"no message box within {timeout} s{ended}")
    if done.code != 0:
        what = f"pressing {press!r}" if done.code == 3 and ident is not None else "boxpoke"
        raise RigError(f"{what} failed ({done.code}): {done.stdout} {done.stderr}")
    data = json.loads(done.stdout)
    box = Box(caption=data["caption"], text=data["text"],
              buttons=[(b["id"], b["text"]) for b in data["buttons"]],
              pid=data["pid"], hwnd=data["hwnd"], image=data["image"],
              controls=[(c["id"], c["class"], c["text"]) for c in data["controls"]],
              prefix=proc.prefix, data=data)
    if ident is not None and not isinstance(press, int) and box.button_id(press) != ident:
        raise RigError(f"pressed button {ident}, but {press!r} of {box.buttons} is another")
    return box


# The window class the desktop keeper (Prefix._keep_desktop) waits for.
DESKTOP_KEEPER = b"cvl-rig-desktop-keeper"


class Prefix:
    """A Wine prefix of the rig with its own persistent wineserver."""

    def __init__(self, path: Path, display: str = "") -> None:
        self.path = Path(path)
        self.display = display
        self._server_started = False

    # -- environment and server -------------------------------------------

    def env(self) -> dict:
        env = _clean_base_env()
        env["WINEPREFIX"] = str(self.path)
        if self.display:
            env["DISPLAY"] = self.display
        return env

    def start_server(self) -> "Prefix":
        """Starts a persistent wineserver, then Wine's system and desktop
        processes with no output attached: they inherit the standard output
        and error of the program that starts them, and a test reading a
        program's output through a pipe would otherwise wait for them."""
        quiet = dict(env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, start_new_session=True)
        subprocess.run([WINESERVER, "-p"], timeout=30, **quiet)
        self._server_started = True
        subprocess.run([WINE64, "wineboot"], timeout=120, **quiet)
        subprocess.run([WINE64, str(rig_tool("boxpoke")), "--class", "cvl-rig-warm-up",
                        "--timeout", "0"], timeout=60, **quiet)
        self._keep_desktop(quiet)
        return self

    def _keep_desktop(self, quiet: dict) -> None:
        """Wine ends its desktop process (explorer.exe) a few seconds after the
        last program with windows has ended; the next program that needs one
        starts it again and hands it its own standard output. When that
        program is a rig tool read through a pipe (boxpoke reading a box), the
        pipe stays open for as long as the desktop lives and the read never
        ends. A program of ours that waits for a window that never comes,
        started with no output attached, keeps the desktop up as long as the
        server runs.

        Returns once the keeper runs its own code (its start marker exists)
        and the desktop is up. The desktop alone proves nothing: the warm-up
        started it, and a keeper still starting when the server is stopped
        (sync) would start a server of its own, which the stop then waits
        for."""
        marker_dir = Path(tempfile.mkdtemp(prefix="cvl-keeper-"))
        marker = marker_dir / "started"
        try:
            self._desktop_keeper = subprocess.Popen(
                [WINE64, str(rig_tool("boxpoke")), "--class", DESKTOP_KEEPER.decode(),
                 "--timeout", str(24 * 3600 * 1000)],
                **(quiet | {"env": quiet["env"] | {"CVL_RIG_START_MARKER": win_path(marker)}}))
            deadline = time.monotonic() + 60
            while not (marker.exists() and self.desktop_running()):
                if self._desktop_keeper.poll() is not None:
                    raise RigError(f"the desktop keeper ended ({self._desktop_keeper.returncode})")
                if time.monotonic() > deadline:
                    raise RigError("Wine's desktop process did not start")
                time.sleep(0.05)
        finally:
            shutil.rmtree(marker_dir, ignore_errors=True)

    def desktop_running(self) -> bool:
        """Whether Wine's desktop process (explorer.exe) of this prefix runs."""
        return any(b"explorer.exe" in cmdline for _, cmdline in self.processes())

    def processes(self) -> list:
        """[(Linux pid, command line bytes)] of the processes of this prefix
        (Wine's own and the programs started in it), the wineserver aside."""
        marker = f"WINEPREFIX={self.path}".encode()
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                environ = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
                cmdline = Path(f"/proc/{pid}/cmdline").read_bytes()
            except OSError:
                continue
            if marker in environ and cmdline and not cmdline.startswith(WINESERVER.encode()):
                found.append((int(pid), cmdline))
        return found

    def stop_server(self) -> None:
        """Kills this prefix's wineserver and with it every Windows process of
        this prefix (and of no other)."""
        for flag in ("-k", "-w"):
            try:
                subprocess.run([WINESERVER, flag], env=self.env(), timeout=30,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                pass
        self._server_started = False
        keeper = getattr(self, "_desktop_keeper", None)
        if keeper is not None:
            try:
                os.killpg(keeper.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            keeper.wait(30)
            self._desktop_keeper = None

    def sync(self) -> None:
        """Registry files on disk are current only after the server has written
        them: stop the server (and every program) and start it again."""
        self.stop_server()
        self.start_server()

    # -- running programs ---------------------------------------------------

    def start(self, exe: os.PathLike | str, args=(), env: dict | None = None,
              cwd: os.PathLike | str | None = None, timeout: float = DEFAULT_TIMEOUT,
              cmdline: str | None = None, via_rawexec: bool = True,
              stdin: bytes | None = None, locale: str | None = None,
              windows_image: str | None = None) -> WineProcess:
        """Starts a Windows program and returns a handle to wait on.

        exe      Linux path of the program (seen by Wine as Z:\\...).
        args     arguments, joined into a command line with quote_arg.
        cmdline  the exact command line instead (element 0 included).
        env      Windows environment variables to set (None as value: unset);
                 TEMP and TMP work here, unlike in the Linux environment.
        cwd      working directory (a Linux path).
        locale   Linux locale (LC_ALL) of the Wine process, which sets its
                 ANSI and OEM code pages, e.g. "ru_RU.UTF-8" for 1251; the
                 locale must be installed (scripts/install-deps.sh).
        windows_image  the Windows path to start the program by (for example
                 a C: path of this prefix) instead of its Z: path.
        """
        exe = Path(exe).absolute()
        if not exe.is_file():
            raise RigError(f"{exe} does not exist")
        image = windows_image or win_path(exe)
        pidfile = None
        if via_rawexec:
            pidfile = _new_pid_file()
            text = cmdline if cmdline is not None else " ".join(
                [quote_arg(image)] + [quote_arg(a) for a in args])
            wrapper = [str(rig_tool("rawexec")), "--pidfile", _hex(win_path(pidfile))]
            for name, value in (env or {}).items():
                if value is None:
                    wrapper += ["--unset", _hex(name)]
                else:
                    wrapper += ["--env", _hex(f"{name}={value}")]
            wrapper += [_hex(image), _hex(text)]
            cmd = [WINE64] + wrapper
        else:
            if cmdline is not None or env or windows_image:
                raise RigError("exact command lines, environments and images need rawexec")
            cmd = [WINE64, str(exe)] + [str(a) for a in args]
        linux_env = self.env()
        if locale is not None:
            linux_env["LC_ALL"] = locale
        popen = subprocess.Popen(
            cmd, env=linux_env, cwd=str(cwd) if cwd else None,
            stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        if stdin is not None:
            popen.stdin.write(stdin)
            popen.stdin.close()
            popen.stdin = None
        on_exit = (lambda: pidfile.unlink(missing_ok=True)) if pidfile else None
        return WineProcess(self, popen, timeout, image, pidfile, on_exit)

    def run(self, exe, args=(), env=None, cwd=None, timeout: float = DEFAULT_TIMEOUT,
            cmdline=None, via_rawexec: bool = True, stdin: bytes | None = None,
            locale: str | None = None, windows_image: str | None = None) -> Result:
        """Runs a Windows program to its end (see start); a time-out kills it
        and fails the test."""
        # Under load, Wine now and then fails to bring up a new process: it
        # dies before running any code of its own. When that happens to
        # rawexec (no pid file), nothing of the test has run yet: start again.
        for _attempt in range(3):
            proc = self.start(exe, args, env=env, cwd=cwd, timeout=timeout, cmdline=cmdline,
                              via_rawexec=via_rawexec, stdin=stdin, locale=locale,
                              windows_image=windows_image)
            result = proc.wait()
            if not proc.never_started:
                break
        if result.timed_out:
            raise AssertionError(f"{exe} did not end within {timeout} s; "
                                 f"stdout: {result.stdout!r} stderr: {result.stderr!r}")
        return result

    def wine(self, args, timeout: float = DEFAULT_TIMEOUT) -> Result:
        """Runs `wine64 ARGS...` (Wine's own argument quoting) under a time-out.
        The rig uses it for Wine's own tools (reg, regedit), which always say
        something when they fail: a failure without a word is Wine failing to
        bring the process up (see Prefix.run), and the command runs again."""
        for _attempt in range(3):
            proc = self.start_plain([WINE64] + [str(a) for a in args])
            try:
                out, err = proc.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.communicate(timeout=30)
                raise AssertionError(f"wine64 {args} did not end within {timeout} s")
            if proc.returncode == 0 or out or err:
                break
        return Result(proc.returncode, _decode(out), _decode(err), out, err)

    def start_plain(self, cmd) -> subprocess.Popen:
        return subprocess.Popen(cmd, env=self.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)

    # -- files --------------------------------------------------------------

    def unix_path(self, windows_path: str) -> Path:
        """The Linux path of a Windows path in this prefix (drives C: and Z:)."""
        match = re.match(r"^([A-Za-z]):[\\/]?(.*)$", windows_path)
        if not match:
            raise RigError(f"not an absolute Windows path: {windows_path}")
        drive, rest = match.group(1).lower(), match.group(2).replace("\\", "/")
        if drive == "z":
            return Path("/") / rest
        link = self.path / "dosdevices" / f"{drive}:"
        base = link.resolve() if link.exists() else self.path / f"drive_{drive}"
        # Wine matches file names case-insensitively; so do we, part by part.
        path = base
        for part in [p for p in rest.split("/") if p]:
            candidate = path / part
            if not candidate.exists() and path.is_dir():
                for entry in path.iterdir():
                    if entry.name.lower() == part.lower():
                        candidate = entry
                        break
            path = candidate
        return path

    def read_file(self, windows_path: str) -> bytes:
        return self.unix_path(windows_path).read_bytes()

    def write_file(self, windows_path: str, data: bytes) -> Path:
        path = self.unix_path(windows_path)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        return path

    # -- registry -----------------------------------------------------------

    REG = "C:\\windows\\system32\\reg.exe"

    def _reg(self, args, check=True) -> Result:
        done = self.wine([self.REG] + list(args), timeout=60)
        if check and done.code != 0:
            raise RigError(f"reg {' '.join(args)} failed ({done.code}): {done.stdout} {done.stderr}")
        return done

    def reg_set(self, key: str, name: str | None, value, kind: str = "REG_SZ") -> None:
        """Writes one value (name None: the default value). Text goes through
        regedit import, so any Unicode text arrives unchanged."""
        lines = ["Windows Registry Editor Version 5.00", "", f"[{key}]"]
        label = "@" if name is None else '"' + _reg_escape(name) + '"'
        lines.append(f"{label}={_reg_data(value, kind)}")
        with tempfile.TemporaryDirectory(prefix="cvl-reg-") as tmp:
            path = Path(tmp) / "import.reg"
            path.write_bytes(("\r\n".join(lines) + "\r\n\r\n").encode("utf-16"))
            done = self.wine(["regedit", "/S", win_path(path)], timeout=60)
        if done.code != 0:
            raise RigError(f"regedit import failed ({done.code}): {done.stderr}")

    def reg_get(self, key: str, name: str | None):
        """(kind, value) of one value, or None when the key or value is absent.
        REG_SZ/REG_EXPAND_SZ give str, REG_MULTI_SZ a list, REG_DWORD/REG_QWORD
        int, others bytes."""
        return self.reg_values(key).get(name)

    def reg_values(self, key: str) -> dict:
        """All values of one key {name or None: (kind, value)}; {} when absent."""
        with tempfile.TemporaryDirectory(prefix="cvl-reg-") as tmp:
            path = Path(tmp) / "export.reg"
            done = self._reg(["export", key, win_path(path), "/y"], check=False)
            if done.code != 0 or not path.exists():
                return {}
            return _parse_reg_export(path.read_bytes().decode("utf-16"), key)

    def reg_key_exists(self, key: str) -> bool:
        return self._reg(["query", key], check=False).code == 0

    def reg_delete(self, key: str) -> None:
        """Deletes a key with all its values and subkeys. Absent is fine."""
        if self.reg_key_exists(key):
            self._reg(["delete", key, "/f"])

    def reg_delete_keys(self, keys) -> None:
        """Deletes keys with all their values and subkeys in one regedit
        import. Absent keys are fine."""
        lines = ["Windows Registry Editor Version 5.00", ""] + [f"[-{key}]" for key in keys]
        with tempfile.TemporaryDirectory(prefix="cvl-reg-") as tmp:
            path = Path(tmp) / "delete.reg"
            path.write_bytes(("\r\n".join(lines) + "\r\n\r\n").encode("utf-16"))
            done = self.wine(["regedit", "/S", win_path(path)], timeout=60)
        if done.code != 0:
            raise RigError(f"regedit import failed ({done.code}): {done.stderr}")

    def reg_delete_value(self, key: str, name: str | None) -> None:
        """Deletes one value (name None: the default value). Absent is fine."""
        if name in self.reg_values(key):
            self._reg(["delete", key, "/f"] + (["/ve"] if name is None else ["/v", name]))


# -- shared sessions -----------------------------------------------------------
#
# A shared session is a prefix with its display and persistent wineserver that
# outlives the process that started it, so that several pytest sessions (the
# CTest suites of one slot, one after another) use it in turn instead of
# making a prefix and starting Wine each. PREFIX.session records the display
# and the Xvfb's pid, in the format of the rig's rig-session script.

def _session_state(path: Path) -> Path:
    return Path(str(path) + ".session")


def _xvfb_pid(path: Path) -> int | None:
    """The pid of the session's Xvfb while it still runs, else None."""
    try:
        fields = dict(line.split("=", 1) for line in
                      _session_state(path).read_text().splitlines() if "=" in line)
        pid = int(fields.get("XVFB_PID", ""))
        stat = Path(f"/proc/{pid}/stat").read_text()
        # "pid (comm) state ...": an ended Xvfb nobody has reaped yet is gone.
        if stat[stat.find("(") + 1:stat.rfind(")")] == "Xvfb" and stat[stat.rfind(")") + 2] != "Z":
            return pid
    except (OSError, ValueError):
        pass
    return None


def start_shared_session(path: os.PathLike | str) -> "Prefix":
    """Makes `path` a fresh copy of the template prefix and starts a shared
    session on it: Xvfb, the persistent server and Wine's desktop, detached
    from this process."""
    path = Path(path).absolute()
    stop_shared_session(path)
    make_prefix(TEMPLATE, copy_of=None)
    make_prefix(path, fresh=True)
    display = Display().start()
    _session_state(path).write_text(f"DISPLAY={display.name}\nXVFB_PID={display._proc.pid}\n")
    return Prefix(path, display.name).start_server()


def attach_shared_session(path: os.PathLike | str) -> "Prefix":
    """The prefix of a running shared session (start_shared_session)."""
    path = Path(path).absolute()
    if _xvfb_pid(path) is None or not (path / ".cvl-prefix-ready").is_file():
        raise RigError(f"no shared session runs on {path} (the CTest fixture starts it)")
    fields = dict(line.split("=", 1) for line in _session_state(path).read_text().splitlines()
                  if "=" in line)
    prefix = Prefix(path, fields["DISPLAY"])
    if not prefix.desktop_running():
        raise RigError(f"Wine's desktop of the shared session on {path} is not running")
    return prefix


def stop_shared_session(path: os.PathLike | str) -> None:
    """Stops a shared session (its server, every program of its prefix and
    its display) and removes its prefix. Safe to repeat."""
    path = Path(path).absolute()
    if (path / ".cvl-prefix-ready").is_file():
        Prefix(path).stop_server()
    pid = _xvfb_pid(path)
    if pid is not None:
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + 10
        while _xvfb_pid(path) is not None and time.monotonic() < deadline:
            time.sleep(0.1)
        if _xvfb_pid(path) is not None:
            os.kill(pid, signal.SIGKILL)
    _session_state(path).unlink(missing_ok=True)
    shutil.rmtree(path, ignore_errors=True)
    Path(str(path) + ".lock").unlink(missing_ok=True)


# -- .reg text ---------------------------------------------------------------

def _reg_escape(text: str) -> str:
    return text.replace("\\", "\\\\").replace('"', '\\"')


def _reg_hex(data: bytes) -> str:
    return ",".join(f"{b:02x}" for b in data)


def _reg_data(value, kind: str) -> str:
    if kind == "REG_SZ":
        return '"' + _reg_escape(str(value)) + '"'
    if kind == "REG_DWORD":
        return f"dword:{int(value) & 0xFFFFFFFF:08x}"
    if kind == "REG_QWORD":
        return "hex(b):" + _reg_hex(int(value).to_bytes(8, "little"))
    if kind == "REG_EXPAND_SZ":
        return "hex(2):" + _reg_hex((str(value) + "\0").encode("utf-16-le"))
    if kind == "REG_MULTI_SZ":
        return "hex(7):" + _reg_hex(("".join(s + "\0" for s in value) + "\0").encode("utf-16-le"))
    if kind == "REG_BINARY":
        return "hex:" + _reg_hex(bytes(value))
    raise RigError(f"unsupported registry type {kind}")


_KINDS = {"2": "REG_EXPAND_SZ", "7": "REG_MULTI_SZ", "b": "REG_QWORD", "0": "REG_NONE",
          "1": "REG_SZ", "3": "REG_BINARY", "4": "REG_DWORD"}


def _parse_reg_export(text: str, key: str) -> dict:
    """Values of exactly `key` from the text of `reg export`."""
    values = {}
    lines = text.replace("\r\n", "\n").split("\n")
    # Continuation lines end in "\" and the value goes on after leading blanks.
    joined, buffer = [], ""
    for line in lines:
        if buffer:
            line = line.lstrip()
        if line.endswith("\\") and re.search(r"(hex(\([0-9a-f]+\))?:|dword:)", buffer + line):
            buffer += line[:-1]
            continue
        joined.append(buffer + line)
        buffer = ""
    inside = False
    for line in joined:
        if line.startswith("["):
            inside = line[1:-1].lower() == key.lower()
            continue
        if not inside or not line or line.startswith(";"):
            continue
        if line.startswith("@="):
            name, data = None, line[2:]
        else:
            match = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
            if not match:
                continue
            name = re.sub(r"\\(.)", r"\1", match.group(1))
            data = match.group(2)
        values[name] = _reg_value(data)
    return values


def _reg_value(data: str):
    if data.startswith('"'):
        return ("REG_SZ", re.sub(r"\\(.)", r"\1", data[1:-1]))
    if data.startswith("dword:"):
        return ("REG_DWORD", int(data[6:], 16))
    match = re.match(r"^hex(?:\(([0-9a-f]+)\))?:(.*)$", data)
    if not match:
        return ("UNKNOWN", data)
    kind = _KINDS.get(match.group(1) or "3", "REG_" + (match.group(1) or "BINARY"))
    raw = bytes(int(b, 16) for b in match.group(2).split(",") if b.strip())
    if kind == "REG_EXPAND_SZ":
        return (kind, raw.decode("utf-16-le").rstrip("\0"))
    if kind == "REG_MULTI_SZ":
        items = raw.decode("utf-16-le").split("\0")
        while items and items[-1] == "":
            items.pop()
        return (kind, items)
    if kind == "REG_QWORD":
        return (kind, int.from_bytes(raw, "little"))
    return (kind, raw)


# -- launcher logs ---------------------------------------------------------------

def temp_env(directory: os.PathLike | str) -> dict:
    """Windows environment that makes TEMP and TMP of a program `directory`,
    where the launcher then writes its log and temporary directory."""
    return {"TEMP": win_path(directory), "TMP": win_path(directory)}


LOG_NAME = re.compile(r"^cvl_nlog_(\d+)\.log$")


def launcher_logs(directory: os.PathLike | str) -> list:
    """The launcher logs in a directory, ordered by their number."""
    found = []
    for entry in Path(directory).iterdir():
        match = LOG_NAME.match(entry.name)
        if match and entry.is_file():
            found.append((int(match.group(1)), entry))
    return [path for _, path in sorted(found)]


def newest_log(directory: os.PathLike | str) -> Path | None:
    """The most recently written launcher log in a directory, or None."""
    logs = launcher_logs(directory)
    if not logs:
        return None
    return max(logs, key=lambda p: (p.stat().st_mtime_ns, int(LOG_NAME.match(p.name).group(1))))


def read_log(path: os.PathLike | str) -> str:
    """A launcher log as text: UTF-8 with the byte-order mark removed and CR LF
    turned into "\\n". The raw bytes are read with Path.read_bytes()."""
    data = Path(path).read_bytes()
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    return data.decode("utf-8", errors="replace").replace("\r\n", "\n")


# -- installers --------------------------------------------------------------------

def pack(description: dict, payloads: dict | None, out: os.PathLike | str,
         stub: os.PathLike | str | None = None, timeout: float = 120) -> Path:
    """Assembles an installer with dist/cvlpack: writes the description as JSON
    beside `out` and runs `cvlpack build`. `payloads` maps names to bytes or to
    existing files; they are written next to the JSON and handed through
    unchanged: the description names them relative to that directory, for
    example {"payloads": [{"name": "app.jar", "file": "app.jar"}]}.
    Returns the installer's path."""
    out = Path(out).absolute()
    out.parent.mkdir(parents=True, exist_ok=True)
    base = out.with_suffix("")
    payload_dir = Path(str(base) + ".payloads")
    for name, content in (payloads or {}).items():
        target = payload_dir / name
        target.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, (bytes, bytearray)):
            target.write_bytes(bytes(content))
        else:
            shutil.copyfile(content, target)
    config = Path(str(base) + ".json")
    config.write_text(json.dumps(description, ensure_ascii=False, indent=2), encoding="utf-8")
    cvlpack = DIST / "cvlpack"
    stub = Path(stub) if stub else DIST / "setup.exe"
    for needed in (cvlpack, stub):
        if not needed.is_file():
            raise RigError(f"{needed} is missing: build both presets first")
    cmd = [str(cvlpack), "build", "--stub", str(stub), "--config", str(config), "--out", str(out)]
    if payloads:
        cmd += ["--base-dir", str(payload_dir)]
    done = subprocess.run(cmd, timeout=timeout, capture_output=True, text=True)
    if done.returncode != 0:
        raise RigError(f"cvlpack build failed ({done.returncode}): {done.stdout}{done.stderr}")
    return out
