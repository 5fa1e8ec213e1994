// The -temp switch of the pre-scan: which directories it accepts and what it
// leaves in the argument list.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/CommandLine.h"
#include "base/Log.h"
#include "base/Paths.h"

namespace {

// Reads the whole file as raw bytes, so the CR LF line ends of the log reach the search in logged
// unchanged.
std::string readFile(const std::wstring& path) {
    std::ifstream in(std::string(path.begin(), path.end()), std::ios::binary);  // an ASCII temporary path
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Converts in two passes. The first call, with no buffer, returns the byte count; the second fills
// a string of exactly that size. For example, L"ü" gives n = 2. Because the length is passed
// explicitly, no terminating NUL is counted or stored.
std::string utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Each test gets a directory named after the process under the temporary path. Inside it, "usable"
// exists and "missing" is never created, so one accepted and one rejected -temp target are always
// at hand.
class TempSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        logMessage(L"temp switch test");  // the log exists before any switch is handled
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        root_ = std::wstring(base) + L"cvl_tempswitch_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(root_.c_str(), nullptr);
        usable_ = root_ + L"\\usable";
        CreateDirectoryW(usable_.c_str(), nullptr);
        missing_ = root_ + L"\\missing";
        manualTempDir.reset();
    }
    void TearDown() override {
        manualTempDir.reset();
        // RemoveDirectoryW removes only empty directories, so "usable" has to go before root_.
        RemoveDirectoryW(usable_.c_str());
        RemoveDirectoryW(root_.c_str());
    }
    // The expected text is converted to UTF-8 and CR LF is appended, so only a whole log line
    // matches, never a prefix of a longer one.
    bool logged(const std::wstring& line) const {
        return readFile(logPathForUser()).find(utf8(line) + "\r\n") != std::string::npos;
    }

    std::wstring root_, usable_, missing_;
};

TEST_F(TempSwitch, WhatStaysInTheArgumentList) {
    struct Case {
        const char* name;
        ArgumentList arguments;
        ArgumentList remaining;
        std::wstring accepted;  // the manual base, or empty
    };
    const std::wstring u = usable_, m = missing_;
    // Read each row as input, what remains, then the accepted base. An accepted directory leaves
    // both "-temp" and the path in the list. A rejected one removes both. A trailing "-temp" is
    // dropped alone. An empty directory argument removes only the switch and keeps the empty
    // element.
    const Case cases[] = {
        {"last argument", {L"setup.exe", L"-q", L"-temp"}, {L"setup.exe", L"-q"}, L""},
        {"empty directory argument", {L"setup.exe", L"-temp", L"", L"-q"}, {L"setup.exe", L"", L"-q"}, L""},
        {"accepted", {L"setup.exe", L"-temp", u, L"-q"}, {L"setup.exe", L"-temp", u, L"-q"}, u},
        {"slash form", {L"setup.exe", L"/temp", u}, {L"setup.exe", L"/temp", u}, u},
        {"element 0 counts", {L"-temp", u}, {L"-temp", u}, u},
        {"rejected", {L"setup.exe", L"-temp", m, L"-q"}, {L"setup.exe", L"-q"}, L""},
        {"rejected switch-like argument", {L"setup.exe", L"-temp", L"-q", L"-c"}, {L"setup.exe", L"-c"}, L""},
        {"only the first occurrence", {L"setup.exe", L"-temp", m, L"-temp", u}, {L"setup.exe", L"-temp", u}, L""},
        {"case matters", {L"setup.exe", L"-TEMP", m}, {L"setup.exe", L"-TEMP", m}, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // handleTempSwitch only sets manualTempDir on acceptance, so a base left over from the
        // previous row would mask a rejection.
        manualTempDir.reset();
        ArgumentList list = c.arguments;
        handleTempSwitch(list);
        EXPECT_EQ(list, c.remaining);
        if (c.accepted.empty()) {
            EXPECT_FALSE(manualTempDir.has_value());
        } else {
            ASSERT_TRUE(manualTempDir.has_value());
            EXPECT_EQ(manualTempDir->wide, c.accepted);
            EXPECT_EQ(manualTempDir->narrow, std::string(c.accepted.begin(), c.accepted.end()));
        }
    }
    // The log shows the directory twice, wide and narrow. Both spellings are equal here because
    // the test paths are ASCII.
    EXPECT_TRUE(logged(L"Using manual temp dir " + u + L" (" + u + L")"));
    EXPECT_TRUE(logged(L"Manual temp dir not usable " + m + L" (" + m + L")"));
    EXPECT_TRUE(logged(L"Manual temp dir not usable -q (-q)"));
    // a directory given with -temp is never created
    EXPECT_EQ(GetFileAttributesW(m.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
