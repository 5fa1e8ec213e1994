// Reading the launcher's own executable file, where the overlay lives.
#pragma once

#include <windows.h>

#include <vector>

#include "base/Handles.h"
#include "overlay/OverlayFormat.h"

// A ByteSource over an open file handle. Reads smaller than its buffer are
// served from a buffer of the bytes that follow (the configuration block is
// read a few bytes at a time); larger ones go to the file directly. The
// handle's own file pointer is therefore not the source's position.
class FileSource final : public overlay::ByteSource {
public:
    explicit FileSource(HANDLE file);
    bool seek(uint64_t position) override;
    size_t read(void* buffer, size_t size) override;
    uint64_t position() const override { return pos_; }
    uint64_t size() const override { return size_; }
    uint32_t lastError() const override { return error_; }

private:
    static constexpr size_t kBufferSize = 64 * 1024;
    bool moveFilePointer(uint64_t position);
    // Reads size bytes at the source's position (all: until they are there,
    // the end of the file or an error; else: what one read gives); records
    // the end of the file or the error when it stops short of that.
    size_t readFile(unsigned char* out, size_t size, bool all);

    HANDLE file_;
    uint64_t pos_ = 0;
    uint64_t filePointer_ = 0;  // where the handle's file pointer is
    uint64_t size_ = 0;         // taken once: the file does not change while it is read
    uint32_t error_ = 0;
    std::vector<unsigned char> buffer_;
    uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
};

// Opens the own executable for reading (sharing read and write); on failure logs
// "Could not open %s" and ends the launcher with the media-file message.
UniqueFile openOwnExecutable();

// Ends the launcher with the fatal text of a failed read, after the log line
// that read reports ("error %d %d" and the like).
[[noreturn]] void failRead(const overlay::Reader& in);
