#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>

#include "base/Format.h"

namespace {

TEST(FormatText, MicrosoftWideConventions) {
    // %s is a UTF-16 string and %S an 8-bit one whose bytes become code units.
    EXPECT_EQ(formatText(L"%s|%S", L"Gr\u00fc\u00dfe \u4e2d", "caf\xe9"), L"Gr\u00fc\u00dfe \u4e2d|caf\u00e9");
    EXPECT_EQ(formatText(L"%ls|%hs", L"wide", "narrow"), L"wide|narrow");
    EXPECT_EQ(formatText(L"%I64d %I64u", INT64_C(-5000000000), UINT64_C(18446744073709551615)),
              L"-5000000000 18446744073709551615");
    EXPECT_EQ(formatText(L"%d %u %x %X %05d %-4d| %+d", -7, 4294967295u, 255, 255, 42, 3, 5),
              L"-7 4294967295 ff FF 00042 3   | +5");
    // %p prints 16 upper-case hex digits, zero-padded.
    EXPECT_EQ(formatText(L"%p", reinterpret_cast<void*>(0xabc)), L"0000000000000ABC");
    EXPECT_EQ(formatText(L"100%% %c%C", L'\u00e4', 'x'), L"100% \u00e4x");
    // A null wide string prints as "(null)".
    EXPECT_EQ(formatText(L"%.2f %s", 1.5, static_cast<const wchar_t*>(nullptr)), L"1.50 (null)");
    // Precision cuts a string to three characters, width pads on the left and '-' pads on the
    // right, for %s and %S alike.
    EXPECT_EQ(formatText(L"%.3s|%5s|%-5S|", L"abcdef", L"ab", "cd"), L"abc|   ab|cd   |");
}

TEST(FormatText, LongTextsAreNotCut) {
    const std::wstring big(20000, L'x');
    // The result is the whole argument plus both brackets: 20002 characters.
    EXPECT_EQ(formatText(L"[%s]", big.c_str()).size(), big.size() + 2);
}

TEST(FormatText, UnknownOrTrailingDirectiveIsKept) {
    // An unknown directive and a lone trailing % are copied exactly as written.
    EXPECT_EQ(formatText(L"a%qb"), L"a%qb");
    EXPECT_EQ(formatText(L"end%"), L"end%");
}

// Maps 0xC8 to U+0418 and 0xE2 to U+0432, and every other byte to the code unit with the same
// value.
std::wstring fromCp1251(const std::string& text) {
    std::wstring out;
    for (unsigned char c : text) out += c == 0xC8 ? L'\u0418' : c == 0xE2 ? L'\u0432' : static_cast<wchar_t>(c);
    return out;
}

TEST(FormatText, EightBitArgumentsThroughTheGivenDecoder) {
    // formatTextV takes a va_list, so the variadic lambda gathers its own arguments and ends them
    // only after the call returns.
    auto format = [](NarrowDecoder decode, const wchar_t* tmpl, ...) {
        va_list args;
        va_start(args, tmpl);
        std::wstring out = formatTextV(tmpl, args, decode);
        va_end(args);
        return out;
    };
    // "\xC8\xE2" is "Ив" in code page 1251; UTF-16 arguments and %C stay as they are
    EXPECT_EQ(format(fromCp1251, L"%S|%s|%C|%.1S|%S", "\xC8\xE2", L"\u00c8", 'x', "\xC8\xE2", nullptr),
              L"\u0418\u0432|\u00c8|x|\u0418|(null)");
    // With a null decoder, each byte widens to the code unit of the same value.
    EXPECT_EQ(format(nullptr, L"%S", "\xC8\xE2"), L"\u00c8\u00e2");
}

TEST(WidenNarrow, ByteToCodeUnitAndBack) {
    EXPECT_EQ(widenBytes("\xff\x80" "a"), std::wstring(L"\u00ff\u0080a"));
    // narrowBytes keeps code units up to 0xFF as bytes and writes '?' for anything above.
    EXPECT_EQ(narrowBytes(L"\u00e9\u4e2d"), std::string("\xe9?"));
}

}  // namespace
