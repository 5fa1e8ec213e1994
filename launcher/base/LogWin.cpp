#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "base/Format.h"
#include "base/Handles.h"
#include "base/LauncherFlags.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "jvm/Splash.h"
#include "base/WinText.h"

bool logRequested = false;
bool keepLog = false;
bool guiErrors = true;
void* errorOwnerWindow = nullptr;

namespace {

// Process-wide log state; never freed. The lock is created by the first log
// call, which always happens on the main thread before other threads exist.
struct LogState {
    CRITICAL_SECTION lock;
    bool lockReady = false;
    bool initialised = false;
    std::wstring path;   // empty: no log file (yet)
    FILE* stream = nullptr;
};

LogState& logState() {
    static LogState* state = new LogState();  // outlives every exit handler
    return *state;
}

// The log's stream modes: UTF-8 with a byte-order mark, CR LF line ends. "N":
// the handle is not inherited, so that no program the launcher starts holds
// the log open (its deletion at exit would fail on Windows).
const wchar_t kCreateMode[] = L"wN,ccs=UTF-8";
const wchar_t kAppendMode[] = L"aN,ccs=UTF-8";

bool envEqualsYes(const wchar_t* name) {
    wchar_t value[8];
    const DWORD n = GetEnvironmentVariableW(name, value, 8);
    return n == 3 && wcscmp(value, L"yes") == 0;
}

// Runs at exit while other threads (the installer's worker after Cancel) may
// still write: it takes the writers' lock, and afterwards nothing reopens the
// deleted file.
void deleteLogAtExit() {
    LogState& log = logState();
    if (log.lockReady) EnterCriticalSection(&log.lock);
    if (!keepLog && !log.path.empty()) {
        if (log.stream != nullptr) {
            fclose(log.stream);
            log.stream = nullptr;
        }
        DeleteFileW(log.path.c_str());
        log.path.clear();
    }
    if (log.lockReady) LeaveCriticalSection(&log.lock);
}

// The first log call of the process: choose and create the file, write the header.
void initialiseLog(LogState& log) {
    log.initialised = true;
    bool requested = logRequested || envEqualsYes(L"VELTO_LOG") || envEqualsYes(L"CORVOLANE_LOG");
    if (!requested) {
        if (isUninstaller) return;
        atexit(deleteLogAtExit);
    }

    std::wstring dir = tempBaseDirectoryW(false);
    if (dir.empty()) dir = L"c:\\";
    dir = withTrailingSeparator(dir);
    // A free number is taken by creating its file. Two launchers starting at
    // the same moment in the same directory (a double click, an installer and
    // its second start) would otherwise both find the same number free, write
    // into one file, and the first to end would delete the other's log.
    for (int n = 1; n <= 1000; ++n) {
        log.path = dir + formatText(L"cvl_nlog_%d.log", n);
        if (n == 1000) break;
        if (pathExists(log.path)) continue;
        UniqueFile reserved(CreateFileW(log.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (reserved) break;
        const DWORD error = GetLastError();
        // Taken in the meantime: the next number. Any other failure: this
        // name, which the open below then fails on like before.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    log.stream = _wfopen(log.path.c_str(), kCreateMode);
    if (log.stream == nullptr) {
        log.path = L"c:\\cvl_nlog";
        log.stream = _wfopen(log.path.c_str(), kCreateMode);
        if (log.stream == nullptr) return;
    }
    const std::wstring module = systemModuleFileNameW();
    const time_t now = time(nullptr);
    const char* when = ctime(&now);
    fputws(formatText(L"Started executable %s at %S\n", module.c_str(), when ? when : "\n").c_str(),
           log.stream);
    fflush(log.stream);
}

void writeLog(const wchar_t* prefix, const wchar_t* tmpl, va_list args) {
    LogState& log = logState();
    if (!log.lockReady) {
        InitializeCriticalSection(&log.lock);
        log.lockReady = true;
    }
    EnterCriticalSection(&log.lock);
    // The stream stays open between messages (opening a UTF-8 stream for
    // appending costs two opens of the file and a read of its mark) and is
    // flushed after each one, so that the file is complete on disk whenever a
    // call returns. A stream that could not be opened is tried again at the
    // next message.
    if (!log.path.empty() && log.stream == nullptr) log.stream = _wfopen(log.path.c_str(), kAppendMode);
    if (!log.initialised) initialiseLog(log);
    if (log.stream != nullptr) {
        std::wstring line = prefix;
        // 8-bit arguments are paths and texts of this machine: decode them with
        // the file-API code page, so that the log shows the real names.
        line += formatTextV(tmpl, args, fromFileApiText);
        line += L'\n';
        fputws(line.c_str(), log.stream);
        fflush(log.stream);
    }
    LeaveCriticalSection(&log.lock);
}

std::wstring replaceFirstPlaceholder(std::wstring text, const wchar_t* argument) {
    if (argument == nullptr) return text;
    const size_t at = text.find(L"{0}");
    if (at != std::wstring::npos) text.replace(at, 3, argument);
    return text;
}

// An 8-bit message argument (a class path entry or variable name of this
// machine) in the file-API code page, at most 5999 characters.
std::wstring widenArgument(const char* argument) {
    std::wstring wide = fromFileApiText(argument);
    if (wide.size() > 5999) wide.resize(5999);
    return wide;
}

}  // namespace

void logMessage(const wchar_t* tmpl, ...) {
    va_list args;
    va_start(args, tmpl);
    writeLog(L"", tmpl, args);
    va_end(args);
}

void logError(const wchar_t* tmpl, ...) {
    va_list args;
    va_start(args, tmpl);
    writeLog(L"ERROR: ", tmpl, args);
    va_end(args);
}

std::wstring logPathForUser() {
    keepLog = true;
    return logState().path;
}

void showError(const std::wstring& message) {
    closeSplashScreen();
    std::wstring text = message.size() > 5999 ? message.substr(0, 5999) : message;
    const std::wstring logPath = logPathForUser();
    if (!logPath.empty()) {
        std::wstring longPath = longPathName(logPath);
        if (longPath.empty()) longPath = logPath;
        text = formatText(L"%s\n\nLog: %s", text.c_str(), longPath.c_str());
    }
    if (guiErrors) {
        const std::wstring caption = configMessage(ConfigId::messageErrorCaption);
        MessageBoxW(static_cast<HWND>(errorOwnerWindow), text.c_str(), caption.c_str(), MB_ICONERROR | MB_OK);
        return;
    }
    writeStandardError(text);
}

void writeStandardError(const std::wstring& text) {
    // Standard error takes 8-bit text: the ANSI code page, "?" for what it lacks
    // (never a look-alike letter, which would name another file).
    std::string narrow = toCodePageText(GetACP(), text, "?", nullptr);
    narrow += '\n';
    fwrite(narrow.data(), 1, narrow.size(), stderr);
    fflush(stderr);
}

void showConfigMessage(int id, const wchar_t* argument) {
    showError(replaceFirstPlaceholder(configMessage(id), argument));
}

void showConfigMessage(int id, const char* argument) {
    if (argument == nullptr) {
        showConfigMessage(id, static_cast<const wchar_t*>(nullptr));
        return;
    }
    const std::wstring wide = widenArgument(argument);
    showConfigMessage(id, wide.c_str());
}

void exitLauncher(int code) {
    // A language restart works in the directory an earlier run extracted into
    // (its current directory, whatever that is): that directory is not this
    // run's to remove.
    if (!launcherTempDir.empty() && !langRestart) {
        // The installer works inside the directory; a process's current
        // directory cannot be removed, so step out of it first.
        const size_t slash = launcherTempDir.find_last_of('\\');
        if (slash != std::string::npos) SetCurrentDirectoryA(launcherTempDir.substr(0, slash + 1).c_str());
        emptyDirectory(launcherTempDir, true);
        RemoveDirectoryA(launcherTempDir.c_str());
    }
    ExitProcess(static_cast<UINT>(code));
}

void fatalText(const std::wstring& text) {
    showError(text);
    exitLauncher(1);
}

void fatalMessage(int id, const wchar_t* argument) {
    showConfigMessage(id, argument);
    exitLauncher(1);
}

void fatalMessage(int id, const char* argument) {
    showConfigMessage(id, argument);
    exitLauncher(1);
}

void fatalWideMessage(int id) {
    showError(configWide(id));
    exitLauncher(1);
}
