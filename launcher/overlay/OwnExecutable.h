// Reading the launcher's own executable file, where the overlay lives.
#pragma once

#include <windows.h>

#include "base/Handles.h"
#include "overlay/OverlayFormat.h"

// A ByteSource over an open file handle.
class FileSource final : public overlay::ByteSource {
public:
    explicit FileSource(HANDLE file);
    bool seek(uint64_t position) override;
    size_t read(void* buffer, size_t size) override;
    uint64_t position() const override { return pos_; }
    uint64_t size() const override { return size_; }
    uint32_t lastError() const override { return error_; }

private:
    HANDLE file_;
    uint64_t pos_ = 0;
    uint64_t size_ = 0;  // taken once: the file does not change while it is read
    uint32_t error_ = 0;
};

// Opens the own executable for reading (sharing read and write); on failure logs
// "Could not open %s" and ends the launcher with the media-file message.
UniqueFile openOwnExecutable();

// Ends the launcher with the fatal text of a failed read, after the log line
// that read reports ("error %d %d" and the like).
[[noreturn]] void failRead(const overlay::Reader& in);
