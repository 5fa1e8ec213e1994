#include <windows.h>

#include <memory>

#include "base/Expand.h"
#include "runtime/JvmState.h"
#include "base/Paths.h"
#include "base/WinText.h"

// The 8-bit block; the headers name it only when UNICODE is off.
extern "C" __declspec(dllimport) LPCH WINAPI GetEnvironmentStringsA(void);

namespace {

struct FreeEnvironmentW {
    void operator()(wchar_t* block) const { FreeEnvironmentStringsW(block); }
};
struct FreeEnvironmentA {
    void operator()(char* block) const { FreeEnvironmentStringsA(block); }
};

}  // namespace

void expandVariablesW(std::wstring& text, bool ansiPaths, size_t capacity) {
    // Determined afresh at every call: the temporary base includes its write test.
    // 8-bit values go in decoded with the file-API code page, so that the text
    // converts back to the same bytes when it is handed to the JVM.
    auto narrow = [](std::string value) {
        std::wstring decoded = fromFileApiText(value);
        return ExpandValueW::bytes(std::move(value), std::move(decoded));
    };
    ExpandValuesW values;
    if (ansiPaths) {
        values.launcherDirectory = narrow(moduleDirectoryA());
        values.userTempDirectory = narrow(tempBaseDirectory());
    } else {
        values.launcherDirectory = ExpandValueW::wide(moduleDirectoryW());
        values.userTempDirectory = ExpandValueW::wide(tempBaseDirectoryW(true));
    }
    values.launcherTempDirectory = narrow(launcherTempDir);
    values.jvmHome = narrow(jvmHome);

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
