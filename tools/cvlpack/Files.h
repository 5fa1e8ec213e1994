// File access of the packer in bounded buffers: installers and payloads may be
// far larger than the memory the packer is meant to use.
#pragma once

#include "overlay/OverlayFormat.h"
#include "overlay/OverlayWriter.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cvlpack {

// Buffer size of every streamed copy; the build keeps a few of them. Small
// enough to stay in the processor's cache between the reading, the summing and
// the writing of a piece.
constexpr size_t kCopyBuffer = size_t{256} << 10;

// A file opened for reading. Refuses directories and anything but regular
// files, so that a size read up front stays meaningful.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;

    bool open(const std::filesystem::path& path, std::string& error);
    int fd() const { return fd_; }
    uint64_t size() const { return size_; }
    const std::filesystem::path& path() const { return path_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    std::filesystem::path path_;
};

// The overlay reader's byte source over an open file, with a small read buffer
// for the many short reads of the configuration block.
class FileSource final : public overlay::ByteSource {
public:
    explicit FileSource(const InputFile& file) : file_(file) {}
    bool seek(uint64_t position) override;
    size_t read(void* buffer, size_t size) override;
    uint64_t position() const override { return pos_; }
    uint64_t size() const override { return file_.size(); }
    uint32_t lastError() const override { return error_; }

private:
    const InputFile& file_;
    uint64_t pos_ = 0;
    std::vector<uint8_t> buffer_;
    uint64_t bufferStart_ = 0;
    uint32_t error_ = 0;
};

// A payload or the Java data read from a file from its start: exactly the size
// the file had when it was opened.
class FilePart final : public overlay::PartSource {
public:
    explicit FilePart(const InputFile& file) : file_(file) {}
    uint64_t size() const override { return file_.size(); }
    size_t read(uint8_t* buffer, size_t capacity) override;
    // True when the file holds no bytes behind those read: it did not grow.
    bool atEnd();

private:
    const InputFile& file_;
    uint64_t pos_ = 0;
};

// A new file written under a temporary name beside its final path and renamed
// into place by commit(), so that a failure leaves no file and never a partly
// written one (and an existing file unchanged). Removed unless committed.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool create(const std::filesystem::path& path, std::string& error);
    bool write(const uint8_t* data, size_t size, std::string& error);
    bool writeAt(uint64_t position, const uint8_t* data, size_t size, std::string& error);
    bool commit(std::string& error);
    int fd() const { return fd_; }
    const std::filesystem::path& tempPath() const { return temp_; }

private:
    void discard();
    int fd_ = -1;
    std::filesystem::path path_;
    std::filesystem::path temp_;
};

// The overlay sink of the build: writes into an OutputFile at a base position
// (behind the stub); copies parts with a second thread that sums pieces while
// the first reads and writes, and joins the sums with crc32_combine.
class FileSink final : public overlay::OverlaySink {
public:
    FileSink(OutputFile& out, uint64_t base) : out_(out), base_(base) {}
    bool write(const uint8_t* data, size_t size) override;
    bool patch(uint64_t offset, const uint8_t* data, size_t size) override;
    overlay::WriteStatus copyPart(overlay::PartSource& source, uint64_t size, bool scrambled,
                                  uint32_t& crc) override;
    const std::string& error() const { return error_; }

private:
    OutputFile& out_;
    uint64_t base_;
    std::string error_;
};

// Reads `size` bytes from `file` at `position`; false on an error or end of file.
bool readAt(const InputFile& file, uint64_t position, uint8_t* buffer, size_t size);

}  // namespace cvlpack
