// The launcher log and error presentation, in one process under Wine: the log is
// created by the first log call, so one environment prepares its directory first.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "overlay/Config.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "../rig/StartProcess.h"

namespace {

std::string logDir;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string narrow(const std::wstring& w) {
    return std::string(w.begin(), w.end());  // ASCII paths only
}

// The child role of Log.ProcessesStartingTogetherEachGetTheirOwnLog: log into
// the directory given, but only once the parent opens the gate, so that all
// children choose their log file at the same moment.
const wchar_t kChildDirVariable[] = L"CVL_LOG_TEST_CHILD_DIR";
const wchar_t kChildGateVariable[] = L"CVL_LOG_TEST_CHILD_GATE";
// A semaphore each child releases once when it reaches the gate.
const wchar_t kChildReadyVariable[] = L"CVL_LOG_TEST_CHILD_READY";

std::wstring environmentValue(const wchar_t* name) {
    std::wstring value(32768, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
    return value;
}

[[noreturn]] void runLoggingChild(const std::wstring& dir) {
    HANDLE gate = OpenEventW(SYNCHRONIZE, FALSE, environmentValue(kChildGateVariable).c_str());
    HANDLE ready = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, environmentValue(kChildReadyVariable).c_str());
    if (gate == nullptr || ready == nullptr || !ReleaseSemaphore(ready, 1, nullptr)) ExitProcess(4);
    if (WaitForSingleObject(gate, 60000) != WAIT_OBJECT_0) ExitProcess(3);
    manualTempDir = TempDirOverride{dir, narrow(dir)};
    logRequested = true;
    logMessage(L"child %d", static_cast<int>(GetCurrentProcessId()));
    ExitProcess(0);
}

// The child role of Log.ProgramsStartedWithInheritedHandlesDoNotHoldTheLog:
// exits with 1 when one of the handles it has refers to the file named.
const wchar_t kHeldFileVariable[] = L"CVL_LOG_TEST_HELD_FILE";

[[noreturn]] void runHandleCheckChild(const std::wstring& file) {
    for (ULONG_PTR value = 4; value < 65536; value += 4) {
        wchar_t path[MAX_PATH + 16];
        const DWORD n = GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(value), path, MAX_PATH + 16, 0);
        if (n == 0 || n >= MAX_PATH + 16) continue;
        const std::wstring held(path, n);
        // "\\?\" leads the final path
        if (held.size() >= file.size() && _wcsicmp(held.c_str() + held.size() - file.size(), file.c_str()) == 0)
            ExitProcess(1);
    }
    ExitProcess(0);
}

// Points the temporary base at a fresh directory that already holds logs 1 to 5.
class LogDirectory : public ::testing::Environment {
public:
    void SetUp() override {
        const std::wstring childDir = environmentValue(kChildDirVariable);
        if (!childDir.empty()) runLoggingChild(childDir);
        const std::wstring heldFile = environmentValue(kHeldFileVariable);
        if (!heldFile.empty()) runHandleCheckChild(heldFile);
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        logDir = std::string(base) + "cvl_log_test_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(logDir.c_str(), nullptr);
        for (int n = 1; n <= 5; ++n) std::ofstream(logDir + "\\cvl_nlog_" + std::to_string(n) + ".log") << "old";
        manualTempDir = TempDirOverride{std::wstring(logDir.begin(), logDir.end()), logDir};
        logRequested = true;  // keep the file for inspection
        logMessage(L"log test started");  // every test (CTest runs them one by one) has a log
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new LogDirectory);

TEST(Log, TakesTheFirstFreeNumberAndWritesUtf8Lines) {
    logMessage(L"first %s %S %d", L"Gr\u00fc\u00dfe \u4e2d", "caf\xe9", 42);
    logError(L"failed %I64d", static_cast<long long>(-5000000000LL));
    const std::wstring path = logPathForUser();
    EXPECT_EQ(narrow(path), logDir + "\\cvl_nlog_6.log");
    const std::string text = readFile(narrow(path));
    ASSERT_EQ(text.rfind("\xEF\xBB\xBF" "Started executable ", 0), 0u) << text;
    // the header is followed by the ctime text with its own newline, so an empty line follows
    EXPECT_NE(text.find("\r\n\r\nlog test started\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nfirst Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\xAD caf\xC3\xA9 42\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nERROR: failed -5000000000\r\n"), std::string::npos) << text;
    EXPECT_EQ(readFile(logDir + "\\cvl_nlog_5.log"), "old");
}

// Launchers started together in one directory each write a log of their own:
// none writes into another's file (and at its end deletes it).
TEST(Log, ProcessesStartingTogetherEachGetTheirOwnLog) {
    const std::string dir = logDir + "\\together";
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    const std::wstring gateName = L"Local\\cvl_log_test_gate_" + std::to_wstring(GetCurrentProcessId());
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, gateName.c_str());
    ASSERT_NE(gate, nullptr);
    const std::wstring readyName = L"Local\\cvl_log_test_ready_" + std::to_wstring(GetCurrentProcessId());
    HANDLE ready = CreateSemaphoreW(nullptr, 0, 1000, readyName.c_str());
    ASSERT_NE(ready, nullptr);
    SetEnvironmentVariableW(kChildDirVariable, std::wstring(dir.begin(), dir.end()).c_str());
    SetEnvironmentVariableW(kChildGateVariable, gateName.c_str());
    SetEnvironmentVariableW(kChildReadyVariable, readyName.c_str());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    constexpr int kChildren = 8;
    std::vector<HANDLE> children;
    std::set<DWORD> pids;
    for (int i = 0; i < kChildren; ++i) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
        ASSERT_TRUE(rig::createProcessRetrying(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &info))
            << "error " << GetLastError();
        CloseHandle(info.hThread);
        children.push_back(info.hProcess);
        pids.insert(info.dwProcessId);
    }
    SetEnvironmentVariableW(kChildDirVariable, nullptr);
    // The gate opens once every child waits at it (a child that ends before
    // reaching it fails the test at once).
    std::vector<HANDLE> waitables{ready};
    waitables.insert(waitables.end(), children.begin(), children.end());
    int atGate = 0;
    while (atGate < kChildren &&
           WaitForMultipleObjects(static_cast<DWORD>(waitables.size()), waitables.data(), FALSE, 60000) == WAIT_OBJECT_0)
        ++atGate;
    CloseHandle(ready);
    SetEvent(gate);
    EXPECT_EQ(atGate, kChildren) << "children that reached the gate";
    for (HANDLE child : children) {
        EXPECT_EQ(WaitForSingleObject(child, 60000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(child, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(child);
    }
    CloseHandle(gate);
    std::set<DWORD> logged;
    for (int n = 1; n <= kChildren; ++n) {
        const std::string text = readFile(dir + "\\cvl_nlog_" + std::to_string(n) + ".log");
        EXPECT_EQ(text.rfind("\xEF\xBB\xBF" "Started executable ", 0), 0u) << n << ": " << text;
        const size_t at = text.find("\r\nchild ");
        ASSERT_NE(at, std::string::npos) << n << ": " << text;
        EXPECT_EQ(text.find("\r\nchild ", at + 1), std::string::npos) << n << ": " << text;
        logged.insert(static_cast<DWORD>(std::stoul(text.substr(at + 8))));
    }
    EXPECT_EQ(logged, pids);
}

// The log stays open between messages: a program the launcher starts with
// inherited handles (a probe, the Java side's processes) must not get it, or
// the log could not be deleted at exit while that program runs.
TEST(Log, ProgramsStartedWithInheritedHandlesDoNotHoldTheLog) {
    logMessage(L"before the child");
    const std::wstring path = logPathForUser();
    // The final path names the file by its long name without the drive letter
    // form chosen here: compare from the directory on.
    const std::wstring tail = path.substr(path.find(L'\\'));
    SetEnvironmentVariableW(kHeldFileVariable, tail.c_str());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
    const BOOL started = rig::createProcessRetrying(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                                    &startup, &info);
    SetEnvironmentVariableW(kHeldFileVariable, nullptr);
    ASSERT_TRUE(started) << "error " << GetLastError();
    CloseHandle(info.hThread);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 2;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    EXPECT_EQ(code, 0u) << "the child holds the log " << narrow(path);
}

// Captures what showError writes to standard error.
std::string captureStderr(void (*action)()) {
    const std::string file = logDir + "\\stderr.txt";
    fflush(stderr);
    const int saved = _dup(_fileno(stderr));
    FILE* redirected = freopen(file.c_str(), "w", stderr);
    EXPECT_NE(redirected, nullptr);
    action();
    fflush(stderr);
    _dup2(saved, _fileno(stderr));
    _close(saved);
    return readFile(file);
}

TEST(ShowError, WritesToStandardErrorWithTheLogPath) {
    guiErrors = false;
    const std::string out = captureStderr([] { showError(L"Something failed"); });
    const std::string expected = "Something failed\n\nLog: " + narrow(logPathForUser());
    // text mode turns "\n" into CR LF
    std::string normalised;
    for (char c : out)
        if (c != '\r') normalised += c;
    EXPECT_EQ(normalised, expected + "\n");
    EXPECT_TRUE(keepLog);
}

TEST(ShowError, ConfigMessageReplacesOnlyTheFirstPlaceholder) {
    guiErrors = false;
    wideConfig[1009] = L"An internal error occurred (error code: {0}) {0}";
    narrowConfig[1006] = "File or directory {0} not found or empty\n";
    struct Case {
        void (*action)();
        const char* starts;
    };
    const Case cases[] = {
        {[] { showConfigMessage(1009, "7"); }, "An internal error occurred (error code: 7) {0}\n"},
        {[] { showConfigMessage(1009, L"11"); }, "An internal error occurred (error code: 11) {0}\n"},
        {[] { showConfigMessage(1006, L"lib\\a.jar"); }, "File or directory lib\\a.jar not found or empty\n\n"},
        {[] { showConfigMessage(1009, static_cast<const wchar_t*>(nullptr)); },
         "An internal error occurred (error code: {0}) {0}\n"},
        {[] { showConfigMessage(1017, L"ignored"); }, "\n\nLog: "},  // absent id: empty text
    };
    for (const Case& c : cases) {
        std::string out = captureStderr(c.action);
        std::string normalised;
        for (char ch : out)
            if (ch != '\r') normalised += ch;
        EXPECT_EQ(normalised.rfind(c.starts, 0), 0u) << normalised;
    }
}

}  // namespace
