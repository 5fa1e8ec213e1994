// The single-instance step, the sender and the listener against Wine's real
// semaphores, mailslots and registry. The end-to-end suite runs two launcher
// processes against each other; here the pieces are called directly.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "SidText.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

std::string aclEntries(const ACL* dacl) {
    std::string entries;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(const_cast<ACL*>(dacl), i, reinterpret_cast<void**>(&ace))) break;
        char line[32];
        std::snprintf(line, sizeof line, "%u %08lx ", static_cast<unsigned>(ace->Header.AceType), ace->Mask);
        entries += line + sidText(&ace->SidStart) + "\n";
    }
    return entries;
}

// What the mailslot was created with: the DACL of the descriptor passed to
// CreateMailslotW, and the DACL read back from the handle it returned.
struct MailslotCall {
    int calls = 0;
    std::string passed = "<no descriptor>";
    std::string readBack;
};
MailslotCall mailslotCall;
decltype(&CreateMailslotW) realCreateMailslot = nullptr;

HANDLE WINAPI recordingCreateMailslot(LPCWSTR name, DWORD maxSize, DWORD timeout, LPSECURITY_ATTRIBUTES attributes) {
    ++mailslotCall.calls;
    if (attributes != nullptr && attributes->lpSecurityDescriptor != nullptr) {
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl, &defaulted);
        mailslotCall.passed = !present ? "<no DACL>" : dacl == nullptr ? "<null DACL>" : aclEntries(dacl);
    }
    const HANDLE slot = realCreateMailslot(name, maxSize, timeout, attributes);
    if (slot != INVALID_HANDLE_VALUE) {
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const DWORD read = GetSecurityInfo(slot, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                           nullptr, &descriptor);
        mailslotCall.readBack = read != ERROR_SUCCESS ? "<GetSecurityInfo " + std::to_string(read) + ">"
                                : dacl == nullptr         ? "<no DACL>"
                                                          : aclEntries(dacl);
        LocalFree(descriptor);
        SetLastError(ERROR_SUCCESS);
    }
    return slot;
}

// Points this program's import of kernel32's CreateMailslotW (which the
// launcher code linked into it calls) at the recorder.
bool hookCreateMailslot() {
    auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* real = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateMailslotW"));
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
        for (auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk); thunk->u1.Function != 0; ++thunk) {
            if (reinterpret_cast<void*>(thunk->u1.Function) != real) continue;
            DWORD old = 0;
            VirtualProtect(&thunk->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
            realCreateMailslot = reinterpret_cast<decltype(&CreateMailslotW)>(real);
            thunk->u1.Function = reinterpret_cast<ULONG_PTR>(&recordingCreateMailslot);
            VirtualProtect(&thunk->u1.Function, sizeof(void*), old, &old);
            return true;
        }
    }
    return false;
}

// The first instance with notification: its mailslot admits the user, SYSTEM
// and the Administrators, and nobody else (before, it had the default
// descriptor, which lets any user of the machine write to it); a second
// instance of the same user still gets its message through. The descriptor is
// read back through the creator's handle, which the launcher keeps to itself
// (a writer's handle shows none under Wine), so the call is recorded on its
// way to the system: what is passed and what the system then reports.
int mailslotRightsCase() {
    narrowConfig[10005] = "1";
    if (!hookCreateMailslot()) return 20;
    singleInstanceStep(true);
    if (!logHasLine("creating mailslot successful")) return 10;
    if (mailslotCall.calls != 1) return 11;
    const std::string expected = "0 001f01ff " + userSidText() + "\n0 001f01ff S-1-5-18\n0 001f01ff S-1-5-32-544\n";
    std::fprintf(stderr, "passed:\n%sread back:\n%s\n", mailslotCall.passed.c_str(), mailslotCall.readBack.c_str());
    if (mailslotCall.passed != expected) return 12;
    if (mailslotCall.readBack != expected) return 13;
    notifyRunningInstance(GetCurrentProcessId(), L"-q");
    if (logText().find("error mailslot") != std::string::npos) return 14;
    return 0;
}

TEST(SingleInstanceStep, TheMailslotAdmitsOnlyTheUserSystemAndAdministrators) {
    EXPECT_EXIT(std::exit(mailslotRightsCase()), ::testing::ExitedWithCode(0), "");
}

// Descriptor of an object that refuses everyone, its creator included (who may
// only read and change its rights): what another user of the machine gets from
// a semaphore made under a "Global\" name to block the launcher.
struct RefusingSecurity {
    ACL acl{};
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    RefusingSecurity() {
        InitializeAcl(&acl, sizeof acl, ACL_REVISION);
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE);
    }
};

struct Blocker {
    const char* what;
    DWORD error;  // what CreateSemaphoreW reports for the name
    HANDLE (*make)(const std::string& name);
};

const Blocker kBlockers[] = {
    {"a semaphore that refuses this user", ERROR_ACCESS_DENIED,
     [](const std::string& name) {
         RefusingSecurity security;
         return CreateSemaphoreA(&security.attributes, 1, 1, name.c_str());
     }},
    {"an event of the same name", ERROR_INVALID_HANDLE,
     [](const std::string& name) { return CreateEventA(nullptr, TRUE, FALSE, name.c_str()); }},
};

std::string pointerText(const void* value) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", value);
    return text;
}

// The blocker is made in the case's own process: its descriptor refuses every
// new handle, whoever holds the object.
int blockedSingleCase(const Blocker& blocker) {
    narrowConfig[10005] = "1";
    narrowConfig[158] = "1";
    const std::string name = "Global\\" + mangledPath(fullPath(moduleFileNameA(), false));
    const UniqueHandle blocking(blocker.make(name));
    if (!blocking) return 20;
    SetLastError(0);
    const UniqueHandle mine(CreateSemaphoreA(nullptr, 1, 1, name.c_str()));
    if (mine || GetLastError() != blocker.error) return 21;  // what the system does with such a name
    const std::string error = std::to_string(blocker.error);
    singleInstanceStep(false);  // returns: a second instance would exit here
    if (semaphoreName != name) return 10;
    if (!logHasLine("semaphore name " + name + ", code " + error + ", value " + pointerText(nullptr))) return 11;
    if (!logHasLine("semaphore " + name + " exists but may not be opened (" + error +
                    "): held by another user, no single-instance check"))
        return 12;
    if (logText().find("other pid") != std::string::npos || logText().find("exiting") != std::string::npos) return 13;
    return 0;
}

TEST(SingleInstanceStep, ANameHeldByAnotherUserIsReportedAndTheStartRunsOn) {
    for (const Blocker& blocker : kBlockers)
        EXPECT_EXIT(std::exit(blockedSingleCase(blocker)), ::testing::ExitedWithCode(0), "") << blocker.what;
}

// Without single-instance mode, names held by another user count as taken:
// the step goes on to a name it holds itself. (Stopping at the first such name
// left the process without a semaphore, and a deletion waiting for that name
// to go away did not wait for it.)
int blockedNumberedCase() {
    narrowConfig[158] = "1";
    const std::string base = "Global\\" + mangledPath(fullPath(moduleFileNameA(), false));
    std::vector<UniqueHandle> blocking;
    for (size_t i = 0; i < std::size(kBlockers); ++i) {
        blocking.emplace_back(kBlockers[i].make(base + std::to_string(i)));
        if (!blocking.back()) return 20;
    }
    singleInstanceStep(false);
    const std::string expected = base + "2";
    if (semaphoreName != expected) return 10;
    if (!logHasLine("2 semaphore names were skipped: they exist but may not be opened")) return 11;
    if (logText().find("semaphore name " + expected + ", code 0, value ") == std::string::npos) return 12;
    // The process holds it: the name exists as long as the process runs.
    SetLastError(0);
    UniqueHandle probe(CreateSemaphoreA(nullptr, 1, 1, expected.c_str()));
    if (GetLastError() != ERROR_ALREADY_EXISTS) return 13;
    return 0;
}

TEST(SingleInstanceStep, NumberedNamesHeldByAnotherUserAreSkipped) {
    EXPECT_EXIT(std::exit(blockedNumberedCase()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
