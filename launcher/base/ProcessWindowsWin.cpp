// The console window of the launcher and the top-level windows of a process.
#include "base/ProcessWindows.h"

#include <string>

#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "base/Format.h"
#include "base/Log.h"

namespace {

// The console has no documented way to name its window on every system, so
// the title is set to a text no other window carries, and the window with that
// title is looked up while it is shown.
HWND searchConsoleWindow() {
    if (configInt(ConfigId::launcherKind) == 1) return nullptr;  // a windowed launcher has no console
    std::wstring previous(6000, L'\0');
    const DWORD length = GetConsoleTitleW(previous.data(), static_cast<DWORD>(previous.size()));
    if (length == 0) return nullptr;
    previous.resize(length < previous.size() ? length : previous.size() - 1);
    const std::wstring marker = formatText(L"%d/%d", static_cast<int>(GetTickCount()),
                                           static_cast<int>(GetCurrentProcessId()));
    if (!SetConsoleTitleW(marker.c_str())) return nullptr;
    Sleep(40);  // the console host renames its window asynchronously
    HWND window = FindWindowW(nullptr, marker.c_str());
    SetConsoleTitleW(previous.c_str());
    return window;
}

DWORD windowProcess(HWND window) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return processId;
}

struct CountRequest {
    DWORD processId;
    HWND console;
    int count;
};

BOOL CALLBACK countWindow(HWND window, LPARAM param) {
    auto* request = reinterpret_cast<CountRequest*>(param);
    if (IsWindowVisible(window) && windowProcess(window) == request->processId && window != request->console)
        ++request->count;
    return TRUE;
}

struct ActivateRequest {
    DWORD processId;
    bool restore;
};

BOOL CALLBACK activateWindow(HWND window, LPARAM param) {
    const auto* request = reinterpret_cast<const ActivateRequest*>(param);
    if (!IsWindowVisible(window) || windowProcess(window) != request->processId) return TRUE;
    logMessage(L"found window %p", static_cast<void*>(window));
    if (request->restore && IsIconic(window)) {
        logMessage(L"restore");
        ShowWindow(window, SW_RESTORE);
    }
    logMessage(L"foreground");
    SetForegroundWindow(window);
    logMessage(L"popup");
    SetForegroundWindow(GetLastActivePopup(window));
    logMessage(L"done");
    return TRUE;
}

}  // namespace

HWND findConsoleWindow() {
    static const HWND console = searchConsoleWindow();
    return console;
}

int countVisibleWindows(DWORD processId) {
    CountRequest request{processId, findConsoleWindow(), 0};
    EnumWindows(countWindow, reinterpret_cast<LPARAM>(&request));
    return request.count;
}

void activateProcessWindows(DWORD processId, bool restore) {
    ActivateRequest request{processId, restore};
    EnumWindows(activateWindow, reinterpret_cast<LPARAM>(&request));
}
