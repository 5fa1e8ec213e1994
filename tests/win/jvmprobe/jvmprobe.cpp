// Test program for the end-to-end tests of the JVM start: an installer without
// the installer's dialogs. It reads the configuration of its own overlay,
// writes its payload files into a launcher temporary directory, loads the
// runtime named in its environment and launches the Java side with its whole
// command line, as the installer does:
//
//   CVL_PROBE_JAVA=<java.exe>      the runtime handed over as a Java executable
//   CVL_PROBE_JAVA_HOME=<dir>      ... or as a Java home (neither: the JRE search)
//   CVL_PROBE_SPLASH=1             show the native splash screen after loading
//                                  (as the uninstaller does when ids 108 and
//                                  10123 are set)
//
// -q on the command line sends error texts to standard error. Exit codes: 0
// after a launch, 83 when no runtime loaded, 1 on every fatal error.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

#include "base/CommandLine.h"
#include "overlay/Config.h"
#include "jvm/JavaVMLauncher.h"
#include "base/LauncherFlags.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "overlay/Payload.h"
#include "jvm/Splash.h"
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
    for (const std::wstring& arg : args) {
        if (arg == L"-q") {
            quietMode = true;
            guiErrors = false;
        } else if (arg == L"-manual") {
            manualJre = true;
        }
    }
    logMessage(L"Init done");

    createLauncherTempDir();
    addNativeLibraryDirectories();
    extractPayloadFiles(false);

    bool loaded = false;
    if (const auto exe = environment(L"CVL_PROBE_JAVA")) {
        loaded = LoadDLL(true, toFileApiText(*exe).c_str(), true);
    } else if (const auto home = environment(L"CVL_PROBE_JAVA_HOME")) {
        loaded = LoadDLL(true, toFileApiText(*home).c_str(), false);
    } else {
        loaded = LoadDLL(true, nullptr, false);
    }
    if (!loaded) {
        std::printf("loaded=0\n");
        std::fflush(stdout);
        return 83;
    }
    if (environment(L"CVL_PROBE_SPLASH") && configInt(108) != 0 && configInt(10123) != 0)
        showSplashScreen(SW_SHOWNORMAL);
    if (!launchProgram(args, true)) fatalMessage(1005, static_cast<const wchar_t*>(nullptr));
    return 0;
}
