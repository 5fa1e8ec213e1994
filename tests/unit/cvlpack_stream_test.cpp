// The packer's streamed build: the overlay written piece by piece (in the
// build's two-thread copy too) must be byte for byte the overlay built in
// memory, and a payload file that changes while it is read must fail the build.
#include "Files.h"
#include "MinimalPe.h"
#include "overlay/OverlayWriter.h"
#include "Pack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace cvlpack;

namespace {

// Private scratch directory for one test: the constructor asks mkdtemp for a fresh directory, and
// the destructor deletes it with everything the test wrote into it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "cvlpack-stream-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX inside the buffer it is given, so the pattern must
        // be a writable std::string and not a literal.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        fs::remove_all(path_, ec);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Seeded generator, so each seed gives the same bytes on every run; each byte keeps only the low 8
// bits of a 32-bit draw.
std::vector<uint8_t> randomBytes(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file through stream iterators; a file that cannot be opened yields an empty
    // vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A part that hands out its bytes in small, uneven pieces and may stop early.
class ChoppyPart final : public overlay::PartSource {
public:
    // claimedSize is what size() reports and may exceed the bytes held, which models a source that
    // ends before its announced size.
    ChoppyPart(std::vector<uint8_t> bytes, uint64_t claimedSize) : bytes_(std::move(bytes)), size_(claimedSize) {}
    uint64_t size() const override { return size_; }
    size_t read(uint8_t* buffer, size_t capacity) override {
        // Each piece is capped at 1000 plus pos_ modulo 7, so pieces vary between 1000 and 1006
        // bytes: 1000 at pos 0, then 1006 at pos 1000. Once bytes_ is used up, read returns 0 even
        // when size_ is larger.
        const size_t count = std::min({capacity, bytes_.size() - pos_, size_t{1000} + pos_ % 7});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), count, buffer);
        pos_ += count;
        return count;
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t size_;
    size_t pos_ = 0;
};

// Entry 2002 gives the payload count (4) and 2003 the semicolon-terminated names in payload order.
// The sizes span the copy-buffer cases: several buffers plus a remainder, empty, exactly one
// buffer, and three bytes.
overlay::OverlayContent sampleContent() {
    overlay::OverlayContent c;
    c.entries.narrow = {{122, "a.B"}, {2002, "4"}, {2003, "big;empty;odd;tiny;"}};
    c.entries.wide = {{1000, L"Error"}};
    c.groups = {{"de", {{1000, L"Fehler"}}}};
    // more than one copy buffer, exactly one, none, a few bytes
    c.payloads = {randomBytes(3 * kCopyBuffer + 12345, 1), {}, randomBytes(kCopyBuffer, 2), randomBytes(3, 3)};
    // Two buffers plus one byte, so the Java data ends one byte into a third buffer.
    c.javaData = randomBytes(2 * kCopyBuffer + 1, 4);
    return c;
}

// The overlay written in memory is the reference; the streamed write into a real file must
// reproduce it byte for byte and report the same layout.
TEST(CvlpackStream, TheFileSinkWritesTheBytesOfTheMemoryBuild) {
    const overlay::OverlayContent content = sampleContent();
    const std::vector<uint8_t> stub = testpe::minimalPe();
    std::vector<uint8_t> expected;
    overlay::OverlayLayout expectedLayout;
    ASSERT_TRUE(overlay::buildOverlay(content, stub.size(), expected, &expectedLayout));

    overlay::StreamedContent streamed;
    streamed.entries = content.entries;
    streamed.groups = content.groups;
    std::vector<ChoppyPart> parts;
    // The reserve is required because streamed keeps pointers to elements of parts; growth past
    // capacity would move them and leave those pointers dangling.
    parts.reserve(content.payloads.size() + 1);
    for (const auto& payload : content.payloads) {
        parts.emplace_back(payload, payload.size());
        streamed.payloads.push_back(&parts.back());
    }
    parts.emplace_back(content.javaData, content.javaData.size());
    streamed.javaData = &parts.back();

    TempDir dir;
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.create(dir / "out.bin", error)) << error;
    ASSERT_TRUE(out.write(stub.data(), stub.size(), error)) << error;
    // The sink starts at stub.size(), the same base position that buildOverlay was given, so
    // position-dependent fields match.
    FileSink sink(out, stub.size());
    overlay::OverlayLayout layout;
    ASSERT_EQ(overlay::writeOverlay(streamed, stub.size(), sink, &layout).status, overlay::WriteStatus::Ok)
        << sink.error();
    ASSERT_TRUE(out.commit(error)) << error;

    std::vector<uint8_t> file = readBytes(dir / "out.bin");
    ASSERT_EQ(file.size(), stub.size() + expected.size());
    // Only the bytes after the stub are compared; the stub itself was written separately just
    // above.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + static_cast<long>(stub.size())));
    EXPECT_EQ(layout.checkedRegionSize, expectedLayout.checkedRegionSize);
    EXPECT_EQ(layout.unextractedPosition, expectedLayout.unextractedPosition);
    EXPECT_TRUE(inspect(file).ok());
}

TEST(CvlpackStream, APartThatEndsBeforeItsSizeFailsTheWrite) {
    // Two cases: a part one byte short, and a part a whole copy buffer short.
    for (const uint64_t missing : {uint64_t{1}, uint64_t{kCopyBuffer}}) {
        std::vector<uint8_t> bytes = randomBytes(3 * kCopyBuffer, 5);
        ChoppyPart part(bytes, bytes.size());
        // shortPart holds fewer bytes than it claims, so its reads run out before size() bytes
        // have been delivered.
        ChoppyPart shortPart(std::vector<uint8_t>(bytes.begin(), bytes.end() - static_cast<long>(missing)),
                             bytes.size());
        overlay::StreamedContent streamed;
        streamed.payloads = {&part, &shortPart};
        TempDir dir;
        OutputFile out;
        std::string error;
        ASSERT_TRUE(out.create(dir / "out.bin", error)) << error;
        FileSink sink(out, 0);
        const overlay::WriteResult result = overlay::writeOverlay(streamed, 0, sink);
        EXPECT_EQ(result.status, overlay::WriteStatus::ShortPart) << missing;
        // Part index 1 is shortPart; the complete first part must not be blamed.
        EXPECT_EQ(result.part, 1u);
    }
}

// FilePart takes the file size at open time; data appended later is not read, and atEnd turns
// false to show the change.
TEST(CvlpackStream, APayloadThatGrowsWhileItIsReadIsNoticed) {
    TempDir dir;
    writeBytes(dir / "p.bin", randomBytes(1000, 6));
    InputFile file;
    std::string error;
    ASSERT_TRUE(file.open(dir / "p.bin", error)) << error;
    FilePart part(file);
    std::vector<uint8_t> buffer(2000);
    // Only 1000 bytes are returned although the buffer holds 2000, because that is the whole file.
    EXPECT_EQ(part.read(buffer.data(), buffer.size()), 1000u);
    EXPECT_TRUE(part.atEnd());
    // Appends four bytes after the part has already reached its end.
    std::ofstream(dir / "p.bin", std::ios::binary | std::ios::app) << "more";
    EXPECT_EQ(part.read(buffer.data(), buffer.size()), 0u) << "reads stop at the size the file had";
    EXPECT_FALSE(part.atEnd());
}

// Inspecting and extracting from an open file in pieces must give the same result as working from
// the file held in memory.
TEST(CvlpackStream, InspectAndExtractReadTheFileInPieces) {
    const overlay::OverlayContent content = sampleContent();
    std::vector<uint8_t> file = testpe::minimalPe(), overlayBytes;
    ASSERT_TRUE(overlay::buildOverlay(content, file.size(), overlayBytes));
    file.insert(file.end(), overlayBytes.begin(), overlayBytes.end());
    TempDir dir;
    writeBytes(dir / "setup.exe", file);

    InputFile input;
    std::string error;
    ASSERT_TRUE(input.open(dir / "setup.exe", error)) << error;
    FileSource source(input);
    const Inspection fromFile = inspect(source);
    const Inspection fromMemory = inspect(file);
    ASSERT_TRUE(fromFile.ok()) << fromFile.error;
    EXPECT_EQ(inspectionJson(fromFile, "x"), inspectionJson(fromMemory, "x"));

    ASSERT_TRUE(extractPayloads(source, dir / "out", error)) << error;
    EXPECT_EQ(readBytes(dir / "out" / "big"), content.payloads[0]);
    EXPECT_EQ(readBytes(dir / "out" / "odd"), content.payloads[2]);
    EXPECT_EQ(readBytes(dir / "out" / "tiny"), content.payloads[3]);
    // The empty payload produces no output file.
    EXPECT_FALSE(fs::exists(dir / "out" / "empty"));

    // A flipped byte deep in a payload is found by the streamed CRC.
    file[file.size() - overlayBytes.size() + 200000] ^= 1;
    writeBytes(dir / "setup.exe", file);
    // A fresh InputFile opens the rewritten file, so the damaged bytes are what get read.
    InputFile damaged;
    ASSERT_TRUE(damaged.open(dir / "setup.exe", error)) << error;
    FileSource damagedSource(damaged);
    EXPECT_FALSE(inspect(damagedSource).crcOk);
}

}  // namespace
