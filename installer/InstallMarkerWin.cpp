/*
 * Keeps DWORD flags under a key of the current user: a global value and one named with the process
 * id. A flag is set to 1 while the start is under way and deleted when cleared. Registry failures
 * are ignored, and reads give 0 for anything absent or of the wrong size.
 */
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/Handles.h"
#include "InstallerWork.h"
#include "base/LauncherFlags.h"

namespace {

// The key name keeps its trailing backslash, as the Java side writes it.
constexpr const wchar_t* kMarkerKey = L"SOFTWARE\\tarnwick-studio\\velto\\";
constexpr const wchar_t* kGlobalMarker = L"InstallStarted";

}  // namespace

const wchar_t* perProcessMarkerName() {
    // The name is built once per process. For example, process id 4242 gives
    // "InstallStarted_4242".
    static const std::wstring name = [] {
        wchar_t text[64];
        _snwprintf(text, 64, L"%s_%d", kGlobalMarker, static_cast<int>(GetCurrentProcessId()));
        // _snwprintf leaves no terminator when it truncates, so the last unit is set explicitly.
        text[63] = L'\0';
        return std::wstring(text);
    }();
    return name.c_str();
}

void setInstallMarker(bool set, const wchar_t* name) {
    UniqueKey key;
    if (set) {
        // Setting creates the key if needed; if that fails, nothing is written.
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kMarkerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                            nullptr) != ERROR_SUCCESS)
            return;
        const DWORD one = 1;
        RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    } else {
        // Clearing only opens the key, so a missing key leaves nothing to do.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kMarkerKey, 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS) return;
        RegDeleteValueW(key.get(), name);
    }
}

void markInstallStarted(bool set, bool perProcess, bool global) {
    // The language restart leaves both markers as the first run left them.
    if (langRestart) return;
    if (perProcess) setInstallMarker(set, perProcessMarkerName());
    if (global) setInstallMarker(set, kGlobalMarker);
}

DWORD readInstallMarker(bool perProcess) {
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kMarkerKey, 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS) return 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    const wchar_t* name = perProcess ? perProcessMarkerName() : kGlobalMarker;
    // A value that is not exactly 4 bytes reads as 0, like a missing one.
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        size != sizeof value)
        return 0;
    return value;
}
