// Test program for the end-to-end tests of single-instance mode and start-up
// notification: a launcher that runs the single-instance step right after
// reading its own overlay, then finds a runtime with the JRE search and
// launches the Java side with its whole command line.
//
//   CVL_PROBE_NOTIFY=1       run the step with notification (as the uninstaller)
//   CVL_PROBE_GATE=<file>    after the step, wait until the file exists before
//                            the runtime is searched (so that a test can send a
//                            notification while no JVM exists yet)
//
// Exit codes: 0 after a launch (or as a second instance), 83 when no runtime
// loaded, 1 on every fatal error.
#include <windows.h>

#include <optional>
#include <string>

#include "base/CommandLine.h"
#include "jvm/JavaVMLauncher.h"
#include "base/LauncherFlags.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "overlay/Payload.h"
#include "jvm/SingleInstance.h"
#include "base/WinText.h"

namespace {

std::optional<std::wstring> environment(const wchar_t* name) {
    SetLastError(ERROR_SUCCESS);
    if (GetEnvironmentVariableW(name, nullptr, 0) == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return growingCall<wchar_t>([name](wchar_t* b, DWORD n) { return GetEnvironmentVariableW(name, b, n); });
}

}  // namespace

int wmain() {
    ArgumentList args;
    splitCommandLine(GetCommandLineW(), args);
    prescanArguments(GetModuleHandleW(nullptr), args, true);
    quietMode = true;
    guiErrors = false;
    singleInstanceStep(environment(L"CVL_PROBE_NOTIFY").has_value());
    logMessage(L"Init done");

    if (const auto gate = environment(L"CVL_PROBE_GATE")) {
        while (GetFileAttributesW(gate->c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(50);
        logMessage(L"gate open");
    }
    createLauncherTempDir();
    extractPayloadFiles(false);
    if (!LoadDLL(true, nullptr, false)) return 83;
    if (!launchProgram(args, true)) fatalMessage(1005, static_cast<const wchar_t*>(nullptr));
    return 0;
}
