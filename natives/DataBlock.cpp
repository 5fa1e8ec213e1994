/*
 * Writes and reads the 4-byte little-endian block length, and collects an announced block in
 * storage that doubles as data arrives, capped at the length. A reader loops: read into space(),
 * pass the byte count to commit(), and stop when complete() is true.
 */
#include "DataBlock.h"

#include <algorithm>

namespace datablock {

std::array<uint8_t, kLengthSize> encodeLength(int32_t length) {
    const auto value = static_cast<uint32_t>(length);
    // For example, 300 gives {0x2C, 0x01, 0, 0}. A negative value is written as its
    // two's-complement bytes.
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

std::optional<int32_t> decodeLength(const std::array<uint8_t, kLengthSize>& bytes) {
    const uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    // A set top bit would be negative as int32, so {0xFF,0xFF,0xFF,0xFF} yields empty.
    if (value > 0x7fffffffu) return std::nullopt;
    return static_cast<int32_t>(value);
}

// A negative length counts as zero, so such a buffer is complete at once.
BlockBuffer::BlockBuffer(int32_t length) : length_(length > 0 ? static_cast<size_t>(length) : 0) {}

void BlockBuffer::grow() {
    const size_t wanted = data_.empty() ? kFirstChunk : data_.size() * 2;
    // For a length of 200000, the storage grows 65536, then 131072, then 200000 rather than
    // 262144.
    data_.resize(std::min(wanted, length_));
}

std::span<uint8_t> BlockBuffer::space() {
    if (complete()) return {};
    if (received_ == data_.size()) grow();
    return std::span<uint8_t>(data_).subspan(received_);
}

// Clamped to the unused storage, so an over-reported count cannot push received past the data
// held.
void BlockBuffer::commit(size_t n) { received_ += std::min(n, data_.size() - received_); }

}  // namespace datablock
