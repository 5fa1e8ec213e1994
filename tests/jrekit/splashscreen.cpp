// A stand-in for a Java runtime's bin\splashscreen.dll: records SplashInit,
// SplashLoadMemory (byte count and an FNV-1a digest of the image) and
// SplashClose in the trace that the stand-in jvm.dll writes (the file named by
// CVL_JREKIT_TRACE, otherwise "jrekit.trace" beside this library). It shows
// nothing.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Uses CVL_JREKIT_TRACE when it is set and fits the 32768-unit buffer. Otherwise it uses the
// directory of this DLL followed by "jrekit.trace".
std::wstring traceFile() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetEnvironmentVariableW(L"CVL_JREKIT_TRACE", path.data(), static_cast<DWORD>(path.size()));
    if (n > 0 && n < path.size()) {
        path.resize(n);
        return path;
    }
    HMODULE self = nullptr;
    // Looks up the module that contains traceFile itself, so the directory is this library's and
    // not the host executable's; with the unchanged-refcount flag no FreeLibrary is needed.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&traceFile), &self);
    path.assign(32768, L'\0');
    path.resize(GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size())));
    // Keeps the path up to and including the last separator; with no separator npos + 1 wraps to
    // 0, leaving only "jrekit.trace".
    path.resize(path.find_last_of(L"\\/") + 1);
    return path + L"jrekit.trace";
}

// fields must begin with a comma, because it is spliced in after the pid to make one JSON object
// per line.
void trace(const std::string& fields) {
    const std::string line =
        "{\"ev\":\"splash\",\"pid\":" + std::to_string(GetCurrentProcessId()) + fields + "}\n";
    HANDLE h = CreateFileW(traceFile().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(h);
}

}  // namespace

extern "C" {

__declspec(dllexport) void SplashInit() { trace(",\"fn\":\"SplashInit\""); }

__declspec(dllexport) int SplashLoadMemory(void* data, int size) {
    // Starts from the FNV-1a 64-bit offset basis; a null image or a non-positive size leaves it
    // unchanged, so such calls log that basis.
    uint64_t digest = 0xcbf29ce484222325ull;
    if (data && size > 0) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (int i = 0; i < size; ++i) {
            digest ^= bytes[i];
            digest *= 0x100000001b3ull;
        }
    }
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    trace(",\"fn\":\"SplashLoadMemory\",\"size\":" + std::to_string(size) + ",\"null\":" + (data ? "false" : "true") +
          ",\"fnv1a64\":\"" + hex + "\"");
    return data && size > 0 ? 1 : 0;
}

__declspec(dllexport) void SplashClose() { trace(",\"fn\":\"SplashClose\""); }

}
