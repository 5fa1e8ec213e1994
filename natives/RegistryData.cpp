/*
 * Converts between registry value data, held as little-endian bytes, and the UTF-16 texts, text
 * lists and 32-bit numbers of the Java side. Readers take a byte pointer and a byte count. Writers
 * build a new byte vector that fits the one value buffer: they cut strings and binary data, and
 * refuse a list that would not fit. All text passes through the two helpers that read or append
 * one UTF-16 unit as two bytes, low byte first.
 */
#include "RegistryData.h"

#include <algorithm>

namespace registrydata {

namespace {

// Reads the unit from bytes 2 * index (low) and 2 * index + 1 (high), so callers keep index below
// size / 2.
wchar_t unitAt(const unsigned char* data, size_t index) {
    return static_cast<wchar_t>(data[2 * index] | (data[2 * index + 1] << 8));
}

void appendUnit(std::vector<unsigned char>& out, wchar_t unit) {
    out.push_back(static_cast<unsigned char>(unit & 0xff));
    out.push_back(static_cast<unsigned char>((unit >> 8) & 0xff));
}

}  // namespace

std::wstring textOfString(const unsigned char* data, size_t size) {
    size_t units = size / 2;
    // The halving drops an odd trailing byte; for example, the 6 bytes of "ab\0" give 3 units, the
    // last is NUL, so the text is "ab".
    if (units > 0 && unitAt(data, units - 1) == 0) --units;
    std::wstring text;
    text.reserve(units);
    for (size_t i = 0; i < units; ++i) text.push_back(unitAt(data, i));
    return text;
}

std::vector<std::wstring> textsOfMultiString(const unsigned char* data, size_t size) {
    std::vector<std::wstring> texts;
    const size_t units = size / 2;
    size_t position = 0;  // in units; the walk goes on while 2 * position < size - 2
    // For the 6 bytes of "a\0\0", position 0 yields "a" and moves to 2; then 2 * 2 + 2 is not
    // below 6, so the final NUL yields no empty text.
    while (size >= 2 && 2 * position + 2 < size) {
        std::wstring text;
        size_t i = position;
        while (i < units && unitAt(data, i) != 0) text.push_back(unitAt(data, i++));
        position += text.size() + 1;
        texts.push_back(std::move(text));
    }
    return texts;
}

std::vector<unsigned char> stringData(const std::wstring& text) {
    const size_t units = std::min(text.size(), kMaxStringUnits);
    std::vector<unsigned char> out;
    out.reserve(2 * units + 2);
    for (size_t i = 0; i < units; ++i) appendUnit(out, text[i]);
    appendUnit(out, 0);
    return out;
}

std::optional<std::vector<unsigned char>> multiStringData(const std::vector<std::wstring>& texts) {
    std::vector<unsigned char> out;
    size_t used = 0;  // units
    for (const std::wstring& text : texts) {
        // The 2 counts this text's NUL and the list's final NUL, so the data never passes
        // kBufferUnits units.
        if (text.empty() || used + text.size() + 2 > kBufferUnits) return std::nullopt;
        for (const wchar_t unit : text) appendUnit(out, unit);
        appendUnit(out, 0);
        used += text.size() + 1;
    }
    appendUnit(out, 0);
    return out;
}

std::vector<unsigned char> binaryData(const void* bytes, size_t size) {
    const auto* begin = static_cast<const unsigned char*>(bytes);
    return std::vector<unsigned char>(begin, begin + std::min(size, kBufferBytes));
}

std::vector<unsigned char> dwordData(int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    return {static_cast<unsigned char>(bits & 0xff), static_cast<unsigned char>((bits >> 8) & 0xff),
            static_cast<unsigned char>((bits >> 16) & 0xff), static_cast<unsigned char>((bits >> 24) & 0xff)};
}

int32_t dwordOf(const unsigned char* data, size_t size) {
    uint32_t bits = 0;
    for (size_t i = 0; i < 4 && i < size; ++i) bits |= static_cast<uint32_t>(data[i]) << (8 * i);
    return static_cast<int32_t>(bits);
}

}  // namespace registrydata
