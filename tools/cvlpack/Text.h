// Conversions between the UTF-8 of descriptions and reports and the two text
// forms of the configuration block: 8-bit values (one byte per character, so
// that the launcher's byte-to-code-unit widening gives the same character back)
// and UTF-16 values (one code unit per wchar_t).
#pragma once

#include <string>

namespace cvlpack {

// UTF-8 to 8-bit text; fails when a character lies above U+00FF or the input
// is not valid UTF-8.
bool utf8ToBytes(const std::string& utf8, std::string& bytes);
// 8-bit text to UTF-8 (each byte is the character of the same value).
std::string bytesToUtf8(const std::string& bytes);

// UTF-8 to modified UTF-8, as the JVM's NewStringUTF reads it: every UTF-16
// code unit of the text in one to three bytes (U+0000 as C0 80, a character
// above U+FFFF as its two surrogates); fails on invalid UTF-8.
bool utf8ToModifiedUtf8(const std::string& utf8, std::string& bytes);
// Modified UTF-8 to UTF-8; bytes that are not modified UTF-8 (an 8-bit value of
// an older packer) are read one byte per character, as bytesToUtf8 does.
std::string modifiedUtf8ToUtf8(const std::string& bytes);

// UTF-8 to UTF-16 code units (surrogate pairs above U+FFFF); fails on invalid UTF-8.
bool utf8ToUnits(const std::string& utf8, std::wstring& units);
// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string unitsToUtf8(const std::wstring& units);

// A quoted, escaped form of UTF-8 text for one-line reports ("a\nb" -> "\"a\\nb\"").
std::string quoted(const std::string& utf8);

}  // namespace cvlpack
