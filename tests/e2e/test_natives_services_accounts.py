"""The service, account and ACL natives end to end under Wine: the Java side, a
script of the stand-in jvm.dll, calls them through the pointers that the
launcher registered, once in setup.exe (the script travels as the payload
"app.jar") and once in uninstall.exe with its helper library cvlinst.dll (the
script is ".corvolane\\cvlruntime.jar"). The script installs the test service
(testservice.exe of the Windows-side tests), reads it back and removes it,
grants Authenticated Users read access to a registry key, and asks for the
user's SID, a built-in account's name and a group membership; each result is
checked in the runtime's trace."""

from __future__ import annotations

import shutil
import sys
from pathlib import Path

import pytest

import independent_overlay as ov
import winerig

sys.path.insert(0, str(winerig.REPO / "tests" / "jrekit"))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(winerig.REPO / "tests" / "pe"))
import check_pe  # noqa: E402
import jrekit  # noqa: E402
from script_launchers import script_uninstaller  # noqa: E402

TEST_SERVICE = winerig.MINGW_BUILD / "tests" / "win" / "testservice.exe"
ACL_KEY = r"HKEY_CURRENT_USER\Software\CorvolaneTests\E2EAcl"
ACL_OBJECT = r"CURRENT_USER\Software\CorvolaneTests\E2EAcl"
MESSAGES = {1000: "Error", 1005: "The JVM could not be started.", 1009: "An internal error occurred (error code: {0})"}


def carries_every_native(module: Path) -> None:
    """The registration stops at the first class that lacks a native, before
    the classes called here, so the calls need a module that carries all."""
    if not module.is_file():
        pytest.fail(f"{module} is missing: build the mingw and host presets first")
    exported = set(check_pe.Image(str(module)).exports())
    for cls, methods in check_pe.REGISTERED:
        for method in methods:
            if check_pe.PACKAGE + cls + "_" + method not in exported:
                pytest.fail(f"{module.name} lacks {cls}.{method}, so the registration stops before "
                            "the classes called here")


def json_text(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def script(service: str, binary: str) -> str:
    name = json_text(service)
    return "\n".join([
        "on main",
        f"  native Win32Services.installService0 [{name}, \"CVL end-to-end service\", {json_text(binary)}]",
        f"  native Win32Services.queryStatus0 [{name}]",
        f"  native Win32Services.getStartType0 [{name}]",
        f"  native Win32Services.getServiceBinary0 [{name}]",
        f"  native Win32Services.uninstallService0 [{name}]",
        f"  native Win32Services.queryStatus0 [{name}]",
        f"  native ACLHandling.addACE [{json_text(ACL_OBJECT)}, true, true, false, false, false, 1, null]",
        "  native Win32UserInfo.getUserSid0",
        "  native Win32UserInfo.getAccountName0 [\"S-1-5-32-544\", false]",
        "  native Win32UserInfo.isMemberOfGroup0 [544]",
        "end",
        "",
    ])


def check_results(records: list, binary: str) -> None:
    calls = [(r["class"].rsplit("/", 1)[-1] + "." + r["method"], r["result"])
             for r in jrekit.events(records, "native")]
    assert [c[0] for c in calls] == [
        "Win32Services.installService0", "Win32Services.queryStatus0", "Win32Services.getStartType0",
        "Win32Services.getServiceBinary0", "Win32Services.uninstallService0", "Win32Services.queryStatus0",
        "ACLHandling.addACE", "Win32UserInfo.getUserSid0", "Win32UserInfo.getAccountName0",
        "Win32UserInfo.isMemberOfGroup0"], calls
    results = [c[1] for c in calls]
    # Installed demand-start and stopped, with its command line; removed.
    assert results[:6] == [0, -1, -3, binary, 0, 1060], results
    assert results[6] is True
    assert results[7].startswith("S-1-5-21-"), results[7]
    assert results[8:] == [".\\Administrators", True], results
    assert all("exception" not in r and "error" not in r for r in jrekit.events(records, "native"))
    assert [r["result"] for r in jrekit.events(records, "registerNatives")] == [0] * 13


@pytest.fixture
def acl_wine(wine_fresh_state) -> winerig.Prefix:
    """The session prefix with the script's registry key made afresh, so that
    the entry the script adds lands on the default access list, and removed
    afterwards. The service the script installs it removes itself, under a
    name no other test uses: nothing else of the run stays in the prefix."""
    wine_fresh_state.reg_delete_keys([ACL_KEY])
    wine_fresh_state.reg_set(ACL_KEY, "v", "x")
    yield wine_fresh_state
    wine_fresh_state.reg_delete_keys([ACL_KEY])


@pytest.fixture
def setup_natives(dist) -> None:
    carries_every_native(dist.setup_exe)


@pytest.fixture
def helper_natives() -> None:
    if not (winerig.DIST / "uninstall.exe").is_file():
        pytest.fail(f"{winerig.DIST / 'uninstall.exe'} is missing: build the mingw and host presets first")
    carries_every_native(winerig.DIST / "cvlinst.dll")


@pytest.fixture
def service_binary(workdir) -> str:
    if not TEST_SERVICE.is_file():
        pytest.fail(f"{TEST_SERVICE} is missing: build the mingw preset first")
    copy = workdir / "testservice.exe"
    shutil.copyfile(TEST_SERVICE, copy)
    return winerig.win_path(copy)


def test_setup_exe_registers_and_runs_the_service_account_and_acl_natives(setup_natives, acl_wine, dist, workdir,
                                                                           tempdir, service_binary):
    home = workdir / "runtime"
    jrekit.lay_out_runtime(home, jvm_subdir="server")
    exe = workdir / "setup.exe"
    ov.build_installer(dist.setup_exe, exe, narrow={107: "5", 2001: "i", 122: "com.example.Main"}, wide=MESSAGES,
                       payloads=[("app.jar", (jrekit.SCRIPT_MARKER + "\n" + script("cvle2e-setup", service_binary)).encode())])
    trace = workdir / "trace.jsonl"
    env = winerig.temp_env(tempdir) | jrekit.trace_env(trace)
    env |= {"VELTO_LOG": "yes", "CORVOLANE_LOG": None, "VELTO_JAVA_HOME": winerig.win_path(home)}
    result = acl_wine.run(exe, ["-q"], env=env, timeout=120)
    assert result.code == 0, result
    check_results(jrekit.read_trace(trace), service_binary)


def test_uninstall_exe_runs_them_through_its_helper_library(helper_natives, acl_wine, dist, workdir, tempdir,
                                                            service_binary):
    exe = script_uninstaller(workdir, script("cvle2e-uninstall", service_binary), MESSAGES)
    home = workdir / "runtime"
    jrekit.lay_out_runtime(home, jvm_subdir="server")
    trace = workdir / "trace.jsonl"
    env = winerig.temp_env(tempdir) | jrekit.trace_env(trace)
    env |= {"VELTO_LOG": "yes", "CORVOLANE_LOG": None, "VELTO_JAVA_HOME": winerig.win_path(home)}
    result = acl_wine.run(exe, [], env=env, timeout=120)
    assert result.code == 0, result
    check_results(jrekit.read_trace(trace), service_binary)
