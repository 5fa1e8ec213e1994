// Entry of the installer executable: DLL search policy, first-argument modes,
// command line, configuration, switches, and the choice of the run path.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/CommandLine.h"
#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "DeferredDeletion.h"
#include "base/Handles.h"
#include "InstallerWork.h"
#include "base/LauncherFlags.h"
#include "base/Log.h"
#include "ProgressDialog.h"
#include "base/Reboot.h"
#include "base/SystemLibrary.h"
#include "jvm/SingleInstance.h"
#include "jvm/Splash.h"

// The runtime's default terminate handler prints the demangled type of an
// uncaught exception, which links the whole demangler into the stub. The
// launcher lets no exception escape; should one ever do so, end at once.
namespace __gnu_cxx {
void __verbose_terminate_handler() { abort(); }
}  // namespace __gnu_cxx

namespace {

bool startsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// -c needs a console; without one the launcher cannot report anything.
void requireConsole(bool consoleFromSwitch) {
    if (consoleFromSwitch) return;
    if (attachConsole()) return;
    MessageBoxW(nullptr, L"Error: Could not allocate console.", L"corvolane", MB_OK);
    exitLauncher(1);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR tail, int showCommand) {
    const char* commandTail = tail != nullptr ? tail : "";
    if (restrictDllSearch()) logMessage(L"restrict DLL directories");
    if (commandTail[0] != '\0' && strcmp(commandTail, "__cvl_reboot") == 0) {
        delayedReboot();
        return 0;
    }
    quietMode = false;
    if (startsWith(commandTail, "__cvl_lang_restart")) langRestart = quietMode = true;
    if (startsWith(commandTail, "__cvl_extract_and_exit")) {
        logMessage(L"extract and exit mode");
        extractAndExit = true;
    }
    initCommonControls();

    ArgumentList args;
    splitCommandLine(GetCommandLineW(), args);

    if (startsWith(commandTail, "__cvl_windel") && args.size() >= 3) return deferredDeletion(args[2]);

    prescanArguments(instance, args, true);

    integrityCheckEnabled = true;
    bool consoleFromSwitch = false;
    bool splashRequested = false;
    for (const std::wstring& arg : args) {
        if (arg == L"-q") {
            quietMode = true;
            guiErrors = false;
        } else if (arg == L"-console") {
            consoleFromSwitch = attachConsole();
        } else if (arg == L"-splash") {
            splashRequested = true;
        } else if (arg == L"-nocheck") {
            integrityCheckEnabled = false;
        } else if (arg == L"-c") {
            quietMode = true;
            guiErrors = false;
            requireConsole(consoleFromSwitch);
        } else if (arg == L"-manual" || arg == L"/manual") {
            manualJre = true;
        }
    }

    if (!langRestart) singleInstanceStep(false);
    launcherInstance = instance;
    logMessage(L"Init done");

    if (quietMode && !splashRequested) {
        logMessage(L"Quiet installer.");
        installerWork(nullptr);
    } else if (configInt(ConfigId::splashScreen) != 0 && configInt(ConfigId::javaSplashScreen) == 0) {
        logMessage(L"Showing splash screen.");
        // Shows nothing while 10123 is 0, which this path requires.
        showSplashScreen(showCommand);
        registerDialogClass();
        installerWork(nullptr);
    } else if (configInt(ConfigId::noProgressDialog) != 0) {
        registerDialogClass();
        installerWork(nullptr);
    } else {
        registerDialogClass();
        showProgressDialog();
    }
    return 0;
}
