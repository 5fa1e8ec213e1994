// boxpoke: finds a visible dialog window (by default a message box, class
// "#32770") of another process, prints what a user would see as one line of
// UTF-8 JSON on standard output, and optionally presses one of its buttons.
//
//   boxpoke [--pid N] [--image PATH-OR-NAME] [--caption-hex HEX]
//           [--class NAME] [--timeout MS] [--press ID] [--via click|command]
//           [--set-text ID --text-hex HEX]
//
// Output: {"found":true,"hwnd":..,"pid":..,"image":..,"class":..,"caption":..,
//          "text":..,"buttons":[{"id":1,"text":"OK"}],
//          "controls":[{"id":..,"class":..,"text":..}],"pressed":1,"closed":true}
// "text" is the static control 65535 (the message of a message box). Each
// control also has "rect" ([x, y, w, h] in the dialog's client coordinates) and
// "visible"; progress bars "position" and "range"; the window its "client" size,
// its "window" rectangle [x, y, w, h] on the screen, "style", "exstyle" and the
// class of its "owner" window ("" without one).
// --set-text puts a text into the control of that id (a child at any depth,
// such as the file name field of a file dialog) before anything is pressed.
// Exit codes: 0 found (and pressed and closed, when asked), 1 nothing found in
// time, 3 the press failed or the window stayed open, 2 bad usage.
#include "RigText.h"
#include "RigWin.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

constexpr int messageTextId = 65535;
constexpr UINT messageTimeoutMs = 3000;
// Messages wait for the window's thread up to the time-out. Not "abort if hung":
// a box shown by a thread that pumped no messages for a while (a watcher thread
// that polled for minutes) counts as hung until its modal loop first asks for a
// message, and a read in that moment would come back empty.
constexpr UINT sendFlags = SMTO_NORMAL;

struct Options {
    std::optional<DWORD> pid;
    std::wstring image;
    std::optional<std::wstring> caption;
    std::wstring windowClass = L"#32770";
    DWORD timeoutMs = 10000;
    std::optional<int> press;
    bool viaCommand = false;
    std::optional<int> setText;
    std::wstring text;
};

std::wstring windowText(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, sendFlags, messageTimeoutMs,
                             &length))
        return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             sendFlags, messageTimeoutMs, &copied))
        return {};
    text.resize(static_cast<std::size_t>(copied) < text.size() ? static_cast<std::size_t>(copied)
                                                                  : text.size() - 1);
    return text;
}

std::wstring className(HWND window) {
    std::wstring name(256, L'\0');
    int length = GetClassNameW(window, name.data(), static_cast<int>(name.size()));
    name.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return name;
}

std::wstring processImage(DWORD pid) {
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return {};
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return {};
    path.resize(size);
    return path;
}

bool sameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// A full path is compared whole, a bare name with the file name of the image.
bool imageMatches(const std::wstring& image, const std::wstring& wanted) {
    if (wanted.find_first_of(L"\\/:") != std::wstring::npos) return sameText(image, wanted);
    std::size_t slash = image.find_last_of(L"\\/");
    return sameText(slash == std::wstring::npos ? image : image.substr(slash + 1), wanted);
}

BOOL CALLBACK collectWindow(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

std::vector<HWND> topLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<HWND> childWindows(HWND parent) {
    std::vector<HWND> windows;
    EnumChildWindows(parent, collectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

bool matches(HWND window, const Options& options) {
    if (!IsWindowVisible(window)) return false;
    if (className(window) != options.windowClass) return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (options.pid && pid != *options.pid) return false;
    if (!options.image.empty() && !imageMatches(processImage(pid), options.image)) return false;
    if (options.caption && windowText(window) != *options.caption) return false;
    return true;
}

// Looks every 50 ms during the first five seconds, then every 250 ms: each look
// is a round of server calls per top-level window, and the long waits (a box
// that comes after minutes, the desktop keeper that waits for ever) would
// otherwise keep a share of a core busy for their whole length.
std::optional<HWND> findWindow(const Options& options) {
    const ULONGLONG start = GetTickCount64();
    const ULONGLONG deadline = start + options.timeoutMs;
    for (;;) {
        for (HWND window : topLevelWindows())
            if (matches(window, options)) return window;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return std::nullopt;
        Sleep(now - start < 5000 ? 50 : 250);
    }
}

bool waitClosed(HWND window, DWORD timeoutMs) {
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (IsWindow(window) && IsWindowVisible(window)) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(20);
    }
    return true;
}

// Presses button `id`: BM_CLICK as a mouse click would, then, when the window
// is still open, the WM_COMMAND the button would have sent.
bool press(HWND window, int id, bool viaCommand) {
    HWND button = GetDlgItem(window, id);
    if (!viaCommand && button != nullptr) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(button, BM_CLICK, 0, 0, sendFlags, messageTimeoutMs, &ignored);
        if (waitClosed(window, 2000)) return true;
    }
    if (button == nullptr && !viaCommand) return false;
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return waitClosed(window, 5000);
}

// A control's rectangle in the client coordinates of its dialog: [x, y, w, h].
std::string clientRect(HWND dialog, HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return "[" + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
           std::to_string(rect.right - rect.left) + "," + std::to_string(rect.bottom - rect.top) + "]";
}

std::string describe(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HWND text = GetDlgItem(window, messageTextId);
    std::string json = "{\"found\":true";
    json += ",\"hwnd\":" + std::to_string(reinterpret_cast<std::uintptr_t>(window));
    json += ",\"pid\":" + std::to_string(pid);
    json += ",\"image\":" + rig::jsonString(rig::toUtf8(processImage(pid)));
    json += ",\"class\":" + rig::jsonString(rig::toUtf8(className(window)));
    json += ",\"caption\":" + rig::jsonString(rig::toUtf8(windowText(window)));
    json += ",\"text\":" + rig::jsonString(rig::toUtf8(text ? windowText(text) : std::wstring()));
    std::string buttons;
    std::string controls;
    for (HWND child : childWindows(window)) {
        if (GetParent(child) != window) continue;
        std::string id = std::to_string(GetDlgCtrlID(child));
        std::string label = rig::jsonString(rig::toUtf8(windowText(child)));
        std::wstring childClass = className(child);
        if (!controls.empty()) controls += ',';
        controls += "{\"id\":" + id + ",\"class\":" + rig::jsonString(rig::toUtf8(childClass)) +
                    ",\"text\":" + label + ",\"rect\":" + clientRect(window, child) +
                    ",\"visible\":" + (IsWindowVisible(child) ? "true" : "false");
        if (sameText(childClass, L"msctls_progress32")) {
            DWORD_PTR position = 0;
            SendMessageTimeoutW(child, PBM_GETPOS, 0, 0, sendFlags, messageTimeoutMs, &position);
            controls += ",\"position\":" + std::to_string(static_cast<int>(position));
            // Without a PBRANGE (a pointer only works within the process) the
            // limits come back one at a time as the result: TRUE low, FALSE high.
            DWORD_PTR low = 0;
            DWORD_PTR high = 0;
            SendMessageTimeoutW(child, PBM_GETRANGE, TRUE, 0, sendFlags, messageTimeoutMs, &low);
            SendMessageTimeoutW(child, PBM_GETRANGE, FALSE, 0, sendFlags, messageTimeoutMs, &high);
            controls += ",\"range\":[" + std::to_string(static_cast<int>(low)) + "," +
                        std::to_string(static_cast<int>(high)) + "]";
        }
        controls += "}";
        LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK;
        bool pushButton = style == BS_PUSHBUTTON || style == BS_DEFPUSHBUTTON;
        if (sameText(childClass, L"Button") && pushButton && IsWindowVisible(child)) {
            if (!buttons.empty()) buttons += ',';
            buttons += "{\"id\":" + id + ",\"text\":" + label + "}";
        }
    }
    RECT client{};
    GetClientRect(window, &client);
    json += ",\"client\":[" + std::to_string(client.right) + "," + std::to_string(client.bottom) + "]";
    HWND owner = GetWindow(window, GW_OWNER);
    json += ",\"owner\":" + rig::jsonString(rig::toUtf8(owner ? className(owner) : std::wstring()));
    RECT frame{};
    GetWindowRect(window, &frame);
    json += ",\"window\":[" + std::to_string(frame.left) + "," + std::to_string(frame.top) + "," +
            std::to_string(frame.right - frame.left) + "," + std::to_string(frame.bottom - frame.top) + "]";
    json += ",\"style\":" + std::to_string(static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE)));
    json += ",\"exstyle\":" + std::to_string(static_cast<unsigned long>(GetWindowLongW(window, GWL_EXSTYLE)));
    json += ",\"buttons\":[" + buttons + "]";
    json += ",\"controls\":[" + controls + "]";
    return json;
}

std::optional<unsigned long> number(const wchar_t* text) {
    wchar_t* end = nullptr;
    unsigned long value = std::wcstoul(text, &end, 10);
    if (end == text || *end != L'\0') return std::nullopt;
    return value;
}

std::optional<Options> parseOptions(int argc, wchar_t** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::wstring name = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const wchar_t* value = argv[++i];
        if (name == L"--pid" || name == L"--timeout" || name == L"--press" || name == L"--set-text") {
            auto parsed = number(value);
            if (!parsed) return std::nullopt;
            if (name == L"--set-text") options.setText = static_cast<int>(*parsed);
            if (name == L"--pid") options.pid = static_cast<DWORD>(*parsed);
            if (name == L"--timeout") options.timeoutMs = static_cast<DWORD>(*parsed);
            if (name == L"--press") options.press = static_cast<int>(*parsed);
        } else if (name == L"--image") {
            options.image = value;
        } else if (name == L"--caption-hex") {
            auto caption = rig::hexDecode(rig::toUtf8(value));
            if (!caption) return std::nullopt;
            options.caption = rig::fromUtf8(*caption);
        } else if (name == L"--text-hex") {
            auto text = rig::hexDecode(rig::toUtf8(value));
            if (!text) return std::nullopt;
            options.text = rig::fromUtf8(*text);
        } else if (name == L"--class") {
            options.windowClass = value;
        } else if (name == L"--via") {
            if (std::wstring(value) != L"click" && std::wstring(value) != L"command")
                return std::nullopt;
            options.viaCommand = std::wstring(value) == L"command";
        } else {
            return std::nullopt;
        }
    }
    return options;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    auto options = parseOptions(argc, argv);
    if (!options) {
        rig::writeStd(STD_ERROR_HANDLE,
                      "usage: boxpoke [--pid N] [--image PATH-OR-NAME] [--caption-hex HEX] "
                      "[--class NAME] [--timeout MS] [--press ID] [--via click|command] "
                      "[--set-text ID --text-hex HEX]\n");
        return 2;
    }
    auto window = findWindow(*options);
    if (!window) {
        rig::writeStd(STD_OUTPUT_HANDLE, "{\"found\":false}\n");
        return 1;
    }
    std::string json = describe(*window);
    int code = 0;
    if (options->setText) {
        bool set = false;
        for (HWND child : childWindows(*window)) {
            if (GetDlgCtrlID(child) != *options->setText) continue;
            DWORD_PTR result = 0;
            set = SendMessageTimeoutW(child, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(options->text.c_str()),
                                      sendFlags, messageTimeoutMs, &result) != 0 && result != 0;
            break;
        }
        json += std::string(",\"textSet\":") + (set ? "true" : "false");
        if (!set) {
            rig::writeStd(STD_OUTPUT_HANDLE, json + "}\n");
            return 3;
        }
    }
    if (options->press) {
        bool closed = press(*window, *options->press, options->viaCommand);
        json += ",\"pressed\":" + std::to_string(*options->press);
        json += std::string(",\"closed\":") + (closed ? "true" : "false");
        if (!closed) code = 3;
    }
    json += "}\n";
    rig::writeStd(STD_OUTPUT_HANDLE, json);
    return code;
}
