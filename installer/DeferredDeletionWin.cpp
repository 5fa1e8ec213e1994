/*
 * Binds the portable passes to Windows. WinDeletionSystem maps each DeletionSystem call to a Win32
 * call on the list and executable paths it holds, and SleepClock pauses with Sleep.
 * deferredDeletion first moves the current directory to the executable's directory, so relative
 * paths in the list resolve there. It then runs the passes and returns 0.
 */
#include "DeferredDeletion.h"

#include <windows.h>

#include <string>

#include "DeferredDeletionPasses.h"
#include "base/Handles.h"
#include "base/Reboot.h"
#include "base/WinText.h"

namespace {

std::wstring wide(const std::u16string& text) {
    // Each UTF-16 unit is copied into a wchar_t, which is 16 bits on Windows, so the text passes
    // through unchanged.
    return std::wstring(text.begin(), text.end());
}

// The directory of the running executable, without its trailing backslash
// unless it is a drive root.
std::wstring executableDirectory(const std::wstring& executable) {
    // "C:\app\setup.exe" gives "C:\app\" and then "C:\app", while "C:\setup.exe" keeps "C:\" since
    // the size is 3. A name with no backslash gives an empty string, because npos + 1 is 0.
    std::wstring dir = executable.substr(0, executable.find_last_of(L'\\') + 1);
    if (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
    return dir;
}

class SleepClock : public DeletionClock {
public:
    void sleep(uint32_t milliseconds) override { Sleep(milliseconds); }
};

class WinDeletionSystem : public DeletionSystem {
public:
    WinDeletionSystem(const std::wstring& listPath, const std::wstring& executable)
        : listPath_(listPath), executable_(executable) {}

    bool readList(std::string& bytes) override {
        // FILE_SHARE_WRITE lets the open succeed while another handle has the file open for
        // writing.
        const UniqueFile file(CreateFileW(listPath_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        bytes.clear();
        char chunk[65536];
        DWORD read = 0;
        while (ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read > 0) bytes.append(chunk, read);
        return true;
    }

    bool semaphoreExists(const std::u16string& name) override {
        HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, wide(name).c_str());
        // The error is read before CloseHandle can overwrite it. CreateSemaphoreW returns a handle
        // even when the name exists and reports ERROR_ALREADY_EXISTS, and the handle is closed at
        // once so this process does not keep the semaphore alive.
        const DWORD error = GetLastError();
        if (semaphore != nullptr) CloseHandle(semaphore);
        return error == ERROR_ALREADY_EXISTS;
    }

    bool deleteFile(const std::u16string& path) override { return DeleteFileW(wide(path).c_str()) != FALSE; }
    bool removeDirectory(const std::u16string& path) override {
        return RemoveDirectoryW(wide(path).c_str()) != FALSE;
    }
    bool exists(const std::u16string& path) override {
        // Any failure to read the attributes, not only a missing item, counts as absent.
        return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    bool deleteAtReboot(const std::u16string& path) override { return moveAtReboot(wide(path).c_str(), nullptr); }
    void deleteList() override { DeleteFileW(listPath_.c_str()); }
    void deleteOwnExecutableAtReboot() override { moveAtReboot(executable_.c_str(), nullptr); }
    bool reboot() override { return rebootNow(); }
    void showRebootWarning(const std::u16string& text) override {
        MessageBoxW(nullptr, wide(text).c_str(), L"corvolane", MB_OK | MB_ICONWARNING);
    }
    bool askToReboot(const std::u16string& question) override {
        return MessageBoxW(nullptr, wide(question).c_str(), L"corvolane", MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    void markRebootPending() override { ::markRebootPending(); }

private:
    const std::wstring listPath_;
    const std::wstring executable_;
};

}  // namespace

void waitForSemaphoreGone(const std::wstring& name) {
    // Empty paths are enough here, because only semaphoreExists is used.
    WinDeletionSystem system(L"", L"");
    SleepClock clock;
    waitForSemaphoreGone(system, clock, std::u16string(name.begin(), name.end()));
}

int deferredDeletion(const std::wstring& listPath, DeletionClock& clock) {
    const std::wstring executable = systemModuleFileNameW();
    // The result of SetCurrentDirectoryW is not checked.
    SetCurrentDirectoryW(executableDirectory(executable).c_str());
    WinDeletionSystem system(listPath, executable);
    runDeferredDeletion(system, clock);
    return 0;
}

int deferredDeletion(const std::wstring& listPath) {
    SleepClock clock;
    return deferredDeletion(listPath, clock);
}
