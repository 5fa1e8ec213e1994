/*
 * Marks a pending reboot and performs reboots through the Win32 API. markRebootPending creates an
 * empty temporary file, hands its deletion to Windows through moveAtReboot, and only then records
 * the file's path in both hives, so a record exists only where a deletion was scheduled. rebootNow
 * enables the shutdown privilege through adjustOwnPrivilege before asking for the reboot, and
 * delayedReboot puts a five-second wait in front of it.
 */
#include "base/Reboot.h"

#include <windows.h>

#include <string>

#include "base/Handles.h"
#include "base/SystemLibrary.h"
#include "base/WinText.h"

namespace {

const wchar_t kRebootCheckKey[] = L"SOFTWARE\\tarnwick-studio\\corvolane";

// The user's temporary directory (created when missing), else HOMEDRIVE and
// HOMEPATH; with a trailing backslash when the system gave one.
std::wstring rebootCheckDirectory() {
    // growingCall returns an empty string when GetTempPathW fails, and only then are the home
    // variables used.
    std::wstring dir = growingCall<wchar_t>([](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); });
    if (dir.empty()) {
        auto variable = [](const wchar_t* name) {
            return growingCall<wchar_t>(
                [name](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(name, buffer, size); });
        };
        dir = variable(L"HOMEDRIVE") + variable(L"HOMEPATH");
    }
    // The result is ignored. On an existing directory the call fails without harm, and a directory
    // that is still missing makes GetTempFileNameW fail later.
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

void writeRebootCheckFile(HKEY root, const std::wstring& path) {
    UniqueKey key;
    if (RegCreateKeyExW(root, kRebootCheckKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
        return;
    // The byte count includes the terminating NUL, so a 20-character path is stored as 42 bytes.
    RegSetValueExW(key.get(), L"RebootCheckFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

bool adjustOwnPrivilege(const wchar_t* name, bool enable) {
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) return false;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    // The last error is cleared first so that an error left by an earlier call is not read as a
    // failure of this adjustment.
    SetLastError(ERROR_SUCCESS);
    const BOOL adjusted = AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
    token.reset();  // keeps the last error
    // ERROR_NOT_ALL_ASSIGNED comes with a successful call when the token lacks the privilege.
    return adjusted && GetLastError() == ERROR_SUCCESS;
}

bool rebootNow() {
    if (!adjustOwnPrivilege(L"SeShutdownPrivilege", true)) return false;
    return ExitWindowsEx(EWX_REBOOT, 0) != FALSE;
}

bool moveAtReboot(const wchar_t* source, const wchar_t* target) {
    using MoveFn = decltype(&MoveFileExW);
    // The function is looked up once, on the first call. If it is missing, it stays null and every
    // later call returns false.
    static const MoveFn move = [] {
        HMODULE kernel = loadSystemLibrary(L"Kernel32.DLL");
        return kernel != nullptr ? CVL_PROC_ADDRESS(kernel, MoveFileExW) : nullptr;
    }();
    if (move == nullptr) return false;
    return move(source, target, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

void markRebootPending() {
    const std::wstring dir = rebootCheckDirectory();
    wchar_t name[MAX_PATH + 1] = {};
    // Without the file the record would claim a reboot that never happened:
    // nothing is scheduled and nothing is written then.
    if (dir.size() > MAX_PATH - 14 || GetTempFileNameW(dir.c_str(), L"ide", 0, name) == 0) return;
    const std::wstring path = name;
    if (!moveAtReboot(path.c_str(), nullptr)) return;
    writeRebootCheckFile(HKEY_LOCAL_MACHINE, path);
    writeRebootCheckFile(HKEY_CURRENT_USER, path);
}

void delayedReboot() {
    Sleep(5000);
    rebootNow();
}
