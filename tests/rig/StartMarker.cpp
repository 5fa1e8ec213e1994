// Linked into every Windows program that wine-run starts (the test programs
// through googletest, the rig's own tools): before any other code of the
// program runs, it creates the file that CVL_RIG_START_MARKER names, so that
// wine-run can tell a program that Wine failed to bring up (no file) from one
// that ran and failed (file present) and start only the former again.
//
// It runs as a constructor of the first priority, ahead of every static
// initializer of the program (googletest registers its tests in them), and
// uses nothing but kernel32. The variable is removed from the environment
// afterwards: the program's children do not see it, and the program's own
// environment is what it would be without the rig. A marker that cannot be
// created ends the program at once with kMarkerFailed (exit status 253 as
// Linux sees it, which wine-run never starts again): a run that cannot be
// told apart from one that never started must not run its tests.
#include <windows.h>

namespace {

constexpr UINT kMarkerFailed = 0xC0DE00FD;

__attribute__((constructor(101))) void markStarted() {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetEnvironmentVariableW(L"CVL_RIG_START_MARKER", path, MAX_PATH + 1);
    if (length == 0) return;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (length <= MAX_PATH)
        file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        static const char message[] = "rig: cannot create the start marker named by CVL_RIG_START_MARKER\n";
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, sizeof message - 1, &written, nullptr);
        ExitProcess(kMarkerFailed);
    }
    CloseHandle(file);
    SetEnvironmentVariableW(L"CVL_RIG_START_MARKER", nullptr);
}

}  // namespace
