"""The pipe channel and the native dialogs from the Java side of real
installers: setup.exe registers its natives with the stand-in runtime, and the
Java side (a script jar among the payload files) calls them through the
registered pointers. Two installer processes, the second started by the first
one's Java side, exchange data blocks over a pipe that the first created; a
task dialog and a file dialog are answered through the rig as a user would."""

from __future__ import annotations

import json
import os
import sys
import time
from pathlib import Path

import pytest

import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(winerig.REPO / "tests" / "pe"))
import check_pe  # noqa: E402
import jrekit  # noqa: E402

BACKEND = "Win32CommunicationBackend"


def installer(workdir: Path, name: str, script: str, narrow: dict | None = None) -> Path:
    description = {"narrow": {"launcherFlavour": "i", "classPath": "app.jar;", **(narrow or {})},
                   "wide": {"1000": "Error"},
                   "payloads": [{"name": "app.jar", "file": "app.jar"}]}
    jar = jrekit.write_script(workdir / f"{name}.jar", script)
    return winerig.pack(description, {"app.jar": jar}, workdir / f"{name}.exe")


def environment(tempdir: Path, runtime: Path, trace: Path) -> dict:
    return (winerig.temp_env(tempdir) | jrekit.trace_env(trace) |
            {"VELTO_LOG": "yes", "VELTO_JAVA_HOME": winerig.win_path(runtime)})


@pytest.fixture(autouse=True)
def every_native(dist):
    """The registration binds all classes or none after the first that lacks
    a native, so these calls need a setup.exe that carries every one."""
    exported = set(check_pe.Image(str(winerig.DIST / "setup.exe")).exports())
    for cls, methods in check_pe.REGISTERED:
        for method in methods:
            if check_pe.PACKAGE + cls + "_" + method not in exported:
                pytest.fail(f"setup.exe lacks {cls}.{method}, so the registration stops before "
                            "the classes called here")


@pytest.fixture
def runtime(workdir) -> Path:
    home = workdir / "runtime"
    jrekit.lay_out_runtime(home, jvm_subdir="server")
    return home


def natives(trace: Path) -> list:
    return jrekit.events(jrekit.read_trace(trace), "native")


def registration_complete(trace: Path) -> None:
    records = jrekit.read_trace(trace)
    assert [r["result"] for r in jrekit.events(records, "registerNatives")] == [0] * 13
    assert jrekit.unexpected(records, "warning") == []


def byte_array(data: bytes) -> str:
    return json.dumps({"byte[]": data.hex()})


def test_task_dialog_answered_through_the_rig(wine, dist, workdir, tempdir, runtime):
    exe = installer(workdir, "task", (
        "on main\n"
        "  native VistaTaskDialog.show0 [0, \"Continue?\", \"Install the service\", \"It starts with Windows.\","
        " 0, 32514, 0, null, [\"Install\", \"Skip\", \"Later\"], 0]\n"
        "end\n"))
    trace = workdir / "task.trace"
    proc = wine.start(exe, ["-q"], env=environment(tempdir, runtime, trace))
    box = proc.expect_message_box(timeout=60, caption="Continue?")
    assert {"Install", "Skip", "Later"} <= set(box.button_labels)
    box.press("Later")
    assert proc.wait(60).code == 0
    registration_complete(trace)
    assert [r["result"] for r in natives(trace)] == [3]


def test_file_dialog_cancelled_through_the_rig_returns_null(wine, dist, workdir, tempdir, runtime):
    exe = installer(workdir, "files", (
        "on main\n"
        "  native VistaFileChooser.initialize0\n"
        "  native VistaFileChooser.displayDialog0 [0, \"Choose the archive\", null, \"C:\\\\windows\", null,"
        " 0, 0, false, null, [\"Archives\"], [\"*.zip\"], 0, [\"Keep\"], [true]]\n"
        "end\n"))
    trace = workdir / "files.trace"
    proc = wine.start(exe, ["-q"], env=environment(tempdir, runtime, trace))
    box = proc.expect_message_box(timeout=60, caption="Choose the archive")
    box.press("Cancel")
    assert proc.wait(60).code == 0
    registration_complete(trace)
    calls = natives(trace)
    assert [r["method"] for r in calls] == ["initialize0", "displayDialog0"]
    assert calls[1]["result"] is None
    assert calls[1]["after"][-1] == {"boolean[]": [True]}


def test_two_installers_exchange_blocks_over_a_pipe(wine, dist, workdir, tempdir):
    pipe = f"\\\\.\\pipe\\cvl-e2e-{os.getpid()}"
    name = json.dumps(pipe)
    few = bytes([0, 1, 0x7F, 0x80, 0xFF])
    large = bytes((i * 7 + (i >> 9)) & 0xFF for i in range(5 * 2**20 + 3))
    client = installer(workdir, "client", (
        "on main\n"
        f"  native {BACKEND}.connectClient0 [{name}]\n"
        "  keep pipe\n"
        f"  native {BACKEND}.writeDataBlock0 [{{\"Kept\": \"pipe\"}}, \"\"]\n"
        f"  native {BACKEND}.writeDataBlock0 [{{\"Kept\": \"pipe\"}}, {byte_array(few)}]\n"
        f"  native {BACKEND}.writeDataBlock0 [{{\"Kept\": \"pipe\"}}, {byte_array(large)}]\n"
        f"  native {BACKEND}.readDataBlock0 [{{\"Kept\": \"pipe\"}}]\n"
        f"  native {BACKEND}.closeHandle0 [{{\"Kept\": \"pipe\"}}]\n"
        "end\n"), {"jreSearchSequence": "ECVL_CLIENT_JRE;"})
    # The server's Java side starts the client installer itself, which
    # inherits its environment. Each finds a runtime of its own through its
    # search sequence, so that each writes its own trace beside its jvm.dll.
    client_command = json.dumps(winerig.quote_arg(winerig.win_path(client)) + " -q")
    server = installer(workdir, "server", (
        "on main\n"
        f"  native {BACKEND}.createListener0 [{name}]\n"
        "  keep pipe\n"
        f"  native Misc.launch0 [null, {client_command}]\n"
        f"  native {BACKEND}.connectNamedPipe0 [{{\"Kept\": \"pipe\"}}]\n"
        f"  native {BACKEND}.readDataBlock0 [{{\"Kept\": \"pipe\"}}]\n"
        f"  native {BACKEND}.readDataBlock0 [{{\"Kept\": \"pipe\"}}]\n"
        f"  native {BACKEND}.readDataBlock0 [{{\"Kept\": \"pipe\"}}]\n"
        f"  native {BACKEND}.writeDataBlock0 [{{\"Kept\": \"pipe\"}}, \"6f6b\"]\n"
        # The client closes its end once it has the reply.
        f"  native {BACKEND}.readDataBlock0 [{{\"Kept\": \"pipe\"}}]\n"
        f"  native {BACKEND}.disconnectNamedPipe0 [{{\"Kept\": \"pipe\"}}]\n"
        f"  native {BACKEND}.closeHandle0 [{{\"Kept\": \"pipe\"}}]\n"
        "end\n"), {"jreSearchSequence": "ECVL_SERVER_JRE;"})
    homes = {}
    for side in ("server", "client"):
        homes[side] = workdir / f"{side}-runtime"
        bin_dir = jrekit.lay_out_runtime(homes[side], jvm_subdir="server")
        jrekit.set_behaviour(bin_dir, stderr=['java version "1.8.0_45"'])
    server_trace = homes["server"] / "bin" / "server" / "jrekit.trace"
    client_trace = homes["client"] / "bin" / "server" / "jrekit.trace"
    env = winerig.temp_env(tempdir) | {"VELTO_LOG": "yes", "CVL_SERVER_JRE": winerig.win_path(homes["server"]),
                                       "CVL_CLIENT_JRE": winerig.win_path(homes["client"])}
    result = wine.run(server, ["-q"], env=env, timeout=180)
    assert result.code == 0, result.stderr
    # The client ends on its own after the server: wait for its JVM to go.
    deadline = time.monotonic() + 60
    while not jrekit.events(jrekit.read_trace(client_trace), "destroy"):
        assert time.monotonic() < deadline, "the client installer did not end"
        time.sleep(0.2)
    registration_complete(server_trace)
    registration_complete(client_trace)

    served = natives(server_trace)
    assert [r["method"] for r in served] == ["createListener0", "launch0", "connectNamedPipe0", "readDataBlock0",
                                              "readDataBlock0", "readDataBlock0", "writeDataBlock0",
                                              "readDataBlock0", "disconnectNamedPipe0", "closeHandle0"]
    assert served[0]["result"] not in (-1, 0)
    assert served[1]["result"] == 0
    assert served[2]["result"] is True
    assert served[3]["result"] == {"byte[]": ""}
    assert served[4]["result"] == {"byte[]": few.hex()}
    assert served[5]["result"] == {"byte[]": large.hex()}, "the large block arrived altered"
    assert served[6]["result"] is True
    assert served[7]["result"] is None
    received = natives(client_trace)
    assert [r["method"] for r in received] == ["connectClient0", "writeDataBlock0", "writeDataBlock0",
                                                "writeDataBlock0", "readDataBlock0", "closeHandle0"]
    assert received[0]["result"] not in (-1, 0)
    assert [r["result"] for r in received[1:5]] == [True, True, True, {"byte[]": "6f6b"}]


RELAY_KEY = r"HKEY_CURRENT_USER\Software\Wine\Debug"


def relay_calls(stderr: str, function: str) -> list:
    """The arguments of each relay "Call" line of the function."""
    found = []
    for line in stderr.replace("\r\n", "\n").split("\n"):
        at = line.find(f".{function}(")
        if ":Call " in line and at >= 0:
            found.append(line[at + len(function) + 2:].rsplit(")", 1)[0])
    return found


def test_the_pipe_is_made_as_its_first_instance_and_opened_for_identification_only(wine, workdir, tempdir, runtime):
    """Wine ignores FILE_FLAG_FIRST_PIPE_INSTANCE (a pipe made beforehand with
    any number of instances is shared) and the client's quality of service,
    so the relay trace of the installer shows the flags in the calls: the
    listener asks for the first instance (0x00080000 with PIPE_ACCESS_DUPLEX),
    the client for identification only (SECURITY_SQOS_PRESENT |
    SECURITY_IDENTIFICATION, 0x00110000)."""
    name = f"\\\\.\\pipe\\cvl-relay-{os.getpid()}-{time.monotonic_ns()}"
    script = "\n".join([
        "on main",
        f"  native {BACKEND}.createListener0 [{json.dumps(name)}]",
        "  keep server",
        "  start client",
        f"  native {BACKEND}.connectNamedPipe0 [{{\"Kept\": \"server\"}}]",
        f"  native {BACKEND}.readDataBlock0 [{{\"Kept\": \"server\"}}]",
        f"  native {BACKEND}.closeHandle0 [{{\"Kept\": \"server\"}}]",
        "end",
        "thread client",
        f"  native {BACKEND}.connectClient0 [{json.dumps(name)}]",
        "  keep client",
        f"  native {BACKEND}.writeDataBlock0 [{{\"Kept\": \"client\"}}, \"0102\"]",
        f"  native {BACKEND}.closeHandle0 [{{\"Kept\": \"client\"}}]",
        "end", ""])
    exe = installer(workdir, "relay", script)
    trace = workdir / "trace.jsonl"
    wine.reg_set(RELAY_KEY, "RelayInclude", "CreateNamedPipeW;CreateFileW")
    try:
        result = wine.run(exe, ["-q"], env=environment(tempdir, runtime, trace) | {"WINEDEBUG": "+relay"},
                          timeout=120)
    finally:
        wine.reg_delete_value(RELAY_KEY, "RelayInclude")
    assert result.code == 0
    calls = jrekit.events(jrekit.read_trace(trace), "native")
    assert {c["method"]: c["result"] for c in calls}["readDataBlock0"] == {"byte[]": "0102"}

    shown = name.replace("\\", "\\\\")
    listeners = [args.split(",") for args in relay_calls(result.stderr, "CreateNamedPipeW") if shown in args]
    assert len(listeners) == 1, result.stderr[-2000:]
    # A 32-bit argument travels in a 64-bit slot whose upper half means nothing.
    dword = lambda text: int(text, 16) & 0xFFFFFFFF
    assert dword(listeners[0][1]) == 0x00080003
    opens = [args.split(",") for args in relay_calls(result.stderr, "CreateFileW") if shown in args]
    assert opens, result.stderr[-2000:]
    # Arguments: name, access, sharing, security attributes, disposition, flags, template.
    assert all(dword(args[1]) == 0xC0000000 and dword(args[5]) == 0x00110000 for args in opens), opens
