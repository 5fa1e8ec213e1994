// Test program for the end-to-end tests and bench/integrity.sh: runs the
// installer's integrity check on its own overlay and prints what happened, one
// "key=value" line each.
//
//   integrityprobe [-nocheck] [-q] [-bar] [-read=N]
//       reads the configuration of its own overlay, then runs
//       verifyPayloadIntegrity (or, with -read=N, the same check with reads of
//       N bytes). -nocheck switches checking off as in setup.exe, -q makes
//       errors go to standard error instead of message boxes, -bar gives the
//       check a real progress bar (id 1001 in a hidden window) and prints the
//       messages it received. On return prints result=returned and seconds.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>

#include "base/CommandLine.h"
#include "overlay/Config.h"
#include "Integrity.h"
#include "IntegrityCheck.h"
#include "base/LauncherFlags.h"
#include "base/Log.h"
#include "overlay/OwnExecutable.h"

namespace {

std::string barMessages;
WNDPROC barProcedure = nullptr;

LRESULT CALLBACK recordingBar(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == PBM_SETRANGE)
        barMessages += "R" + std::to_string(LOWORD(lParam)) + "-" + std::to_string(HIWORD(lParam)) + ",";
    else if (message == PBM_SETPOS)
        barMessages += "P" + std::to_string(wParam) + ",";
    return CallWindowProcW(barProcedure, window, message, wParam, lParam);
}

HWND makeDialogWithBar() {
    InitCommonControls();
    HWND dialog = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 300, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 10, 10, 200, 20, dialog,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(1001)), GetModuleHandleW(nullptr),
                               nullptr);
    SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 400));
    barProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&recordingBar)));
    return dialog;
}

double seconds() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The check with another read size, as verifyPayloadIntegrity runs it.
bool checkWithReadSize(size_t readSize) {
    const UniqueFile file = openOwnExecutable();
    FileSource source(file.get());
    overlay::Reader in(source);
    overlay::PeLayout pe;
    if (!overlay::locateOverlay(in, pe, [](const overlay::PeLayout&, int) {})) return false;
    const integrity::Result result = integrity::checkOverlay(in, source, integrityCheckEnabled, nullptr, readSize);
    return result.verdict == integrity::Verdict::Passed || result.verdict == integrity::Verdict::Skipped;
}

}  // namespace

int wmain() {
    ArgumentList args;
    splitCommandLine(GetCommandLineW(), args);
    readConfigBlock(args);
    integrityCheckEnabled = true;
    bool withBar = false;
    size_t readSize = 0;
    for (const std::wstring& arg : args) {
        if (arg == L"-nocheck") integrityCheckEnabled = false;
        if (arg == L"-q") guiErrors = false;
        if (arg == L"-bar") withBar = true;
        if (arg.rfind(L"-read=", 0) == 0) readSize = std::stoul(arg.substr(6));
    }
    HWND dialog = withBar ? makeDialogWithBar() : nullptr;
    const double start = seconds();
    if (readSize != 0) {
        if (!checkWithReadSize(readSize)) {
            std::printf("result=failed\n");
            return 1;
        }
    } else {
        verifyPayloadIntegrity(dialog);
    }
    const double elapsed = seconds() - start;
    std::printf("result=returned\nseconds=%.6f\n", elapsed);
    if (withBar) std::printf("bar=%s\n", barMessages.c_str());
    std::fflush(stdout);
    return 0;
}
