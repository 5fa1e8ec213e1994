"""The one slow test of the progress dialog: a Java side that neither shows a
window nor marks itself up ends the installer after 2400 polls of the window
watcher (about four minutes) with message 20014. It proves the watcher runs on
the system's clock; when the limit strikes, how the bar moves meanwhile and what
ends the wait earlier are checked on a simulated clock in the unit tests."""

from __future__ import annotations

import time

import winerig
from test_installer_start import LONG_SLEEP, MESSAGES, env_for, installer, runtime


def test_java_side_without_window_times_out_after_2400_polls(wine, dist, workdir, tempdir):
    exe = installer(workdir, dist, f"on main\n  {LONG_SLEEP}\nend\n")
    trace = workdir / "trace.jsonl"
    started = time.monotonic()
    proc = wine.start(exe, [], env=env_for(tempdir, runtime(workdir), trace), timeout=600)
    try:
        box = proc.expect_message_box(timeout=420)
        waited = time.monotonic() - started
        assert box.text.replace("\r\n", "\n").startswith(MESSAGES[20014] + "\n\nLog: "), box
        box.press("OK")
        result = proc.wait(60)
    finally:
        proc.kill()
    assert result.code == 1, result
    log = winerig.read_log(winerig.newest_log(tempdir)).split("\n")
    assert "timeout" in log, log
    # The 2400th poll comes after 2399 pauses of 100 ms on the system's clock
    # (a little slack for timer rounding).
    assert waited >= 2399 * 0.1 - 1, waited
