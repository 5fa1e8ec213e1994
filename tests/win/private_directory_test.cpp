// The launcher temporary directory of an elevated run (the tests run elevated
// under Wine): the descriptor it is created with.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include "SidText.h"

#include <cstdio>
#include <string>

#include "base/Paths.h"
#include "base/PrivateDirectory.h"
#include "overlay/Payload.h"

namespace {

bool elevated() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return elevation.TokenIsElevated != 0;
}

// What the descriptor passed to CreateDirectoryA holds: owner, whether the
// DACL is protected, and one line per entry (type, flags, mask, trustee).
struct Recorded {
    int calls = 0;
    bool withDescriptor = false;
    std::string owner;
    bool protectedDacl = false;
    std::string entries;
    std::string path;
};
Recorded recorded;
decltype(&CreateDirectoryA) realCreateDirectory = nullptr;

BOOL WINAPI recordingCreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES attributes) {
    ++recorded.calls;
    recorded.path = path;
    recorded.withDescriptor = attributes != nullptr && attributes->lpSecurityDescriptor != nullptr;
    recorded.entries.clear();
    recorded.owner.clear();
    if (recorded.withDescriptor) {
        const PSECURITY_DESCRIPTOR descriptor = attributes->lpSecurityDescriptor;
        PSID owner = nullptr;
        BOOL defaulted = FALSE;
        if (GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner != nullptr) recorded.owner = sidText(owner);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl(descriptor, &control, &revision);
        recorded.protectedDacl = (control & SE_DACL_PROTECTED) != 0;
        BOOL present = FALSE;
        PACL dacl = nullptr;
        GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
        for (DWORD i = 0; present && dacl != nullptr && i < dacl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) break;
            char line[64];
            snprintf(line, sizeof line, "%d %02x %08lx ", ace->Header.AceType, ace->Header.AceFlags, ace->Mask);
            recorded.entries += line + sidText(&ace->SidStart) + "\n";
        }
    }
    return realCreateDirectory(path, attributes);
}

// Points this program's import of kernel32's CreateDirectoryA (which the
// launcher code linked into it calls) at the recorder.
bool hookCreateDirectory() {
    auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* real = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateDirectoryA"));
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
        auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; thunk->u1.Function != 0; ++thunk) {
            if (reinterpret_cast<void*>(thunk->u1.Function) != real) continue;
            DWORD old = 0;
            VirtualProtect(&thunk->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
            realCreateDirectory = reinterpret_cast<decltype(&CreateDirectoryA)>(real);
            thunk->u1.Function = reinterpret_cast<ULONG_PTR>(&recordingCreateDirectory);
            VirtualProtect(&thunk->u1.Function, sizeof(void*), old, &old);
            return true;
        }
    }
    return false;
}

// Wine keeps no DACL on a file, it only sets the Unix mode and reads back a
// descriptor made from that mode, so the test records the descriptor that
// the launcher passes with its call.
TEST(PrivateDirectory, ElevatedRunsGiveAdministratorsAndSystemFullControlAndTheUserReadAndExecute) {
    ASSERT_TRUE(elevated()) << "the rig runs elevated";
    ASSERT_TRUE(hookCreateDirectory());
    createLauncherTempDir();
    const std::string dir = launcherTempDir;
    EXPECT_EQ(recorded.path, dir);
    ASSERT_TRUE(recorded.withDescriptor);
    EXPECT_EQ(recorded.owner, "S-1-5-32-544");
    EXPECT_TRUE(recorded.protectedDacl) << "nothing inherited from the temporary base";
    // Allowed (0), inherited by files and directories (03): Administrators and
    // SYSTEM full control (001f01ff), the user read and execute (001200a9).
    EXPECT_EQ(recorded.entries, "0 03 001f01ff S-1-5-32-544\n"
                                "0 03 001f01ff S-1-5-18\n"
                                "0 03 001200a9 " + userSidText() + "\n");
    // The run itself still writes and removes what it unpacks there.
    const std::string file = dir + "\\probe.txt";
    const HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(handle);
    EXPECT_TRUE(DeleteFileA(file.c_str())) << GetLastError();
    EXPECT_TRUE(RemoveDirectoryA(dir.c_str())) << GetLastError();
    DeleteFileA(dir.substr(0, dir.find(".tmp_dir") + 4).c_str());
}

}  // namespace
