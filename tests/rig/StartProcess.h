// CreateProcessW for the test equipment, with Wine's spurious start failure
// taken again. Under load, Wine now and then fails to bring up a new process:
// the child dies before it has run any code of its own and CreateProcessW
// fails with ERROR_INTERNAL_ERROR; the same call a moment later works. The
// programs under test never see that error on Windows, so the test equipment
// that starts helpers and children tries again on it, and on nothing else.
#pragma once

#include <windows.h>

namespace rig {

inline BOOL createProcessRetrying(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                  LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags,
                                  LPVOID environment, LPCWSTR directory, LPSTARTUPINFOW startup,
                                  LPPROCESS_INFORMATION info) {
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(application, commandLine, processAttributes, threadAttributes, inheritHandles, flags,
                           environment, directory, startup, info))
            return TRUE;
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == kAttempts) return FALSE;
        Sleep(200);
    }
}

}  // namespace rig
