/*
 * Unpacks the bundled runtime archive into "jre" in the current directory, optionally expands
 * packed jars while a helper thread paces the progress bar, then loads the runtime. If the bundled
 * runtime does not load, it tries any other runtime before ending the launcher. The two atomics
 * are written by the unpacking thread and read by the bar thread.
 */
#include "IncludedJre.h"

#include <string>

#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "base/Handles.h"
#include "jvm/JavaVMLauncher.h"
#include "base/Log.h"
#include "runtime/PackedRuntime.h"
#include "base/Paths.h"
#include "ProgressDialog.h"
#include "Untar.h"
#include "base/WinText.h"

std::atomic<uint32_t> untarDurationMs{0};
std::atomic<bool> unpackFinished{false};

namespace {

constexpr const char* kArchive = "jre.tar.gz";
constexpr const char* kJreDirectory = "jre";

constexpr const wchar_t* kCorruptedText =
    L"The bundled JRE is corrupted. If you downloaded the setup file please download it again.";

constexpr int kUnpackStart = 200;
constexpr int kUnpackEnd = 300;
constexpr int kUnpackStep = 10;

void startUnpackProgress(HWND dialog) {
    // The thread starts suspended so its priority is set before it runs. The handle is closed at
    // scope end, which leaves the thread running, and if creation fails the bar simply stays
    // still.
    const UniqueHandle thread(CreateThread(nullptr, 0, unpackProgressThread, dialog, CREATE_SUSPENDED, nullptr));
    if (!thread) return;
    SetThreadPriority(thread.get(), THREAD_PRIORITY_ABOVE_NORMAL);
    ResumeThread(thread.get());
}

// A "jre" that is a link (a junction, a symbolic link, any reparse point)
// leads to a place this run did not make: unpacking through it would write
// there, and loading from it would run whatever lies there. It counts as a
// damaged runtime.
void refuseLinkedJre() {
    const DWORD attributes = GetFileAttributesA(kJreDirectory);
    // A missing "jre" passes; only a reparse point ends the run.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return;
    logError(L"the JRE dir is a link (attributes 0x%x)", static_cast<unsigned>(attributes));
    fatalText(kCorruptedText);
}

}  // namespace

DWORD WINAPI unpackProgressThread(LPVOID dialog) {
    int position = kUnpackStart;
    while (!unpackFinished) {
        // An untar of 3000 ms gives 300 ms steps, reaching 300 after 3 s. The flag is checked only
        // between steps, and the bar stops at 300 even if unpacking goes on.
        Sleep(untarDurationMs / 10);
        position += kUnpackStep;
        setProgressPosition(static_cast<HWND>(dialog), position);
        if (position >= kUnpackEnd) break;
    }
    return 0;
}

void extractIncludedJre(HWND dialog) {
    const DWORD started = GetTickCount();
    logMessage(L"extracting JRE");
    // A failed create is only logged, so an existing directory is reused; the link check after it
    // still catches a link in its place.
    if (!CreateDirectoryA(kJreDirectory, nullptr)) logError(L"Could not create JRE dir");
    refuseLinkedJre();
    if (!untarGzFile(kArchive, kJreDirectory, dialog, configInt(ConfigId::jreTarSize))) {
        logError(L"Could not untar JRE");
        fatalText(kCorruptedText);
    }
    DeleteFileA(kArchive);
    // Unsigned subtraction gives the right duration even across a tick-count wrap.
    untarDurationMs = GetTickCount() - started;
    if (configInt(ConfigId::jrePack200) != 0) {
        logMessage(L"JRE is packed");
        if (dialog != nullptr) startUnpackProgress(dialog);
        unpackPackedRuntime(kJreDirectory);
        // Packed jars are unpacked both in "jre" and in a nested "jre\jre".
        unpackPackedRuntime(std::string(kJreDirectory) + "\\jre");
        // Set only after both unpack calls, so the bar thread keeps stepping until then.
        unpackFinished = true;
    }
    useExtractedJre();
}

void useExtractedJre() {
    refuseLinkedJre();
    const std::string current =
        growingCall<char>([](char* buffer, DWORD size) { return GetCurrentDirectoryA(size, buffer); });
    // The relative "jre" is made absolute against the current directory before loading.
    const std::string jre = absolutePath(kJreDirectory, &current);
    logMessage(L"JRE dir: %S", jre.c_str());
    if (LoadDLL(false, jre.c_str(), false)) return;
    logError(L"Could not load bundled JRE. Trying to find another JRE.");
    if (LoadDLL(false, nullptr, false)) return;
    logError(L"Could not find another JRE.");
    // With tempNotAnsiClean set, the configured no-temp-dir message is raised before the generic
    // text.
    if (tempNotAnsiClean) fatalMessage(ConfigId::messageNoTempDir, static_cast<const wchar_t*>(nullptr));
    fatalText(L"Could not use bundled JRE. Please send this log file to your software vendor:");
}
