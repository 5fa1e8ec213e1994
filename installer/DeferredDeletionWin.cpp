#include "DeferredDeletion.h"

#include <windows.h>

#include <set>
#include <string>

#include "DeferredDeletionList.h"
#include "base/Handles.h"
#include "base/Reboot.h"
#include "base/WinText.h"

namespace {

constexpr int kPasses = 60;
constexpr DWORD kPassPause = 500;

std::wstring wide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

// The whole list file, or nothing when it cannot be opened.
bool readListFile(const std::wstring& path, std::string& bytes) {
    const UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    bytes.clear();
    char chunk[65536];
    DWORD read = 0;
    while (ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    return true;
}

bool stillExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The directory of the running executable, without its trailing backslash
// unless it is a drive root.
std::wstring executableDirectory(const std::wstring& executable) {
    std::wstring dir = executable.substr(0, executable.find_last_of(L'\\') + 1);
    if (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
    return dir;
}

struct PassState {
    bool somethingRemains = false;
    bool scheduledAtLastPass = false;
    // Launcher temporary items already handed to Windows: once is enough.
    std::set<std::wstring> scheduledTemporary;
};

// Deletes one item; what stays is scheduled for the reboot or left for the next pass.
void deleteItem(const std::wstring& path, bool directory, bool lastPass, bool rebootDeletion, PassState& state) {
    if (directory ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) return;
    if (!stillExists(path)) return;
    if (isLauncherTemporaryItem(std::u16string(path.begin(), path.end()))) {
        if (state.scheduledTemporary.insert(path).second) moveAtReboot(path.c_str(), nullptr);
        return;
    }
    state.somethingRemains = true;
    if (lastPass && rebootDeletion && moveAtReboot(path.c_str(), nullptr) && !directory)
        state.scheduledAtLastPass = true;
}

// Reboots; when Windows refuses, shows the warning (if there is one).
void rebootOrWarn(const std::u16string& warning) {
    if (rebootNow()) return;
    if (deletionTextShown(warning)) MessageBoxW(nullptr, wide(warning).c_str(), L"corvolane", MB_OK | MB_ICONWARNING);
}

}  // namespace

void waitForSemaphoreGone(const std::wstring& name) {
    for (;;) {
        HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, name.c_str());
        const DWORD error = GetLastError();
        if (semaphore != nullptr) CloseHandle(semaphore);
        if (error != ERROR_ALREADY_EXISTS) return;
        Sleep(200);
    }
}

int deferredDeletion(const std::wstring& listPath) {
    const std::wstring executable = systemModuleFileNameW();
    SetCurrentDirectoryW(executableDirectory(executable).c_str());

    std::u16string question, warning;
    bool forceReboot = false, rebootDeletion = false;
    PassState state;
    for (int pass = 1; pass <= kPasses; ++pass) {
        std::string bytes;
        if (!readListFile(listPath, bytes)) break;
        const DeletionList list = parseDeletionList(bytes);
        state.somethingRemains = false;
        if (list.semaphore) waitForSemaphoreGone(wide(*list.semaphore));
        if (list.hasOptions) {
            forceReboot = list.forceReboot();
            rebootDeletion = list.rebootDeletion();
            if (pass == 1) {
                question = list.question;
                warning = list.warning;
            }
        }
        const bool lastPass = pass == kPasses;
        for (const std::u16string& file : list.files)
            deleteItem(wide(file), false, lastPass, rebootDeletion, state);
        for (const std::u16string& dir : list.directories)
            deleteItem(wide(dir), true, lastPass, rebootDeletion, state);
        if (!state.somethingRemains) break;
        if (pass < kPasses) Sleep(kPassPause);
    }

    DeleteFileW(listPath.c_str());
    if (rebootDeletion) moveAtReboot(executable.c_str(), nullptr);
    if (forceReboot) {
        rebootOrWarn(warning);
        return 0;
    }
    if (state.scheduledAtLastPass) {
        if (deletionTextShown(question) &&
            MessageBoxW(nullptr, wide(question).c_str(), L"corvolane", MB_YESNO | MB_ICONQUESTION) == IDYES) {
            rebootOrWarn(warning);
            return 0;
        }
        markRebootPending();
    }
    return 0;
}
