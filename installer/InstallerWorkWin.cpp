#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/CommandLine.h"
#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "base/Handles.h"
#include "IncludedJre.h"
#include "InstallerWork.h"
#include "Integrity.h"
#include "jvm/JavaVMLauncher.h"
#include "JreDownload.h"
#include "runtime/JvmState.h"
#include "base/LauncherFlags.h"
#include "runtime/PackedRuntime.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "overlay/Payload.h"
#include "ProgressDialog.h"
#include "base/WinText.h"

bool jreIncluded = false;
int progressStart = 0;

namespace {

// Exit code of a quiet run that finds no runtime and may not download one.
constexpr int kNoJreExitCode = 83;

constexpr const char* kIncludedArchive = "jre.tar.gz";
constexpr const char* kExtractedJre = "jre";
constexpr const char* kPackedSuffix = ".pack";

std::string currentDirectory() {
    return growingCall<char>([](char* buffer, DWORD size) { return GetCurrentDirectoryA(size, buffer); });
}

void enterLauncherTempDir() {
    if (!SetCurrentDirectoryA(launcherTempDir.c_str()))
        logError(L"Could not change working dir to %S (%d)", launcherTempDir.c_str(),
                 static_cast<int>(GetLastError()));
}

// The extract-and-exit mode writes beside the executable, into "<exe>.test".
void createExtractDirectory() {
    launcherTempDir = moduleFileNameA() + ".test";
    logMessage(L"Extracted dir: %S", launcherTempDir.c_str());
    if (CreateDirectoryA(launcherTempDir.c_str(), nullptr)) return;
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        // An existing directory is reused; a link in its place is not, and is
        // no directory of this run's to empty at the end either.
        const DWORD attributes = GetFileAttributesA(launcherTempDir.c_str());
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return;
        error = ERROR_CANT_ACCESS_FILE;
    }
    logMessage(L"Could not create dir %S (%d)", launcherTempDir.c_str(), static_cast<int>(error));
    launcherTempDir.clear();
    fatalMessage(ConfigId::messageInternalError, "70");
}

// A payload that could not be read whole (1) or written (2) ends the run. A
// quiet run shows no box but still says why, on standard error, so that an
// unattended install does not end with a bare exit code.
[[noreturn]] void payloadFailed(HWND dialog, int result) {
    const std::wstring text = configWide(result == 2 ? ConfigId::installerDiskFull : ConfigId::installerCorrupted);
    if (!quietMode)
        MessageBoxW(dialog, text.c_str(), configWide(ConfigId::installerTitle).c_str(), MB_OK | MB_ICONERROR);
    else
        writeStandardError(text);
    exitLauncher(1);
}

void prepareDirectory(HWND dialog) {
    if (langRestart) {
        // The restarted launcher works in the directory a previous run extracted into.
        launcherTempDir = currentDirectory();
        return;
    }
    if (extractAndExit)
        createExtractDirectory();
    else
        createLauncherTempDir();
    addNativeLibraryDirectories();
    enterLauncherTempDir();
    const int result = extractPayloadFiles(false);
    if (result != 0) payloadFailed(dialog, result);
}

bool findIncludedJre() {
    const std::string archive = fullPathName(kIncludedArchive);
    logMessage(L"Full JRE path: %S", archive.c_str());
    if (pathExists(archive)) return true;
    if (!langRestart) return false;
    logMessage(L"Checking restart JRE: %S", archive.c_str());
    const std::string extracted = fullPathName(kExtractedJre);
    logMessage(L"Checking extracted JRE: %S", extracted.c_str());
    return pathExists(extracted);
}

// No runtime was found (or the user asked to choose one).
void noRuntimeFound(HWND dialog) {
    if (quietMode) {
        if (configInt(ConfigId::downloadJreAtOnce) == 0) {
            logError(L"No JRE found");
            fputs("No JRE found. Aborting.\n", stdout);
            fflush(stdout);
            markInstallStarted(false, true, true);
            // Through the runtime's exit: the exit handlers run and the
            // launcher temporary directory stays for the caller to inspect.
            exit(kNoJreExitCode);
        }
        fputs("No JRE found. Trying to download.\n", stdout);
        fflush(stdout);
        downloadOrChooseJre(dialog);
        return;
    }
    if (dialog != nullptr) {
        downloadOrChooseJre(dialog);
        return;
    }
    // The download or choice needs a dialog: open one now. Its worker runs the
    // download step (noProgressDialog, 155) or a complete work sequence of its own.
    // The download step ends the dialog with 0 and this sequence goes on with
    // what it brought. Ended by the user (OK, Cancel) or by a complete work
    // sequence that ran under it, the run is over and ends as a dialog run
    // does, with 0, instead of going on to start a JVM once more.
    const INT_PTR ended = showProgressDialog();
    if (ended == IDOK || ended == IDCANCEL || ended == kProgressWorkDone) exit(0);
}

void decideRuntime(HWND dialog) {
    const bool perProcess = dialog != nullptr;
    if (jreIncluded) {
        // With 161 the included runtime is the last resort: search first.
        if (configInt(ConfigId::includedJreLast) == 0) return;
        markInstallStarted(true, perProcess, true);
        if (LoadDLL(false, nullptr, false))
            jreIncluded = false;
        else
            markInstallStarted(false, true, true);
        return;
    }
    markInstallStarted(true, perProcess, true);
    if (manualJre || !LoadDLL(false, nullptr, false)) noRuntimeFound(dialog);
}

// Payload files named "*.pack" are unpacked with the chosen runtime's unpack200.
void unpackPackedPayloads() {
    const int count = configInt(ConfigId::payloadCount);
    const std::vector<std::string> names = payload::splitNames(configString(ConfigId::payloadNames, 6000));
    for (size_t i = 0; i < names.size() && static_cast<int>(i) < count; ++i) {
        const std::string& name = names[i];
        if (name.size() < 5 || name.compare(name.size() - 5, 5, kPackedSuffix) != 0) continue;
        logMessage(L"unpacking %S", name.c_str());
        runUnpack200(jvmHome, launcherTempDir + "\\" + name);
    }
}

// The extract-and-exit mode ends here: the position of the data behind the
// payload goes into "unextracted.txt" and the process ends without a JVM.
[[noreturn]] void writeUnextractedAndExit() {
    FILE* file = fopen("unextracted.txt", "w");
    bool written = file != nullptr;
    if (written) {
        written = fprintf(file, "%d", static_cast<int>(unextractedPosition)) > 0;
        written = fclose(file) == 0 && written;
    }
    if (!written) {
        logError(L"Could not write file with unextracted position");
        fatalMessage(ConfigId::messageInternalError, "71");
    }
    ExitProcess(0);
}

void startWatcher(HWND dialog) {
    const UniqueHandle watcher(CreateThread(nullptr, 0, javaWindowWatcher, dialog, CREATE_SUSPENDED, nullptr));
    if (!watcher) return;
    SetThreadPriority(watcher.get(), THREAD_PRIORITY_ABOVE_NORMAL);
    ResumeThread(watcher.get());
}

}  // namespace

DWORD installerWork(HWND dialog) {
    logMessage(L"Starting work");
    if (dialog != nullptr) {
        setProgressPosition(dialog, 1);
        setProgressRange(dialog, 0, kProgressRangeMax);
    }
    if (!langRestart) verifyPayloadIntegrity(dialog);
    prepareDirectory(dialog);
    logMessage(L"Current working dir: %S", currentDirectory().c_str());

    jreIncluded = findIncludedJre();
    logMessage(jreIncluded ? L"JRE included" : L"No JRE included");
    if (manualJre && jreIncluded) {
        logMessage(L"Included JRE not used because of manual switch");
        jreIncluded = false;
    }
    decideRuntime(dialog);
    enterLauncherTempDir();

    if (!langRestart) {
        progressStart = !jreIncluded ? 100 : configInt(ConfigId::jrePack200) != 0 ? 300 : 200;
        if (jreIncluded) extractIncludedJre(dialog);
        unpackPackedPayloads();
    } else if (jreIncluded) {
        useExtractedJre();
    }

    if (extractAndExit) writeUnextractedAndExit();
    if (dialog != nullptr) startWatcher(dialog);
    markInstallStarted(true, dialog != nullptr, true);

    ArgumentList args;
    splitCommandLine(GetCommandLineW(), args);
    if (!launchProgram(args, true)) {
        logError(L"Could not start JVM");
        fatalMessage(ConfigId::messageJvmStartFailed, static_cast<const wchar_t*>(nullptr));
    }
    return 0;
}

DWORD WINAPI installerWorkThread(LPVOID dialog) { return installerWork(static_cast<HWND>(dialog)); }
