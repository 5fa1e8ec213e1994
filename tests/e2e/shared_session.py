"""shared_session.py start|stop PREFIX

The CTest fixture of a slot of end-to-end suites (see CMakeLists.txt).
start: a fresh copy of the template prefix at PREFIX with a display, a
persistent wineserver and Wine's desktop, which outlive this script; the
suites of the slot attach to it (CVL_E2E_SESSION=PREFIX). stop: ends all of
it and removes the prefix.
"""

import sys

import winerig


def main(argv: list) -> int:
    if len(argv) != 3 or argv[1] not in ("start", "stop"):
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    if argv[1] == "start":
        prefix = winerig.start_shared_session(argv[2])
        print(f"shared session on {prefix.path}, display {prefix.display}")
    else:
        winerig.stop_shared_session(argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
