/*
 * Checks the reader of the data appended to a Windows executable: little-endian primitives and
 * length-prefixed strings, sticky read errors, the header, locating the data after the last PE
 * section, configuration entries and locale groups. Reader pulls bytes from a MemorySource and
 * records only the first failure. Later reads return zero and keep that error, so a sequence of
 * reads needs only one check at the end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "overlay/OverlayFormat.h"

namespace {

// Builds little-endian byte sequences by hand, independently of any writer.
struct Bytes {
    std::vector<uint8_t> v;
    // Casting to unsigned before shifting keeps negative values from sign-extending. Byte i holds
    // bits 8i to 8i+7, so -3 gives FD FF FF FF.
    Bytes& i32(int32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(static_cast<uint32_t>(x) >> (8 * i)));
        return *this;
    }
    Bytes& i16(int16_t x) {
        for (int i = 0; i < 2; ++i) v.push_back(static_cast<uint8_t>(static_cast<uint16_t>(x) >> (8 * i)));
        return *this;
    }
    Bytes& i64(int64_t x) {
        for (int i = 0; i < 8; ++i) v.push_back(static_cast<uint8_t>(static_cast<uint64_t>(x) >> (8 * i)));
        return *this;
    }
    Bytes& raw(const std::string& s) {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    // A narrow string is a 4-byte byte count followed by the raw bytes, with no terminator.
    Bytes& str8(const std::string& s) { return i32(static_cast<int32_t>(s.size())).raw(s); }
    // For a wide string the length counts bytes, two per UTF-16 unit, and each unit is written low
    // byte first.
    Bytes& str16(const std::u16string& s) {
        i32(static_cast<int32_t>(s.size() * 2));
        for (char16_t c : s) {
            v.push_back(static_cast<uint8_t>(c & 0xFF));
            v.push_back(static_cast<uint8_t>(c >> 8));
        }
        return *this;
    }
};

// Each read consumes exactly its field's bytes, so the five reads line up. Narrow bytes come back
// unchanged, and the UTF-16 units come back as a wide string.
TEST(OverlayReader, ReadsPrimitivesLittleEndian) {
    overlay::MemorySource src(Bytes().i16(-2).i32(-3).i64(-5000000000LL).str8("ab\xe9").str16(u"\u00fc\u4e2d").v);
    overlay::Reader in(src);
    EXPECT_EQ(in.readShort(), -2);
    EXPECT_EQ(in.readInt(), -3);
    EXPECT_EQ(in.readLong(), -5000000000LL);
    EXPECT_EQ(in.readString(), "ab\xe9");
    EXPECT_EQ(in.readWString(), std::wstring(L"\u00fc\u4e2d"));
    EXPECT_FALSE(in.failed());
}

// A string whose length prefix is itself cut short fails as Int. A length that is negative, larger
// than what remains, or odd for a wide string fails as that string's own error.
TEST(OverlayReader, EachShortReadIsTheErrorOfItsField) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int field;  // 0 short, 1 int, 2 long, 3 string, 4 wstring
        overlay::ReadError expected;
    };
    const Case cases[] = {
        {"short", {1}, 0, overlay::ReadError::Short},
        {"int", {1, 2, 3}, 1, overlay::ReadError::Int},
        {"long", {1, 2, 3, 4, 5, 6, 7}, 2, overlay::ReadError::Long},
        {"string length", {3, 0}, 3, overlay::ReadError::Int},
        {"string bytes", Bytes().i32(5).raw("abc").v, 3, overlay::ReadError::String},
        {"negative string", Bytes().i32(-1).raw("abc").v, 3, overlay::ReadError::String},
        {"huge string", Bytes().i32(0x7FFFFFFF).raw("abc").v, 3, overlay::ReadError::String},
        {"wstring bytes", Bytes().i32(6).raw("ab").v, 4, overlay::ReadError::WString},
        {"odd wstring", Bytes().i32(3).raw("abc").v, 4, overlay::ReadError::WString},
        {"negative wstring", Bytes().i32(-2).raw("ab").v, 4, overlay::ReadError::WString},
    };
    for (const Case& c : cases) {
        overlay::MemorySource src(c.bytes);
        overlay::Reader in(src);
        switch (c.field) {
        case 0: in.readShort(); break;
        case 1: in.readInt(); break;
        case 2: in.readLong(); break;
        case 3: in.readString(); break;
        default: in.readWString(); break;
        }
        EXPECT_EQ(in.error(), c.expected) << c.name;
        // the first error sticks; later reads give nothing
        EXPECT_EQ(in.readInt(), 0) << c.name;
        EXPECT_EQ(in.error(), c.expected) << c.name;
    }
}

// Two of the four bytes are consumed before the failure and are counted, and the error text names
// the read that failed.
TEST(OverlayReader, ShortIntReportsBytesRead) {
    overlay::MemorySource src({1, 2});
    overlay::Reader in(src);
    in.readInt();
    EXPECT_EQ(in.bytesRead(), 2u);
    EXPECT_STREQ(overlay::readErrorText(in.error()), L"Internal Error: readInt");
}

// Four bytes holding a wrong magic fail as Magic, not as a short read of the fields that would
// follow.
TEST(OverlayReader, HeaderChecksMagicFirst) {
    {
        overlay::MemorySource src(Bytes().i32(0x12345678).v);  // nothing behind the magic
        overlay::Reader in(src);
        overlay::Header h;
        EXPECT_FALSE(overlay::readHeader(in, h));
        EXPECT_EQ(in.error(), overlay::ReadError::Magic);
    }
    {
        // Magic, check flag and checksum are 4-byte values, and the length takes 8 bytes, so the
        // header is 20 bytes in all.
        overlay::MemorySource src(Bytes().i32(static_cast<int32_t>(overlay::kMagic)).i32(1).i32(7).i64(99).v);
        overlay::Reader in(src);
        overlay::Header h;
        ASSERT_TRUE(overlay::readHeader(in, h));
        EXPECT_EQ(h.checkFlag, 1);
        EXPECT_EQ(h.checksum, 7u);
        EXPECT_EQ(h.length, 99);
    }
}

// The offsets follow the PE layout: e_lfanew sits at 60, and the section count and optional header
// size sit at +6 and +20 from the PE signature. The section table starts 24 bytes plus the
// optional header after it, with 40 bytes per entry. The last entry is at 64+24+240+40 = 368, and
// its raw offset 0x200 plus raw size 0x100 puts the overlay at 0x300.
TEST(OverlayReader, LocatesTheEndOfTheLastSection) {
    // A minimal PE: e_lfanew 64, two sections, optional header of 240 bytes.
    std::vector<uint8_t> pe(1024, 0);
    auto put32 = [&](size_t at, uint32_t x) { std::memcpy(&pe[at], &x, 4); };
    auto put16 = [&](size_t at, uint16_t x) { std::memcpy(&pe[at], &x, 2); };
    put32(60, 64);
    put16(64 + 6, 2);
    put16(64 + 20, 240);
    const size_t last = 64 + 24 + 240 + 40;
    put32(last + 16, 0x100);  // raw size
    put32(last + 20, 0x200);  // raw offset
    overlay::MemorySource src(pe);
    overlay::Reader in(src);
    overlay::PeLayout layout;
    std::vector<int> steps;
    // The callback receives steps 1 to 4 in order.
    ASSERT_TRUE(overlay::locateOverlay(in, layout, [&](const overlay::PeLayout&, int step) { steps.push_back(step); }));
    EXPECT_EQ(layout.sectionCount, 2);
    EXPECT_EQ(layout.optionalHeaderSize, 240);
    EXPECT_EQ(layout.lastSectionEntry, static_cast<int64_t>(last));
    EXPECT_EQ(in.position(), 0x300u);
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4}));
}

// The layout is a narrow count, then an id and string per entry. Next comes a wide count, then an
// id and wide string per entry. Last comes the group count and, per group, a prefix, an entry
// count, and id and wide string pairs.
TEST(OverlayReader, ConfigEntriesAndLocaleGroupsInFileOrder) {
    Bytes b;
    b.i32(2).i32(122).str8("Main").i32(122).str8("Later");  // a repeated id: both kept in order
    b.i32(1).i32(1000).str16(u"Error");
    b.i32(3);
    b.str8("zh").i32(1).i32(1000).str16(u"A");
    b.str8("zh_CN").i32(1).i32(1000).str16(u"B");
    b.str8("de").i32(1).i32(1000).str16(u"C");
    overlay::MemorySource src(b.v);
    overlay::Reader in(src);
    overlay::ConfigEntries entries;
    ASSERT_TRUE(overlay::readConfigEntries(in, entries));
    ASSERT_EQ(entries.narrow.size(), 2u);
    EXPECT_EQ(entries.narrow[1].second, "Later");
    std::vector<std::string> prefixes;
    // Groups are passed to the callback one at a time, in file order, and the reader ends exactly
    // at the last byte.
    ASSERT_TRUE(overlay::readLocaleGroups(in, [&](const overlay::LocaleGroup& g) { prefixes.push_back(g.prefix); }));
    EXPECT_EQ(prefixes, (std::vector<std::string>{"zh", "zh_CN", "de"}));
    EXPECT_EQ(in.position(), b.v.size());
}

// A match is a case-sensitive prefix test of the group prefix against the locale. The empty prefix
// matches every locale, and a prefix longer than the locale never matches.
TEST(OverlayReader, LocaleGroupPrefixMatching) {
    struct Case {
        const char* prefix;
        const char* locale;
        bool matches;
    };
    const Case cases[] = {{"zh", "zh_CN", true}, {"zh", "zh_TW", true},  {"zh_CN", "zh_CN", true},
                          {"zh_CN", "zh", false}, {"", "de_CH", true},   {"ZH", "zh_CN", false},
                          {"de_CH", "de", false},  {"no_NO", "no_NO_NY", true}};
    for (const Case& c : cases)
        EXPECT_EQ(overlay::localeGroupMatches(c.prefix, c.locale), c.matches) << c.prefix << " " << c.locale;
}

}  // namespace

namespace {

// With e_lfanew 0, the section count comes from bytes 6 and 7 and the optional header size from
// bytes 20 and 21, which are 0. The last entry therefore lies at 0 + 24 + 0 + 40 * (-1 - 1) = -56,
// and reading there fails as Int.
TEST(OverlayReader, SectionTableBeforeTheFileStartIsAReadError) {
    // e_lfanew 0 and a section count of -1: the "last" section-table entry lies
    // before the start of the file.
    std::vector<uint8_t> pe(128, 0);
    pe[6] = pe[7] = 0xFF;
    overlay::MemorySource src(pe);
    overlay::Reader in(src);
    overlay::PeLayout layout;
    EXPECT_FALSE(overlay::locateOverlay(in, layout, [](const overlay::PeLayout&, int) {}));
    EXPECT_EQ(layout.lastSectionEntry, 24 - 2 * 40);
    EXPECT_EQ(in.error(), overlay::ReadError::Int);
}

}  // namespace
