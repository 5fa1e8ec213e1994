// The overlay writer against the launcher's reader: whatever the writer puts
// behind a stub must read back field for field, with the header's CRC-32 and
// length describing exactly the checked region.
#include "MinimalPe.h"
#include "overlay/OverlayFormat.h"
#include "overlay/OverlayWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

using namespace overlay;

namespace {

// Holds everything the launcher-style read recovers, plus the stream positions after the block and
// after the payload records, and the reader's final error.
struct ReadBack {
    PeLayout pe;
    Header header;
    ConfigEntries entries;
    std::vector<LocaleGroup> groups;
    uint64_t configEnd = 0;
    std::vector<std::vector<uint8_t>> payloads;
    uint64_t unextracted = 0;
    ReadError error = ReadError::None;
};

// Reads a file the way the launcher does; `records` payload records follow the block.
ReadBack readBack(const std::vector<uint8_t>& file, size_t records) {
    ReadBack r;
    MemorySource source(file);
    Reader in(source);
    // Each stage runs only if the previous one succeeded. On any failure both positions stay zero,
    // and only the error is set.
    if (locateOverlay(in, r.pe, [](const PeLayout&, int) {}) && readHeader(in, r.header) &&
        readConfigEntries(in, r.entries) &&
        readLocaleGroups(in, [&r](const LocaleGroup& g) { r.groups.push_back(g); })) {
        r.configEnd = in.position();
        for (size_t i = 0; i < records && !in.failed(); ++i) {
            // Each record is an 8-byte length followed by that many scrambled bytes.
            const int64_t n = in.readLong();
            if (in.failed()) break;
            const uint64_t at = in.position();
            std::vector<uint8_t> data(file.begin() + static_cast<long>(at),
                                      file.begin() + static_cast<long>(at + static_cast<uint64_t>(n)));
            // Scrambling once more restores the payload, as the comparison with the written
            // payloads requires.
            scramble(data.data(), data.size());
            r.payloads.push_back(data);
            // Jumps past the data instead of reading it through the reader, so that the position
            // marks the next record.
            in.seek(at + static_cast<uint64_t>(n));
        }
        // The position after the last record is where the unextracted data begins.
        r.unextracted = in.position();
    }
    r.error = in.error();
    return r;
}

// Turns text into payload bytes.
std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Content that touches the edge cases: a repeated id 122 and a negative id, and a narrow value
// with an embedded zero byte kept by the explicit length. It also has a wide value containing a
// surrogate pair, an empty wide value, a group with an empty prefix and no entries, an empty
// payload and a 6001-byte payload.
OverlayContent fullContent() {
    OverlayContent c;
    c.checkFlag = 1;
    c.entries.narrow = {{107, "5"}, {122, "com.example.Main"}, {-3, std::string("\xE9\x00z", 3)}, {122, "again"}};
    c.entries.wide = {{1000, L"Error"}, {20013, std::wstring{L'S', 0x00FC, 0x20AC, 0xD83D, 0xDE00}}, {1009, L""}};
    c.groups = {{"de", {{1000, L"Fehler"}}}, {"", {}}, {"zh_CN", {{1000, L"\x9519\x8bef"}, {20013, L"x"}}}};
    c.payloads = {bytes("first file"), {}, std::vector<uint8_t>(6001, 0x5A), bytes("x")};
    c.javaData = bytes("data for the Java side");
    return c;
}

struct RoundTripCase {
    const char* name;
    OverlayContent content;
};

// A check flag of 0 and a single narrow entry, with no wide entries, groups or payloads.
OverlayContent onlyNarrow() {
    OverlayContent c;
    c.checkFlag = 0;
    c.entries.narrow = {{2001, "e"}};
    return c;
}

// Two empty payloads before one of three bytes, so records with a zero length are read back too.
OverlayContent onlyPayloads() {
    OverlayContent c;
    c.payloads = {{}, {}, bytes("abc")};
    return c;
}

// Names the parameter in test output by its label only.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class OverlayRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The stub plus the overlay forms the file, so locateOverlay must find the overlay exactly at the
// end of the stub's last section.
TEST_P(OverlayRoundTrip, ReaderGetsBackWhatTheWriterWrote) {
    const OverlayContent& c = GetParam().content;
    const std::vector<uint8_t> stub = testpe::minimalPe();
    std::vector<uint8_t> overlayBytes;
    OverlayLayout layout;
    ASSERT_TRUE(buildOverlay(c, stub.size(), overlayBytes, &layout));
    std::vector<uint8_t> file = stub;
    file.insert(file.end(), overlayBytes.begin(), overlayBytes.end());

    const ReadBack r = readBack(file, c.payloads.size());
    ASSERT_EQ(r.error, ReadError::None);
    EXPECT_EQ(r.pe.overlayStart(), stub.size());
    EXPECT_EQ(r.header.magic, kMagic);
    EXPECT_EQ(r.header.checkFlag, c.checkFlag);
    // The header length equals the size of the region the writer checksummed.
    EXPECT_EQ(static_cast<uint64_t>(r.header.length), layout.checkedRegionSize);
    EXPECT_EQ(r.entries.narrow, c.entries.narrow);
    EXPECT_EQ(r.entries.wide, c.entries.wide);
    ASSERT_EQ(r.groups.size(), c.groups.size());
    for (size_t g = 0; g < c.groups.size(); ++g) {
        EXPECT_EQ(r.groups[g].prefix, c.groups[g].prefix);
        EXPECT_EQ(r.groups[g].entries, c.groups[g].entries);
    }
    // Layout offsets are relative to the overlay, so the stub size is added to them.
    EXPECT_EQ(r.configEnd, stub.size() + layout.configEnd);
    EXPECT_EQ(r.payloads, c.payloads);
    EXPECT_EQ(r.unextracted, stub.size() + layout.unextractedPosition);

    // The Java data follows the records unchanged and ends the checked region.
    const uint64_t regionStart = stub.size() + kCheckedRegionOffset;
    // The checked region starts at a fixed offset inside the overlay, runs for the header length
    // and ends with the Java data.
    const uint64_t regionEnd = regionStart + static_cast<uint64_t>(r.header.length);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + static_cast<long>(r.unextracted),
                                   file.begin() + static_cast<long>(regionEnd)),
              c.javaData);
    // The checksum is zlib's crc32 with seed 0, taken over exactly that region.
    EXPECT_EQ(r.header.checksum,
              static_cast<uint32_t>(crc32(0, file.data() + regionStart, static_cast<uInt>(r.header.length))));

    // Zero padding of the whole file to a multiple of 512, less than one block.
    EXPECT_EQ(file.size() % kPadding, 0u);
    // The padding is everything after the region; it is zero-filled and shorter than one 512-byte
    // block.
    EXPECT_EQ(file.size() - regionEnd, layout.paddingSize);
    EXPECT_LT(layout.paddingSize, kPadding);
    for (uint64_t i = regionEnd; i < file.size(); ++i) ASSERT_EQ(file[i], 0) << "padding byte " << i;
}

// The name generator labels each case, for example
// Contents/OverlayRoundTrip.ReaderGetsBackWhatTheWriterWrote/everything.
INSTANTIATE_TEST_SUITE_P(Contents, OverlayRoundTrip,
                         ::testing::Values(RoundTripCase{"empty", OverlayContent{}},
                                           RoundTripCase{"narrowOnly", onlyNarrow()},
                                           RoundTripCase{"payloadsOnly", onlyPayloads()},
                                           RoundTripCase{"everything", fullContent()}),
                         [](const auto& info) { return std::string(info.param.name); });

// With empty content, the block is three zero counts. The length field at bytes 12 to 19 therefore
// holds 12. The checksum at bytes 8 to 11 is the CRC-32 of twelve zero bytes, stored low byte
// first.
TEST(OverlayWriter, HeaderStartsWithTheMagicBytesAndStatesTheRegion) {
    OverlayContent c;
    c.checkFlag = 7;
    std::vector<uint8_t> o;
    ASSERT_TRUE(buildOverlay(c, 512, o));
    // magic D5 13 E4 E8, flag 7, then the empty block: three zero counts
    const std::vector<uint8_t> head = {0xD5, 0x13, 0xE4, 0xE8, 7, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(o.begin(), o.begin() + 8), head);
    EXPECT_EQ(std::vector<uint8_t>(o.begin() + 12, o.begin() + 20),
              (std::vector<uint8_t>{12, 0, 0, 0, 0, 0, 0, 0}));
    const std::vector<uint8_t> zeros(12, 0);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, zeros.data(), 12));
    EXPECT_EQ(std::vector<uint8_t>(o.begin() + 8, o.begin() + 12),
              (std::vector<uint8_t>{static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                                    static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)}));
}

// 0xCBF43926 is the standard CRC-32 check value for the nine digits, and an empty input gives 0.
TEST(OverlayWriter, ChecksumIsTheCommonCrc32) {
    const std::string check = "123456789";
    EXPECT_EQ(checksum(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    EXPECT_EQ(checksum(nullptr, 0), 0u);
}

// After the empty block comes the record: the 8-byte length 2, followed by each payload byte XORed
// with kScrambleKey.
TEST(OverlayWriter, PayloadBytesAreStoredScrambled) {
    OverlayContent c;
    c.payloads = {bytes("AB")};
    std::vector<uint8_t> o;
    ASSERT_TRUE(buildOverlay(c, 0, o));
    const size_t record = kHeaderSize + 12;  // behind the three zero counts
    EXPECT_EQ(std::vector<uint8_t>(o.begin() + record, o.begin() + record + 10),
              (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 'A' ^ kScrambleKey, 'B' ^ kScrambleKey}));
}

// The image sizes lie on both sides of block boundaries. With empty content the overlay is the
// 20-byte header plus 12 bytes of counts, so for image size 0 the padding is 480 and the overlay
// is 512 bytes.
TEST(OverlayWriter, PaddingMakesTheWholeFileAMultipleOf512) {
    for (const uint64_t imageSize : {0u, 1u, 491u, 492u, 493u, 512u, 1000u}) {
        std::vector<uint8_t> o;
        ASSERT_TRUE(buildOverlay(OverlayContent{}, imageSize, o));
        EXPECT_EQ((imageSize + o.size()) % kPadding, 0u) << imageSize;
        // Padding never reaches a full block, so the overlay stays below header plus counts plus
        // 512.
        EXPECT_LT(o.size(), kHeaderSize + 12 + kPadding) << imageSize;
    }
}

// The last name gets its semicolon too, and an empty list gives an empty string.
TEST(OverlayWriter, NameListEndsEveryNameWithASemicolon) {
    EXPECT_EQ(payloadNameList({}), "");
    EXPECT_EQ(payloadNameList({"a.jar", "lib\\x.jar"}), "a.jar;lib\\x.jar;");
}

// The input is built for each wchar_t width. A 4-byte wchar_t holds the code point whole, while a
// 2-byte one already holds the pair.
TEST(OverlayWriter, CodePointsAboveTheBmpBecomeSurrogatePairs) {
    std::vector<uint8_t> out;
    std::wstring text;
    text += static_cast<wchar_t>(0x41);
    if constexpr (sizeof(wchar_t) == 4) text += static_cast<wchar_t>(0x1F600);
    else text += std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
    ASSERT_TRUE(putWString(out, text));
    // The byte count is 6 for three UTF-16 units, each written low byte first.
    EXPECT_EQ(out, (std::vector<uint8_t>{6, 0, 0, 0, 0x41, 0, 0x3D, 0xD8, 0x00, 0xDE}));
}

// A file cut short inside a field fails with that field's read error, so that
// the launcher's fatal text names the field.
struct CutCase {
    // Names the field, which also labels the case in output.
    const char* field;
    size_t offset;  // from the start of the overlay: a byte inside the field
    // The error the reader must report.
    ReadError expected;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.field; }

class OverlayCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(OverlayCut, ReaderReportsTheFieldsReadError) {
    OverlayContent c;
    c.entries.narrow = {{122, "Main"}};
    c.entries.wide = {{1000, L"Err"}};
    c.groups = {{"de", {{1000, L"F"}}}};
    const std::vector<uint8_t> stub = testpe::minimalPe(1);
    std::vector<uint8_t> o;
    ASSERT_TRUE(buildOverlay(c, stub.size(), o));
    std::vector<uint8_t> file = stub;
    // Keeps overlay bytes 0 through offset-1. For example, offset 36 leaves none of wideCount,
    // which still fails as Int.
    file.insert(file.end(), o.begin(), o.begin() + static_cast<long>(GetParam().offset));
    // No payload records are requested, so a cut at 78, just past the last group value, reads
    // without error. The cut inside the magic fails as Int because the magic cannot even be read
    // to compare.
    EXPECT_EQ(readBack(file, 0).error, GetParam().expected) << GetParam().field;
}

// Layout: header 0..19; narrowCount 20; id 24; length 28; "Main" 32..35;
// wideCount 36; id 40; length 44; "Err" 48..53; groupCount 54; prefix length 58;
// "de" 62..63; count 64; id 68; length 72; "F" 76..77.
INSTANTIATE_TEST_SUITE_P(
    Fields, OverlayCut,
    ::testing::Values(CutCase{"magic", 2, ReadError::Int}, CutCase{"checkFlag", 5, ReadError::Int},
                      CutCase{"checksum", 9, ReadError::Int}, CutCase{"length", 13, ReadError::Long},
                      CutCase{"narrowCount", 21, ReadError::Int}, CutCase{"narrowId", 26, ReadError::Int},
                      CutCase{"narrowLength", 29, ReadError::Int}, CutCase{"narrowBytes", 34, ReadError::String},
                      CutCase{"wideCount", 36, ReadError::Int}, CutCase{"wideId", 43, ReadError::Int},
                      CutCase{"wideLength", 45, ReadError::Int}, CutCase{"wideBytes", 50, ReadError::WString},
                      CutCase{"groupCount", 55, ReadError::Int}, CutCase{"prefixLength", 60, ReadError::Int},
                      CutCase{"prefixBytes", 63, ReadError::String}, CutCase{"groupEntryCount", 66, ReadError::Int},
                      CutCase{"groupId", 68, ReadError::Int}, CutCase{"groupValueLength", 75, ReadError::Int},
                      CutCase{"groupValueBytes", 77, ReadError::WString},
                      CutCase{"complete", 78, ReadError::None}),
    [](const auto& info) { return std::string(info.param.field); });

}  // namespace
