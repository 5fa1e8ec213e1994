// Entry of the uninstaller executable: the reboot mode, the few switches it
// knows, its payload files, the full JRE search and the launch of the Java
// uninstaller with the natives of the installed application's helper library.
// Like the installer it restricts the DLL search to the system directory and
// the directories it adds (it runs elevated from the application directory);
// unlike it, it writes a log only when one is requested.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/CommandLine.h"
#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "HelperLibrary.h"
#include "jvm/JavaVMLauncher.h"
#include "base/LauncherFlags.h"
#include "base/Log.h"
#include "overlay/Payload.h"
#include "base/Reboot.h"
#include "base/SystemLibrary.h"
#include "jvm/SingleInstance.h"
#include "jvm/Splash.h"
#include "runtime/VmOptions.h"

// The runtime's default terminate handler prints the demangled type of an
// uncaught exception, which links the whole demangler into the stub. The
// launcher lets no exception escape; should one ever do so, end at once.
namespace __gnu_cxx {
void __verbose_terminate_handler() { abort(); }
}  // namespace __gnu_cxx

namespace {

// Exit code when no Java runtime is found.
constexpr int kNoJvmExitCode = 83;

bool startsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// Acts on "-q", "-console" and "-c" in order, the program name included;
// "-c" with a console ends the scan. uninstallQuietSwitches turns on all three,
// uninstallConsoleSwitch only "-console".
void scanOptions(const ArgumentList& args) {
    const bool quietSwitches = configInt(ConfigId::uninstallQuietSwitches) != 0;
    if (!quietSwitches && configInt(ConfigId::uninstallConsoleSwitch) == 0) return;
    for (const std::wstring& arg : args) {
        if (arg == L"-q" && quietSwitches) {
            guiErrors = false;
        } else if (arg == L"-console") {
            attachConsole();
        } else if (arg == L"-c" && quietSwitches) {
            guiErrors = false;
            if (attachConsole()) return;
            MessageBoxW(nullptr, L"Error: Could not allocate console.", L"corvolane", MB_OK);
            exitLauncher(1);
        }
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR tail, int showCommand) {
    isUninstaller = true;
    const char* commandTail = tail != nullptr ? tail : "";
    // Logged once the pre-scan has decided whether the log is written at all.
    const bool searchRestricted = restrictDllSearch();
    if (commandTail[0] != '\0' && strcmp(commandTail, "__cvl_reboot") == 0) {
        delayedReboot();
        return 0;
    }
    initCommonControls();
    if (startsWith(commandTail, "__cvl_lang_restart")) langRestart = true;
    if (startsWith(commandTail, "-q_cvl_internal")) guiErrors = false;

    ArgumentList args;
    splitCommandLine(GetCommandLineW(), args);
    prescanArguments(instance, args, false);
    if (searchRestricted) logMessage(L"restrict DLL directories");
    scanOptions(args);

    if (!langRestart) singleInstanceStep(true);

    if (extractPayloadFiles(true) != 0) fatalMessage(ConfigId::messageInternalError, "16");
    addNativeLibraryDirectories();
    if (!LoadDLL(true, nullptr, false)) exitLauncher(kNoJvmExitCode);
    if (configInt(ConfigId::splashScreen) != 0 && configInt(ConfigId::javaSplashScreen) != 0) showSplashScreen(showCommand);

    nativeBinder = bindHelperLibrary;
    classPathAfterTempDir = addRuntimeJar;
    if (!launchProgram(args, true)) fatalMessage(ConfigId::messageJvmStartFailed, static_cast<const wchar_t*>(nullptr));
    return 0;
}
