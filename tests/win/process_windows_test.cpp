// The console window and the top-level windows of a process, under Wine with
// the rig's display: the windows belong to a helper process (windowhost.exe)
// that shows visible, hidden, minimised and owned windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "overlay/Config.h"
#include "base/Handles.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/ProcessWindows.h"
#include "../rig/StartProcess.h"

namespace {

// Set once by LogDirectory::SetUp before the first test and shared by all the tests after it.
std::string logDir;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }  // ASCII only

// Reads the whole log from disk on every call; the tests take its length before an action and
// parse only what was added after it.
std::string logText() { return readFile(narrow(logPathForUser())); }

// The log lines written after the given length of the log.
std::vector<std::string> logLinesAfter(size_t offset) {
    std::vector<std::string> lines;
    // substr throws std::out_of_range if offset is past the end, so offset must come from an
    // earlier logText() of the same log.
    std::istringstream in(logText().substr(offset));
    std::string line;
    while (std::getline(in, line)) {
        // The file is read in binary mode, so each CR of a CR LF ending is still present here and
        // is dropped.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The log goes into a directory of its own and is kept for the assertions.
class LogDirectory : public ::testing::Environment {
public:
    // Runs once before any test: the override makes logDir the temporary base before logging is
    // turned on, and the first message is written at once, so the log exists before any test
    // measures its length.
    void SetUp() override {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        logDir = std::string(base) + "cvl_windows_test_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(logDir.c_str(), nullptr);
        manualTempDir = TempDirOverride{std::wstring(logDir.begin(), logDir.end()), logDir};
        logRequested = true;
        logMessage(L"process windows test started");
    }
};
// Registering during static initialisation makes gtest call SetUp before the first test; gtest
// takes ownership of the environment.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new LogDirectory);

std::wstring helperPath() {
    // build/mingw/tests/win/<test>.exe -> build/mingw/probes/windowhost.exe
    std::wstring self(MAX_PATH, L'\0');
    // The returned length trims the buffer; the ..\..\probes part is appended as text and is not
    // resolved here.
    self.resize(GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
    const size_t cut = self.find_last_of(L'\\');
    return self.substr(0, cut + 1) + L"..\\..\\probes\\windowhost.exe";
}

// One run of windowhost.exe: its windows by kind, ended with the test.
class WindowHost {
public:
    // Standard output and standard error of the helper share one pipe. The read end is made
    // non-inheritable, so the child inherits only the write end.
    explicit WindowHost(const std::wstring& kinds) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return;
        output_.reset(readEnd);
        UniqueHandle childEnd(writeEnd);
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        std::wstring command = L"\"" + helperPath() + L"\" " + kinds;
        PROCESS_INFORMATION info{};
        const BOOL started =
            rig::createProcessRetrying(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
        // Closing this process's copy of the write end lets ReadFile report the end of the pipe
        // when the helper exits; otherwise readReport would block forever on a helper that never
        // writes "ready".
        childEnd.reset();  // the pipe ends when the helper does
        // If the start fails, process_ stays empty and ready_ stays false; every test asserts
        // ready() before it goes on.
        if (!started) return;
        process_.reset(info.hProcess);
        // Only the process handle is kept; the thread handle closes when the constructor returns.
        UniqueHandle thread(info.hThread);
        processId = info.dwProcessId;
        readReport();
    }
    // Ends the helper and waits for it, so its windows are gone before the next test counts
    // windows.
    ~WindowHost() {
        if (process_) {
            TerminateProcess(process_.get(), 0);
            WaitForSingleObject(process_.get(), INFINITE);
        }
    }
    bool ready() const { return ready_; }

    DWORD processId = 0;
    std::vector<std::pair<std::string, HWND>> windows;  // in creation order
    std::vector<HWND> of(const std::string& kind) const {
        std::vector<HWND> found;
        for (const auto& [k, w] : windows)
            if (k == kind) found.push_back(w);
        return found;
    }

private:
    // Reads "<kind> <handle>" lines up to "ready" (or the end of the helper).
    void readReport() {
        // Collects chunks until "ready\r\n" has arrived, or until ReadFile fails or returns no
        // bytes at the end of the pipe.
        std::string text;
        char chunk[256];
        DWORD got = 0;
        // The helper writes in text mode: its lines end in CR LF.
        while (text.find("ready\r\n") == std::string::npos && ReadFile(output_.get(), chunk, sizeof chunk, &got, nullptr) &&
               got > 0)
            text.append(chunk, got);
        std::istringstream in(text);
        std::string kind, handle;
        // A report such as "visible 1A2B\r\nready\r\n" gives the pair ("visible", 0x1A2B) and sets
        // ready_; the >> operator skips the CR LF as whitespace. If "ready" never came, ready_
        // stays false.
        while (in >> kind) {
            if (kind == "ready") {
                ready_ = true;
                break;
            }
            in >> handle;
            windows.emplace_back(kind, reinterpret_cast<HWND>(std::stoull(handle, nullptr, 16)));
        }
    }

    UniqueHandle process_;
    UniqueHandle output_;
    bool ready_ = false;
};

// Sixteen upper-case hex digits padded with zeros, so 0x1A2B gives "0000000000001A2B"; the
// expected "found window" lines are built with it.
std::string pointerText(HWND window) {
    char text[32];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(window)));
    return text;
}

TEST(CountVisibleWindows, CountsShownAndMinimisedWindowsOfTheProcessOnly) {
    WindowHost host(L"visible hidden minimised popup hidden");
    ASSERT_TRUE(host.ready());
    // two visible, one minimised (still visible), one owned pop-up
    EXPECT_EQ(countVisibleWindows(host.processId), 4);
    WindowHost other(L"visible");
    ASSERT_TRUE(other.ready());
    EXPECT_EQ(countVisibleWindows(other.processId), 1);
    // Counts are kept apart by process: the second helper counts 1, and this test process, which
    // shows no window, counts 0.
    EXPECT_EQ(countVisibleWindows(GetCurrentProcessId()), 0);
}

TEST(CountVisibleWindows, AWindowHiddenLaterIsNoLongerCounted) {
    WindowHost host(L"visible visible");
    ASSERT_TRUE(host.ready());
    ASSERT_EQ(countVisibleWindows(host.processId), 2);
    // The window is hidden from this process through its handle, and the next count already leaves
    // it out.
    ShowWindow(host.of("visible")[0], SW_HIDE);
    EXPECT_EQ(countVisibleWindows(host.processId), 1);
}

TEST(ActivateProcessWindows, RestoresMinimisedWindowsAndLogsEachStep) {
    WindowHost host(L"visible hidden minimised");
    ASSERT_TRUE(host.ready());
    const HWND shown = host.of("visible")[0];
    const HWND minimised = host.of("minimised")[0];
    const HWND hidden = host.of("hidden")[0];
    ASSERT_TRUE(IsIconic(minimised));
    // Only the log lines added by activateProcessWindows are compared; the hidden window must
    // produce none.
    const size_t before = logText().size();

    activateProcessWindows(host.processId, true);

    EXPECT_FALSE(IsIconic(minimised));
    EXPECT_FALSE(IsIconic(shown));
    EXPECT_FALSE(IsWindowVisible(hidden));
    // The enumeration order of the system decides which window comes first.
    const std::vector<std::string> lines = logLinesAfter(before);
    // Each visible window gives "found window", then "restore" only when it was minimised, then
    // "foreground", "popup" and "done".
    const std::vector<std::string> forShown = {"found window " + pointerText(shown), "foreground", "popup", "done"};
    const std::vector<std::string> forMinimised = {"found window " + pointerText(minimised), "restore", "foreground",
                                                   "popup", "done"};
    std::vector<std::string> shownFirst = forShown, minimisedFirst = forMinimised;
    shownFirst.insert(shownFirst.end(), forMinimised.begin(), forMinimised.end());
    minimisedFirst.insert(minimisedFirst.end(), forShown.begin(), forShown.end());
    // On failure the new part of the log is printed.
    EXPECT_TRUE(lines == shownFirst || lines == minimisedFirst) << logText().substr(before);
}

TEST(ActivateProcessWindows, WithoutRestoreLeavesMinimisedWindowsAlone) {
    WindowHost host(L"minimised");
    ASSERT_TRUE(host.ready());
    const HWND minimised = host.of("minimised")[0];
    const size_t before = logText().size();

    activateProcessWindows(host.processId, false);

    EXPECT_TRUE(IsIconic(minimised));
    const std::vector<std::string> expected = {"found window " + pointerText(minimised), "foreground", "popup",
                                               "done"};
    // With restore false, no "restore" line appears and the window stays minimised.
    EXPECT_EQ(logLinesAfter(before), expected);
}

TEST(ActivateProcessWindows, AProcessWithoutVisibleWindowsLogsNothing) {
    WindowHost host(L"hidden hidden");
    ASSERT_TRUE(host.ready());
    const size_t before = logText().size();
    activateProcessWindows(host.processId, true);
    // Even the "found window" line is missing, so hidden windows are skipped before anything is
    // logged.
    EXPECT_EQ(logLinesAfter(before), std::vector<std::string>{});
}

// findConsoleWindow is computed once per process: each case runs in a child
// process of its own (gtest's death-test machinery), which exits with 0 when
// the case holds.
int consoleCase(bool windowed, bool ownConsole) {
    // In the windowed case entry 107 is set to "1" before the first lookup, and the expected
    // window is null.
    if (windowed) narrowConfig[107] = "1";
    if (ownConsole) {
        // Detaches from any inherited console first, so that AllocConsole makes a new one with a
        // known title; code 10 means that failed.
        FreeConsole();
        if (!AllocConsole()) return 10;
        SetConsoleTitleW(L"cvl console title");
    } else {
        FreeConsole();
    }
    // The title is read before the lookup and compared after it, so code 12 shows the lookup
    // changed the title.
    wchar_t title[256] = L"";
    GetConsoleTitleW(title, 256);
    const HWND expected = windowed ? nullptr : GetConsoleWindow();
    if (ownConsole && GetConsoleWindow() == nullptr) return 14;  // the case would prove nothing
    const HWND found = findConsoleWindow();
    if (found != expected) return 11;
    wchar_t after[256] = L"";
    GetConsoleTitleW(after, 256);
    if (wcscmp(title, after) != 0 || (ownConsole && wcscmp(after, L"cvl console title") != 0)) return 12;
    if (found != nullptr) {
        if (!IsWindowVisible(found)) return 16;
        // The console window is never counted among the windows of its process.
        DWORD owner = 0;
        GetWindowThreadProcessId(found, &owner);
        int visible = 0;
        struct Count {
            DWORD owner;
            int* visible;
        } count{owner, &visible};
        // EnumWindows counts every visible top-level window of the console's owner, the console
        // window included, so countVisibleWindows must give exactly one less (code 15).
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                auto* c = reinterpret_cast<Count*>(param);
                DWORD pid = 0;
                GetWindowThreadProcessId(window, &pid);
                if (pid == c->owner && IsWindowVisible(window)) ++*c->visible;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&count));
        if (countVisibleWindows(owner) != visible - 1) return 15;
    }
    // Changes entry 107 after the first lookup; a second lookup that read the configuration again
    // could give another answer.
    narrowConfig[107] = windowed ? "5" : "1";
    if (findConsoleWindow() != found) return 13;  // computed once
    return 0;
}

TEST(FindConsoleWindow, NamesTheConsoleWindowAndRestoresTheTitle) {
    // std::exit passes on the code from consoleCase, and a nonzero code tells which check failed.
    // The death test runs the case in a fresh child process, so findConsoleWindow has not been
    // computed there yet.
    EXPECT_EXIT(std::exit(consoleCase(false, true)), ::testing::ExitedWithCode(0), "");
}

TEST(FindConsoleWindow, NoneForAWindowedLauncher) {
    EXPECT_EXIT(std::exit(consoleCase(true, true)), ::testing::ExitedWithCode(0), "");
}

TEST(FindConsoleWindow, NoneWithoutAConsole) {
    // Without any console, the expected window is whatever GetConsoleWindow now returns, and the
    // title checks compare the title read before the lookup with the one read after it.
    EXPECT_EXIT(std::exit(consoleCase(false, false)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
