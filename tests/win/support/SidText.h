// Security identifiers as text ("S-1-5-18") for the Windows-side tests that
// read back the rights of the objects the launcher creates.
#pragma once

#include <windows.h>

#include <sddl.h>

#include <string>

inline std::string sidText(PSID sid) {
    LPSTR text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "?";
    std::string result = text;
    LocalFree(text);
    return result;
}

// The user of this process's token; "?" when the token cannot be read.
inline std::string userSidText() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "?";
    alignas(TOKEN_USER) char buffer[256];
    DWORD size = 0;
    const bool read = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    return read ? sidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) : "?";
}
