// The natives of Misc through the stand-in JVM: a script's main calls each one
// through the pointer registered for it, and the test checks its result in the
// kit's trace and what it did to other processes, files and the registry.
// mischost.exe (beside this test) plays the other processes.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KitChild.h"
#include "Misc.h"
#include "NativesHarness.h"
#include "../../rig/StartProcess.h"

namespace {

using natives_harness::jsonString;
using ScriptRun = natives_harness::Run;
using natives_harness::runScript;

// The child process of a test takes the library names of getRunningModules0
// from these variables, so that a test can take a path of it away.
const bool kLibraryOverrides = [] {
    static wchar_t psapi[64], kernel[64];
    if (GetEnvironmentVariableW(L"CVL_TEST_PSAPI", psapi, 64) > 0) miscProcessStatusLibrary = psapi;
    if (GetEnvironmentVariableW(L"CVL_TEST_KERNEL", kernel, 64) > 0) miscKernelLibrary = kernel;
    return true;
}();

std::wstring hostPath() {
    return kitchild::ownDirectory() + L"mischost.exe";
}

std::wstring uniqueTemp(const std::wstring& stem) {
    static int sequence = 0;
    return kitchild::tempDirectory() + L"cvl-misc-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++sequence) + L"-" + stem;
}

// A mischost.exe process, started with the arguments, ready once constructed,
// ended by force when the test leaves it running.
class Host {
public:
    explicit Host(const std::wstring& args, const std::wstring& image = hostPath()) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return;
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = writeEnd;
        si.hStdError = writeEnd;
        std::wstring cmd = L"\"" + image + L"\" " + args;
        PROCESS_INFORMATION pi{};
        const BOOL started =
            rig::createProcessRetrying(image.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
        CloseHandle(writeEnd);
        if (started) {
            process_ = pi.hProcess;
            CloseHandle(pi.hThread);
            pid_ = pi.dwProcessId;
            // "ready" once the windows and locks are there (or end of file when it failed).
            std::string out;
            char c;
            DWORD n = 0;
            while (out.find("ready") == std::string::npos && ReadFile(readEnd, &c, 1, &n, nullptr) && n == 1)
                out += c;
            ready_ = out.find("ready") != std::string::npos;
        }
        CloseHandle(readEnd);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    ~Host() {
        if (process_ == nullptr) return;
        TerminateProcess(process_, 9);
        WaitForSingleObject(process_, 10000);
        CloseHandle(process_);
    }
    bool ready() const { return ready_; }
    DWORD pid() const { return pid_; }
    // Waits for the end (a guard against a test that would hang, not a measure).
    bool ended(DWORD guard = 30000) const { return WaitForSingleObject(process_, guard) == WAIT_OBJECT_0; }
    bool running() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
    DWORD exitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code;
    }

private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    bool ready_ = false;
};

// The strings of a JSON String[] (or "null" → nothing, reported by isNull).
std::vector<std::wstring> jsonStrings(const std::string& json) {
    std::vector<std::wstring> out;
    for (size_t i = 0; i < json.size(); ++i) {
        if (json[i] != '"') continue;
        std::wstring text;
        for (++i; i < json.size() && json[i] != '"'; ++i) {
            if (json[i] != '\\') {
                text += static_cast<wchar_t>(static_cast<unsigned char>(json[i]));
                continue;
            }
            const char e = json[++i];
            if (e == 'u') {
                text += static_cast<wchar_t>(std::stoul(json.substr(i + 1, 4), nullptr, 16));
                i += 4;
            } else if (e == 'n') {
                text += L'\n';
            } else if (e == 't') {
                text += L'\t';
            } else if (e == 'r') {
                text += L'\r';
            } else {
                text += static_cast<wchar_t>(e);
            }
        }
        out.push_back(text);
    }
    // A {"String[]": [...]} form names its type first.
    if (!out.empty() && out.front() == L"String[]") out.erase(out.begin());
    return out;
}

std::string intArray(const std::vector<DWORD>& pids) {
    std::string out = "[";
    for (size_t i = 0; i < pids.size(); ++i)
        out += (i ? ", " : "") + std::to_string(pids[i]);
    return out + "]";
}

// A process id that belongs to no process (ids are multiples of 4, far below this).
constexpr DWORD kNoProcess = 0x3ffffff0;

// ---- terminateProcesses0 ----------------------------------------------------------

TEST(MiscTerminate, ForcedModeEndsEveryProcessItCanAndReportsTheOnesItCannot) {
    const DWORD gone = kNoProcess;
    Host a(L"hidden A"), b(L"linger visible B");
    ASSERT_TRUE(a.ready() && b.ready());
    const ScriptRun run =
        runScript("native Misc.terminateProcesses0 [" + intArray({a.pid(), gone, b.pid()}) + ", true, 0]\n", {"Misc"});
    ASSERT_TRUE(run.ok()) << run.failure;
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].result(), "0");  // the id of the ended process
    EXPECT_TRUE(a.ended());
    EXPECT_TRUE(b.ended());
    EXPECT_EQ(a.exitCode(), 0u);
    EXPECT_EQ(b.exitCode(), 0u);

    Host c(L"hidden C");
    ASSERT_TRUE(c.ready());
    const ScriptRun all =
        runScript("native Misc.terminateProcesses0 [" + intArray({c.pid()}) + ", true, 0]\n", {"Misc"});
    ASSERT_TRUE(all.ok()) << all.failure;
    EXPECT_EQ(all.calls.at(0).result(), "1");
    EXPECT_TRUE(c.ended());
}

TEST(MiscTerminate, PoliteModeClosesWindowsAndWaits) {
    // Each case: hosts to start (their arguments), the entries of the id array
    // (indexes into the hosts, repeated as often as given), time limit, result,
    // and which hosts end.
    struct Case {
        const char* name;
        std::vector<std::wstring> hosts;
        std::vector<int> entries;
        int limit;
        const char* result;
        std::vector<bool> endedAfter;
    };
    const std::vector<Case> cases = {
        // One visible window each: a process that ends on its first close request
        // takes its other windows along, and a request posted to them then fails.
        {"all close and exit", {L"visible P1", L"hidden P2h visible P2"}, {0, 1}, 20000, "1", {true, true}},
        // The close requests go out while the windows are enumerated, before
        // the process without a visible window is noticed: no wait then.
        {"one without a visible window", {L"visible Q1", L"hidden Q2"}, {0, 1}, 20000, "0", {true, false}},
        {"one closes its window but keeps running",
         {L"visible R1", L"linger visible R2"},
         {0, 1},
         300,
         "3",
         {true, false}},
        // 65 entries of one process whose window stays open: 65 close requests
        // and 65 handles, one more than a wait takes.
        {"more ids than one wait covers", {L"stubborn visible S1"}, std::vector<int>(65, 0), 20000, "2", {false}},
        {"as many ids as one wait covers", {L"stubborn visible S2"}, std::vector<int>(64, 0), 200, "3", {false}},
        {"no ids at all", {}, {}, 20000, "1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Host>> hosts;
        for (const std::wstring& args : c.hosts) {
            hosts.push_back(std::make_unique<Host>(args));
            ASSERT_TRUE(hosts.back()->ready());
        }
        std::vector<DWORD> pids;
        for (int i : c.entries)
            pids.push_back(hosts[static_cast<size_t>(i)]->pid());
        const ScriptRun run = runScript(
            "native Misc.terminateProcesses0 [" + intArray(pids) + ", false, " + std::to_string(c.limit) + "]\n",
            {"Misc"});
        ASSERT_TRUE(run.ok()) << run.failure;
        ASSERT_EQ(run.calls.size(), 1u);
        EXPECT_EQ(run.calls[0].result(), c.result);
        // The array is only read: released without copy-back.
        EXPECT_EQ(run.calls[0].after(), run.calls[0].args());
        for (size_t i = 0; i < hosts.size(); ++i) {
            if (c.endedAfter[i])
                EXPECT_TRUE(hosts[i]->ended()) << "host " << i;
            else
                EXPECT_TRUE(hosts[i]->running()) << "host " << i;
        }
    }
}

// ---- getWindowTitle0 ----------------------------------------------------------------

// The titles of the process's windows in the order EnumWindows meets them.
std::vector<std::wstring> titlesInEnumerationOrder(DWORD pid) {
    struct Search {
        DWORD pid;
        std::vector<std::wstring> titles;
    } search{pid, {}};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t text[256];
            if (owner == s.pid && GetWindowTextW(window, text, 256) > 0) s.titles.push_back(text);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.titles;
}

TEST(MiscWindowTitle, FirstVisibleTitledWindowElseTheLastHiddenOneElseEmpty) {
    Host visibleAmongHidden(L"hidden H0 visible V\u00e4 hidden H1");
    Host hiddenOnly(L"hidden One hidden Two");
    Host windowless(L"");
    ASSERT_TRUE(visibleAmongHidden.ready() && hiddenOnly.ready() && windowless.ready());
    // Wine gives each GUI thread a hidden titled window of its own ("Default
    // IME"), so the last hidden titled window is whichever EnumWindows meets last.
    const std::vector<std::wstring> hiddenOrder = titlesInEnumerationOrder(hiddenOnly.pid());
    ASSERT_GE(hiddenOrder.size(), 2u);

    struct Case {
        DWORD pid;
        std::wstring title;
    };
    const std::vector<Case> cases = {{visibleAmongHidden.pid(), L"V\u00e4"},
                                     {hiddenOnly.pid(), hiddenOrder.back()},
                                     {windowless.pid(), L""},
                                     {kNoProcess, L""}};
    std::string steps;
    for (const Case& c : cases)
        steps += "native Misc.getWindowTitle0 [" + std::to_string(c.pid) + "]\n";
    const ScriptRun run = runScript(steps, {"Misc"});
    ASSERT_TRUE(run.ok()) << run.failure;
    ASSERT_EQ(run.calls.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(run.calls[i].result(), jsonString(cases[i].title)) << i;
}

// ---- getRunningModules0 -------------------------------------------------------------

bool listed(const std::vector<std::wstring>& entries, DWORD pid, const std::wstring& image) {
    const std::wstring expected = std::to_wstring(pid) + L" " + image;
    return std::any_of(entries.begin(), entries.end(),
                       [&](const std::wstring& e) { return _wcsicmp(e.c_str(), expected.c_str()) == 0; });
}

class EnvironmentVariable {
public:
    EnvironmentVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        SetEnvironmentVariableW(name, value);
    }
    ~EnvironmentVariable() { SetEnvironmentVariableW(name_, nullptr); }

private:
    const wchar_t* name_;
};

TEST(MiscRunningModules, ListsProcessesWithTheirImagesOnBothPaths) {
    // An image whose name ends in ".tmp" is read a second time; it is listed all the same.
    const std::wstring tmpImage = uniqueTemp(L"host.tmp");
    ASSERT_TRUE(CopyFileW(hostPath().c_str(), tmpImage.c_str(), FALSE));
    {
        Host host(L"hidden M"), tmpHost(L"hidden T", tmpImage);
        ASSERT_TRUE(host.ready() && tmpHost.ready());
        struct Case {
            const char* name;
            const wchar_t* psapi;  // the process-status library, or null for the real one
        };
        for (const Case& c : {Case{"process status, debug privilege on", nullptr},
                              Case{"tool help when process status is missing", L"cvl-missing-psapi.dll"}}) {
            SCOPED_TRACE(c.name);
            std::unique_ptr<EnvironmentVariable> psapi;
            if (c.psapi) psapi = std::make_unique<EnvironmentVariable>(L"CVL_TEST_PSAPI", c.psapi);
            const ScriptRun run =
                runScript("native Misc.getRunningModules0 [false]\nnative Misc.getRunningModules0 [true]\n", {"Misc"});
            ASSERT_TRUE(run.ok()) << run.failure;
            ASSERT_EQ(run.calls.size(), 2u);
            for (const auto& call : run.calls) {
                const std::vector<std::wstring> entries = jsonStrings(call.result());
                EXPECT_TRUE(listed(entries, host.pid(), hostPath())) << call.result();
                EXPECT_TRUE(listed(entries, tmpHost.pid(), tmpImage)) << call.result();
                // The test's own child lists itself.
                EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const std::wstring& e) {
                    return e.size() > kitchild::ownPath().size() &&
                           _wcsicmp(e.c_str() + e.size() - kitchild::ownPath().size(), kitchild::ownPath().c_str()) ==
                               0;
                }));
            }
            EXPECT_TRUE(run.output.empty()) << run.output.front();
        }
    }
    DeleteFileW(tmpImage.c_str());
}

TEST(MiscRunningModules, NullWhenNeitherPathYieldsAnEntry) {
    const EnvironmentVariable psapi(L"CVL_TEST_PSAPI", L"cvl-missing-psapi.dll");
    const EnvironmentVariable kernel(L"CVL_TEST_KERNEL", L"cvl-missing-kernel.dll");
    const ScriptRun run = runScript("native Misc.getRunningModules0 [false]\n", {"Misc"});
    ASSERT_TRUE(run.ok()) << run.failure;
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].result(), "null");
    // The tool-help path says what it could not find: four null functions, a
    // null module and the error of the failed load (126: module not found).
    ASSERT_EQ(run.output.size(), 1u);
    EXPECT_EQ(run.output[0].rfind("could not load functions ", 0), 0u) << run.output[0];
    EXPECT_NE(run.output[0].find(" 126"), std::string::npos) << run.output[0];
}

// ---- environment, memory, disk space ---------------------------------------------------

TEST(MiscSystem, EnvironmentEntriesComeAsTheBlockHoldsThem) {
    const EnvironmentVariable drive(L"=C:", L"C:\\windows");
    const EnvironmentVariable plain(L"CVL_MISC_PAIR", L"a=b \u00e9");
    const ScriptRun run = runScript("native Misc.getEnvVarPairs0\n", {"Misc"});
    ASSERT_TRUE(run.ok()) << run.failure;
    ASSERT_EQ(run.calls.size(), 1u);
    const std::vector<std::wstring> entries = jsonStrings(run.calls[0].result());
    EXPECT_NE(std::find(entries.begin(), entries.end(), L"=C:=C:\\windows"), entries.end()) << run.calls[0].result();
    EXPECT_NE(std::find(entries.begin(), entries.end(), L"CVL_MISC_PAIR=a=b \u00e9"), entries.end());
    EXPECT_EQ(std::count(entries.begin(), entries.end(), L""), 0);
}

TEST(MiscSystem, PhysicalMemoryIsTheSystemsTotal) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    const ScriptRun run = runScript("native Misc.getPhysicalMemory0\n", {"Misc"});
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(run.calls.at(0).result(), std::to_string(status.ullTotalPhys));
    EXPECT_TRUE(run.output.empty());
}

TEST(MiscSystem, FreeDiskSpaceOrMinusOne) {
    // A drive letter that names no drive here.
    const DWORD drives = GetLogicalDrives();
    wchar_t missing = 0;
    for (wchar_t letter = L'Q'; letter >= L'D' && missing == 0; --letter)
        if ((drives & (1u << (letter - L'A'))) == 0) missing = letter;
    ASSERT_NE(missing, 0);
    const std::wstring missingDir = std::wstring(1, missing) + L":\\setup";
    const ScriptRun run = runScript("native Misc.getFreeDiskSpace0 [" + jsonString(kitchild::tempDirectory()) + "]\n" +
                                        "native Misc.getFreeDiskSpace0 [" + jsonString(missingDir) + "]\n" +
                                        "native Misc.getFreeDiskSpace0 [" + jsonString(uniqueTemp(L"absent")) + "]\n",
                                    {"Misc"});
    ASSERT_TRUE(run.ok()) << run.failure;
    ASSERT_EQ(run.calls.size(), 3u);
    EXPECT_GT(std::stoll(run.calls[0].result()), 0);
    EXPECT_EQ(run.calls[1].result(), "-1");
    EXPECT_EQ(run.calls[2].result(), "-1");
}

// ---- moves at reboot -----------------------------------------------------------------

std::vector<std::wstring> pendingRenames() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key))
        return {};
    DWORD size = 0;
    std::vector<std::wstring> out;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
        RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                         &size);
        data.resize(size / sizeof(wchar_t));
        size_t start = 0;
        // Pairs of source and target; an empty target is a deletion, so empty
        // strings count here (the list ends with its last pair).
        while (start < data.size()) {
            const size_t end = data.find(L'\0', start);
            out.push_back(data.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
            if (end == std::wstring::npos) break;
            start = end + 1;
        }
    }
    RegCloseKey(key);
    return out;
}

bool pendingPair(const std::wstring& source, const std::wstring& target) {
    const std::vector<std::wstring> entries = pendingRenames();
    for (size_t i = 0; i + 1 < entries.size(); ++i)
        if (_wcsicmp(entries[i].c_str(), (L"\\??\\" + source).c_str()) == 0 &&
            _wcsicmp(entries[i + 1].c_str(), target.c_str()) == 0)
            return true;
    return false;
}

TEST(MiscReboot, MovesAndDeletionsAreHandedToWindowsForTheNextReboot) {
    const std::wstring deleted = uniqueTemp(L"delete-at-reboot.txt"), moved = uniqueTemp(L"move-at-reboot.txt"),
                       target = uniqueTemp(L"moved-at-reboot.txt");
    for (const std::wstring& f : {deleted, moved})
        CloseHandle(CreateFileW(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    const ScriptRun run =
        runScript("native Misc.moveWithDelayUntilReboot0 [" + jsonString(deleted) + ", null]\n" +
                      "native Misc.moveWithDelayUntilReboot0 [" + jsonString(moved) + ", " + jsonString(target) +
                      "]\n" + "native Misc.moveWithDelayUntilReboot0 [null, null]\n",
                  {"Misc"});
    ASSERT_TRUE(run.ok()) << run.failure;
    ASSERT_EQ(run.calls.size(), 3u);
    EXPECT_EQ(run.calls[0].result(), "true");
    EXPECT_EQ(run.calls[1].result(), "true");
    EXPECT_EQ(run.calls[2].result(), "false");
    EXPECT_TRUE(pendingPair(deleted, L""));
    EXPECT_TRUE(pendingPair(moved, L"\\??\\" + target));
    // Nothing happens before the reboot.
    EXPECT_NE(GetFileAttributesW(deleted.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(moved.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(deleted.c_str());
    DeleteFileW(moved.c_str());
}

// reboot0 ends the GUI processes of the prefix under Wine: it runs only in a
// prefix of its own (the end-to-end suite starts this case there with
// CVL_TEST_OWN_PREFIX set). Wine accepts the reboot without the privilege,
// so the case sees that it was asked for: a windowed process is ended.
TEST(MiscReboot, RebootEndsTheWindowedProcessesOfThePrefix) {
    if (GetEnvironmentVariableW(L"CVL_TEST_OWN_PREFIX", nullptr, 0) == 0)
        GTEST_SKIP() << "needs a Wine prefix of its own (tests/e2e/test_deferred_deletion.py runs it)";
    Host windowed(L"linger visible Windowed");
    ASSERT_TRUE(windowed.ready());
    const ScriptRun run = runScript("native Misc.reboot0\n", {"Misc"});
    ASSERT_TRUE(run.ok()) << run.failure;
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].result(), "null");
    EXPECT_TRUE(run.calls[0].exception().empty());
    EXPECT_TRUE(windowed.ended());
}

// ---- windows, settings, launch ---------------------------------------------------------

TEST(MiscWindows, SettingChangeReachesOtherProcessesWindows) {
    const std::wstring record = uniqueTemp(L"settings.txt");
    Host listener(L"visible Listener settings \"" + record + L"\"");
    ASSERT_TRUE(listener.ready());
    const ScriptRun run = runScript("native Misc.broadcastSettingChange0\n", {"Misc"});
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(run.calls.at(0).result(), "null");
    // SendMessageTimeoutW returns once every window has answered.
    EXPECT_EQ(jrekit::readText(record), "Environment\n");
    DeleteFileW(record.c_str());
}

TEST(MiscWindows, ToFrontBringsTheVisibleOwnWindowsForward) {
    // Wine without a window manager gives no reliable foreground to watch; the
    // calls show what Windows would bring forward: the visible window of the
    // process and its last active popup (the window itself), not the hidden one.
    const ScriptRun run =
        runScript("window show Front\nwindow show Back\nwindow hide Back\nnative Misc.toFront0\n", {"Misc"});
    ASSERT_TRUE(run.ok()) << run.failure;
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].result(), "null");
    EXPECT_TRUE(run.calls[0].exception().empty());
    const std::string front = "{\"fn\":\"SetForegroundWindow\",\"title\":\"Front\"}";
    EXPECT_EQ(run.hookedCalls("SetForegroundWindow"), (std::vector<std::string>{front, front}));
}

TEST(MiscLaunch, StartsProgramsOrReturnsTheWindowsError) {
    const std::wstring touched1 = uniqueTemp(L"launched1.txt"), touched2 = uniqueTemp(L"launched2.txt");
    const std::wstring host = hostPath();
    struct Case {
        std::string args;
        std::string result;
        std::wstring touched;  // the file the started host creates, when one starts
    };
    const std::vector<Case> cases = {
        {jsonString(host) + ", " + jsonString(L"mischost exit-after 1 touch \"" + touched1 + L"\""), "0", touched1},
        {"null, " + jsonString(L"\"" + host + L"\" exit-after 1 touch \"" + touched2 + L"\""), "0", touched2},
        {jsonString(uniqueTemp(L"missing.exe")) + ", null", std::to_string(ERROR_FILE_NOT_FOUND), L""},
        // Nothing to start at all: refused without asking Windows.
        {"null, null", std::to_string(ERROR_INVALID_PARAMETER), L""},
    };
    std::string steps;
    for (const Case& c : cases)
        steps += "native Misc.launch0 [" + c.args + "]\n";
    const ScriptRun run = runScript(steps, {"Misc"});
    ASSERT_TRUE(run.ok()) << run.failure;
    ASSERT_EQ(run.calls.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(run.calls[i].result(), cases[i].result) << i;
        if (cases[i].touched.empty()) continue;
        // The started process is not waited for; on start it creates its file,
        // then writes its line into it.
        for (int guard = 0; guard < 300 && jrekit::readText(cases[i].touched).empty(); ++guard) Sleep(100);
        EXPECT_EQ(jrekit::readText(cases[i].touched), "started\n") << i;
        DeleteFileW(cases[i].touched.c_str());
    }
}

}  // namespace
