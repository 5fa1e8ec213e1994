// Windows text helpers shared by the Windows layer: the file-API code page and
// the path-name functions of the system, returned as growing strings.
#pragma once

#include <windows.h>

#include <string>

// The code page of the 8-bit file functions (ANSI, or OEM when switched to it).
UINT fileApiCodePage();
// UTF-16 to the file-API code page with "?" for what it lacks; `lossless` (when
// given) tells whether every character converted exactly. No look-alikes: a
// character the code page lacks never becomes a similar letter (a path made
// that way would name another file), and the result is checked by converting
// it back.
std::string toFileApiText(const std::wstring& text, bool* lossless = nullptr);
// The same for option texts handed to the JVM: what the code page lacks becomes
// the code page's own default character.
std::string toFileApiOptionText(const std::wstring& text);
// UTF-16 to a code page, exactly or with the default character (the code
// page's own when defaultChar is null); lossless as above.
std::string toCodePageText(UINT codePage, const std::wstring& text, const char* defaultChar, bool* lossless);
// 8-bit text in the file-API code page to UTF-16 (never byte by byte: on
// most code pages the bytes above 0x7F are not the code units of the same value).
std::wstring fromFileApiText(const std::string& text);

// The system's forms of a path; "" when the system call fails.
std::wstring longPathName(const std::wstring& path);
std::string longPathName(const std::string& path);
std::wstring shortPathName(const std::wstring& path);
std::string shortPathName(const std::string& path);
std::wstring fullPathName(const std::wstring& path);
std::string fullPathName(const std::string& path);
// The module file name of the process as the system reports it.
std::wstring systemModuleFileNameW();
std::string systemModuleFileNameA();

// Calls a Win32 function of the "fill this buffer of n characters" kind with a
// buffer that grows until the result fits. The function returns 0 on failure;
// otherwise the length, or the size it needs when the buffer is too small, or
// (GetModuleFileName) the buffer size itself when it cut the result short.
template <typename Char, typename Fn>
std::basic_string<Char> growingCall(Fn fn) {
    constexpr size_t kLimit = 1u << 20;
    std::basic_string<Char> buffer(MAX_PATH, Char(0));
    while (buffer.size() <= kLimit) {
        const DWORD n = fn(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(n > buffer.size() ? static_cast<size_t>(n) + 1 : buffer.size() * 2);
    }
    return {};
}
