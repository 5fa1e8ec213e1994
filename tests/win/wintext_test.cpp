// The 8-bit conversions of the Windows layer: exact or visibly lossy, never a
// look-alike letter, on explicit code pages (independent of the process's own).
#include <gtest/gtest.h>

#include <windows.h>

#include "base/WinText.h"

namespace {

struct ConversionCase {
    const char* name;
    UINT codePage;
    std::wstring text;
    std::string bytes;  // with "?" for what the code page lacks
    bool lossless;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class ToCodePage : public testing::TestWithParam<ConversionCase> {};

TEST_P(ToCodePage, ExactOrReplacedNeverBestFit) {
    const ConversionCase& c = GetParam();
    bool lossless = !c.lossless;
    EXPECT_EQ(toCodePageText(c.codePage, c.text, "?", &lossless), c.bytes);
    EXPECT_EQ(lossless, c.lossless);
}

INSTANTIATE_TEST_SUITE_P(
    WinText, ToCodePage,
    testing::Values(
        ConversionCase{"Latin1On1252", 1252, L"C:\\Users\\Jos\u00e9\\", "C:\\Users\\Jos\xe9\\", true},
        // a-macron has the look-alike "a" on 1252: it must not be taken
        ConversionCase{"MacronOn1252", 1252, L"C:\\Users\\D\u0101vis", "C:\\Users\\D?vis", false},
        ConversionCase{"CyrillicOn1251", 1251, L"\u0418\u0432\u0430\u043d", "\xc8\xe2\xe0\xed", true},
        ConversionCase{"MacronOn1251", 1251, L"D\u0101vis", "D?vis", false},
        ConversionCase{"PolishOn1250", 1250, L"\u0141\u00f3d\u017a", "\xa3\xf3" "d\x9f", true},
        ConversionCase{"MacronOn1250", 1250, L"\u0141\u0101", "\xa3?", false},
        ConversionCase{"JapaneseOn932", 932, L"\u592a\u90ce", "\x91\xbe\x98\x59", true},
        ConversionCase{"CyrillicOn932", 932, L"\u0418x", "\x84\x49x", true},
        ConversionCase{"EmptyText", 1251, L"", "", true},
        ConversionCase{"Utf8IsAlwaysExact", CP_UTF8, L"D\u0101vis", "D\xc4\x81vis", true}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST(WinText, FileApiTextConvertsBackToTheSameBytes) {
    // every byte the code page defines decodes to one character and back
    std::string all;
    for (int c = 0x20; c < 0x80; ++c) all += static_cast<char>(c);
    const std::wstring wide = fromFileApiText(all);
    bool lossless = false;
    EXPECT_EQ(toFileApiText(wide, &lossless), all);
    EXPECT_TRUE(lossless);
    EXPECT_EQ(fromFileApiText(""), L"");
}

}  // namespace
