"""The one slow test of the progress dialog: a Java side that neither shows a
window nor marks itself up ends the installer after 2400 polls of the window
watcher (about four minutes) with message 20014."""

from __future__ import annotations

import winerig
from test_installer_start import LONG_SLEEP, MESSAGES, env_for, installer, runtime


def test_java_side_without_window_times_out_after_2400_polls(wine, dist, workdir, tempdir):
    exe = installer(workdir, dist, f"on main\n  {LONG_SLEEP}\nend\n")
    trace = workdir / "trace.jsonl"
    proc = wine.start(exe, [], env=env_for(tempdir, runtime(workdir), trace), timeout=600)
    try:
        box = proc.expect_message_box(timeout=420)
        assert box.text.replace("\r\n", "\n").startswith(MESSAGES[20014] + "\n\nLog: "), box
        box.press("OK")
        result = proc.wait(60)
    finally:
        proc.kill()
    assert result.code == 1, result
    log = winerig.read_log(winerig.newest_log(tempdir)).split("\n")
    assert "timeout" in log, log
