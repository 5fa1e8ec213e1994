// The launcher log and error presentation, in one process under Wine: the log is
// created by the first log call, so one environment prepares its directory first.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "Config.h"
#include "Log.h"
#include "Paths.h"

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

// Points the temporary base at a fresh directory that already holds logs 1 to 5.
class LogDirectory : public ::testing::Environment {
public:
    void SetUp() override {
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
