// windowhost: top-level windows for the tests of the process-window operations.
//
//   windowhost [visible|hidden|minimised|popup]...
//
// Creates one top-level window per argument, in order: shown, never shown,
// shown minimised, or shown with an owned pop-up window (the pop-up is listed
// after its owner as "owned"). Then writes one line per window to standard
// output ("<kind> <handle as 16 upper-case hex digits>"), then "ready", and
// keeps its windows alive with a message loop until it is ended.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

const wchar_t kClass[] = L"CvlWindowHostClass";

void report(const char* kind, HWND window) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %016llX\n", kind,
                  static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(window)));
    std::fputs(line, stdout);
}

HWND makeWindow(const std::wstring& title, HWND owner) {
    return CreateWindowExW(0, kClass, title.c_str(), WS_OVERLAPPEDWINDOW, 10, 10, 200, 120, owner,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClass;
    if (!RegisterClassW(&windowClass)) return 2;
    for (int i = 1; i < argc; ++i) {
        const std::wstring kind = argv[i];
        HWND window = makeWindow(L"windowhost " + std::to_wstring(i), nullptr);
        if (window == nullptr) return 3;
        if (kind == L"visible") {
            ShowWindow(window, SW_SHOWNORMAL);
            report("visible", window);
        } else if (kind == L"hidden") {
            report("hidden", window);
        } else if (kind == L"minimised") {
            ShowWindow(window, SW_SHOWMINNOACTIVE);
            report("minimised", window);
        } else if (kind == L"popup") {
            ShowWindow(window, SW_SHOWNORMAL);
            report("visible", window);
            HWND owned = makeWindow(L"windowhost owned " + std::to_wstring(i), window);
            if (owned == nullptr) return 3;
            ShowWindow(owned, SW_SHOWNORMAL);
            report("owned", owned);
        } else {
            return 2;
        }
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
