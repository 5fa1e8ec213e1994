/*
 * Runs the Windows side of start-up. prescanArguments first takes the log switch and, when asked,
 * the -temp switch. It then reads the configuration block and uses its values to set the flavour,
 * the product name and the working directory, and finally may offer to show the log file in
 * Explorer. handleTempSwitch checks a -temp directory in its UTF-16 form and in its 8-bit file-API
 * form, and records it in manualTempDir. attachConsole and initCommonControls are separate helpers
 * that look up their entry points at run time.
 */
#include <windows.h>

#include "base/CommandLine.h"
#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "base/Expand.h"
#include "base/Format.h"
#include "base/Handles.h"
#include "base/LauncherFlags.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/SystemLibrary.h"
#include "base/WinText.h"

// Set by prescanArguments from its instance argument; null before that call.
void* launcherInstance = nullptr;

namespace {

// The 8-bit form of a path in the file-API code page; false when a character did
// not convert.
bool toFileApi(const std::wstring& wide, std::string& narrow) {
    bool lossless = false;
    // toFileApiText reports through lossless whether every character mapped; a '?' in the result
    // also counts as a failure, since '?' cannot appear in a Windows path and can only be a
    // replacement.
    narrow = toFileApiText(wide, &lossless);
    return lossless && narrow.find('?') == std::string::npos;
}

// A -temp candidate must be usable in both forms without creation, ANSI-clean.
bool acceptTempCandidate(const std::wstring& candidate, std::string& narrow) {
    const bool lossless = toFileApi(candidate, narrow);
    // The UTF-16 form must be usable; then the direct 8-bit form is tried, and when it lost
    // characters or is unusable, the 8-bit form of the short (8.3) name. narrow holds the last
    // form tried, so the log shows it even on rejection.
    if (!isUsableTempBase(candidate, false, true)) return false;
    if (lossless && isUsableTempBase(narrow, false, true)) return true;
    const std::wstring shortForm = shortPathName(candidate);
    return !shortForm.empty() && toFileApi(shortForm, narrow) && isUsableTempBase(narrow, false, true);
}

void changeWorkingDirectory() {
    // Decoded with the file-API code page like the 8-bit paths expanded into it.
    std::wstring dir = fromFileApiText(configStringCopy(ConfigId::workingDirectory));
    // One below kExpandCapacityText, the capacity expandVariablesW assumes by default.
    if (dir.size() > 5999) dir.resize(5999);
    if (dir.empty()) {
        logMessage(L"working directory unchanged");
        return;
    }
    // ansiPaths true: the launcher directory and user temporary directory go in as their 8-bit
    // forms.
    expandVariablesW(dir, true);
    dir = fullPath(dir, true);
    SetCurrentDirectoryW(dir.c_str());
    logMessage(L"change working directory to %s", dir.c_str());
}

void offerLogWindow() {
    const std::wstring logPath = logPathForUser();
    const std::wstring text =
        formatText(L"The following log file will be created:\n\n%s\n\nDo you want to open an Explorer window?",
                   logPath.c_str());
    // Any answer but Yes, including closing the box, ends here.
    if (MessageBoxW(nullptr, text.c_str(), productName.c_str(), MB_YESNO) != IDYES) return;
    wchar_t shortLog[261] = L"";
    wchar_t windowsDir[261] = L"";
    // On a too-small buffer these calls return the needed size, and on failure 0; either way the
    // string is emptied so no partial path enters the command.
    const DWORD n = GetShortPathNameW(logPath.c_str(), shortLog, 261);
    if (n == 0 || n > 260) shortLog[0] = L'\0';
    const UINT w = GetWindowsDirectoryW(windowsDir, 261);
    if (w == 0 || w > 260) windowsDir[0] = L'\0';
    // The short form holds no spaces, so the unquoted path stays one argument; /select, opens the
    // folder with the log file selected.
    std::wstring command = formatText(L"%s\\explorer.exe /select,%s", windowsDir, shortLog);
    logMessage(L"calling %s", command.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW needs a writable command line, hence data() rather than c_str().
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                        &startup, &process)) {
        logMessage(L"could not open explorer window %d", static_cast<int>(GetLastError()));
        return;
    }
    // Not waited for: the handles are closed at once.
    const UniqueHandle thread(process.hThread);
    const UniqueHandle child(process.hProcess);
}

}  // namespace

void handleTempSwitch(ArgumentList& list) {
    const int at = findTempSwitch(list);
    if (at < 0) return;
    const size_t index = static_cast<size_t>(at);
    // A -temp as the last element, or followed by an empty one, is removed alone.
    if (index + 1 >= list.size() || list[index + 1].empty()) {
        list.erase(list.begin() + at);
        return;
    }
    const std::wstring candidate = list[index + 1];
    std::string narrow;
    if (acceptTempCandidate(candidate, narrow)) {
        // Accepted: the switch and the directory both stay in the list.
        manualTempDir = TempDirOverride{candidate, narrow};
        logMessage(L"Using manual temp dir %s (%S)", candidate.c_str(), narrow.c_str());
        return;
    }
    logMessage(L"Manual temp dir not usable %s (%S)", candidate.c_str(), narrow.c_str());
    // Rejected: any earlier manual base is dropped and both elements are removed.
    manualTempDir.reset();
    list.erase(list.begin() + at, list.begin() + at + 2);
}

void prescanArguments(void* instance, ArgumentList& list, bool handleTemp) {
    launcherTempDir.clear();
    // Runs first because takeLogSwitch only looks at the first element.
    if (takeLogSwitch(list)) logRequested = true;
    if (handleTemp) handleTempSwitch(list);
    readConfigBlock(list);
    launcherInstance = instance;
    const std::string flavour = configString(ConfigId::launcherFlavour, 2);
    // Only the first character counts; an empty value gives '\0', and any flavour but 'e' selects
    // "corvolane".
    launcherFlavour = flavour.empty() ? '\0' : flavour[0];
    productName = launcherFlavour == 'e' ? L"velto" : L"corvolane";
    if (!langRestart) changeWorkingDirectory();
    // Last, so the prompt's caption uses the productName set above.
    if (logRequested) offerLogWindow();
}

bool attachConsole() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // Looked up at run time. ERROR_ACCESS_DENIED means the process already has a console, which
    // also counts as success; otherwise a new console is allocated.
    if (auto attach = kernel ? CVL_PROC_ADDRESS(kernel, AttachConsole) : nullptr) {
        if (attach(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED) return true;
    }
    return AllocConsole() != FALSE;
}

void initCommonControls() {
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    // Falls back to loading the system copy only when no comctl32.dll is loaded yet.
    if (comctl == nullptr) comctl = loadSystemLibrary(L"comctl32.dll");
    if (comctl == nullptr) return;
    using InitFn = void(WINAPI*)();
    // Nothing is called when the export is missing.
    if (auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControls"))))
        init();
}
