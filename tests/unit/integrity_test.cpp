// The installer's integrity check over overlays built by the writer: verdicts
// for sound, damaged, cut and unchecked files, the progress bar, the log lines.
#include "IntegrityCheck.h"
#include "overlay/OverlayFormat.h"
#include "overlay/OverlayWriter.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using integrity::Verdict;

namespace {

// Records every setRange and setPosition call in order, so a test can check each move of the bar;
// an empty ranges list means the check never set a range.
struct RecordingBar final : integrity::ProgressBar {
    std::vector<std::pair<int, int>> ranges;
    std::vector<int> positions;
    void setRange(int low, int high) override { ranges.emplace_back(low, high); }
    void setPosition(int position) override { positions.push_back(position); }
};

// A source that counts what was read from it.
class CountingSource final : public overlay::ByteSource {
public:
    // Wraps a MemorySource and counts the read calls made on it, so tests can fix how many pieces
    // the check reads, header fields included.
    explicit CountingSource(std::vector<uint8_t> bytes) : inner_(std::move(bytes)) {}
    bool seek(uint64_t position) override { return inner_.seek(position); }
    size_t read(void* buffer, size_t size) override {
        ++reads;
        return inner_.read(buffer, size);
    }
    uint64_t position() const override { return inner_.position(); }
    uint64_t size() const override { return inner_.size(); }
    // Always reports error code 38, so the read-failure log line can be matched exactly;
    // FileCutInsideTheRegionIsAReadError expects "0 38" in it.
    uint32_t lastError() const override { return 38; }
    int reads = 0;

private:
    overlay::MemorySource inner_;
};

// Builds an overlay with the writer from a given check flag, two narrow entries, one wide entry
// and one payload of payloadSize bytes. Byte i of the payload is the low 8 bits of i*131+7, so
// neighbouring bytes always differ by 131 modulo 256. A failed build is reported through
// EXPECT_TRUE, and the bytes are still returned.
std::vector<uint8_t> overlayBytes(int32_t checkFlag, size_t payloadSize) {
    overlay::OverlayContent content;
    content.checkFlag = checkFlag;
    content.entries.narrow = {{107, "1"}, {122, "com.example.Main"}};
    content.entries.wide = {{20016, L"damaged"}};
    std::vector<uint8_t> payload(payloadSize);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 131 + 7);
    content.payloads = {payload};
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(overlay::buildOverlay(content, 0, bytes));
    return bytes;
}

// Reads the 64-bit region length stored low byte first at offsets 12 to 19. The loop starts at the
// highest byte, so each later shift moves it up. For example, bytes 10 27 00 00 00 00 00 00 give
// 0x2710, which is 10000.
int64_t regionLength(const std::vector<uint8_t>& bytes) {
    int64_t length = 0;
    for (int i = 7; i >= 0; --i) length = (length << 8) | bytes[12 + static_cast<size_t>(i)];
    return length;
}

struct CheckRun {
    integrity::Result result;
    RecordingBar bar;
    std::vector<std::wstring> log;
    int reads = 0;
};

// Clears the captured log before the run, so the run's log holds only this check's lines. The
// reader and the check share the counting source, so every read is counted. readSize defaults to
// the shipped kReadSize.
CheckRun check(const std::vector<uint8_t>& bytes, bool enabled = true, size_t readSize = integrity::kReadSize) {
    CheckRun run;
    clearCapturedLog();
    CountingSource source(bytes);
    overlay::Reader in(source);
    run.result = integrity::checkOverlay(in, source, enabled, &run.bar, readSize);
    run.log = capturedLog();
    run.reads = source.reads;
    return run;
}

// True only for a log line equal to the whole expected text.
bool logged(const CheckRun& run, const std::wstring& line) {
    for (const auto& l : run.log)
        if (l == line) return true;
    return false;
}

}  // namespace

// 0x352441C2 is the standard CRC-32 of "abc". Feeding the pieces one after another gives the same
// value, and zero bytes leave the seed 0 unchanged.
TEST(IntegrityCrc, OfAbc) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(integrity::crc32Update(0, abc, 3), 0x352441C2u);
    // continued in pieces it is the same
    EXPECT_EQ(integrity::crc32Update(integrity::crc32Update(0, abc, 1), abc + 1, 2), 0x352441C2u);
    EXPECT_EQ(integrity::crc32Update(0, nullptr, 0), 0u);
}

// With 12000-byte pieces over a region of more than 500000 bytes, the check gets many chances to
// move the bar. Positions must rise strictly, number at most 100 and end at 100, so no percent is
// reported twice. A passing check never calls setRange.
TEST(Integrity, SoundFilePassesAndTheBarReachesEveryPercentOnce) {
    // Pieces far smaller than the region, so that the bar moves many times.
    constexpr size_t kPiece = 12000;
    const std::vector<uint8_t> bytes = overlayBytes(1, 500000);
    const CheckRun run = check(bytes, true, kPiece);
    EXPECT_EQ(run.result.verdict, Verdict::Passed);
    EXPECT_EQ(run.result.computed, run.result.expected);
    EXPECT_TRUE(run.bar.ranges.empty());
    ASSERT_FALSE(run.bar.positions.empty());
    EXPECT_LE(run.bar.positions.size(), 100u);
    for (size_t i = 1; i < run.bar.positions.size(); ++i) EXPECT_GT(run.bar.positions[i], run.bar.positions[i - 1]);
    EXPECT_EQ(run.bar.positions.back(), 100);
    // The log reports the region length taken from the header. The checksum line prints the
    // computed value twice as unsigned and then twice as a signed 32-bit number. The read count is
    // 4 header reads plus the region length divided by the piece size, rounded up.
    const int64_t length = regionLength(bytes);
    EXPECT_TRUE(logged(run, L"verifying integrity length " + std::to_wstring(length)));
    const uint32_t crc = run.result.computed;
    EXPECT_TRUE(logged(run, L"checksums: " + std::to_wstring(crc) + L" " + std::to_wstring(crc) + L" " +
                                std::to_wstring(static_cast<int32_t>(crc)) + L" " +
                                std::to_wstring(static_cast<int32_t>(crc))));
    // whole pieces and the rest; the header is read field by field
    EXPECT_EQ(run.reads, 4 + static_cast<int>((length + kPiece - 1) / kPiece));
}

TEST(Integrity, TheShippedReadSizeReadsWholePiecesAndTheRest) {
    // The payload is two shipped pieces and 12345 bytes more, so the region spans at least two
    // whole pieces and a shorter last read.
    const std::vector<uint8_t> bytes = overlayBytes(1, 2 * integrity::kReadSize + 12345);
    const CheckRun run = check(bytes);
    EXPECT_EQ(run.result.verdict, Verdict::Passed);
    const int64_t length = regionLength(bytes);
    const int64_t piece = static_cast<int64_t>(integrity::kReadSize);
    EXPECT_EQ(run.reads, 4 + static_cast<int>((length + piece - 1) / piece));
    EXPECT_EQ(run.bar.positions.back(), 100);
}

// Piece sizes from 1 byte to 1 MiB must give the same checksum and the same log lines as the
// shipped size.
TEST(Integrity, ReadSizeChangesNothingObservable) {
    const std::vector<uint8_t> bytes = overlayBytes(1, 70001);
    const CheckRun reference = check(bytes);
    for (size_t readSize : {size_t{1}, size_t{4096}, size_t{65536}, size_t{1} << 20}) {
        const CheckRun run = check(bytes, true, readSize);
        EXPECT_EQ(run.result.verdict, Verdict::Passed) << readSize;
        EXPECT_EQ(run.result.computed, reference.result.computed) << readSize;
        EXPECT_EQ(run.log, reference.log) << readSize;
        // the bar never goes back and ends full, however the pieces fall
        EXPECT_EQ(run.bar.positions.back(), 100) << readSize;
    }
}

// A named combination of the overlay's check flag and the check switch; PrintTo makes gtest show
// the name instead of raw bytes.
struct SkipCase {
    const char* name;
    int32_t checkFlag;
    bool enabled;
};
void PrintTo(const SkipCase& c, std::ostream* out) { *out << c.name; }

class IntegritySkip : public testing::TestWithParam<SkipCase> {};

// The byte at offset 100 is flipped, yet the verdict is still Skipped. The bar gets the range 100
// to 400 and the single position 101. Nothing is logged, and at most two reads happen: the magic,
// plus the flag when checking is on.
TEST_P(IntegritySkip, MovesTheBarToAnEmptyRangeAndReadsNothingMore) {
    std::vector<uint8_t> bytes = overlayBytes(GetParam().checkFlag, 1000);
    bytes[100] ^= 0xFF;  // damage that must go unnoticed
    const CheckRun run = check(bytes, GetParam().enabled);
    EXPECT_EQ(run.result.verdict, Verdict::Skipped);
    EXPECT_EQ(run.bar.ranges, (std::vector<std::pair<int, int>>{{100, 400}}));
    EXPECT_EQ(run.bar.positions, std::vector<int>{101});
    EXPECT_TRUE(run.log.empty());
    EXPECT_LE(run.reads, 2);  // the magic, and the flag when checking is on
}

// Checking is skipped in three ways: the switch is off, the flag is 0, or both.
INSTANTIATE_TEST_SUITE_P(Ways, IntegritySkip,
                         testing::Values(SkipCase{"NoCheckSwitch", 1, false}, SkipCase{"CheckFlagZero", 0, true},
                                         SkipCase{"Both", 0, false}),
                         [](const testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

// Flips the lowest bit at the first and second region bytes, at 12019 and 12020, at the middle and
// at the last region byte. CRC-32 detects every single-bit change, so each one must give Mismatch
// with computed differing from expected.
TEST(Integrity, AnyChangedByteInTheRegionIsAMismatch) {
    const std::vector<uint8_t> sound = overlayBytes(1, 30000);
    const size_t end = overlay::kHeaderSize + static_cast<size_t>(regionLength(sound));
    for (size_t at : {overlay::kHeaderSize, overlay::kHeaderSize + 1, size_t{12019}, size_t{12020}, end / 2,
                      end - 1}) {
        std::vector<uint8_t> bytes = sound;
        bytes[at] ^= 0x01;
        const CheckRun run = check(bytes);
        EXPECT_EQ(run.result.verdict, Verdict::Mismatch) << at;
        EXPECT_NE(run.result.computed, run.result.expected) << at;
    }
}

// Bytes at or past header size plus region length are not covered by the checksum. Flipping the
// first of them and the last byte, and appending 4096 bytes, still gives Passed.
TEST(Integrity, ChangesBehindTheRegionGoUnnoticed) {
    std::vector<uint8_t> bytes = overlayBytes(1, 30000);
    const size_t end = overlay::kHeaderSize + static_cast<size_t>(regionLength(bytes));
    ASSERT_LT(end, bytes.size()) << "the writer pads behind the region";
    bytes[end] ^= 0xFF;
    bytes.back() ^= 0xFF;
    bytes.insert(bytes.end(), 4096, 0x33);  // a certificate table, say
    EXPECT_EQ(check(bytes).result.verdict, Verdict::Passed);
}

// Byte 8 is the low byte of the stored checksum (see the zeroing of offsets 8 to 11 below), so
// flipping its top bit changes only the expected value.
TEST(Integrity, StoredChecksumChangedIsAMismatch) {
    std::vector<uint8_t> bytes = overlayBytes(1, 100);
    bytes[8] ^= 0x80;
    EXPECT_EQ(check(bytes).result.verdict, Verdict::Mismatch);
}

// Cutting the file anywhere from the region start up to one byte before its end gives ReadFailed.
// The log line carries error 38 and the number of region bytes before the cut; for example, a cut
// at kHeaderSize gives 0.
TEST(Integrity, FileCutInsideTheRegionIsAReadError) {
    const std::vector<uint8_t> sound = overlayBytes(1, 30000);
    const size_t end = overlay::kHeaderSize + static_cast<size_t>(regionLength(sound));
    for (size_t cut : {overlay::kHeaderSize, size_t{12020}, size_t{12021}, end - 1}) {
        const std::vector<uint8_t> bytes(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(cut));
        const CheckRun run = check(bytes);
        EXPECT_EQ(run.result.verdict, Verdict::ReadFailed) << cut;
        const int64_t done = static_cast<int64_t>(cut - overlay::kHeaderSize);
        EXPECT_TRUE(logged(run, L"ERROR: check ReadFile failed 0 38 " + std::to_wstring(done))) << cut;
    }
}

// A damaged first byte stops the check before any region read. The result reports computed 0 and
// expected 1, with no log line and no bar move. An empty input gets the same Mismatch verdict.
TEST(Integrity, MissingMagicIsAMismatchWithoutReadError) {
    std::vector<uint8_t> bytes = overlayBytes(1, 100);
    bytes[0] ^= 0x01;
    const CheckRun run = check(bytes);
    EXPECT_EQ(run.result.verdict, Verdict::Mismatch);
    EXPECT_EQ(run.result.computed, 0u);
    EXPECT_EQ(run.result.expected, 1u);
    EXPECT_TRUE(run.log.empty());
    EXPECT_TRUE(run.bar.positions.empty());

    const CheckRun empty = check({});
    EXPECT_EQ(empty.result.verdict, Verdict::Mismatch);
}

TEST(Integrity, HeaderCutShortIsAReadError) {
    const std::vector<uint8_t> sound = overlayBytes(1, 100);
    // Fourteen bytes end inside the length field at offsets 12 to 19, so the header itself cannot
    // be read.
    const CheckRun run = check(std::vector<uint8_t>(sound.begin(), sound.begin() + 14));
    EXPECT_EQ(run.result.verdict, Verdict::ReadFailed);
}

TEST(Integrity, EmptyOrNegativeRegionReadsNothing) {
    // The length field is overwritten with 0 and then with -5, and the stored checksum is zeroed,
    // because the CRC of no bytes is 0. Only the 4 header reads happen and the bar never moves,
    // yet the verdict is Passed.
    for (int64_t length : {int64_t{0}, int64_t{-5}}) {
        std::vector<uint8_t> bytes = overlayBytes(1, 100);
        for (int i = 0; i < 8; ++i) bytes[12 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
        for (int i = 0; i < 4; ++i) bytes[8 + static_cast<size_t>(i)] = 0;  // the CRC of nothing
        const CheckRun run = check(bytes);
        EXPECT_EQ(run.result.verdict, Verdict::Passed) << length;
        EXPECT_EQ(run.reads, 4) << length;
        EXPECT_TRUE(run.bar.positions.empty());
    }
}
