#include <windows.h>

#include <commctrl.h>

#include "base/CommandLine.h"
#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "base/Handles.h"
#include "InstallerWork.h"
#include "JreDownload.h"
#include "base/Log.h"
#include "base/ProcessWindows.h"
#include "Clock.h"
#include "JavaWindowWatch.h"
#include "ProgressDialog.h"

namespace {

constexpr const wchar_t* kDialogClass = L"MyDialogClass";
constexpr int kIconId = 1001;  // icon resource of the executable

// Posted by the worker when the work sequence has run to its end.
constexpr UINT kWorkDoneMessage = WM_APP + 1;

DWORD WINAPI dialogWorker(LPVOID dialog) {
    if (configInt(ConfigId::noProgressDialog) != 0) {
        downloadOrChooseJre(static_cast<HWND>(dialog));
        return 0;
    }
    installerWork(static_cast<HWND>(dialog));
    // The Java side's main has returned and the JVM is gone: the run is over.
    // The hidden dialog would otherwise keep the process alive with nothing
    // left to do; ending it ends the process as a normal run ends.
    PostMessageW(static_cast<HWND>(dialog), kWorkDoneMessage, 0, 0);
    return 0;
}

void initDialog(HWND dialog) {
    centerWindow(dialog);
    errorOwnerWindow = dialog;
    setProgressRange(dialog, 0, 100);
    SetDlgItemTextW(dialog, kProgressTextId, configWide(ConfigId::installerProgressText).c_str());
    SetWindowTextW(dialog, configWide(ConfigId::installerTitle).c_str());
    SetDlgItemTextW(dialog, IDCANCEL, configWide(ConfigId::installerCancelButton).c_str());
    // The worker owns the rest of the run; its handle is not needed.
    const UniqueHandle worker(CreateThread(nullptr, 0, dialogWorker, dialog, 0, nullptr));
    if (!worker) logError(L"could not start the installer thread (%d)", static_cast<int>(GetLastError()));
}

}  // namespace

void setProgressPosition(HWND dialog, int position) {
    if (dialog != nullptr) SendDlgItemMessageW(dialog, kProgressBarId, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void setProgressRange(HWND dialog, int low, int high) {
    if (dialog != nullptr) SendDlgItemMessageW(dialog, kProgressBarId, PBM_SETRANGE, 0, MAKELPARAM(low, high));
}

void registerDialogClass() {
    const HINSTANCE instance = static_cast<HINSTANCE>(launcherInstance);
    WNDCLASSW windowClass{};
    windowClass.style = CS_BYTEALIGNWINDOW | CS_SAVEBITS | CS_DBLCLKS;
    windowClass.lpfnWndProc = DefDlgProcW;
    windowClass.cbWndExtra = DLGWINDOWEXTRA;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconId));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = kDialogClass;
    RegisterClassW(&windowClass);
}

INT_PTR showProgressDialog() {
    return DialogBoxParamW(static_cast<HINSTANCE>(launcherInstance), MAKEINTRESOURCEW(kProgressDialogId), nullptr,
                           progressDialogProc, 0);
}

INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        initDialog(dialog);
        return TRUE;
    case kWorkDoneMessage:
        EndDialog(dialog, kProgressWorkDone);
        return TRUE;
    case WM_DESTROY:
        // A dialog opened only for the download ends before the run does:
        // later error messages must not name a window that is gone.
        if (errorOwnerWindow == dialog) errorOwnerWindow = nullptr;
        return FALSE;
    case WM_COMMAND: {
        const WORD command = LOWORD(wParam);
        // OK arrives from the keyboard (Enter), Cancel from the button, Escape
        // or the window's close box.
        if (command != IDOK && command != IDCANCEL) return FALSE;
        logMessage(L"Canceled installer");
        markInstallStarted(false, true, true);
        EndDialog(dialog, command);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

void centerWindow(HWND window) {
    HWND parent = GetParent(window);
    if (parent == nullptr) parent = GetDesktopWindow();
    RECT own{};
    RECT outer{};
    if (!GetWindowRect(window, &own) || !GetWindowRect(parent, &outer)) return;
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    const int left = outer.left + ((outer.right - outer.left) - width) / 2;
    const int top = outer.top + ((outer.bottom - outer.top) - height) / 2;
    SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

// The watcher's view of the process: its windows, its marker, the dialog's bar.
class DialogSignals final : public watch::Signals {
public:
    explicit DialogSignals(HWND dialog) : dialog_(dialog) {}
    int visibleWindows() override { return countVisibleWindows(self_); }
    uint32_t marker() override { return readInstallMarker(true); }
    bool timeLimited() override { return configInt(ConfigId::noWindowTimeout) == 0; }
    void setBar(int position) override { setProgressPosition(dialog_, position); }
    void timeOut() override { fatalWideMessage(ConfigId::installerWindowTimeout); }

private:
    HWND dialog_;
    DWORD self_ = GetCurrentProcessId();
};

}  // namespace

DWORD WINAPI javaWindowWatcher(LPVOID param) {
    const HWND dialog = static_cast<HWND>(param);
    DialogSignals signals(dialog);
    watch::watchForJavaWindow(signals, systemClock(), progressStart, kProgressRangeMax);
    markInstallStarted(false, true, false);
    logMessage(L"Java window visible");
    ShowWindow(dialog, SW_HIDE);
    return 0;
}
