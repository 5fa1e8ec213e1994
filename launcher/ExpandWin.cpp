#include <windows.h>

#include <iterator>
#include <memory>

#include "Expand.h"
#include "JvmState.h"
#include "Paths.h"

// The 8-bit block; the headers name it only when UNICODE is off.
extern "C" __declspec(dllimport) LPCH WINAPI GetEnvironmentStringsA(void);

namespace {

struct FreeEnvironmentW {
    void operator()(wchar_t* block) const { FreeEnvironmentStringsW(block); }
};
struct FreeEnvironmentA {
    void operator()(char* block) const { FreeEnvironmentStringsA(block); }
};

// The temporary base is searched with a write probe on disk, so it is only
// determined for a text that asks for it. Earlier rows cannot bring the
// placeholder in: the values they insert are paths and ";", and no path
// component holds a colon.
constexpr char kUserTempPlaceholder[] = "${launcher:sys.tempDir}";

bool asksForUserTemp(const std::wstring& text) {
    return text.find(std::wstring(std::begin(kUserTempPlaceholder), std::end(kUserTempPlaceholder) - 1)) !=
           std::wstring::npos;
}
bool asksForUserTemp(const std::string& text) { return text.find(kUserTempPlaceholder) != std::string::npos; }

}  // namespace

void expandVariablesW(std::wstring& text, bool ansiPaths) {
        ExpandValuesW values;
    const bool userTemp = asksForUserTemp(text);
    if (ansiPaths) {
        values.launcherDirectory = ExpandValueW::bytes(moduleDirectoryA());
        if (userTemp) values.userTempDirectory = ExpandValueW::bytes(tempBaseDirectory());
    } else {
        values.launcherDirectory = ExpandValueW::wide(moduleDirectoryW());
        if (userTemp) values.userTempDirectory = ExpandValueW::wide(tempBaseDirectoryW(true));
    }
    values.launcherTempDirectory = ExpandValueW::bytes(launcherTempDir);
    values.jvmHome = ExpandValueW::bytes(jvmHome);

    const std::unique_ptr<wchar_t, FreeEnvironmentW> environment(GetEnvironmentStringsW());
    expandTextW(text, values, environment.get());
}

void expandVariablesA(std::string& text) {
    ExpandValuesA values;
    values.launcherDirectory = moduleDirectoryA();
    if (asksForUserTemp(text)) values.userTempDirectory = tempBaseDirectory();
    values.launcherTempDirectory = launcherTempDir;
    values.jvmHome = jvmHome;

    const std::unique_ptr<char, FreeEnvironmentA> environment(GetEnvironmentStringsA());
    expandTextA(text, values, environment.get());
}
