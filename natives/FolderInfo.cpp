// Natives of com/corvolane/runtime/installer/platform/win32/FolderInfo: the
// special folders, the Downloads folder, the Windows and system directories, a
// path from the system's CurrentVersion key, drive types and short paths.
#include <windows.h>

#include <jni.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "ComOwner.h"
#include "FileVersion.h"
#include "base/Handles.h"
#include "base/SystemLibrary.h"
#include "JniHelpers.h"
#include "SpecialFolders.h"

namespace {

constexpr DWORD kPathUnits = 0x7FFF;

// Downloads {374DE290-123F-4565-9164-39C4925E467B}.
constexpr GUID kFolderDownloads = {0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};

// The directory of the module that holds these natives, with a trailing
// backslash; empty when that module is the process's executable. setup.exe
// lies wherever it was downloaded to, so nothing beside it is trusted; the
// helper library lies in the installed application.
std::wstring nativesLibraryDirectory() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&nativesLibraryDirectory), &module) ||
        module == GetModuleHandleW(nullptr))
        return {};
    std::wstring path(kPathUnits, L'\0');
    const DWORD n = GetModuleFileNameW(module, path.data(), kPathUnits);
    if (n == 0 || n >= kPathUnits) return {};
    path.resize(n);
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring systemDirectoryFile(const wchar_t* name) {
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(system, n) + L"\\" + name;
}

// The folder function of the newer of the two special-folder libraries: a
// private "_shfoldr.dll" beside the helper library unless the system's
// "shfolder.dll" is at least as new. Both are named by full path, so that no
// copy elsewhere on the search path is read or loaded; without a private copy
// only the system's library is used. Chosen on the first call; a missing
// function is never looked up again.
decltype(&SHGetFolderPathW) folderPathFunction() {
    static const decltype(&SHGetFolderPathW) function = [] {
        loadSystemLibrary(L"shell32.dll");
        HMODULE library = nullptr;
        const std::wstring directory = nativesLibraryDirectory();
        const std::wstring privateLibrary = directory.empty() ? std::wstring() : directory + L"_shfoldr.dll";
        if (!privateLibrary.empty() && GetFileAttributesW(privateLibrary.c_str()) != INVALID_FILE_ATTRIBUTES) {
            const int order = compareFileVersions(privateLibrary.c_str(), systemDirectoryFile(L"shfolder.dll").c_str());
            if (order == kVersionUnreadable || order == kFirstHigher) library = LoadLibraryW(privateLibrary.c_str());
        }
        if (library == nullptr) library = loadSystemLibrary(L"shfolder.dll");
        return library != nullptr ? CVL_PROC_ADDRESS(library, SHGetFolderPathW) : nullptr;
    }();
    return function;
}

decltype(&SHGetKnownFolderPath) knownFolderFunction() {
    static const decltype(&SHGetKnownFolderPath) function = [] {
        const HMODULE shell = loadSystemLibrary(L"shell32.dll");
        return shell != nullptr ? CVL_PROC_ADDRESS(shell, SHGetKnownFolderPath) : nullptr;
    }();
    return function;
}

// A Java string of the first length units of buffer, when 0 < length < the buffer's size.
jstring pathResult(JNIEnv* env, const std::wstring& buffer, DWORD length) {
    if (length == 0 || length >= buffer.size()) return nullptr;
    return newJavaString(env, buffer.substr(0, length));
}

}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_com_corvolane_runtime_installer_platform_win32_FolderInfo_getSpecialFolder0(
    JNIEnv* env, jclass, jint code, jboolean allUsers) {
    const auto getFolderPath = folderPathFunction();
    if (getFolderPath == nullptr) return nullptr;
    std::wstring buffer(32768, L'\0');
    const int csidl = specialfolders::csidlOf(code, allUsers != JNI_FALSE) | specialfolders::kFlagCreate;
    if (getFolderPath(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer.data()) != S_OK) return nullptr;
    return newJavaString(env, buffer.c_str());
}

JNIEXPORT jstring JNICALL Java_com_corvolane_runtime_installer_platform_win32_FolderInfo_getPathFromRegistry0(
    JNIEnv* env, jclass, jstring name) {
    const WideText valueName = toWideString(env, name);
    if (valueName.failed()) return nullptr;
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE,
                      key.put()) != ERROR_SUCCESS)
        return nullptr;
    std::vector<unsigned char> data(kPathUnits);
    DWORD size = kPathUnits;
    if (RegQueryValueExW(key.get(), valueName.get(), nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS) return nullptr;
    // The text ends at its first NUL or at the end of the data.
    std::wstring text;
    for (DWORD i = 0; i + 1 < size; i += 2) {
        const wchar_t unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return newJavaString(env, text);
}

JNIEXPORT jstring JNICALL Java_com_corvolane_runtime_installer_platform_win32_FolderInfo_getWindowsDirectory0(JNIEnv* env,
                                                                                                            jclass) {
    std::wstring buffer(kPathUnits, L'\0');
    const HMODULE kernel = loadSystemLibrary(L"Kernel32.DLL");
    if (const auto systemWindowsDirectory = kernel != nullptr ? CVL_PROC_ADDRESS(kernel, GetSystemWindowsDirectoryW) : nullptr) {
        if (jstring path = pathResult(env, buffer, systemWindowsDirectory(buffer.data(), kPathUnits))) return path;
    }
    return pathResult(env, buffer, GetWindowsDirectoryW(buffer.data(), kPathUnits));
}

JNIEXPORT jstring JNICALL Java_com_corvolane_runtime_installer_platform_win32_FolderInfo_getSystemDirectory0(JNIEnv* env,
                                                                                                           jclass) {
    std::wstring buffer(kPathUnits, L'\0');
    return pathResult(env, buffer, GetSystemDirectoryW(buffer.data(), kPathUnits));
}

JNIEXPORT jint JNICALL Java_com_corvolane_runtime_installer_platform_win32_FolderInfo_getDriveType0(JNIEnv* env, jclass,
                                                                                                   jstring root) {
    const WideText rootPath = toWideString(env, root);
    if (rootPath.failed()) return DRIVE_UNKNOWN;
    return static_cast<jint>(GetDriveTypeW(rootPath.get()));
}

JNIEXPORT jstring JNICALL Java_com_corvolane_runtime_installer_platform_win32_FolderInfo_getShortPathName0(JNIEnv* env,
                                                                                                          jclass,
                                                                                                          jstring path) {
    const WideText longPath = toWideString(env, path);
    if (longPath.get() == nullptr) return path;
    std::wstring buffer(kPathUnits, L'\0');
    const DWORD length = GetShortPathNameW(longPath.get(), buffer.data(), kPathUnits);
    if (length == 0 || length >= kPathUnits) return path;
    const jstring shortPath = newJavaString(env, buffer.substr(0, length));
    return shortPath != nullptr ? shortPath : path;
}

JNIEXPORT jstring JNICALL Java_com_corvolane_runtime_installer_platform_win32_FolderInfo_getDownloadsDirectory0(JNIEnv* env,
                                                                                                              jclass) {
    const auto getKnownFolderPath = knownFolderFunction();
    if (getKnownFolderPath == nullptr) return nullptr;
    CoTaskString path;
    if (getKnownFolderPath(kFolderDownloads, 0, nullptr, path.put()) != S_OK || path.get() == nullptr) return nullptr;
    return newJavaString(env, path.get());
}

}  // extern "C"
