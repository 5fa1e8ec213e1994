/*
 * Converts UTF-16 text to the 8-bit code page used by the ANSI file functions, and queries long,
 * short and full path names and the running module's file name in both widths. Each query goes
 * through growingCall, which supplies the buffer to the Windows call.
 */
#include "WinText.h"

// The file functions can be switched to the OEM code page, so the code page is chosen on each
// call.
UINT fileApiCodePage() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

std::string toFileApiText(const std::wstring& text, bool* lossless) {
    BOOL usedDefault = FALSE;
    const UINT cp = fileApiCodePage();
    const bool utf8 = cp == CP_UTF8;
    // The first call, with no output buffer, returns the required size; 0, for empty input or
    // failure, gives an empty result.
    const int size = WideCharToMultiByte(cp, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    // Characters without a mapping become "?", and usedDefault records that this happened.
    if (size > 0)
        WideCharToMultiByte(cp, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size,
                            utf8 ? nullptr : "?", utf8 ? nullptr : &usedDefault);
    // lossless is false when at least one character was replaced by the default.
    if (lossless != nullptr) *lossless = !usedDefault;
    return out;
}

std::wstring longPathName(const std::wstring& path) {
    return growingCall<wchar_t>([&](wchar_t* b, DWORD n) { return GetLongPathNameW(path.c_str(), b, n); });
}
std::string longPathName(const std::string& path) {
    return growingCall<char>([&](char* b, DWORD n) { return GetLongPathNameA(path.c_str(), b, n); });
}
std::wstring shortPathName(const std::wstring& path) {
    return growingCall<wchar_t>([&](wchar_t* b, DWORD n) { return GetShortPathNameW(path.c_str(), b, n); });
}
std::string shortPathName(const std::string& path) {
    return growingCall<char>([&](char* b, DWORD n) { return GetShortPathNameA(path.c_str(), b, n); });
}
std::wstring fullPathName(const std::wstring& path) {
    // GetFullPathName takes the size before the buffer, unlike the other queries.
    return growingCall<wchar_t>([&](wchar_t* b, DWORD n) { return GetFullPathNameW(path.c_str(), n, b, nullptr); });
}
std::string fullPathName(const std::string& path) {
    return growingCall<char>([&](char* b, DWORD n) { return GetFullPathNameA(path.c_str(), n, b, nullptr); });
}
// A null module handle names the running executable.
std::wstring systemModuleFileNameW() {
    return growingCall<wchar_t>([](wchar_t* b, DWORD n) { return GetModuleFileNameW(nullptr, b, n); });
}
std::string systemModuleFileNameA() {
    return growingCall<char>([](char* b, DWORD n) { return GetModuleFileNameA(nullptr, b, n); });
}
