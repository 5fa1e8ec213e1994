// SHA-256 (FIPS 180-4) over bytes fed in pieces, and the digest's hexadecimal
// form. Used to check a downloaded runtime archive against the digest its
// installer carries, and by the packer to compute that digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sha256 {

using Digest = std::array<uint8_t, 32>;

class Hasher {
public:
    Hasher();
    void update(const void* data, size_t size);
    // The digest of everything fed so far; the hasher is spent afterwards.
    Digest finish();

private:
    void block(const uint8_t* data);

    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> buffer_{};
    size_t buffered_ = 0;
    uint64_t length_ = 0;  // bytes fed
};

Digest of(const void* data, size_t size);
// Lower-case hexadecimal, 64 characters.
std::string toHex(const Digest& digest);
// 64 hexadecimal digits in either case, nothing else (no blanks, no prefix).
std::optional<Digest> fromHex(std::string_view text);

}  // namespace sha256
