// Reading the runtime archive the installer carries: a tar stream (usually
// gzip-compressed; the Windows layer decompresses) of regular files,
// directories and GNU long names. Every other kind of entry is stepped over.
// Portable: the Windows layer (Untar.h) supplies the decompressed stream, the
// files and the progress bar; tests supply archives held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/DeviceName.h"

namespace tar {

constexpr size_t kBlockSize = 512;
// Of each header block only the first 500 bytes are read; the rest is skipped.
constexpr size_t kHeaderRead = 500;
// Longest entry name, its terminating NUL included.
constexpr size_t kNameCapacity = 6000;
// Entry data moves from the stream to the file in chunks of this size.
constexpr size_t kCopyChunk = 32768;
// The bar moves at most this often inside one file (plus once before each file).
constexpr uint32_t kProgressIntervalMs = 200;

// Header fields used (offsets into the header block).
constexpr size_t kNameOffset = 0;
constexpr size_t kNameLength = 100;
constexpr size_t kSizeOffset = 124;
constexpr size_t kSizeLength = 12;
constexpr size_t kTypeOffset = 156;
constexpr size_t kMagicOffset = 257;
constexpr char kMagic[] = "ustar";

// The decompressed archive, read front to back.
class Stream {
public:
    virtual ~Stream() = default;
    // Reads up to size bytes: the number read (0 at the end), or -1 on an error.
    virtual int read(void* buffer, unsigned size) = 0;
    // Steps forward by count (not negative) bytes; false on an error.
    virtual bool skip(int64_t count) = 0;
    // The position in the decompressed stream.
    virtual int64_t tell() = 0;
    // True once a read has met the end of the input.
    virtual bool atEnd() = 0;
};

// Where the entries go; names are relative to the destination directory.
class Target {
public:
    virtual ~Target() = default;
    // Creates one directory level; what comes of it is not looked at.
    virtual void createDirectory(const std::string& name) = 0;
    // Creates (or truncates) the file that the following writes fill.
    virtual bool createFile(const std::string& name) = 0;
    // Writes all of data; false when the file reports an error.
    virtual bool write(const uint8_t* data, size_t size) = 0;
    virtual void closeFile() = 0;
};

// The progress bar and the clock it is paced by.
class Progress {
public:
    virtual ~Progress() = default;
    // Milliseconds of a clock that only moves forward (wrapping at 2^32).
    virtual uint32_t ticks() = 0;
    virtual void setPosition(int position) = 0;
};

// The entry size of a header's 12-byte size field: octal digits, leading
// blanks and zeros skipped, ended by a NUL, or by a blank after the first
// significant digit. Every other byte counts as a digit unchecked; the value
// wraps as a signed 32-bit integer.
int32_t parseSize(const char* field);
// Zero bytes behind entry data of the given length up to the next block.
int64_t paddingOf(int64_t size);
// The bar's position for a stream position: 100 plus the percentage of
// totalSize (single precision, truncated); 100 when totalSize is 0.
int progressPosition(int64_t streamPosition, int32_t totalSize);
// isDeviceName (base/DeviceName.h), shared with the payload names of the
// overlay and the packer.
using ::isDeviceName;
// True when an entry name names a file inside the destination directory: no
// root ("\x", "/x"), no UNC prefix ("\\server"), no colon (a drive, "C:", or
// a stream of a file, "a:b"), no ".." part and no part that names a device,
// whichever of the two separators it uses.
bool isSafeEntryName(const std::string& name);

enum class Result {
    Succeeded,   // the archive ended after at least one regular file was written
    Failed,      // damaged or unreadable; the reason was logged
    CreateFailed,  // a file could not be created (the caller ends the launcher)
};

struct Outcome {
    Result result = Result::Failed;
    std::string name;  // with CreateFailed: the file that could not be created
};

// Reads the archive to its end (the first block without the "ustar" magic, or
// the end of the input) and writes its regular files and directories into the
// target, logging every entry and failure. progress may be null (no bar).
Outcome extract(Stream& stream, Target& target, Progress* progress, int32_t totalSize);

// A Stream over bytes in memory (tests, fuzzing).
class MemoryStream final : public Stream {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int read(void* buffer, unsigned size) override;
    bool skip(int64_t count) override;
    int64_t tell() override { return position_; }
    bool atEnd() override { return end_; }
    // The furthest position that was read or skipped to.
    int64_t reach() const { return reach_; }

private:
    std::vector<uint8_t> bytes_;
    int64_t position_ = 0;
    int64_t reach_ = 0;
    bool end_ = false;
};

}  // namespace tar
