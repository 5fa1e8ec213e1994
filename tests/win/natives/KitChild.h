// For tests that need a JVM of the test kit: a process creates one JVM only, so
// each case runs its test executable again as a child with arguments of its own.
#pragma once

#include <windows.h>

#include <jni.h>

#include <string>
#include <vector>

#include "JreKit.h"
#include "../../rig/StartProcess.h"

namespace kitchild {

inline std::wstring ownPath() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

inline std::wstring ownDirectory() {
    const std::wstring path = ownPath();
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

inline std::wstring tempDirectory() {
    std::wstring path(MAX_PATH + 1, L'\0');
    path.resize(GetTempPathW(static_cast<DWORD>(path.size()), path.data()));
    return path;
}

inline std::string utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Runs this executable with "--child" and the arguments (each quoted) and
// returns its exit code, or 0xffffffff when it did not start.
inline DWORD runChild(const std::vector<std::wstring>& args) {
    std::wstring cmd = L"\"" + ownPath() + L"\" --child";
    for (const std::wstring& arg : args) cmd += L" \"" + arg + L"\"";
    return rig::runAndWait(cmd);
}

// Loads the kit's jvm.dll and creates the JVM with the options. Null on failure.
inline JNIEnv* createJvm(JavaVM*& vm, std::vector<std::string> options) {
    using CreateFn = jint(JNICALL*)(JavaVM**, void**, void*);
    // The kit directory holds jvm.dll and the library it imports.
    HMODULE jvmDll = LoadLibraryExW((jrekit::kitDirectory() + L"jvm.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (jvmDll == nullptr) return nullptr;
    const auto create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(jvmDll, "JNI_CreateJavaVM")));
    if (create == nullptr) return nullptr;
    std::vector<JavaVMOption> opts(options.size());
    for (size_t i = 0; i < options.size(); ++i) opts[i].optionString = options[i].data();
    JavaVMInitArgs initArgs{JNI_VERSION_1_8, static_cast<jint>(opts.size()), opts.data(), JNI_FALSE};
    JNIEnv* env = nullptr;
    if (create(&vm, reinterpret_cast<void**>(&env), &initArgs) != JNI_OK) return nullptr;
    return env;
}

}  // namespace kitchild
