// CreateProcessW for the test equipment, with Wine's spurious start failure
// taken again, and a child started and waited for within a time-out. Under load, Wine now and then fails to bring up a new process:
// the child dies before it has run any code of its own and CreateProcessW
// fails with ERROR_INTERNAL_ERROR; the same call a moment later works. The
// programs under test never see that error on Windows, so the test equipment
// that starts helpers and children tries again on it, and on nothing else.
#pragma once

#include <windows.h>

#include <string>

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

// Starts a child with createProcessRetrying and waits for it at most
// timeoutMs. The child's standard output and error go to `output` when given
// (inherited), its standard input is the caller's. Returns the exit code;
// kNotStarted when it did not start and kTimedOut when it had to be ended
// after the time-out (both also said in `output`, which failure reports show).
constexpr DWORD kNotStarted = 0xffffffff;
constexpr DWORD kTimedOut = 0xfffffffe;
constexpr DWORD kChildTimeoutMs = 200000;

inline void noteInOutput(HANDLE output, const std::string& text) {
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

inline DWORD runAndWait(std::wstring commandLine, HANDLE output = nullptr, DWORD timeoutMs = kChildTimeoutMs,
                        const wchar_t* currentDirectory = nullptr) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    const bool redirect = output != nullptr && output != INVALID_HANDLE_VALUE;
    if (redirect) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = output;
        si.hStdError = output;
    }
    PROCESS_INFORMATION pi{};
    if (!createProcessRetrying(nullptr, commandLine.data(), nullptr, nullptr, redirect ? TRUE : FALSE, 0, nullptr,
                               currentDirectory, &si, &pi)) {
        noteInOutput(output, "CreateProcessW failed, error " + std::to_string(GetLastError()) + "\n");
        return kNotStarted;
    }
    DWORD code = kNotStarted;
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(pi.hProcess, &code);
    } else {
        TerminateProcess(pi.hProcess, kTimedOut);
        WaitForSingleObject(pi.hProcess, 10000);
        noteInOutput(output, "child did not end within " + std::to_string(timeoutMs / 1000) + " s and was ended\n");
        code = kTimedOut;
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
}

}  // namespace rig
