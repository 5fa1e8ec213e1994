// A small, stripped PE32+ image for tests: DOS header, PE signature, COFF and
// optional header, a section table and the raw data of each section (512
// bytes each, filled with a pattern). Nothing runs it; it only has to look
// like a launcher stub to the code that walks PE headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testpe {

constexpr size_t kPeOffset = 64;
constexpr size_t kOptionalHeaderSize = 240;
constexpr size_t kSectionTable = kPeOffset + 24 + kOptionalHeaderSize;
constexpr size_t kHeadersSize = 512;
constexpr size_t kRawSize = 512;

inline void put(std::vector<uint8_t>& b, size_t at, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// `sections` from 1 to 4.
inline std::vector<uint8_t> minimalPe(size_t sections = 2) {
    std::vector<uint8_t> b(kHeadersSize + sections * kRawSize, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put(b, 60, kPeOffset, 4);
    b[kPeOffset] = 'P';
    b[kPeOffset + 1] = 'E';
    const size_t coff = kPeOffset + 4;
    put(b, coff, 0x8664, 2);                 // x86-64
    put(b, coff + 2, sections, 2);
    put(b, coff + 16, kOptionalHeaderSize, 2);
    put(b, coff + 18, 0x0022, 2);            // executable, large-address aware
    const size_t opt = coff + 20;
    put(b, opt, 0x20B, 2);                   // PE32+
    put(b, opt + 32, 0x1000, 4);             // section alignment
    put(b, opt + 36, 0x200, 4);              // file alignment
    put(b, opt + 56, 0x1000 * (sections + 1), 4);  // size of image
    put(b, opt + 60, kHeadersSize, 4);       // size of headers
    put(b, opt + 68, 2, 2);                  // GUI subsystem
    put(b, opt + 108, 16, 4);                // data directories
    for (size_t s = 0; s < sections; ++s) {
        const size_t entry = kSectionTable + s * 40;
        b[entry] = '.';
        b[entry + 1] = static_cast<uint8_t>('a' + s);
        put(b, entry + 8, kRawSize, 4);                       // virtual size
        put(b, entry + 12, 0x1000 * (s + 1), 4);              // virtual address
        put(b, entry + 16, kRawSize, 4);                      // raw size
        put(b, entry + 20, kHeadersSize + s * kRawSize, 4);   // raw offset
        put(b, entry + 36, 0x40000040, 4);                    // initialised data, readable
        for (size_t i = 0; i < kRawSize; ++i)
            b[kHeadersSize + s * kRawSize + i] = static_cast<uint8_t>(i * 7 + s + 1);
    }
    return b;
}

// File offset of the section-table entry `index`.
inline size_t sectionEntry(size_t index) { return kSectionTable + index * 40; }

}  // namespace testpe
