// The data block that two installer processes exchange over a pipe: a 4-byte
// signed little-endian length, then that many bytes, blocks following each
// other without other framing. Portable (no windows.h), so that the format and
// the receiving buffer are tested natively.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace datablock {

inline constexpr size_t kLengthSize = 4;

// Blocks up to this length are read straight into an array of their full
// length; a longer announced length is only believed as far as data arrives
// (BlockBuffer), so that a peer cannot make the receiver allocate gigabytes by
// sending a length alone.
inline constexpr int32_t kDirectReadLimit = 1 << 20;

// The first chunk of a BlockBuffer: the pipe's buffer size.
inline constexpr size_t kFirstChunk = 0x10000;

std::array<uint8_t, kLengthSize> encodeLength(int32_t length);

// The length of a block from its 4 length bytes; empty when it is negative.
std::optional<int32_t> decodeLength(const std::array<uint8_t, kLengthSize>& bytes);

// Collects the data of one block whose length the peer announced. Its storage
// grows with the data that has arrived (at most doubling what it already
// holds, never beyond the length), so its size stays within twice the bytes
// received plus the first chunk, whatever the length says.
class BlockBuffer {
public:
    explicit BlockBuffer(int32_t length);

    // Where the next read puts its bytes, as many as it may put there; the
    // storage grows first when it is full. Empty once the block is complete.
    std::span<uint8_t> space();
    // Records n bytes delivered at the start of space() (at most its size).
    void commit(size_t n);

    bool complete() const { return received_ == length_; }
    size_t received() const { return received_; }
    size_t length() const { return length_; }
    size_t capacity() const { return data_.size(); }
    const uint8_t* data() const { return data_.data(); }

private:
    void grow();
    size_t length_;
    size_t received_ = 0;
    std::vector<uint8_t> data_;
};

}  // namespace datablock
