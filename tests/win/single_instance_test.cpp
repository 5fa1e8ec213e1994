// The single-instance step, the sender and the listener against Wine's real
// semaphores, mailslots and registry. The end-to-end suite runs two launcher
// processes against each other; here the pieces are called directly.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "overlay/Config.h"
#include "base/Handles.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "jvm/SingleInstance.h"
#include "jvm/SingleInstanceText.h"

namespace {

std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }  // ASCII only

std::string logText() {
    std::ifstream in(narrow(logPathForUser()), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool logHasLine(const std::string& line) { return logText().find(line + "\r\n") != std::string::npos; }

// The log goes into a directory of its own and is kept for the assertions.
class LogDirectory : public ::testing::Environment {
public:
    void SetUp() override {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        const std::string dir = std::string(base) + "cvl_single_test_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(dir.c_str(), nullptr);
        manualTempDir = TempDirOverride{std::wstring(dir.begin(), dir.end()), dir};
        logRequested = true;
        logMessage(L"single instance test started");
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new LogDirectory);

UniqueFile ownMailslot() {
    const std::string name = mailslotName(GetCurrentProcessId());
    return UniqueFile(CreateMailslotA(name.c_str(), kMaxNotificationBytes, 0, nullptr));
}

std::string nextMessage(HANDLE slot) {
    DWORD size = 0;
    if (!GetMailslotInfo(slot, nullptr, &size, nullptr, nullptr) || size == MAILSLOT_NO_MESSAGE) return "<none>";
    std::string bytes(size, '\0');
    DWORD read = 0;
    if (!ReadFile(slot, bytes.data(), size, &read, nullptr)) return "<read failed>";
    bytes.resize(read);
    return bytes;
}

TEST(NotifyRunningInstance, SendsTheTailOrTheMarkerAsOneMessage) {
    UniqueFile slot = ownMailslot();
    ASSERT_TRUE(slot);
    notifyRunningInstance(GetCurrentProcessId(), L"-q \x0436");
    notifyRunningInstance(GetCurrentProcessId(), L"");
    EXPECT_EQ(nextMessage(slot.get()), std::string("-\0q\0 \0\x36\x04", 8));
    EXPECT_EQ(nextMessage(slot.get()), notificationMessage(L""));
    EXPECT_EQ(nextMessage(slot.get()), "<none>");
    EXPECT_TRUE(logHasLine("mailslot name " + mailslotName(GetCurrentProcessId())));
    EXPECT_EQ(logText().find("error mailslot"), std::string::npos);
}

// The listener leaves its loop on every failure of the mailslot, so that a
// handle that fails for good never keeps it busy.
TEST(StartupListenerThread, StopsWhenTheHandleIsNoMailslot) {
    struct Case {
        const char* what;
        HANDLE handle;
        std::string line;  // what the system reports differs between versions: only the start is compared
    };
    // A pipe whose writer is gone: the zero-byte read fails with 109, which on
    // Wine also means "message waiting"; the slot query then fails.
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    CloseHandle(writeEnd);
    // A file: the zero-byte read succeeds; the slot query fails.
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string file = std::string(temp) + "cvl_single_test_" + std::to_string(GetCurrentProcessId()) + ".txt";
    HANDLE fileHandle = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(fileHandle, INVALID_HANDLE_VALUE);
    const Case cases[] = {
        {"closed pipe", readEnd, "error reading from mailslot "},
        {"file", fileHandle, "error reading from mailslot "},
        {"no handle", INVALID_HANDLE_VALUE, "error waiting for mailslot " + std::to_string(ERROR_INVALID_HANDLE)},
    };
    for (const Case& c : cases) {
        const size_t before = logText().size();
        EXPECT_EQ(startupListenerThread(c.handle), 0u) << c.what;
        const std::string added = logText().substr(before);
        const std::string start = "listening to mailslot\r\n" + c.line;
        EXPECT_EQ(added.substr(0, start.size()), start) << c.what;
        EXPECT_EQ(added.find("\r\n", start.size()), added.size() - 2) << c.what << ": " << added;
    }
}

// singleInstanceStep keeps process-wide state (the semaphore, its name, the
// listener): each case runs in a child process of its own (gtest's death-test
// machinery), which exits with 0 when the case holds.
int mailslotTakenCase() {
    narrowConfig[10005] = "1";
    UniqueFile taken = ownMailslot();  // the name the step wants is in use
    if (!taken) return 10;
    singleInstanceStep(true);
    const std::string base = mangledPath(fullPath(moduleFileNameA(), false));
    if (semaphoreName != "Local\\" + base) return 11;
    if (!logHasLine("creating mailslot failed")) return 12;
    if (logText().find("listening to mailslot") != std::string::npos) return 13;
    // The instance is recorded all the same.
    UniqueKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\tarnwick-studio\\velto\\pids", 0, KEY_QUERY_VALUE, key.put()) !=
        ERROR_SUCCESS)
        return 14;
    DWORD pid = 0, size = sizeof pid;
    const std::string value = fullPath(moduleFileNameA(), false);
    if (RegQueryValueExA(key.get(), value.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&pid), &size) !=
            ERROR_SUCCESS ||
        pid != GetCurrentProcessId())
        return 15;
    return 0;
}

TEST(SingleInstanceStep, FirstInstanceWhoseMailslotCannotBeCreatedRunsOn) {
    EXPECT_EXIT(std::exit(mailslotTakenCase()), ::testing::ExitedWithCode(0), "");
}

// Two instances are running already (this process holds their numbered
// semaphores): the step takes the next number.
int numberedCase() {
    narrowConfig[158] = "1";
    singleInstanceStep(false);
    const std::string expected = "Global\\" + mangledPath(fullPath(moduleFileNameA(), false)) + "2";
    if (semaphoreName != expected) return 10;
    if (logText().find("semaphore name " + expected + ", code 0, value ") == std::string::npos) return 11;
    return 0;
}

TEST(SingleInstanceStep, NumberedNamesTakeTheFirstFreeCounter) {
    const std::string base = "Global\\" + mangledPath(fullPath(moduleFileNameA(), false));
    UniqueHandle zero(CreateSemaphoreA(nullptr, 1, 1, (base + "0").c_str()));
    UniqueHandle one(CreateSemaphoreA(nullptr, 1, 1, (base + "1").c_str()));
    ASSERT_TRUE(zero && one);
    EXPECT_EXIT(std::exit(numberedCase()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
