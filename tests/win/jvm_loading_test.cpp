// Loading a runtime's JVM library: PATH in both environments when nothing
// loads, and the native library directories.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "../jrekit/JreKit.h"
#include "overlay/Config.h"
#include "jvm/JavaVMLauncher.h"
#include "base/Log.h"

namespace {

// Reads PATH from the process environment block with the wide API. An unset variable gives
// nullopt, and a set but empty one gives an empty string.
std::optional<std::wstring> processPath() {
    // A zero return alone cannot tell an empty value from a missing one, so the last error is
    // cleared first and checked after.
    SetLastError(ERROR_SUCCESS);
    // Environment values are limited to 32767 characters, so this buffer holds any PATH.
    std::wstring value(70000, L'\0');
    const DWORD n = GetEnvironmentVariableW(L"PATH", value.data(), static_cast<DWORD>(value.size()));
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    value.resize(n);
    return value;
}

// The C runtime keeps its own copy of the environment, which _wgetenv reads; the tests compare
// both copies because they can differ.
std::optional<std::wstring> libraryPath() {
    const wchar_t* value = _wgetenv(L"PATH");
    if (value == nullptr) return std::nullopt;
    return std::wstring(value);
}

void setBothPaths(const std::optional<std::wstring>& value) {
    // A null value deletes the variable from the process environment.
    SetEnvironmentVariableW(L"PATH", value ? value->c_str() : nullptr);
    // Given "PATH=" with nothing after it, the C runtime removes the variable, so an empty value
    // ends up unset in this copy.
    _wputenv((L"PATH=" + value.value_or(L"")).c_str());
}

class JvmLoading : public testing::Test {
protected:
    void SetUp() override {
        guiErrors = false;
        narrowConfig.clear();
        // Saved so that TearDown can restore PATH in both environments for later tests.
        savedPath_ = processPath();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id keeps test processes that run at the same time from sharing a directory.
        root_ = std::wstring(temp) + L"cvl_jvm_loading_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(root_.c_str(), nullptr);
    }
    void TearDown() override {
        setBothPaths(savedPath_);
        removeTree(root_);
    }

    // Empties each directory before RemoveDirectoryW, which only removes empty directories.
    static void removeTree(const std::wstring& dir) {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring path = dir + L"\\" + name;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeTree(path);
                else DeleteFileW(path.c_str());
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        RemoveDirectoryW(dir.c_str());
    }

    // A runtime whose only JVM library is a file that is no library at all.
    std::string brokenRuntime() {
        const std::wstring bin = root_ + L"\\rt\\bin";
        CreateDirectoryW((root_ + L"\\rt").c_str(), nullptr);
        CreateDirectoryW(bin.c_str(), nullptr);
        CreateDirectoryW((bin + L"\\server").c_str(), nullptr);
        // The file sits where a loader looks for the server JVM, but it cannot be loaded as a
        // library.
        EXPECT_TRUE(jrekit::writeText(bin + L"\\server\\jvm.dll", "not a library"));
        const std::wstring exe = bin + L"\\java.exe";
        // Copying char by char assumes the temporary path is ASCII.
        return std::string(exe.begin(), exe.end());
    }

    std::optional<std::wstring> savedPath_;
    std::wstring root_;
};

TEST_F(JvmLoading, PathExactlyAsBeforeWhenNoLibraryLoads) {
    const std::string exe = brokenRuntime();
    // A PATH the ANSI code page cannot hold, an empty one and none at all.
    const std::optional<std::wstring> paths[] = {L"C:\\windows;C:\\\u03a9\u0436 dir;", L"", std::nullopt};
    for (const auto& path : paths) {
        SCOPED_TRACE(path ? "set" : "unset");
        setBothPaths(path);
        // These are read after setting because an empty value leaves the C runtime's PATH unset.
        const std::optional<std::wstring> before = processPath();
        const std::optional<std::wstring> beforeLibrary = libraryPath();
        EXPECT_EQ(loadJvmDll(exe), nullptr);
        EXPECT_EQ(processPath(), before);
        EXPECT_EQ(libraryPath(), beforeLibrary);
    }
}

TEST_F(JvmLoading, NativeLibraryDirectoriesGoBeforePath) {
    setBothPaths(L"C:\\windows");
    // The relative entry is expected to resolve against the executable's directory, while the
    // absolute one stays as given.
    narrowConfig[10004] = "lib;C:\\abs\\dir";
    addNativeLibraryDirectories();
    const std::wstring module = [] {
        std::wstring m(MAX_PATH, L'\0');
        m.resize(GetModuleFileNameW(nullptr, m.data(), MAX_PATH));
        // The trailing backslash is kept, so C:\t\test.exe gives C:\t\.
        return m.substr(0, m.find_last_of(L'\\') + 1);
    }();
    // The configured entries come first in their given order, then the old PATH after a semicolon.
    const std::wstring expected = module + L"lib;C:\\abs\\dir;C:\\windows";
    EXPECT_EQ(processPath(), expected);
    EXPECT_EQ(libraryPath(), expected);
}

}  // namespace
