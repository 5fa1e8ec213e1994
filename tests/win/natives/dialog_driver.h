// Drives a dialog that a child process shows, as a user would: finds the
// top-level window by its title, reads its controls and presses or fills them.
// The dialog runs in the harness's child; the driver runs on a thread of the
// test process.
#pragma once

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

namespace dialog_driver {

struct Control {
    HWND window;
    int id;
    std::wstring className;
    std::wstring text;
    bool visible;
};

inline std::wstring windowText(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 5000, &length)) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL, 5000,
                             &copied))
        return {};
    text.resize(static_cast<size_t>(copied) < text.size() ? static_cast<size_t>(copied) : text.size() - 1);
    return text;
}

inline std::wstring className(HWND window) {
    wchar_t name[256];
    const int length = GetClassNameW(window, name, 256);
    return std::wstring(name, length > 0 ? static_cast<size_t>(length) : 0);
}

// Every descendant window of the dialog, in enumeration order.
inline std::vector<Control> controls(HWND dialog) {
    std::vector<Control> out;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM param) -> BOOL {
            reinterpret_cast<std::vector<Control>*>(param)->push_back(
                {child, GetDlgCtrlID(child), className(child), windowText(child), IsWindowVisible(child) != FALSE});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

// The visible top-level window with exactly this title, waiting for it to
// appear for up to a minute; null when none did.
inline HWND waitForWindow(const std::wstring& title) {
    for (int i = 0; i < 600; ++i) {
        for (HWND window = FindWindowW(nullptr, title.c_str()); window != nullptr;
             window = FindWindowExW(nullptr, window, nullptr, title.c_str()))
            if (IsWindowVisible(window)) return window;
        Sleep(100);
    }
    return nullptr;
}

// The first visible control of a class whose text is text (any text when empty).
inline HWND findControl(HWND dialog, const std::wstring& cls, const std::wstring& text = {}) {
    for (const Control& c : controls(dialog))
        if (c.visible && _wcsicmp(c.className.c_str(), cls.c_str()) == 0 && (text.empty() || c.text == text)) return c.window;
    return nullptr;
}

inline HWND findControlById(HWND dialog, int id) {
    for (const Control& c : controls(dialog))
        if (c.id == id && c.visible) return c.window;
    return nullptr;
}

inline bool click(HWND button) {
    DWORD_PTR ignored = 0;
    return button != nullptr && SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_NORMAL, 5000, &ignored) != 0;
}

inline bool checked(HWND button) {
    DWORD_PTR state = 0;
    SendMessageTimeoutW(button, BM_GETCHECK, 0, 0, SMTO_NORMAL, 5000, &state);
    return state == BST_CHECKED;
}

// Ticks a check box as a click does: the tick, then BN_CLICKED to its parent
// (BM_CLICK and posted mouse messages do not toggle a box of another process
// under Wine). False when the box does not show the tick.
inline bool tick(HWND box) {
    if (box == nullptr) return false;
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(box, BM_SETCHECK, BST_CHECKED, 0, SMTO_NORMAL, 5000, &ignored);
    SendMessageTimeoutW(GetParent(box), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(box), BN_CLICKED),
                        reinterpret_cast<LPARAM>(box), SMTO_NORMAL, 5000, &ignored);
    return checked(box);
}

inline bool setText(HWND control, const std::wstring& text) {
    DWORD_PTR ignored = 0;
    return control != nullptr && SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                                                     SMTO_NORMAL, 5000, &ignored) != 0;
}

inline std::string describe(HWND dialog) {
    std::string out;
    for (const Control& c : controls(dialog)) {
        char line[512];
        snprintf(line, sizeof line, "id=%d class=%ls visible=%d text=%ls\n", c.id, c.className.c_str(), c.visible,
                 c.text.c_str());
        out += line;
    }
    return out;
}

// Runs action(dialog) on a thread once the window titled title shows up.
class Driver {
public:
    template <typename Action>
    Driver(std::wstring title, Action action)
        : thread_([title = std::move(title), action]() mutable {
              const HWND dialog = waitForWindow(title);
              if (dialog != nullptr) action(dialog);
          }) {}
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
    ~Driver() { thread_.join(); }

private:
    std::thread thread_;
};

}  // namespace dialog_driver
