/*
 * Gathers the launcher's current values and the process environment and passes them to the
 * expansion engine. In the UTF-16 path, ansiPaths chooses between the 8-bit and UTF-16 forms of
 * the launcher directory and the user temporary directory. The launcher temporary directory and
 * the Java home are 8-bit globals in both modes and go in byte by byte.
 */
#include <windows.h>

#include <memory>

#include "Expand.h"
#include "JvmState.h"
#include "Paths.h"

// The 8-bit block; the headers name it only when UNICODE is off.
extern "C" __declspec(dllimport) LPCH WINAPI GetEnvironmentStringsA(void);

namespace {

// Deleters that free each environment block with the function matching the one that allocated it,
// when the unique_ptr leaves scope.
struct FreeEnvironmentW {
    void operator()(wchar_t* block) const { FreeEnvironmentStringsW(block); }
};
struct FreeEnvironmentA {
    void operator()(char* block) const { FreeEnvironmentStringsA(block); }
};

}  // namespace

void expandVariablesW(std::wstring& text, bool ansiPaths, size_t capacity) {
    // Determined afresh at every call: the temporary base includes its write test.
    ExpandValuesW values;
    if (ansiPaths) {
        values.launcherDirectory = ExpandValueW::bytes(moduleDirectoryA());
        values.userTempDirectory = ExpandValueW::bytes(tempBaseDirectory());
    } else {
        values.launcherDirectory = ExpandValueW::wide(moduleDirectoryW());
        values.userTempDirectory = ExpandValueW::wide(tempBaseDirectoryW(true));
    }
    // These globals are 8-bit, so even the UTF-16 path carries them as bytes.
    values.launcherTempDirectory = ExpandValueW::bytes(launcherTempDir);
    values.jvmHome = ExpandValueW::bytes(jvmHome);

    // A fresh snapshot at each call, so variables set earlier in this process are seen.
    const std::unique_ptr<wchar_t, FreeEnvironmentW> environment(GetEnvironmentStringsW());
    expandTextW(text, values, environment.get(), capacity);
}

void expandVariablesA(std::string& text, size_t capacity) {
    ExpandValuesA values;
    values.launcherDirectory = moduleDirectoryA();
    values.userTempDirectory = tempBaseDirectory();
    values.launcherTempDirectory = launcherTempDir;
    values.jvmHome = jvmHome;

    const std::unique_ptr<char, FreeEnvironmentA> environment(GetEnvironmentStringsA());
    expandTextA(text, values, environment.get(), capacity);
}
