#include "HelperLibrary.h"

#include <windows.h>

#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "jvm/JavaVMLauncher.h"
#include "runtime/JreSearch.h"
#include "base/LauncherFlags.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/WinText.h"

namespace {

// The path buffers of the helper library hold 4000 UTF-16 units.
constexpr size_t kHelperPathCapacity = 4000;

}  // namespace

std::wstring helperLibraryPath() {
    std::wstring path =
        absolutePath(configWideFromNarrow(ConfigId::appDir, kHelperPathCapacity), nullptr, true);
    if (path.empty() || path.back() != L'\\') path += L'\\';
    path += L".corvolane\\cvlinst.dll";
    return path;
}

std::string runtimeJarEntry() {
    const std::wstring directory = applicationDirectory();
    bool lossless = true;
    std::string entry = toFileApiText(directory, &lossless);
    if (!lossless) {
        // A directory name the code page cannot spell is named by its short
        // form, which it can; "?" in its place would name no file.
        const std::wstring shortForm = shortPathName(directory);
        if (!shortForm.empty()) entry = toFileApiText(shortForm);
    }
    if (entry.empty() || entry.back() != '\\') entry += '\\';
    entry += ".corvolane\\cvlruntime.jar;";
    return entry;
}

void bindHelperLibrary(JNIEnv* env) {
    if (launcherFlavour != 'i' || env == nullptr) return;
    logMessage(L"load helper dll");
    const std::wstring path = helperLibraryPath();
    // Never unloaded: the JVM keeps pointers into it until the process ends.
    HMODULE library = LoadLibraryW(path.c_str());
    logMessage(L"helper dll %p %s", static_cast<void*>(library), path.c_str());
    if (library == nullptr) return;
    registerModuleNatives(env, library);
}

void addRuntimeJar(std::string& classPath) {
    if (launcherFlavour != 'i') return;
    classPath += runtimeJarEntry();
}
