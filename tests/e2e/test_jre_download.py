"""The runtime download and the manual choice of a java.exe, under Wine, for an
installer that carries no runtime on a machine that has none.

The archive comes from a small HTTP server on 127.0.0.1 that the tests start
and steer request by request: a whole answer, one without Content-Length, one
cut short, one of length 0, one that stalls until the test lets it go on. What
arrives is unpacked into "jre" like a runtime the installer carries. The
choice dialog (resource 104) and the system's file dialog are driven on the
rig's display."""

from __future__ import annotations

import gzip
import hashlib
import http.server
import io
import re
import socket
import sys
import tarfile
import threading
import time
from pathlib import Path

import pytest

import independent_overlay as ov
import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
import jrekit  # noqa: E402

MARKER_KEY = r"HKEY_CURRENT_USER\SOFTWARE\tarnwick-studio\velto"
GLOBAL_MARKER = "InstallStarted"
LOCATED_KEY = r"HKEY_LOCAL_MACHINE\SOFTWARE\tarnwick-studio\velto\locatedjvms"
USER_AGENT = "corvolane download agent"
MESSAGES = {
    1000: "Error",
    1005: "The JVM could not be started.",
    1009: "An internal error occurred (error code: {0})",
    1016: "No suitable {0}-bit Java runtime was found.",
    20001: "Downloading the Java runtime",
    20002: "The internet functions are missing.",
    20003: "The Java runtime could not be downloaded.",
    20004: "Where is java.exe?",
    20005: "This program needs a %S-bit Java runtime. Download one or locate it.",
    20006: "This program needs a %S-bit Java runtime. Locate it.",
    20007: "Preparing the installation wizard",
    20008: "%.6f|%.6f|%.4f|%.3f",
    20009: "Connecting",
    20010: "Download",
    20011: "Locate",
    20012: "Cancel",
    20013: "Example Setup",
    20019: "at least",
    20020: "at most",
}
NARROW = {107: "5", 2001: "i", 122: "com.example.Main"}
ARCHIVE = "jre.tar.gz"


# -- the server ------------------------------------------------------------------------------

class Answer:
    """What the server does with one request."""

    def __init__(self, body: bytes = b"", length: bool = True, cut_at: int | None = None,
                 pause_at: int | None = None, hold: bool = False, status: int = 200) -> None:
        self.body = body
        self.status = status
        self.length = length      # send a Content-Length header
        self.cut_at = cut_at      # close the connection after this many bytes
        self.pause_at = pause_at  # send this many bytes, then wait for go()
        self.hold = hold          # wait for go() before answering at all
        self.released = threading.Event()

    def go(self) -> None:
        self.released.set()


class Server:
    """HTTP/1.0 server on 127.0.0.1: request i gets answers[i] (the last one
    for every request beyond the list)."""

    def __init__(self, answers: list) -> None:
        self.answers = answers
        self.requests: list = []  # (path, user agent, range header)
        self.arrivals: list = []  # time.monotonic() of each request's arrival
        self._lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                with server._lock:
                    index = len(server.requests)
                    server.arrivals.append(time.monotonic())
                    server.requests.append((self.path, self.headers.get("User-Agent"),
                                            self.headers.get("Range")))
                answer = server.answers[min(index, len(server.answers) - 1)]
                if answer.hold:
                    answer.released.wait(120)
                self.send_response(answer.status)
                self.send_header("Content-Type", "application/octet-stream")
                if answer.length:
                    self.send_header("Content-Length", str(len(answer.body)))
                self.end_headers()
                body = answer.body if answer.cut_at is None else answer.body[:answer.cut_at]
                if answer.pause_at is not None:
                    self.wfile.write(body[:answer.pause_at])
                    self.wfile.flush()
                    answer.released.wait(120)
                    body = body[answer.pause_at:]
                self.wfile.write(body)
                self.wfile.flush()

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    @property
    def url(self) -> str:
        return f"http://127.0.0.1:{self.httpd.server_address[1]}/runtime/{ARCHIVE}"

    def start(self) -> "Server":
        self.thread.start()
        return self

    def stop(self) -> None:
        for answer in self.answers:
            answer.go()
        self.httpd.shutdown()
        self.httpd.server_close()

    def count(self) -> int:
        with self._lock:
            return len(self.requests)

    def gaps(self) -> list:
        """Seconds between the arrivals of consecutive requests."""
        with self._lock:
            return [b - a for a, b in zip(self.arrivals, self.arrivals[1:])]


@pytest.fixture
def serve():
    servers = []

    def start(*answers: Answer) -> Server:
        server = Server(list(answers)).start()
        servers.append(server)
        return server
    yield start
    for server in servers:
        server.stop()


def closed_port_url() -> str:
    """A URL on 127.0.0.1 where nothing listens."""
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        port = sock.getsockname()[1]
    return f"http://127.0.0.1:{port}/{ARCHIVE}"


CORRUPTED = "The bundled JRE is corrupted. If you downloaded the setup file please download it again."


def runtime_archive(workdir: Path) -> bytes:
    """A gzip-compressed tar of the stand-in runtime (bin\\java.exe, javaw.exe,
    bin\\server\\jvm.dll)."""
    home = workdir / "archived-runtime"
    jrekit.lay_out_runtime(home, jvm_subdir="server")
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for path in sorted(home.rglob("*")):
            tar.add(path, arcname=path.relative_to(home).as_posix(), recursive=False)
    return gzip.compress(data.getvalue())


def assert_unpacked(directory: Path) -> None:
    """The stand-in runtime lies unpacked in directory/jre, the archive is gone."""
    jre = directory / "jre"
    assert (jre / "bin" / "java.exe").read_bytes() == (jrekit.KIT_DIR / "java.exe").read_bytes()
    assert (jre / "bin" / "server" / "jvm.dll").read_bytes() == (jrekit.KIT_DIR / "jvm.dll").read_bytes()
    assert not (directory / ARCHIVE).exists()


# -- running the installer -------------------------------------------------------------------

def installer(workdir: Path, dist, narrow=None, script: str = "on main\nend\n", name="setup.exe") -> Path:
    out = workdir / name
    ov.build_installer(dist.setup_exe, out, narrow={**NARROW, **(narrow or {})}, wide=MESSAGES,
                       payloads=[("app.jar", (jrekit.SCRIPT_MARKER + "\n" + script).encode())])
    return out


def env_for(tempdir: Path, trace: Path | None = None) -> dict:
    env = winerig.temp_env(tempdir)
    env.update({"VELTO_LOG": "yes", "CORVOLANE_LOG": None, "VELTO_JAVA_HOME": None,
                "CORVOLANE_JAVA_HOME": None})
    if trace is not None:
        env.update(jrekit.trace_env(trace))
    return env


def log_lines(tempdir: Path) -> list:
    log = winerig.newest_log(tempdir)
    assert log is not None, f"no launcher log in {tempdir}"
    return winerig.read_log(log).split("\n")


def launcher_temp_dirs(tempdir: Path) -> list:
    return [p for p in tempdir.iterdir() if p.is_dir() and "_dir" in p.name]


def markers(wine, pid: int) -> dict:
    own = {GLOBAL_MARKER: "global", f"{GLOBAL_MARKER}_{pid}": "process"}
    return {own[name]: value for name, (_, value) in wine.reg_values(MARKER_KEY).items() if name in own}


def wait_for(condition, what: str, timeout: float = 60):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        assert time.monotonic() < deadline, f"{what} did not happen within {timeout} s"
        time.sleep(0.2)


def quiet_download(wine, exe: Path, tempdir: Path):
    """Runs the installer quietly in the extract-and-exit mode, which keeps
    its directory ("<exe>.test") and ends before any JVM would start."""
    return wine.run(exe, ["__cvl_extract_and_exit", "-q"], env=env_for(tempdir), timeout=240)


def subsequence(lines: list, wanted: list) -> bool:
    it = iter(lines)
    return all(any(line == w for line in it) for w in wanted)


# -- quiet download at once (157) --------------------------------------------------------------

def test_quiet_run_downloads_at_once_into_the_launcher_directory(wine, dist, workdir, tempdir, serve):
    body = runtime_archive(workdir)
    server = serve(Answer(body))
    exe = installer(workdir, dist, {150: server.url, 157: "1"})
    result = quiet_download(wine, exe, tempdir)
    assert result.code == 0, result
    assert result.stdout.replace("\r\n", "\n") == "No JRE found. Trying to download.\n", result
    log = log_lines(tempdir)
    assert subsequence(log, [f"Download location: {server.url}", "Downloading JRE", "download successful",
                             "Done"]), log
    assert any(re.fullmatch(rf"file size: {len(body)}, handle [0-9A-F]{{16}}", l) for l in log), log
    assert not [l for l in log[log.index("Downloading JRE"):] if l.startswith("ERROR: ")], log
    # Without a digest (166) none is computed.
    assert not [l for l in log if "SHA-256" in l], log
    # One request, as the download agent, for the whole file.
    assert server.requests == [(f"/runtime/{ARCHIVE}", USER_AGENT, None)]
    assert_unpacked(workdir / "setup.exe.test")


def test_length_zero_gives_an_empty_archive_that_cannot_be_unpacked(wine, dist, workdir, tempdir, serve):
    server = serve(Answer(b""))
    exe = installer(workdir, dist, {150: server.url, 157: "1"})
    result = quiet_download(wine, exe, tempdir)
    assert result.code == 1, result
    assert result.stderr.startswith(CORRUPTED), result
    log = log_lines(tempdir)
    assert any(re.fullmatch(r"file size: 0, handle [0-9A-F]{16}", l) for l in log), log
    assert subsequence(log, ["download successful", "Done", "ERROR: Could not untar JRE"]), log


# The pauses of the download are the system's: a new attempt comes at least a
# second after the one before it started, a new question for the length at
# least 300 ms after the one before. (The counts and the order of the calls are
# checked on a simulated clock in the unit tests.) Arrivals are taken on the
# same monotonic clock as the installer's; the slack is for timer rounding.
RETRY_PAUSE = 1.0
LENGTH_PAUSE = 0.3
SLACK = 0.02


def test_error_pages_are_failed_attempts_a_second_apart_and_never_saved(wine, dist, workdir, tempdir, serve):
    # Answers that are not 2xx, with a body and its length, are not the
    # archive: nothing is saved, and after three such attempts (a page, a
    # server error, a redirect that is not followed) the download failed.
    page = b"<html>Not Found</html>" * 50
    second, third = Answer(page, status=500, hold=True), Answer(page, status=302, hold=True)
    server = serve(Answer(page, status=404), second, third)
    exe = installer(workdir, dist, {150: server.url, 157: "1"})
    proc = wine.start(exe, ["__cvl_extract_and_exit", "-q"], env=env_for(tempdir), timeout=240)
    try:
        for answer, count in ((second, 2), (third, 3)):
            wait_for(lambda: server.count() == count, f"attempt {count}")
            assert not (workdir / "setup.exe.test" / ARCHIVE).exists()
            answer.go()
    finally:
        second.go()
        third.go()
    result = proc.wait()
    assert result.code == 1, result
    assert result.stderr.startswith(MESSAGES[20003]), result
    assert not (workdir / "setup.exe.test" / ARCHIVE).exists()
    log = log_lines(tempdir)
    assert [l for l in log if l.startswith("ERROR: the server answered with status ")] == \
        [f"ERROR: the server answered with status {status}" for status in (404, 500, 302)], log
    assert log.count("ERROR: Retry JRE download") == 3, log
    assert "download successful" not in log and "extracting JRE" not in log, log
    assert server.count() == 3
    assert all(gap >= RETRY_PAUSE - SLACK for gap in server.gaps()), server.gaps()


# -- the archive's digest (166) -------------------------------------------------------------------

def test_archive_with_its_digest_runs(wine, dist, workdir, tempdir, serve):
    body = runtime_archive(workdir)
    server = serve(Answer(body))
    digest = hashlib.sha256(body).hexdigest().upper()  # either case
    exe = installer(workdir, dist, {150: server.url, 157: "1", 166: digest})
    result = quiet_download(wine, exe, tempdir)
    assert result.code == 0, result
    log = log_lines(tempdir)
    assert subsequence(log, ["download successful", "SHA-256 of the runtime archive verified", "Done",
                             "extracting JRE"]), log
    assert server.count() == 1
    assert_unpacked(workdir / "setup.exe.test")


@pytest.mark.parametrize("digest", ["wrong", "malformed"])
def test_archive_without_its_digest_is_refused_and_retried(wine, dist, workdir, tempdir, serve, digest):
    # Another archive than the one the installer names (here: a good runtime,
    # but not the expected one): deleted before anything of it is unpacked,
    # fetched again, and after three attempts the download failed. A digest
    # that is no digest matches nothing.
    body = runtime_archive(workdir)
    expected = hashlib.sha256(body + b"x").hexdigest() if digest == "wrong" else "not a digest"
    third = Answer(body, hold=True)
    server = serve(Answer(body), Answer(body), third)
    trace = workdir / "trace.jsonl"
    exe = installer(workdir, dist, {150: server.url, 157: "1", 166: expected})
    proc = wine.start(exe, ["-q"], env=env_for(tempdir, trace), timeout=240)
    try:
        # While the third request waits, the second archive is already gone
        # and nothing of it was unpacked.
        wait_for(lambda: server.count() == 3, "the third attempt")
        (directory,) = launcher_temp_dirs(tempdir)
        assert sorted(p.name for p in directory.iterdir()) == ["app.jar"]
    finally:
        third.go()
    result = proc.wait()
    assert result.code == 1, result
    assert result.stderr.startswith(MESSAGES[20003]), result
    log = log_lines(tempdir)
    assert len([l for l in log if l == "ERROR: " + CORRUPTED]) == 3, log
    if digest == "wrong":
        actual = hashlib.sha256(body).hexdigest()
        assert log.count(f"ERROR: SHA-256 of the runtime archive is {actual}, expected {expected}") == 3, log
    else:
        assert log.count("ERROR: the configured SHA-256 of the runtime archive is not 64 hexadecimal digits: "
                         "not a digest") == 3, log
    assert log.count("ERROR: Retry JRE download") == 3, log
    assert "Done" not in log and "extracting JRE" not in log, log
    assert not [l for l in log if l.startswith("JRE dir:") or l.startswith("Loading of JVM")], log
    assert not trace.exists() or not jrekit.events(jrekit.read_trace(trace), "init")
    # The fatal exit removed the launcher temporary directory.
    assert [list(p.iterdir()) for p in launcher_temp_dirs(tempdir)] in ([], [[]])


def test_three_failed_attempts_end_with_20003(wine, dist, workdir, tempdir):
    exe = installer(workdir, dist, {150: closed_port_url(), 157: "1"})
    result = wine.run(exe, ["-q"], env=env_for(tempdir), timeout=240)
    assert result.code == 1, result
    assert result.stderr.startswith(MESSAGES[20003]), result
    log = log_lines(tempdir)
    failures = [l for l in log if l.startswith("ERROR: InternetOpenUrl failed with error code ")]
    retries = [l for l in log if l == "ERROR: Retry JRE download"]
    assert (len(failures), len(retries)) == (3, 3), log
    assert "Done" not in log
    # The fatal exit removes the launcher temporary directory.
    assert [list(p.iterdir()) for p in launcher_temp_dirs(tempdir)] in ([], [[]])


def test_cut_connection_and_error_page_are_retried_from_the_start(wine, dist, workdir, tempdir, serve):
    # A connection that ends before the announced length, then an error page:
    # each a failed attempt; the third gets the archive and the run goes on.
    body = runtime_archive(workdir)
    page = Answer(b"busy", status=503, hold=True)
    server = serve(Answer(body, cut_at=len(body) // 3), page, Answer(body))
    exe = installer(workdir, dist, {150: server.url, 157: "1"})
    proc = wine.start(exe, ["__cvl_extract_and_exit", "-q"], env=env_for(tempdir), timeout=240)
    try:
        # The second request waits for its answer: by then the partial file of
        # the first attempt is gone.
        wait_for(lambda: server.count() == 2, "the second attempt")
        assert not (workdir / "setup.exe.test" / ARCHIVE).exists()
    finally:
        page.go()
    result = proc.wait()
    assert result.code == 0, result
    log = log_lines(tempdir)
    assert subsequence(log, ["Downloading JRE", "ERROR: Retry JRE download",
                             "ERROR: the server answered with status 503", "ERROR: Retry JRE download",
                             "download successful", "Done"]), log
    assert len([l for l in log if l.startswith("ERROR: InternetReadFile failed with error code ")]) == 1, log
    # Each attempt asked for the whole file again, not for the rest.
    assert [r[2] for r in server.requests] == [None, None, None]
    assert_unpacked(workdir / "setup.exe.test")


def test_response_without_length_is_asked_again_300ms_later(wine, dist, workdir, tempdir, serve):
    # Two answers without a length, each followed by a new request after a
    # pause; the third has one and is saved. (Twenty questions, then the
    # attempt gives up and the next one starts: in the unit tests.)
    body = runtime_archive(workdir)
    server = serve(Answer(body, length=False), Answer(body, length=False), Answer(body))
    exe = installer(workdir, dist, {150: server.url, 157: "1"})
    result = quiet_download(wine, exe, tempdir)
    assert result.code == 0, result
    log = log_lines(tempdir)
    tries = [l for l in log if l.startswith("ERROR: HttpQueryInfo (try ")]
    assert tries == [f"ERROR: HttpQueryInfo (try {n}) failed with error code 12150" for n in (1, 2)], log
    assert subsequence(log, ["Downloading JRE", tries[1], "download successful", "Done"]), log
    assert "ERROR: Giving up" not in log and "ERROR: Retry JRE download" not in log, log
    assert server.count() == 3
    assert all(gap >= LENGTH_PAUSE - SLACK for gap in server.gaps()), server.gaps()
    assert_unpacked(workdir / "setup.exe.test")


# -- the download under the progress dialog ---------------------------------------------------

def expect_dialog(proc, timeout=30) -> winerig.Box:
    return winerig.expect_message_box(proc, timeout=timeout, window_class="MyDialogClass")


def test_progress_line_and_bar_under_the_dialog(wine, dist, workdir, tempdir, serve):
    body = runtime_archive(workdir)
    stalled = Answer(body, pause_at=16384)
    server = serve(stalled)
    trace = workdir / "trace.jsonl"
    exe = installer(workdir, dist, {150: server.url, 157: "1"}, script="on main\n  mark installer running\nend\n")
    proc = wine.start(exe, [], env=env_for(tempdir, trace), timeout=240)
    try:
        def progress_shown():
            # The line is set first, then the bar to the integer part of the
            # percentage: wait for both.
            dialog = expect_dialog(proc)
            status = dialog.control(1002)
            if not (status["visible"] and "|" in status["text"]):
                return None
            percent = float(status["text"].split("|")[2])
            return dialog if dialog.control(1001)["position"] == int(percent) else None
        dialog = wait_for(progress_shown, "the progress line and the bar")
        assert dialog.control(1003)["text"] == MESSAGES[20001]
        assert dialog.control(2)["text"] == MESSAGES[20012]
        received_mb, total_mb, percent, speed = (float(x) for x in dialog.control(1002)["text"].split("|"))
        # received and total in megabytes, the percentage of the two, a speed.
        assert total_mb == pytest.approx(len(body) / 1048576, abs=1e-6)
        assert 0 < received_mb < total_mb
        assert percent == pytest.approx(received_mb * 100 / total_mb, abs=1e-3)
        assert speed > 0
    finally:
        stalled.go()
    # The run goes on with the downloaded runtime: unpacked, and the Java side runs on it.
    result = proc.wait()
    assert result.code == 0, result
    log = log_lines(tempdir)
    assert subsequence(log, ["Downloading JRE", "download successful", "Done", "extracting JRE"]), log
    (directory,) = launcher_temp_dirs(tempdir)
    assert_unpacked(directory)
    assert [r["text"] for r in jrekit.events(jrekit.read_trace(trace), "mark")] == ["installer running"]


# -- the choice dialog ---------------------------------------------------------------------------

def expect_choice(proc, timeout=30) -> winerig.Box:
    return winerig.expect_message_box(proc, timeout=timeout, caption=MESSAGES[20013])


def post_command(box: winerig.Box, ident: int) -> None:
    """Sends the dialog the command of a button without waiting for it to
    close (Locate keeps it open while the file dialog runs)."""
    done = box.prefix.run(winerig.rig_tool("boxpoke"),
                          ["--pid", str(box.pid), "--caption-hex", box.caption.encode().hex(),
                           "--timeout", "3000", "--press", str(ident), "--via", "command"],
                          timeout=30, via_rawexec=False)
    assert done.code in (0, 3), done


def choose_file(proc, path: str) -> None:
    """Types a path into the file dialog's name field and opens it."""
    files = proc.expect_message_box(caption=MESSAGES[20004])
    done = files.prefix.run(winerig.rig_tool("boxpoke"),
                            ["--pid", str(files.pid), "--caption-hex", files.caption.encode().hex(),
                             "--timeout", "3000", "--set-text", "1148", "--text-hex", path.encode().hex(),
                             "--press", "1"], timeout=30, via_rawexec=False)
    assert done.code == 0, done


CHOICE_TEXTS = [
    # (download offered, minimum, maximum, text)
    (True, "", "", "This program needs a 64-bit Java runtime. Download one or locate it."),
    (False, "", "", "This program needs a 64-bit Java runtime. Locate it."),
    (True, "1.7", "", "This program needs a 64-bit Java runtime. Download one or locate it. (at least 1.7)"),
    (False, "", "11", "This program needs a 64-bit Java runtime. Locate it. (at most 11)"),
    (True, "1.7", "11",
     "This program needs a 64-bit Java runtime. Download one or locate it. (at least 1.7, at most 11)"),
]


@pytest.mark.parametrize("offered,minimum,maximum,text", CHOICE_TEXTS)
def test_choice_dialog_text_and_cancel(wine, dist, workdir, tempdir, offered, minimum, maximum, text):
    narrow = {126: minimum, 127: maximum}
    if offered:
        narrow[150] = closed_port_url()
    exe = installer(workdir, dist, narrow)
    proc = wine.start(exe, [], env=env_for(tempdir), timeout=240)
    choice = expect_choice(proc)
    assert choice.control(1003)["text"] == text
    assert choice.data["owner"] == "MyDialogClass"
    # Download (the default button) only with a location; Locate and Cancel always.
    assert choice.buttons == ([(1004, "Download")] if offered else []) + [(1005, "Locate"), (2, "Cancel")]
    assert markers(wine, proc.winpid) == {"process": 1, "global": 1}
    # Cancel ends the installer with 1 and clears both markers.
    choice.press("Cancel")
    assert proc.wait().code == 1
    assert markers(wine, proc.winpid) == {}
    assert "Canceled installer" not in log_lines(tempdir)
    assert [list(p.iterdir()) for p in launcher_temp_dirs(tempdir)] in ([], [[]])


def test_enter_without_a_location_does_not_download(wine, dist, workdir, tempdir):
    # The hidden Download button is still the default one: Enter must not
    # start a download from an empty location.
    exe = installer(workdir, dist, {})
    proc = wine.start(exe, [], env=env_for(tempdir), timeout=240)
    try:
        choice = expect_choice(proc)
        post_command(choice, 1004)
        choice = expect_choice(proc)
        assert choice.control(1003)["text"] == CHOICE_TEXTS[1][3]
        assert "Downloading JRE" not in log_lines(tempdir)
        choice.press("Cancel")
        assert proc.wait().code == 1
    finally:
        proc.kill()
        proc.wait()


def test_locate_refused_keeps_the_dialog_then_accepted_runs_the_installer(wine_fresh_state, dist, workdir,
                                                                          tempdir):
    wine = wine_fresh_state
    old = jrekit.lay_out_runtime(workdir / "old", jvm_subdir="server")
    jrekit.set_behaviour(old, stderr=['java version "1.6.0_45"'])
    good = jrekit.lay_out_runtime(workdir / "good", jvm_subdir="server")
    trace = workdir / "trace.jsonl"
    exe = installer(workdir, dist, {126: "1.7"}, script="on main\n  mark installer running\nend\n")
    proc = wine.start(exe, [], env=env_for(tempdir, trace), timeout=240)
    try:
        # Too old: the loading step says so, the choice dialog stays.
        post_command(expect_choice(proc), 1005)
        choose_file(proc, winerig.win_path(old / "java.exe"))
        refused = proc.expect_message_box(caption=MESSAGES[1000], press="OK")
        assert refused.text.startswith("No suitable 64-bit Java runtime was found."), refused
        assert not wine.reg_key_exists(LOCATED_KEY + "\\" + winerig.win_path(old / "java.exe").replace("\\", "/"))
        # The user closes the file dialog: the choice dialog stays too.
        post_command(expect_choice(proc), 1005)
        proc.expect_message_box(caption=MESSAGES[20004], press="Cancel")
        # A usable one: loaded, recorded, and the installer starts on it.
        post_command(expect_choice(proc), 1005)
        choose_file(proc, winerig.win_path(good / "java.exe"))
        result = proc.wait()
    finally:
        proc.kill()
        proc.wait()
    assert result.code == 0, result
    log = log_lines(tempdir)
    assert subsequence(log, [f"Got JRE location {winerig.win_path(old / 'java.exe')} (java exe: 1)",
                             "ERROR: Provided JVM unusable",
                             f"Got JRE location {winerig.win_path(good / 'java.exe')} (java exe: 1)",
                             "Loading of JVM-DLL successful"]), log
    assert "Downloading JRE" not in log
    assert wine.reg_key_exists(LOCATED_KEY + "\\" + winerig.win_path(good / "java.exe").replace("\\", "/"))
    assert [r["text"] for r in jrekit.events(jrekit.read_trace(trace), "mark")] == ["installer running"]


@pytest.mark.parametrize("only_for_download", [False, True], ids=["work-dialog", "dialog-155"])
def test_download_chosen_in_the_dialog(wine, dist, workdir, tempdir, serve, only_for_download):
    # Under the work sequence's dialog (range 0..400), or under the dialog that
    # opens for this step alone (155: the work runs on without it, range 0..100).
    body = runtime_archive(workdir)
    stalled = Answer(body, pause_at=16384)
    server = serve(stalled)
    narrow = {150: server.url, 155: "1"} if only_for_download else {150: server.url}
    trace = workdir / "trace.jsonl"
    exe = installer(workdir, dist, narrow, script="on main\n  mark installer running\nend\n")
    proc = wine.start(exe, [], env=env_for(tempdir, trace), timeout=240)
    try:
        choice = expect_choice(proc)
        assert choice.data["owner"] == "MyDialogClass"
        choice.press("Download")

        def progress_shown():
            # The line is set first, then the bar: wait for both.
            dialog = expect_dialog(proc)
            text = dialog.control(1002)["text"]
            if "|" not in text:
                return None
            shown = dialog.control(1001)["position"] == int(float(text.split("|")[2]))
            return dialog if shown else None
        dialog = wait_for(progress_shown, "the progress line and the bar")
        assert dialog.control(1001)["range"] == ([0, 100] if only_for_download else [0, 400])
    finally:
        stalled.go()
    # The downloaded runtime is unpacked and the Java side runs on it.
    result = proc.wait()
    assert result.code == 0, result
    log = log_lines(tempdir)
    assert subsequence(log, [f"Download location: {server.url}", "Downloading JRE", "download successful",
                             "Done", "extracting JRE"]), log
    (directory,) = launcher_temp_dirs(tempdir)
    assert_unpacked(directory)
    assert [r["text"] for r in jrekit.events(jrekit.read_trace(trace), "mark")] == ["installer running"]


@pytest.mark.parametrize("carried", [False, True], ids=["runtime-installed", "runtime-carried"])
def test_manual_switch_offers_the_choice_whatever_runtime_there_is(wine, dist, workdir, tempdir, carried):
    # A runtime the search would find, or one the installer carries: "-manual"
    # leaves both aside and asks the user.
    env = env_for(tempdir)
    payloads = [("app.jar", (jrekit.SCRIPT_MARKER + "\non main\nend\n").encode())]
    if carried:
        payloads.append((ARCHIVE, runtime_archive(workdir)))
    else:
        jrekit.lay_out_runtime(workdir / "installed", jvm_subdir="server")
        env["VELTO_JAVA_HOME"] = winerig.win_path(workdir / "installed")
    exe = workdir / "setup.exe"
    ov.build_installer(dist.setup_exe, exe, narrow=NARROW, wide=MESSAGES, payloads=payloads)
    proc = wine.start(exe, ["-manual"], env=env, timeout=240)
    choice = expect_choice(proc)
    assert choice.control(1003)["text"] == CHOICE_TEXTS[1][3]
    log = log_lines(tempdir)
    assert ("Included JRE not used because of manual switch" in log) == carried, log
    assert not [l for l in log if l.startswith("LoadDLL")], log
    choice.press("Cancel")
    assert proc.wait().code == 1
