/*
 * Converts text between UTF-16 and the code page of the 8-bit file functions, and wraps the
 * system's path-name calls in growingCall so their results come back at full length.
 * toCodePageText converts with WC_NO_BEST_FIT_CHARS where the code page takes it and falls back to
 * a plain conversion where the system refuses the flag. It judges whether a conversion was
 * lossless by decoding its own output again through decode.
 */
#include "base/WinText.h"

UINT fileApiCodePage() { return AreFileApisANSI() ? GetACP() : GetOEMCP(); }

namespace {

std::wstring decode(UINT codePage, const std::string& text) {
    if (text.empty()) return {};
    // The first call only measures, and the second fills a buffer of exactly that size. Empty
    // input and a failed measurement both give an empty string.
    const int size = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// Code pages that refuse WC_NO_BEST_FIT_CHARS and a default character.
bool takesConversionFlags(UINT codePage) {
    // The list is fixed. A code page outside it that still refuses the flags is caught by the
    // ERROR_INVALID_FLAGS retry in toCodePageText.
    return codePage != CP_UTF8 && codePage != CP_UTF7 && codePage != 42 &&
           !(codePage >= 50220 && codePage <= 50229) && codePage != 52936 && codePage != 54936 &&
           !(codePage >= 57002 && codePage <= 57011);
}

}  // namespace

std::string toCodePageText(UINT codePage, const std::wstring& text, const char* defaultChar, bool* lossless) {
    if (text.empty()) {
        if (lossless != nullptr) *lossless = true;
        return {};
    }
    bool flags = takesConversionFlags(codePage);
    BOOL usedDefault = FALSE;
    const int length = static_cast<int>(text.size());
    int size = WideCharToMultiByte(codePage, flags ? WC_NO_BEST_FIT_CHARS : 0, text.c_str(), length, nullptr, 0,
                                   nullptr, nullptr);
    // ERROR_INVALID_FLAGS counts only while the flag is set. The measurement is then repeated
    // without the flag, and the default character and usedDefault are not passed either, since the
    // final call gets them only when flags is still true.
    if (size <= 0 && flags && GetLastError() == ERROR_INVALID_FLAGS) {
        flags = false;
        size = WideCharToMultiByte(codePage, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
    }
    const DWORD how = flags ? WC_NO_BEST_FIT_CHARS : 0;
    // A failed measurement gives an empty result, and lossless is then false for non-empty input.
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(codePage, how, text.c_str(), length, out.data(), size, flags ? defaultChar : nullptr,
                            flags ? &usedDefault : nullptr);
    // The flag leaves a code page's own best-fit table aside only where the
    // system honours it; converting back shows every loss for certain.
    if (lossless != nullptr) *lossless = size > 0 && !usedDefault && decode(codePage, out) == text;
    return out;
}

// On a code page that takes the flags, a character it lacks comes out as "?". usedDefault is then
// set, so lossless is false.
std::string toFileApiText(const std::wstring& text, bool* lossless) {
    return toCodePageText(fileApiCodePage(), text, "?", lossless);
}

std::string toFileApiOptionText(const std::wstring& text) {
    return toCodePageText(fileApiCodePage(), text, nullptr, nullptr);
}

std::wstring fromFileApiText(const std::string& text) { return decode(fileApiCodePage(), text); }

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
    // GetFullPathNameW takes the buffer size before the buffer, which is why the lambda's
    // arguments are passed in swapped order.
    return growingCall<wchar_t>([&](wchar_t* b, DWORD n) { return GetFullPathNameW(path.c_str(), n, b, nullptr); });
}
std::string fullPathName(const std::string& path) {
    return growingCall<char>([&](char* b, DWORD n) { return GetFullPathNameA(path.c_str(), n, b, nullptr); });
}
std::wstring systemModuleFileNameW() {
    // GetModuleFileNameW returns the buffer size itself when it cut the name short, and
    // growingCall answers that by doubling the buffer.
    return growingCall<wchar_t>([](wchar_t* b, DWORD n) { return GetModuleFileNameW(nullptr, b, n); });
}
std::string systemModuleFileNameA() {
    return growingCall<char>([](char* b, DWORD n) { return GetModuleFileNameA(nullptr, b, n); });
}
