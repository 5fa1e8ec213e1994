// Natives of com/corvolane/runtime/installer/platform/win32/FileVersion: the
// file versions of two files compared. The version functions come from
// "version.dll" of the system directory, looked up once per process.
#include "FileVersion.h"

#include <windows.h>

#include <jni.h>

#include <cstring>
#include <optional>
#include <vector>

#include "base/Handles.h"
#include "base/SystemLibrary.h"
#include "JniHelpers.h"

namespace {

// Either all three are set or all are null.
struct VersionFunctions {
    decltype(&GetFileVersionInfoSizeW) size = nullptr;
    decltype(&GetFileVersionInfoW) info = nullptr;
    decltype(&VerQueryValueW) query = nullptr;
};

// Looked up on the first use; when that failed, every later read fails too.
const VersionFunctions& versionFunctions() {
    static const VersionFunctions functions = [] {
        VersionFunctions found;
        const HMODULE version = loadSystemLibrary(L"version.dll");
        if (version == nullptr) return found;
        found.size = CVL_PROC_ADDRESS(version, GetFileVersionInfoSizeW);
        found.info = CVL_PROC_ADDRESS(version, GetFileVersionInfoW);
        found.query = CVL_PROC_ADDRESS(version, VerQueryValueW);
        // A partial lookup counts as total failure, so callers test only size.
        if (found.size == nullptr || found.info == nullptr || found.query == nullptr) found = VersionFunctions{};
        return found;
    }();
    return functions;
}

// The fixed file information of a file's version resource.
std::optional<VS_FIXEDFILEINFO> fixedFileInfo(const wchar_t* path) {
    const VersionFunctions& fn = versionFunctions();
    if (fn.size == nullptr) return std::nullopt;
    DWORD ignored = 0;
    // Returns 0 when the file is missing or has no version resource.
    const DWORD size = fn.size(path, &ignored);
    if (size == 0) return std::nullopt;
    std::vector<unsigned char> block(size);
    if (!fn.info(path, 0, size, block.data())) return std::nullopt;
    void* fixed = nullptr;
    UINT length = 0;
    // The root block "\" yields VS_FIXEDFILEINFO. The length check keeps the copy below within
    // what the query returned.
    if (!fn.query(block.data(), L"\\", &fixed, &length) || fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO))
        return std::nullopt;
    VS_FIXEDFILEINFO info;
    // The value is copied out because fixed points into block, which is freed on return.
    std::memcpy(&info, fixed, sizeof info);
    return info;
}

}  // namespace

int compareFileVersions(const wchar_t* first, const wchar_t* second) {
    const std::optional<VS_FIXEDFILEINFO> a = fixedFileInfo(first);
    // If either file is unreadable the result is 3, whatever the other file's version.
    if (!a) return kVersionUnreadable;
    const std::optional<VS_FIXEDFILEINFO> b = fixedFileInfo(second);
    if (!b) return kVersionUnreadable;
    // The high word holds major and minor, and the low word holds build and revision, so one
    // 64-bit compare orders them field by field. For example, 6.1.x against 6.2.x compares high
    // words 0x00060001 and 0x00060002, so the second is higher.
    const unsigned long long va = (static_cast<unsigned long long>(a->dwFileVersionMS) << 32) | a->dwFileVersionLS;
    const unsigned long long vb = (static_cast<unsigned long long>(b->dwFileVersionMS) << 32) | b->dwFileVersionLS;
    if (va == vb) return kSameVersion;
    return va > vb ? kFirstHigher : kSecondHigher;
}

extern "C" JNIEXPORT jint JNICALL Java_com_corvolane_runtime_installer_platform_win32_FileVersion_compare0(JNIEnv* env,
                                                                                                         jclass,
                                                                                                         jstring first,
                                                                                                         jstring second) {
    const WideText a = toWideString(env, first);
    const WideText b = toWideString(env, second);
    // A null path names no file: its version cannot be read.
    if (a.get() == nullptr || b.get() == nullptr) return kVersionUnreadable;
    return compareFileVersions(a.get(), b.get());
}
