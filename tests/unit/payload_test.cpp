/*
 * Tests the payload helpers: name lists split at semicolons, a name's first directory,
 * unscrambling in place, and extractRecords walking a record list. OverlayBuilder lays out filler
 * bytes followed by records, each an 8-byte length and its content XORed with
 * overlay::kScrambleKey. ExtractTest loads those bytes into a MemorySource, seeks past the filler,
 * wraps the source in a Reader and extracts into directory "T" through RecordingSink, which logs
 * each mkdir, create and close and can fail chosen paths. Each test then checks the sink's files
 * and events, the captured log and where the source was left.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Format.h"
#include "overlay/OverlayFormat.h"
#include "overlay/Payload.h"
#include "TestLog.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- names ----

struct SplitCase {
    const char* list;
    std::vector<std::string> names;
};

class SplitNamesTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitNamesTest, SplitsAtSemicolonsAndSkipsEmptyNames) {
    EXPECT_EQ(payload::splitNames(GetParam().list), GetParam().names);
}

// Empty names from leading, repeated or trailing semicolons are dropped, so "" and ";" both give
// no names and the last semicolon is optional.
INSTANTIATE_TEST_SUITE_P(
    Lists, SplitNamesTest,
    ::testing::Values(SplitCase{"", {}}, SplitCase{";", {}}, SplitCase{"a.jar;", {"a.jar"}},
                      SplitCase{"a.jar", {"a.jar"}}, SplitCase{"a;;b;", {"a", "b"}},
                      SplitCase{";;a;;;b", {"a", "b"}}, SplitCase{"lib\\x.jar;i4j.ico;", {"lib\\x.jar", "i4j.ico"}}));

// Only the text before the first backslash is the subdirectory; a name without a backslash has
// none.
TEST(PayloadNames, SubdirectoryIsThePartBeforeTheFirstBackslash) {
    EXPECT_EQ(payload::subdirectoryOf("x.jar"), std::nullopt);
    EXPECT_EQ(payload::subdirectoryOf("lib\\x.jar"), std::optional<std::string>("lib"));
    EXPECT_EQ(payload::subdirectoryOf("a\\b\\c.jar"), std::optional<std::string>("a"));
}

// Offsets 0 to 7 start the region at every position within an 8-byte block, and sizes 0 to 39 run
// from empty to several blocks, so each mix of start and length is checked.
TEST(PayloadScramble, EveryByteIsCombinedWithTheKeyWhateverTheAlignment) {
    for (size_t size = 0; size < 40; ++size) {
        for (size_t offset = 0; offset < 8; ++offset) {
            Bytes data(offset + size);
            // Distinct bytes (i * 37 + 11) make a byte that is skipped, XORed twice or shifted
            // show up as a mismatch.
            for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
            const Bytes original = data;
            payload::unscramble(data.data() + offset, size);
            for (size_t i = 0; i < data.size(); ++i) {
                // Bytes before the offset must be untouched; every byte of the region must be
                // XORed with the key exactly once.
                const uint8_t expected =
                    i < offset ? original[i] : static_cast<uint8_t>(original[i] ^ overlay::kScrambleKey);
                ASSERT_EQ(data[i], expected) << "size " << size << " offset " << offset << " byte " << i;
            }
        }
    }
}

// ---- record walking ----

// Bytes of a record list as the packer writes them: length, scrambled data.
class OverlayBuilder {
public:
    // The leading bytes are filled with 0xEE and stand before the records; run() seeks past them,
    // so the count passed here must equal kLeading.
    explicit OverlayBuilder(size_t leading) : bytes_(leading, 0xEE) {}
    OverlayBuilder& record(const Bytes& content) { return recordWithLength(content, static_cast<int64_t>(content.size())); }
    // The length goes out in 8 bytes, least significant first; a negative value is written as its
    // two's complement, so -5 becomes FB followed by seven FF bytes. A length other than
    // content.size() lets a test claim more bytes than follow.
    OverlayBuilder& recordWithLength(const Bytes& content, int64_t length) {
        for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(static_cast<uint64_t>(length) >> (8 * i)));
        for (uint8_t b : content) bytes_.push_back(b ^ overlay::kScrambleKey);
        return *this;
    }
    // Appends bytes as they are, with no length and no scrambling, for trailing bytes or a length
    // field cut short.
    OverlayBuilder& raw(const Bytes& data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    size_t size() const { return bytes_.size(); }
    Bytes bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

// Byte i is seed + i * 131 + (i >> 9), kept to 8 bits; since 131 * 512 is a multiple of 256, the i
// >> 9 term is what makes each 512-byte block differ, e.g. byte 512 equals byte 0 plus one.
Bytes content(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 131 + (i >> 9));
    return b;
}

// Records what extraction does; individual operations can be made to fail.
class RecordingSink final : public payload::FileSink {
public:
    // The event is logged before the outcome is chosen, so a failed mkdir still shows in events; a
    // path made once answers Exists on every later call.
    payload::DirectoryResult createDirectory(const std::string& path) override {
        events.push_back("mkdir " + path);
        if (path == failDirectory) return payload::DirectoryResult::Failed;
        if (existing.count(path)) return payload::DirectoryResult::Exists;
        existing[path] = true;
        return payload::DirectoryResult::Created;
    }
    // A successful create makes the path the target of later writes and empties any earlier
    // content kept under it.
    bool createFile(const std::string& path) override {
        events.push_back("create " + path);
        if (path == failCreate) return false;
        current = path;
        files[path].clear();
        return true;
    }
    // A failing write reports its whole size as unwritten together with error 112, the two numbers
    // the write-failure test expects in the log.
    bool write(const uint8_t* data, size_t size, size_t& unwritten, uint32_t& error) override {
        if (current == failWrite) {
            unwritten = size;
            error = 112;
            return false;
        }
        files[current].insert(files[current].end(), data, data + size);
        return true;
    }
    void closeFile() override { events.push_back("close " + current); }

    std::vector<std::string> events;
    std::map<std::string, Bytes> files;
    std::map<std::string, bool> existing;
    std::string current, failDirectory, failCreate, failWrite;
};

class ExtractTest : public ::testing::Test {
protected:
    // Captured log lines persist between tests, so each test starts from an empty log.
    void SetUp() override { clearCapturedLog(); }

    // Source and reader are rebuilt on every call, so a test that runs several extractions starts
    // each from fresh bytes; the source is moved past the filler before the reader is made on it.
    payload::Outcome run(const OverlayBuilder& built, const std::string& names, int count) {
        source = std::make_unique<overlay::MemorySource>(built.bytes());
        source->seek(kLeading);
        reader = std::make_unique<overlay::Reader>(*source);
        return payload::extractRecords(*reader, *source, "T", names, count, sink);
    }

    bool logged(const std::wstring& line) const {
        for (const auto& l : capturedLog())
            if (l == line) return true;
        return false;
    }

    // Must match the filler passed to OverlayBuilder in every test.
    static constexpr size_t kLeading = 13;
    std::unique_ptr<overlay::MemorySource> source;
    std::unique_ptr<overlay::Reader> reader;
    RecordingSink sink;
};

// An empty record is logged with size 0 but creates no file, and the next name still pairs with
// the next record.
TEST_F(ExtractTest, EmptyRecordCreatesNoFileAndLaterNamesStillPair) {
    const Bytes a = content(100, 1), c = content(7, 3);
    OverlayBuilder built(kLeading);
    built.record(a).record({}).record(c);
    // Taken before the raw bytes are appended, so the position check proves those trailing bytes
    // were never read.
    const size_t end = built.size();
    built.raw({1, 2, 3});
    const auto outcome = run(built, "a.jar;empty.txt;c.jar;", 3);
    EXPECT_EQ(outcome.status, payload::Status::Done);
    EXPECT_EQ(sink.files, (std::map<std::string, Bytes>{{"T\\a.jar", a}, {"T\\c.jar", c}}));
    EXPECT_EQ(source->position(), end);
    EXPECT_EQ(capturedLog(), (std::vector<std::wstring>{L"extracting T\\a.jar (size: 100)",
                                                        L"extracting T\\empty.txt (size: 0)",
                                                        L"extracting T\\c.jar (size: 7)"}));
}

// A length of -5 with no content yields no file, and the next record is read right after its
// 8-byte length.
TEST_F(ExtractTest, NegativeLengthIsTreatedAsEmpty) {
    OverlayBuilder built(kLeading);
    built.recordWithLength({}, -5).record(content(3, 9));
    EXPECT_EQ(run(built, "neg;b;", 2).status, payload::Status::Done);
    EXPECT_EQ(sink.files.count("T\\neg"), 0u);
    EXPECT_EQ(sink.files.at("T\\b"), content(3, 9));
}

// The empty name between the two semicolons takes no record, so "second" gets the second record.
TEST_F(ExtractTest, DoubleSemicolonPairsNamesWithConsecutiveRecords) {
    OverlayBuilder built(kLeading);
    built.record(content(5, 1)).record(content(6, 2));
    EXPECT_EQ(run(built, "first;;second;", 2).status, payload::Status::Done);
    EXPECT_EQ(sink.files, (std::map<std::string, Bytes>{{"T\\first", content(5, 1)}, {"T\\second", content(6, 2)}}));
}

// Twice kCopyChunk plus 3 bytes needs two full chunks and a 3-byte remainder.
TEST_F(ExtractTest, ContentSpanningSeveralChunksIsCopiedByteForByte) {
    const Bytes big = content(payload::kCopyChunk * 2 + 3, 77);
    OverlayBuilder built(kLeading);
    built.record(big).record(content(1, 5));
    EXPECT_EQ(run(built, "big.bin;one;", 2).status, payload::Status::Done);
    // Compared with == so that a failure does not print both large vectors.
    EXPECT_TRUE(sink.files.at("T\\big.bin") == big);
    EXPECT_EQ(sink.files.at("T\\one"), content(1, 5));
}

TEST_F(ExtractTest, RecordsOfGrowingSizesEachArriveWhole) {
    // Each record is larger than the one before: whatever buffer the earlier
    // ones needed, the later ones are copied whole.
    const Bytes one = content(1, 1), some = content(5000, 2), big = content(payload::kCopyChunk + 9, 3);
    OverlayBuilder built(kLeading);
    built.record(one).record(some).record(big);
    EXPECT_EQ(run(built, "one;some;big;", 3).status, payload::Status::Done);
    EXPECT_EQ(sink.files, (std::map<std::string, Bytes>{{"T\\one", one}, {"T\\some", some}, {"T\\big", big}}));
}

// A directory is requested for each name that has one, even when it already exists; the second
// mkdir answers Exists yet is still logged as creating the directory.
TEST_F(ExtractTest, NameWithBackslashCreatesItsDirectoryFirst) {
    OverlayBuilder built(kLeading);
    built.record(content(4, 1)).record(content(4, 2));
    EXPECT_EQ(run(built, "lib\\x.jar;lib\\y.jar;", 2).status, payload::Status::Done);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"mkdir T\\lib", "create T\\lib\\x.jar", "close T\\lib\\x.jar",
                                                     "mkdir T\\lib", "create T\\lib\\y.jar", "close T\\lib\\y.jar"}));
    EXPECT_EQ(capturedLog(), (std::vector<std::wstring>{L"creating directory T\\lib",
                                                        L"extracting T\\lib\\x.jar (size: 4)",
                                                        L"creating directory T\\lib",
                                                        L"extracting T\\lib\\y.jar (size: 4)"}));
}

// Only the first level is requested, so the file under the deeper missing directory cannot be
// created; the outcome is CreateFailed for that path and the generic "Failed to extract" line is
// not logged.
TEST_F(ExtractTest, OnlyTheFirstDirectoryLevelIsCreated) {
    OverlayBuilder built(kLeading);
    built.record(content(4, 1));
    sink.failCreate = "T\\a\\b\\c.jar";  // what the platform does when T\a\b is missing
    const auto outcome = run(built, "a\\b\\c.jar;", 1);
    EXPECT_EQ(outcome.status, payload::Status::CreateFailed);
    EXPECT_EQ(outcome.path, "T\\a\\b\\c.jar");
    EXPECT_EQ(sink.events, (std::vector<std::string>{"mkdir T\\a", "create T\\a\\b\\c.jar"}));
    EXPECT_FALSE(logged(L"ERROR: Failed to extract T\\a\\b\\c.jar"));
}

// A name that opens a device would lose the data (NUL) or send it to a port
// while the extraction reports success: nothing is made under it, and the
// caller ends the launcher as for a file that cannot be created.
TEST_F(ExtractTest, ANameThatOpensADeviceIsACreateFailureBeforeAnythingIsMade) {
    // The names cover a bare device, one with an extension, one inside a subdirectory, one used as
    // the directory, mixed case with a space before the extension, and one with trailing dots.
    for (const char* name : {"NUL", "aux.txt", "lib\\COM1.jar", "con\\x.jar", "Lpt1 .dll", "conout$..."}) {
        // The fixture's sink and log are shared by all iterations, so both are reset for each
        // name.
        sink = RecordingSink();
        clearCapturedLog();
        OverlayBuilder built(kLeading);
        built.record(content(4, 1)).record(content(4, 2));
        const std::string path = std::string("T\\") + name;
        const auto outcome = run(built, std::string("first.jar;") + name + ";", 2);
        EXPECT_EQ(outcome.status, payload::Status::CreateFailed) << name;
        EXPECT_EQ(outcome.path, path) << name;
        // Only the first file appears: the device name is refused before its directory or file is
        // requested.
        EXPECT_EQ(sink.events, (std::vector<std::string>{"create T\\first.jar", "close T\\first.jar"})) << name;
        EXPECT_TRUE(logged(L"ERROR: " + std::wstring(path.begin(), path.end()) + L" names a device, not a file")) << name;
    }
}

TEST_F(ExtractTest, FailedDirectoryIsLoggedAndTheFileIsStillAttempted) {
    OverlayBuilder built(kLeading);
    built.record(content(4, 1));
    sink.failDirectory = "T\\lib";
    // The failed directory is logged but does not stop extraction; the file's create follows as
    // the second event.
    run(built, "lib\\x.jar;", 1);
    EXPECT_TRUE(logged(L"ERROR: failed to create directory T\\lib"));
    EXPECT_EQ(sink.events.at(1), "create T\\lib\\x.jar");
}

TEST_F(ExtractTest, RecordCutShortByTheEndOfTheFileIsAReadFailure) {
    OverlayBuilder built(kLeading);
    // The second record claims 80 bytes while only 50 follow, and the third name waits for a
    // record that does not exist.
    built.record(content(10, 1)).recordWithLength(content(50, 2), 80);
    const auto outcome = run(built, "a;b;c;", 3);
    EXPECT_EQ(outcome.status, payload::Status::ReadFailed);
    EXPECT_EQ(outcome.path, "T\\b");
    // The 50 bytes that could be read are written before the failure is reported, and the third
    // name is never reached.
    EXPECT_EQ(sink.files.at("T\\b"), content(50, 2));
    EXPECT_EQ(capturedLog(), (std::vector<std::wstring>{L"extracting T\\a (size: 10)", L"extracting T\\b (size: 80)",
                                                        L"ERROR: ReadFile failed 0 0 50",
                                                        L"ERROR: Failed to extract T\\b"}));
}

TEST_F(ExtractTest, FailedWriteIsAWriteFailureAndLaterRecordsAreNotRead) {
    OverlayBuilder built(kLeading);
    built.record(content(10, 1)).record(content(10, 2));
    // Writing "T\a" fails, so extraction stops there and "T\b" is never created.
    sink.failWrite = "T\\a";
    const auto outcome = run(built, "a;b;", 2);
    EXPECT_EQ(outcome.status, payload::Status::WriteFailed);
    EXPECT_EQ(capturedLog(), (std::vector<std::wstring>{L"extracting T\\a (size: 10)", L"ERROR: WriteFile failed 10 112",
                                                        L"ERROR: Failed to extract T\\a"}));
    EXPECT_EQ(sink.files.count("T\\b"), 0u);
}

TEST_F(ExtractTest, LengthCutShortIsReportedAsALengthReadFailure) {
    OverlayBuilder built(kLeading);
    // Only 3 bytes follow the first record where an 8-byte length is needed.
    built.record(content(3, 1)).raw({1, 2, 3});
    const auto outcome = run(built, "a;b;", 2);
    EXPECT_EQ(outcome.status, payload::Status::LengthFailed);
    EXPECT_EQ(reader->error(), overlay::ReadError::Long);
    // The path names the record whose length could not be read.
    EXPECT_EQ(outcome.path, "T\\b");
}

struct CountCase {
    const char* names;
    int count;
    std::vector<std::string> extracted;
    // How many records the source must have been moved past, used as an index into the end
    // positions built in the test.
    size_t recordsConsumed;
};

class ExtractCountTest : public ExtractTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ExtractCountTest, StopsAtTheCountOrTheLastName) {
    OverlayBuilder built(kLeading);
    // ends[k] is the source position after k records; ends[0] is the end of the filler.
    std::vector<size_t> ends{kLeading};
    for (uint8_t i = 0; i < 3; ++i) {
        built.record(content(5, i));
        ends.push_back(built.size());
    }
    EXPECT_EQ(run(built, GetParam().names, GetParam().count).status, payload::Status::Done);
    std::vector<std::string> names;
    // std::map iterates in key order, so the names come out sorted.
    for (const auto& [name, bytes] : sink.files) names.push_back(name);
    EXPECT_EQ(names, GetParam().extracted);
    // Records after the last extracted one must stay unread.
    EXPECT_EQ(source->position(), ends.at(GetParam().recordsConsumed));
}

// Extraction stops at whichever runs out first, the count or the names; a count of -1 or an empty
// list extracts and reads nothing.
INSTANTIATE_TEST_SUITE_P(
    Counts, ExtractCountTest,
    ::testing::Values(CountCase{"a;b;c;", 3, {"T\\a", "T\\b", "T\\c"}, 3},
                      CountCase{"a;b;c;", 2, {"T\\a", "T\\b"}, 2},
                      CountCase{"a;b;", 3, {"T\\a", "T\\b"}, 2},  // fewer names than records
                      CountCase{"a;b;c;", -1, {}, 0}, CountCase{"", 3, {}, 0}));

}  // namespace
