// mischost: a process for the tests of the process natives and of the
// deferred-deletion mode.
//
//   mischost [visible TITLE | hidden TITLE | linger | stubborn | hold PATH | exit-after MS
//             | settings FILE | semaphore NAME | touch FILE | load NAME]...
//
// visible/hidden: a top-level window with that title, shown or never shown.
// linger: a closed window does not end the process (by default WM_CLOSE on
// any window ends it). stubborn: WM_CLOSE is ignored. hold: opens the file or directory without sharing, so
// that it cannot be deleted while the process runs. exit-after: ends the
// process after MS milliseconds. settings: each WM_SETTINGCHANGE appends its
// text and a line break to FILE. semaphore: creates a named semaphore and
// holds it while it runs. touch: appends "started" to FILE (after everything
// named before it is set up). load: loads a library by the name as given,
// with the system's default search (the planting tests' check that their
// planted copies are seen).
// Writes "ready" and a line break to standard output once everything is set
// up, then runs a message loop until it ends.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const wchar_t kClass[] = L"CvlMiscHostClass";
bool lingerAfterClose = false;
bool ignoreClose = false;
std::wstring settingsFile;

void appendLine(const std::wstring& file, const std::wstring& text) {
    HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    const std::wstring line = text + L"\n";
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), n, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            if (ignoreClose) return 0;
            DestroyWindow(window);
            if (!lingerAfterClose) PostQuitMessage(0);
            return 0;
        case WM_SETTINGCHANGE:
            if (!settingsFile.empty())
                appendLine(settingsFile, lParam != 0 ? reinterpret_cast<const wchar_t*>(lParam) : L"(null)");
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClass;
    if (!RegisterClassW(&windowClass)) return 2;
    std::vector<HANDLE> held;
    for (int i = 1; i < argc; ++i) {
        const std::wstring option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == L"linger") {
            lingerAfterClose = true;
        } else if (option == L"stubborn") {
            ignoreClose = true;
        } else if ((option == L"visible" || option == L"hidden") && hasValue) {
            HWND window = CreateWindowExW(0, kClass, argv[++i], WS_OVERLAPPEDWINDOW, 10, 10, 200, 120, nullptr, nullptr,
                                          GetModuleHandleW(nullptr), nullptr);
            if (window == nullptr) return 3;
            if (option == L"visible") ShowWindow(window, SW_SHOWNORMAL);
        } else if (option == L"hold" && hasValue) {
            HANDLE h =
                CreateFileW(argv[++i], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (h == INVALID_HANDLE_VALUE) return 4;
            held.push_back(h);
        } else if (option == L"exit-after" && hasValue) {
            SetTimer(nullptr, 0, static_cast<UINT>(_wtoi(argv[++i])), nullptr);
        } else if (option == L"settings" && hasValue) {
            settingsFile = argv[++i];
        } else if (option == L"semaphore" && hasValue) {
            if (CreateSemaphoreW(nullptr, 1, 1, argv[++i]) == nullptr) return 5;
        } else if (option == L"touch" && hasValue) {
            appendLine(argv[++i], L"started");
        } else if (option == L"load" && hasValue) {
            if (LoadLibraryW(argv[++i]) == nullptr) return 6;
        } else {
            return 2;
        }
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == nullptr) break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    for (HANDLE h : held)
        CloseHandle(h);
    return 0;
}
