/*
 * Converts UTF-8 to and from three forms: 8-bit text, UTF-16 code units and modified UTF-8. Every
 * encoder first decodes the UTF-8 strictly into code points with decodeUtf8, so malformed input
 * fails the whole call. The decoders never fail: bytes and code points go out through appendUtf8,
 * an unpaired surrogate becomes U+FFFD, and modifiedUtf8ToUtf8 rebuilds UTF-16 units and passes
 * them to unitsToUtf8, falling back to one byte per character when the input is not modified
 * UTF-8.
 */
#include "Text.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace cvlpack {

namespace {

// Decodes UTF-8 into code points; false on malformed input, overlong forms,
// surrogates or values above U+10FFFF.
bool decodeUtf8(const std::string& text, std::vector<uint32_t>& points) {
    size_t i = 0;
    while (i < text.size()) {
        // The top bits of the lead byte give the sequence length (0xxxxxxx, 110xxxxx, 1110xxxx,
        // 11110xxx); a stray continuation byte or F8 to FF fails.
        const auto lead = static_cast<uint8_t>(text[i]);
        uint32_t cp = 0;
        size_t extra = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // The sequence's last byte, at i + extra, must exist; for example, a lone E2 at the end of
        // the text fails.
        if (i + extra >= text.size()) return false;  // continuation bytes missing
        for (size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<uint8_t>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // The smallest value each length may encode, which rejects overlong forms: C0 80 decodes
        // to 0, below 0x80, so it fails here.
        static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        points.push_back(cp);
        i += extra + 1;
    }
    return true;
}

// Writes the shortest UTF-8 form of cp; the callers pass byte values, decoded code points or
// U+FFFD, all at most 0x10FFFF.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

bool utf8ToBytes(const std::string& utf8, std::string& bytes) {
    std::vector<uint32_t> points;
    if (!decodeUtf8(utf8, points)) return false;
    bytes.clear();
    for (const uint32_t cp : points) {
        // Code points 0x00 to 0xFF become the byte of the same value, so "é" (C3 A9) becomes E9.
        // On failure, `bytes` keeps whatever was converted before the offending character.
        if (cp > 0xFF) return false;
        bytes += static_cast<char>(cp);
    }
    return true;
}

std::string bytesToUtf8(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) appendUtf8(out, static_cast<uint8_t>(c));
    return out;
}

bool utf8ToUnits(const std::string& utf8, std::wstring& units) {
    std::vector<uint32_t> points;
    if (!decodeUtf8(utf8, points)) return false;
    units.clear();
    for (const uint32_t cp : points) {
        // For example, U+1F600 gives 0xF600 after subtracting 0x10000, which splits into high
        // 0xD83D (0xD800 + 0x3D) and low 0xDE00 (0xDC00 + 0x200).
        if (cp >= 0x10000) {
            units += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
            units += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            units += static_cast<wchar_t>(cp);
        }
    }
    return true;
}

std::string unitsToUtf8(const std::wstring& units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        // Masking to 16 bits makes a wider wchar_t still yield plain UTF-16 units.
        const uint32_t u = static_cast<uint32_t>(units[i]) & 0xFFFF;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) {
            const uint32_t low = static_cast<uint32_t>(units[i + 1]) & 0xFFFF;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A high surrogate with no low surrogate after it, or a lone low surrogate, is written as
        // U+FFFD.
        appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

bool utf8ToModifiedUtf8(const std::string& utf8, std::string& bytes) {
    std::wstring units;
    if (!utf8ToUnits(utf8, units)) return false;
    bytes.clear();
    for (const wchar_t unit : units) {
        const auto u = static_cast<uint32_t>(unit);
        // U+0000 falls through to the two-byte branch and becomes C0 80, so the output has no zero
        // byte. Surrogates are encoded one unit at a time, so U+1F600 becomes ED A0 BD ED B8 80.
        if (u != 0 && u < 0x80) {
            bytes += static_cast<char>(u);
        } else if (u < 0x800) {
            bytes += static_cast<char>(0xC0 | (u >> 6));
            bytes += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            bytes += static_cast<char>(0xE0 | (u >> 12));
            bytes += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return true;
}

std::string modifiedUtf8ToUtf8(const std::string& bytes) {
    std::wstring units;
    // `at` reads a byte as unsigned; `follows` also checks that the index is in range and that the
    // byte is a continuation byte.
    const auto at = [&bytes](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
    const auto follows = [&](size_t i) { return i < bytes.size() && (at(i) & 0xC0) == 0x80; };
    for (size_t i = 0; i < bytes.size();) {
        const uint32_t lead = at(i);
        uint32_t unit = 0;
        // A raw zero byte is not valid modified UTF-8, so it drops to the fallback branch.
        if (lead != 0 && lead < 0x80) {
            unit = lead;
            i += 1;
        } else if ((lead & 0xE0) == 0xC0 && follows(i + 1)) {
            unit = ((lead & 0x1F) << 6) | (at(i + 1) & 0x3F);
            // A two-byte form of 1 to 0x7F is overlong and marks the input as something other than
            // modified UTF-8; only C0 80 (unit 0) passes.
            if (unit != 0 && unit < 0x80) return bytesToUtf8(bytes);
            i += 2;
        } else if ((lead & 0xF0) == 0xE0 && follows(i + 1) && follows(i + 2)) {
            unit = ((lead & 0x0F) << 12) | ((at(i + 1) & 0x3F) << 6) | (at(i + 2) & 0x3F);
            // Surrogate units pass this check one at a time and are joined again by unitsToUtf8,
            // so ED A0 BD ED B8 80 yields U+1F600.
            if (unit < 0x800) return bytesToUtf8(bytes);
            i += 3;
        } else {
            // Four-byte forms and truncated or stray bytes also fall back; for example, "caf"
            // followed by E9 has no continuation bytes after E9 and is read as "café".
            return bytesToUtf8(bytes);
        }
        units += static_cast<wchar_t>(unit);
    }
    return unitsToUtf8(units);
}

// Quote, backslash, \n, \r and \t get named escapes, other bytes below 0x20 become \xHH (0x01
// becomes \x01), and bytes from 0x80 up pass through unchanged, so multibyte UTF-8 survives.
std::string quoted(const std::string& utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<uint8_t>(c) < 0x20) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(static_cast<uint8_t>(c)));
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

}  // namespace cvlpack
