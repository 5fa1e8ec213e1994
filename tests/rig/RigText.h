// Text helpers shared by the rig's Windows helper programs: UTF-8 JSON
// string escaping and hex decoding of arguments. Portable (no windows.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rig {

// `text` (UTF-8) as a JSON string literal, quotes included.
inline std::string jsonString(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

// Decodes an even-length string of hex digits; nothing for anything else.
// The rig passes exact (non-ASCII) texts this way, so that no quoting or code
// page conversion between Linux and Windows can change them.
inline std::optional<std::string> hexDecode(std::string_view hexText) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hexText.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hexText.size() / 2);
    for (std::size_t i = 0; i < hexText.size(); i += 2) {
        int high = digit(hexText[i]);
        int low = digit(hexText[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

} // namespace rig
