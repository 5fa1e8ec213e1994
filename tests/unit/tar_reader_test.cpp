/*
 * Tests the tar reader on archives built in memory. Helpers assemble ustar header blocks, padded
 * data and end blocks as strings. extract runs tar::extract over a MemoryStream into a
 * RecordingTarget and returns the outcome, the captured log and how far the stream was read.
 * Parameterised tables check size parsing, padding, progress positions and name safety.
 * Whole-archive tests check where reading ends, which entry types are written or stepped over,
 * long names, failing targets, unsafe names and progress updates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/Format.h"
#include "TarReader.h"
#include "TestLog.h"

namespace {

// ---- archives in memory ----

std::string zeros(size_t n) { return std::string(n, '\0'); }

// Appends zero bytes up to the next 512-byte boundary: 1000 bytes of data get 24 more, 1024 in
// all, and empty data stays empty.
std::string padded(const std::string& data) {
    return data + zeros(static_cast<size_t>(tar::paddingOf(static_cast<int64_t>(data.size()))));
}

// A ustar header block. The name is cut at 100 bytes (no NUL then); sizeField,
// when given, replaces the usual "%011o" form.
std::string header(const std::string& name, char type, size_t size, const std::string& sizeField = {},
                   const std::string& magic = "ustar") {
    // Every byte not set below stays zero, the checksum among them.
    std::string block = zeros(tar::kBlockSize);
    // A name of 100 bytes or more fills the whole field, leaving no NUL before the next field.
    block.replace(0, std::min<size_t>(name.size(), 100), name.substr(0, 100));
    std::string field = sizeField;
    if (field.empty()) {
        char octal[16];
        // %011o gives eleven octal digits, and snprintf's NUL lands in the twelfth byte: a size of
        // 1000 becomes "00000001750".
        std::snprintf(octal, sizeof octal, "%011o", static_cast<unsigned>(size));
        field = octal;
    }
    // A given sizeField is cut to the field's 12 bytes; a shorter one leaves the rest of the field
    // zero.
    block.replace(tar::kSizeOffset, std::min<size_t>(field.size(), 12), field.substr(0, 12));
    block[tar::kTypeOffset] = type;
    block.replace(tar::kMagicOffset, magic.size(), magic);
    // ustar headers carry the version "00" right behind "ustar" and its NUL. Any other magic is
    // written alone, which lets a test make a block the reader does not take for a header.
    if (magic == "ustar") block.replace(tar::kMagicOffset + 6, 2, "00");
    return block;
}

std::string entry(const std::string& name, char type, const std::string& data = {}) {
    // Header plus data padded to whole blocks: a 7-byte file takes 1024 bytes, an empty one only
    // its 512-byte header.
    return header(name, type, data.size()) + padded(data);
}

std::string file(const std::string& name, const std::string& data) { return entry(name, '0', data); }
std::string directory(const std::string& name) { return entry(name, '5'); }
// A GNU long-name entry: the name and its NUL are the data.
std::string longName(const std::string& name) { return entry("././@LongLink", 'L', name + '\0'); }
// Two zero blocks, the end marker of a tar archive.
std::string endBlocks() { return zeros(2 * tar::kBlockSize); }

std::vector<uint8_t> bytes(const std::string& archive) { return {archive.begin(), archive.end()}; }

// ---- a recording destination ----

class RecordingTarget final : public tar::Target {
public:
    void createDirectory(const std::string& name) override { directories.push_back(name); }
    bool createFile(const std::string& name) override {
        // A refused name is neither created nor recorded, so order lists only files the reader
        // managed to create.
        if (refuse.count(name)) return false;
        current = name;
        // operator[] inserts an empty string, so a file with no data still shows up in files.
        files[name];  // created empty, also without data
        order.push_back(name);
        return true;
    }
    bool write(const uint8_t* data, size_t size) override {
        // Writes fail only while the current file is the one named in failWriteOf; writes for
        // other files go on.
        if (failWriteOf == current) return false;
        files[current].append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    // Counts calls, not names, so a test can check that a failed file is closed too.
    void closeFile() override { ++closed; }

    std::map<std::string, std::string> files;
    std::vector<std::string> order;
    std::vector<std::string> directories;
    std::set<std::string> refuse;
    std::string failWriteOf;
    std::string current;
    int closed = 0;
};

// A clock that moves by a fixed step each time it is read, and the bar's positions.
class RecordingProgress final : public tar::Progress {
public:
    explicit RecordingProgress(uint32_t step) : step_(step) {}
    // Every read moves the clock by step before returning: with step 150 the reads give 1150,
    // 1300, 1450 and so on.
    uint32_t ticks() override { return now_ += step_; }
    void setPosition(int position) override { positions.push_back(position); }
    std::vector<int> positions;

private:
    uint32_t step_;
    uint32_t now_ = 1000;
};

struct Extracted {
    tar::Outcome outcome;
    RecordingTarget target;
    std::vector<std::wstring> log;
    int64_t reach = 0;
};

// The target is taken by value, so a test can prepare refusals or write failures and move it in. A
// null progress with total 0 runs without a bar.
Extracted extract(const std::string& archive, tar::Progress* progress = nullptr, int32_t total = 0,
            RecordingTarget target = {}) {
    // The captured log is shared by all runs, so it is cleared before the run and copied after,
    // giving each run only its own lines.
    clearCapturedLog();
    Extracted run;
    run.target = std::move(target);
    tar::MemoryStream stream(bytes(archive));
    run.outcome = tar::extract(stream, run.target, progress, total);
    run.log = capturedLog();
    // reach is compared with byte offsets in the archive, to check that the reader read no further
    // than a given point.
    run.reach = stream.reach();
    return run;
}

bool logged(const Extracted& run, const std::wstring& line) {
    return std::find(run.log.begin(), run.log.end(), line) != run.log.end();
}

// ---- the header fields ----

struct SizeCase {
    std::string field;  // up to 12 bytes; shorter ones are NUL-filled
    int32_t size;
};

class SizeFieldTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeFieldTest, ParsesTheOctalForms) {
    std::string field = GetParam().field;
    // Short fields are NUL-filled to the 12 bytes parseSize reads, so each case is a complete
    // header field.
    field.resize(12, '\0');
    EXPECT_EQ(tar::parseSize(field.data()), GetParam().size) << GetParam().field;
}

// Octal 1750 is 1·512 + 7·64 + 5·8 = 1000. A one followed by eleven sevens is 2^34 − 1, whose low
// 32 bits are all ones, hence −1.
INSTANTIATE_TEST_SUITE_P(
    Forms, SizeFieldTest,
    ::testing::Values(SizeCase{"00000001750 ", 1000}, SizeCase{"     1750", 1000}, SizeCase{"1750", 1000},
                      SizeCase{"00000001750", 1000}, SizeCase{"   0001750  ", 1000},
                      SizeCase{"1750 7", 1000},             // a blank after a digit ends the number
                      SizeCase{"1007", 519},                // zeros after the first digit count
                      SizeCase{"", 0}, SizeCase{"            ", 0}, SizeCase{"000000000000", 0},
                      SizeCase{"0 0 0 ", 0},
                      SizeCase{"177777777777", -1},         // twelve digits wrap as 32 bits
                      SizeCase{"17777777777", 2147483647},  // the largest entry
                      SizeCase{"9", 9},                     // no validation: any byte is a digit
                      SizeCase{"1750\0" "777", 1000}));

TEST(TarPadding, FillsUpToTheNextBlock) {
    EXPECT_EQ(tar::paddingOf(0), 0);
    // 1 byte needs 511 to fill its block; 1000 bytes (one block and 488) need 24; a multiple of
    // 512 needs none.
    EXPECT_EQ(tar::paddingOf(1), 511);
    EXPECT_EQ(tar::paddingOf(511), 1);
    EXPECT_EQ(tar::paddingOf(512), 0);
    EXPECT_EQ(tar::paddingOf(1000), 24);
}

TEST(TarProgress, MovesFrom100To200OverTheTotalSize) {
    EXPECT_EQ(tar::progressPosition(0, 1000), 100);
    // 499 of 1000 gives 149.9 and yields 149, so the fraction is cut, not rounded; a zero total
    // leaves the bar at 100.
    EXPECT_EQ(tar::progressPosition(499, 1000), 149);
    EXPECT_EQ(tar::progressPosition(1000, 1000), 200);
    EXPECT_EQ(tar::progressPosition(5000, 1000), 600);  // an understated total is not clamped
    EXPECT_EQ(tar::progressPosition(12345, 0), 100);
}

// ---- names that lead out of the destination ----

struct NameCase {
    std::string name;
    bool safe;
};

class EntryNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryNameTest, OnlyNamesInsideTheDestinationAreSafe) {
    EXPECT_EQ(tar::isSafeEntryName(GetParam().name), GetParam().safe) << GetParam().name;
}

// Only whole components made of dots count as parent steps: "a..b" and "..a" are safe, while "..."
// and ".. " are not. Device names are caught in any component, even with an extension or trailing
// dots and blanks, but not inside a longer word.
INSTANTIATE_TEST_SUITE_P(
    Names, EntryNameTest,
    ::testing::Values(NameCase{"bin\\java.exe", true}, NameCase{"bin/server/jvm.dll", true},
                      NameCase{"a..b\\c", true}, NameCase{".\\lib", true}, NameCase{"..a", true},
                      NameCase{"lib\\.hidden", true}, NameCase{"", true},
                      NameCase{"..\\..\\Startup\\x.exe", false}, NameCase{"../../x", false},
                      NameCase{"lib\\..\\..\\x", false}, NameCase{"lib/..", false}, NameCase{"..", false},
                      NameCase{"C:\\Windows\\x", false}, NameCase{"c:x", false}, NameCase{"Z:/tmp/x", false},
                      NameCase{"\\\\server\\share\\x", false}, NameCase{"//server/share/x", false},
                      NameCase{"\\x", false}, NameCase{"/x", false}, NameCase{"\\\\?\\C:\\x", false},
                      NameCase{"lib\\...\\x", false}, NameCase{"lib\\.. \\x", false},
                      // devices, as any part, with an extension, in any case, with trailing dots and blanks
                      NameCase{"NUL", false}, NameCase{"nul", false}, NameCase{"bin\\nul.txt", false},
                      NameCase{"bin\\aux.dll", false}, NameCase{"COM1", false}, NameCase{"CONOUT$", false},
                      NameCase{"conin$.x", false}, NameCase{"lib/Con/x.jar", false}, NameCase{"prn.", false},
                      NameCase{"aux .dll", false}, NameCase{"LPT9...", false}, NameCase{"com9 ", false},
                      NameCase{"lpt0", false}, NameCase{"nul.tar.gz", false}, NameCase{"bin\\CON\\", false},
                      NameCase{"COM\xb9", false}, NameCase{"lpt\xb2.txt", false},
                      // names that only look like devices
                      NameCase{"bin\\console.dll", true}, NameCase{"nulls\\x", true}, NameCase{"com10", true},
                      NameCase{"COM", true}, NameCase{"lpt", true}, NameCase{"xcon", true}, NameCase{"a.nul", true},
                      NameCase{"conout", true}, NameCase{" nul", true}, NameCase{"lib\\auxiliary.jar", true},
                      NameCase{"comA", true},
                      // a colon anywhere: a drive or a stream of a file
                      NameCase{"a:b", false}, NameCase{"bin\\java.exe:stream", false},
                      NameCase{"lib/x.jar::$DATA", false}, NameCase{":", false}));

// ---- whole archives ----

TEST(TarArchive, WritesFilesAndDirectoriesAndEndsAtTheFirstZeroBlock) {
    // Behind the first zero block stands a complete entry: it must never be read.
    const std::string archive = directory("bin/") + file("bin/java.exe", "MZ java") +
                                file("release", std::string(1000, 'r')) + zeros(512) +
                                file("behind", "never") + endBlocks();
    const Extracted run = extract(archive);
    EXPECT_EQ(run.outcome.result, tar::Result::Succeeded);
    // Names come out with '/' turned into '\\', and the directory keeps its trailing separator.
    EXPECT_EQ(run.target.directories, std::vector<std::string>{"bin\\"});
    EXPECT_EQ(run.target.files, (std::map<std::string, std::string>{{"bin\\java.exe", "MZ java"},
                                                                   {"release", std::string(1000, 'r')}}));
    EXPECT_EQ(run.target.closed, 2);
    // The zero block starts after the directory header (512), java.exe with its padded data
    // (1024), and release's header plus its 1000 bytes padded to 1024: 3072 in all.
    const int64_t firstZeroBlock = 512 + 1024 + 512 + 1024;
    // The reader may have read the header block at that offset, but nothing of the entry behind
    // it.
    EXPECT_LE(run.reach, firstZeroBlock + static_cast<int64_t>(tar::kHeaderRead));
    EXPECT_EQ(run.log, (std::vector<std::wstring>{L"extracting bin\\java.exe (size 7)",
                                                  L"extracting release (size 1000)"}));
}

struct EndCase {
    const char* what;
    std::string archive;
    bool succeeded;
    std::vector<std::wstring> errors;
};

class ArchiveEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ArchiveEndTest, GoodExactlyWhenAFileWasWrittenBeforeTheEnd) {
    // An archive counts as good when at least one file was written before the end, however it
    // ends; only the ERROR lines are compared, in order.
    const Extracted run = extract(GetParam().archive);
    EXPECT_EQ(run.outcome.result, GetParam().succeeded ? tar::Result::Succeeded : tar::Result::Failed);
    std::vector<std::wstring> errors;
    for (const std::wstring& line : run.log)
        if (line.rfind(L"ERROR: ", 0) == 0) errors.push_back(line);
    EXPECT_EQ(errors, GetParam().errors);
}

// When no file was written, input that runs out is reported as "unexpected eof" and a zero block
// as "no magic number". The field 37777777777 is 2^32 − 1, read as −1, and is rejected even on a
// link entry that would be skipped. The 6000-byte long name counts with its NUL as 6001.
INSTANTIATE_TEST_SUITE_P(
    Ends, ArchiveEndTest,
    ::testing::Values(
        EndCase{"no end blocks", file("a", "x"), true, {}},
        EndCase{"no end blocks, block-sized data", file("a", std::string(512, 'x')), true, {}},
        EndCase{"one zero block", file("a", "x") + zeros(512), true, {}},
        EndCase{"a block without magic", file("a", "x") + header("b", '0', 1, {}, "nomag"), true, {}},
        EndCase{"a header cut short", file("a", "x") + header("b", '0', 1).substr(0, 300), false,
                {L"ERROR: header cut short: 300 bytes"}},
        EndCase{"a header cut short by one byte", file("a", "x") + header("b", '0', 1).substr(0, 499), false,
                {L"ERROR: header cut short: 499 bytes"}},
        EndCase{"an end block cut short", file("a", "x") + zeros(100), false,
                {L"ERROR: header cut short: 100 bytes"}},
        EndCase{"empty input", "", false, {L"ERROR: unexpected eof"}},
        EndCase{"only end blocks", endBlocks(), false, {L"ERROR: no magic number"}},
        EndCase{"only directories", directory("bin/") + directory("lib/"), false, {L"ERROR: unexpected eof"}},
        EndCase{"only directories, end blocks", directory("bin/") + endBlocks(), false,
                {L"ERROR: no magic number"}},
        EndCase{"only other types", entry("link", '2') + entry("x", 'x', "pax"), false,
                {L"ERROR: unexpected eof"}},
        EndCase{"only a file of typeflag NUL", entry("a", '\0', "data") + endBlocks(), false,
                {L"ERROR: no magic number"}},
        EndCase{"data cut short", header("a", '0', 2000) + std::string(700, 'd'), false,
                {L"ERROR: sizes don't match: 700, 2000", L"ERROR: extract file failed"}},
        EndCase{"a file cut short after a good one", file("a", "x") + header("b", '0', 10), false,
                {L"ERROR: sizes don't match: 0, 10", L"ERROR: extract file failed"}},
        EndCase{"a negative size", file("a", "x") + header("b", '2', 0, "37777777777") + endBlocks(), false,
                {L"ERROR: bad size field -1"}},
        EndCase{"a long name too long", longName(std::string(6000, 'n')) + file("a", "x"), false,
                {L"ERROR: long file name too long: 6001"}}),
    [](const ::testing::TestParamInfo<EndCase>& info) {
        std::string name;
        // gtest parameter names may hold only letters, digits and underscores, so every other
        // character becomes '_': "no end blocks" gives no_end_blocks.
        for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(TarArchive, StepsOverEveryTypeButFilesDirectoriesAndLongNames) {
    // Each skipped entry carries data that looks like a header: landing in it
    // instead of behind it would write "trap".
    const std::string trap = header("trap", '0', 0);
    // The pax entry's data is one block plus two bytes, so stepping over it must include its
    // padding to 1024; the '3' entry has no data at all.
    const std::string archive = entry("old-style", '\0', trap) + entry("hard", '1', trap) +
                                entry("soft", '2', trap) + entry("./PaxHeaders/x", 'x', trap + "12") +
                                entry("dev", '3') + file("kept", "k") + endBlocks();
    const Extracted run = extract(archive);
    EXPECT_EQ(run.outcome.result, tar::Result::Succeeded);
    EXPECT_EQ(run.target.files, (std::map<std::string, std::string>{{"kept", "k"}}));
    EXPECT_TRUE(run.target.directories.empty());
}

TEST(TarArchive, LongNameNamesTheNextEntryAndKeepsItsSlashes) {
    const std::string deep = "lib/" + std::string(120, 'd') + "/x.jar";
    // deep is 130 bytes, more than the header's 100. Its long name replaces the header name
    // "cut-short-header-name", and "lib/dir" replaces "ignored".
    const std::string archive = longName(deep) + file("cut-short-header-name", "long") +
                                longName("lib/dir") + directory("ignored") + file("a/b", "short") + endBlocks();
    const Extracted run = extract(archive);
    EXPECT_EQ(run.outcome.result, tar::Result::Succeeded);
    // Long names keep '/' as given, while the short header name "a/b" becomes "a\\b".
    EXPECT_EQ(run.target.files,
              (std::map<std::string, std::string>{{deep, "long"}, {"a\\b", "short"}}));
    EXPECT_EQ(run.target.directories, std::vector<std::string>{"lib/dir"});
}

TEST(TarArchive, LongNameBeforeAnotherLongNameOrTheEnd) {
    // An "L" right behind an "L" is stepped over as an entry of another type.
    const Extracted twice = extract(longName("first") + longName("second") + file("plain", "p") + endBlocks());
    EXPECT_EQ(twice.outcome.result, tar::Result::Succeeded);
    EXPECT_EQ(twice.target.files, (std::map<std::string, std::string>{{"plain", "p"}}));
    // A long name as the last entry ends the archive with the rule of the end.
    const Extracted last = extract(file("a", "x") + longName("dangling") + endBlocks());
    EXPECT_EQ(last.outcome.result, tar::Result::Succeeded);
    EXPECT_EQ(last.target.files.size(), 1u);
}

TEST(TarArchive, HeaderNameOfAHundredBytesWithoutNulIsUsedInFull) {
    const std::string name = "dir/" + std::string(96, 'n');
    ASSERT_EQ(name.size(), 100u);
    std::string block = header(name, '0', 1);
    block[100] = 'X';  // the field behind the name (mode) starts right away
    const Extracted run = extract(block + padded("1") + endBlocks());
    EXPECT_EQ(run.outcome.result, tar::Result::Succeeded);
    // The reader must stop at the 100th byte: reading on to a NUL would pull 'X' and the following
    // header bytes into the name.
    EXPECT_EQ(run.target.order, std::vector<std::string>{"dir\\" + std::string(96, 'n')});
}

TEST(TarArchive, SizeFieldFormsGiveTheEntryData) {
    std::string archive;
    // Each size field means 1000 bytes, so each entry reads exactly 1000 and steps over 24 of
    // padding; a misread size would shift the next header. The names are "f" plus the field's
    // first byte: "f0", "f " and "f1".
    for (const char* field : {"00000001750 ", "     1750", "1750"})
        archive += header(std::string("f") + field[0], '0', 0, field) + padded(std::string(1000, field[0]));
    const Extracted run = extract(archive + endBlocks());
    EXPECT_EQ(run.outcome.result, tar::Result::Succeeded);
    EXPECT_EQ(run.target.files, (std::map<std::string, std::string>{{"f0", std::string(1000, '0')},
                                                                   {"f ", std::string(1000, ' ')},
                                                                   {"f1", std::string(1000, '1')}}));
}

TEST(TarArchive, ZeroLengthFileIsCreatedEmpty) {
    const Extracted run = extract(file("empty", "") + file("b", "b") + endBlocks());
    // The empty file is created although no write follows, and "b" is read from the very next
    // block.
    EXPECT_EQ(run.target.files, (std::map<std::string, std::string>{{"empty", ""}, {"b", "b"}}));
}

TEST(TarArchive, FileThatCannotBeCreatedIsReportedWithItsName) {
    RecordingTarget target;
    target.refuse.insert("lib\\rt.jar");
    // The target refuses the name in its converted form, with a backslash.
    const Extracted run = extract(file("a", "x") + file("lib/rt.jar", "jar") + file("c", "y") + endBlocks(), nullptr, 0,
                            std::move(target));
    EXPECT_EQ(run.outcome.result, tar::Result::CreateFailed);
    EXPECT_EQ(run.outcome.name, "lib\\rt.jar");
    EXPECT_EQ(run.log.back(), L"ERROR: Could not open file lib\\rt.jar\n");
    // "c" is never reached: a failed creation ends the extraction.
    EXPECT_EQ(run.target.order, std::vector<std::string>{"a"});
}

TEST(TarArchive, WriteErrorIsAStreamError) {
    RecordingTarget target;
    target.failWriteOf = "b";
    const Extracted run = extract(file("a", "x") + file("b", "y") + endBlocks(), nullptr, 0, std::move(target));
    EXPECT_EQ(run.outcome.result, tar::Result::Failed);
    EXPECT_EQ(run.target.closed, 2);  // the failed file is closed too
    EXPECT_TRUE(logged(run, L"ERROR: stream error"));
    EXPECT_TRUE(logged(run, L"ERROR: extract file failed"));
    // The write failure is reported as a stream error, not as a size mismatch of the data.
    EXPECT_FALSE(logged(run, L"ERROR: sizes don't match: 1, 1"));
}

struct UnsafeCase {
    std::string name;
    char type;
    bool viaLongName;
};

class UnsafeNameTest : public ::testing::TestWithParam<UnsafeCase> {};

TEST_P(UnsafeNameTest, EndsTheArchiveAsDamagedBeforeWriting) {
    const UnsafeCase& c = GetParam();
    // The unsafe name sits either in the header or in a long name in front of a harmless header; a
    // file carries data, a directory none.
    const std::string bad = c.viaLongName ? longName(c.name) + entry("harmless", c.type, c.type == '0' ? "evil" : "")
                                          : entry(c.name, c.type, c.type == '0' ? "evil" : "");
    const Extracted run = extract(file("good", "g") + bad + file("after", "a") + endBlocks());
    EXPECT_EQ(run.outcome.result, tar::Result::Failed);
    // Only "good" is created: nothing of the bad entry and nothing of "after", since the bad name
    // ends the archive.
    EXPECT_EQ(run.target.order, std::vector<std::string>{"good"});
    EXPECT_TRUE(run.target.directories.empty());
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.back().rfind(L"ERROR: unsafe file name ", 0), 0u) << run.log.back();
}

// Twelve names, each in the header and via a long name, and each as a file and as a directory: 48
// cases.
std::vector<UnsafeCase> unsafeCases() {
    std::vector<UnsafeCase> cases;
    for (const char* name : {"..\\..\\Startup\\x.exe", "../../x", "C:\\Windows\\x", "\\\\server\\share\\x", "\\x",
                             "/x", "lib/../../x", "bin/nul.txt", "COM1", "lib/CONOUT$", "bin/Aux .dll",
                             "bin/java.exe:stream"})
        for (bool viaLongName : {false, true})
            for (char type : {'0', '5'}) cases.push_back({name, type, viaLongName});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Names, UnsafeNameTest, ::testing::ValuesIn(unsafeCases()));

TEST(TarArchive, UnsafeNameOfASkippedEntryWritesNothingAndIsStepped) {
    // Links and other skipped entries create nothing, whatever their names.
    const Extracted run = extract(entry("../../link", '2') + file("a", "x") + endBlocks());
    EXPECT_EQ(run.outcome.result, tar::Result::Succeeded);
    EXPECT_EQ(run.target.order, std::vector<std::string>{"a"});
}

// ---- progress ----

TEST(TarProgress, SetBeforeEachFileAndAtMostEvery200MsInside) {
    // 100 000 bytes of data in chunks of 32768: four chunks. The clock moves
    // 150 ms per reading: chunk 1 always updates, chunk 2 (150 ms) does not,
    // chunk 3 (300 ms) does, chunk 4 (150 ms after) does not.
    const std::string big(100000, 'b');
    const std::string archive = file("small", "s") + file("big", big) + endBlocks();
    // The total is the archive's full size, so the bar would reach 200 at its end.
    const int32_t total = static_cast<int32_t>(archive.size());
    RecordingProgress progress(150);
    const Extracted run = extract(archive, &progress, total);
    ASSERT_EQ(run.outcome.result, tar::Result::Succeeded);
    const auto at = [total](int64_t position) { return tar::progressPosition(position, total); };
    // small's data begins after its header at 512 and ends at 513. big's header fills 1024 to
    // 1536, where its data and the first position for it start; the inner updates follow chunks 1
    // and 3.
    EXPECT_EQ(progress.positions, (std::vector<int>{at(512), at(513),                                     // small
                                                    at(1536), at(1536 + 32768), at(1536 + 3 * 32768)}));  // big
}

}  // namespace
