// Value data of the registry natives: how registry data becomes the texts of
// a Java String or String[] and how Java values become registry data. Every
// value goes through one buffer of 100000 bytes; data is cut or refused to fit
// it. Portable (no windows.h): texts are UTF-16 units held in std::wstring, data
// is little-endian bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace registrydata {

// The one value buffer, in bytes and in UTF-16 units.
inline constexpr size_t kBufferBytes = 100000;
inline constexpr size_t kBufferUnits = kBufferBytes / 2;
// A string value holds at most this many units before its NUL.
inline constexpr size_t kMaxStringUnits = kBufferUnits - 1;

// The text of a REG_SZ or REG_EXPAND_SZ value: size / 2 units, one fewer when
// the last of them is NUL (a second trailing NUL stays in the text).
std::wstring textOfString(const unsigned char* data, size_t size);

// The texts of a REG_MULTI_SZ value: from the start, while the position lies
// more than two bytes before the end, the NUL-terminated text there, then on
// past its NUL. A text runs at most to the end of the data, so data without
// its terminating NULs never reads past itself.
std::vector<std::wstring> textsOfMultiString(const unsigned char* data, size_t size);

// REG_SZ / REG_EXPAND_SZ data of a text: at most kMaxStringUnits units, then a NUL.
std::vector<unsigned char> stringData(const std::wstring& text);

// REG_MULTI_SZ data of texts: each followed by a NUL, then one more NUL.
// Nothing (nullopt) when a text is empty or the texts do not fit the buffer.
std::optional<std::vector<unsigned char>> multiStringData(const std::vector<std::wstring>& texts);

// REG_BINARY data: the first min(size, kBufferBytes) bytes.
std::vector<unsigned char> binaryData(const void* bytes, size_t size);

// REG_DWORD data: the value's four bytes, little-endian.
std::vector<unsigned char> dwordData(int32_t value);

// The 32-bit value of REG_DWORD data from its first four bytes (missing bytes read as 0).
int32_t dwordOf(const unsigned char* data, size_t size);

}  // namespace registrydata
