// Registry value data of the registry natives (strings, string lists, binary
// and 32-bit data, the 100000-byte buffer) and the special-folder table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegistryData.h"
#include "SpecialFolders.h"

namespace {

using registrydata::kBufferBytes;

// UTF-16LE bytes of the units.
std::vector<unsigned char> bytesOf(const std::wstring& units) {
    std::vector<unsigned char> out;
    for (const wchar_t unit : units) {
        out.push_back(static_cast<unsigned char>(unit & 0xff));
        out.push_back(static_cast<unsigned char>((unit >> 8) & 0xff));
    }
    return out;
}

struct StringCase {
    const char* what;
    std::wstring stored;
    size_t size;  // bytes of stored that the value has
    std::wstring expected;
};

TEST(RegistryData, StringValuesDropOneTrailingNul) {
    // Sizes count bytes, two per unit: "ab" with size 3 gives one whole unit and half of the next,
    // and that half is dropped, so only "a" is read. Of two trailing NULs only the last goes, and
    // the surrogate pair stays as its two units.
    const StringCase cases[] = {
        {"terminated", std::wstring(L"abc\0", 4), 8, L"abc"},
        {"stored without its NUL", L"abc", 6, L"abc"},
        {"two trailing NULs keep one", std::wstring(L"abc\0\0", 5), 10, std::wstring(L"abc\0", 4)},
        {"embedded NUL stays", std::wstring(L"a\0b\0", 4), 8, std::wstring(L"a\0b", 3)},
        {"empty value", L"", 0, L""},
        {"a lone NUL", std::wstring(L"\0", 1), 2, L""},
        {"odd size ignores the last byte", L"ab", 3, L"a"},
        {"non-ASCII units", L"\u00e4\u0444\xD83D\xDE00", 8, L"\u00e4\u0444\xD83D\xDE00"},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> data = bytesOf(c.stored);
        EXPECT_EQ(registrydata::textOfString(data.data(), c.size), c.expected);
    }
}

struct MultiCase {
    const char* what;
    std::wstring stored;
    size_t size;
    std::vector<std::wstring> expected;
};

TEST(RegistryData, MultiStringValuesWalkToTwoBytesBeforeTheEnd) {
    // A size of 2 with one NUL yields no texts, while 4 bytes of two NULs yield one empty text.
    // With size 4 over "abXY\0" only "ab" lies inside the data, so the reader stops there instead
    // of running on to the stored NUL.
    const MultiCase cases[] = {
        {"one NUL is an empty list", std::wstring(L"\0", 1), 2, {}},
        {"two NULs are one empty text", std::wstring(L"\0\0", 2), 4, {L""}},
        {"two texts", std::wstring(L"one\0two\0\0", 9), 18, {L"one", L"two"}},
        {"without the closing NUL", std::wstring(L"one\0two\0", 8), 16, {L"one", L"two"}},
        {"an empty text between two", std::wstring(L"a\0\0b\0\0", 6), 12, {L"a", L"", L"b"}},
        {"no data", L"", 0, {}},
        // The text runs to the data's end, never into the bytes behind it.
        {"unterminated text", std::wstring(L"abXY\0", 5), 4, {L"ab"}},
        {"unterminated last text", std::wstring(L"a\0bcZZ\0", 7), 8, {L"a", L"bc"}},
        {"odd size", std::wstring(L"a\0b\0\0", 5), 7, {L"a", L"b"}},
    };
    for (const MultiCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> data = bytesOf(c.stored);
        EXPECT_EQ(registrydata::textsOfMultiString(data.data(), c.size), c.expected);
    }
}

TEST(RegistryData, StringDataIsCutTo49999UnitsAndTerminated) {
    EXPECT_EQ(registrydata::stringData(L"ab"), bytesOf(std::wstring(L"ab\0", 3)));
    EXPECT_EQ(registrydata::stringData(L""), bytesOf(std::wstring(L"\0", 1)));

    // 60000 units are cut to 49999, and the added NUL makes 50000 units, or 100000 bytes. A
    // 49999-unit text needs no cut and fills kBufferBytes exactly.
    const std::wstring longText(60000, L'x');
    const std::vector<unsigned char> data = registrydata::stringData(longText);
    ASSERT_EQ(data.size(), 2u * 49999 + 2);
    EXPECT_EQ(registrydata::textOfString(data.data(), data.size()), std::wstring(49999, L'x'));

    const std::vector<unsigned char> exact = registrydata::stringData(std::wstring(49999, L'y'));
    EXPECT_EQ(exact.size(), kBufferBytes);
}

TEST(RegistryData, MultiStringDataRefusesEmptyTextsAndWhatDoesNotFit) {
    EXPECT_EQ(registrydata::multiStringData({}), bytesOf(std::wstring(L"\0", 1)));
    EXPECT_EQ(registrydata::multiStringData({L"a", L"bc"}), bytesOf(std::wstring(L"a\0bc\0\0", 6)));
    // An empty text anywhere in the list, even as its only member, gives no data at all rather
    // than an empty entry.
    EXPECT_EQ(registrydata::multiStringData({L"a", L"", L"b"}), std::nullopt);
    EXPECT_EQ(registrydata::multiStringData({L""}), std::nullopt);

    // 50000 units in all (texts, their NULs and the closing NUL) fill the buffer exactly.
    const auto full = registrydata::multiStringData({std::wstring(49998, L'x')});
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->size(), kBufferBytes);
    EXPECT_EQ(registrydata::multiStringData({std::wstring(49999, L'x')}), std::nullopt);
    EXPECT_TRUE(registrydata::multiStringData({std::wstring(24998, L'x'), std::wstring(24999, L'y')}).has_value());
    EXPECT_EQ(registrydata::multiStringData({std::wstring(24998, L'x'), std::wstring(25000, L'y')}), std::nullopt);
}

TEST(RegistryData, BinaryAndDwordData) {
    // Binary data longer than the buffer is cut to kBufferBytes, and a null pointer with size 0
    // gives empty data.
    const std::vector<unsigned char> large(kBufferBytes + 10, 0x5a);
    EXPECT_EQ(registrydata::binaryData(large.data(), large.size()).size(), kBufferBytes);
    EXPECT_EQ(registrydata::binaryData(large.data(), 3), std::vector<unsigned char>(3, 0x5a));
    EXPECT_TRUE(registrydata::binaryData(nullptr, 0).empty());

    // 32-bit values are stored low byte first, so -2 becomes its two's-complement bytes. Reading
    // takes only the first four bytes, so the trailing 0x77 is ignored.
    EXPECT_EQ(registrydata::dwordData(0x01020304), (std::vector<unsigned char>{4, 3, 2, 1}));
    EXPECT_EQ(registrydata::dwordData(-2), (std::vector<unsigned char>{0xfe, 0xff, 0xff, 0xff}));
    const std::vector<unsigned char> stored{0xfe, 0xff, 0xff, 0xff, 0x77};
    EXPECT_EQ(registrydata::dwordOf(stored.data(), stored.size()), -2);
    EXPECT_EQ(registrydata::dwordOf(stored.data(), 2), 0xfffe);  // short data: missing bytes are 0
}

TEST(SpecialFolders, UnknownCodesSelectTheDesktopAndSharedFoldersIgnoreAllUsers) {
    struct Case {
        int code;
        int perUser;
        int allUsers;
    };
    // Codes 1 to 11 map to a per-user and an all-users value, and the two are the same for 5, 6
    // and 11. Codes 0, 12 and -1 give 0 in both modes.
    const Case cases[] = {
        {1, 0x10, 0x19}, {2, 0x0B, 0x16}, {3, 0x02, 0x17}, {4, 0x07, 0x18}, {5, 0x09, 0x09}, {6, 0x14, 0x14},
        {7, 0x1A, 0x23}, {8, 0x05, 0x2E}, {9, 0x15, 0x2D}, {10, 0x06, 0x1F}, {11, 0x1C, 0x1C},
        {0, 0, 0},       {12, 0, 0},      {-1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(specialfolders::csidlOf(c.code, false), c.perUser);
        EXPECT_EQ(specialfolders::csidlOf(c.code, true), c.allUsers);
    }
}

}  // namespace
