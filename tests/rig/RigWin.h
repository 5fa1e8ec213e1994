// Windows side of the rig's helper programs: UTF-8/UTF-16 conversion and
// writing UTF-8 to the standard handles.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace rig {

// Converts in two passes: the first call, with no buffer, returns the UTF-8 byte count, and the
// second fills a string of exactly that size. Empty input returns at once, before either call.
inline std::string toUtf8(std::wstring_view text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

// Uses the same two-pass sizing as toUtf8, but counts UTF-16 units here.
inline std::wstring fromUtf8(std::string_view text) {
    if (text.empty()) return {};
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// Writes bytes unchanged to a standard handle (STD_OUTPUT_HANDLE, ...).
inline void writeStd(DWORD which, std::string_view bytes) {
    HANDLE handle = GetStdHandle(which);
    // A process with no such handle drops the bytes without reporting it.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    // WriteFile may write only part of the bytes, so the loop goes on from the first unwritten
    // byte. A failed call or a zero-byte write ends the loop instead of repeating it forever.
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written == 0)
            return;
        bytes.remove_prefix(written);
    }
}

} // namespace rig
