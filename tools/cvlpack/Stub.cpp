/*
 * Checks that a launcher stub is a PE image whose raw data ends exactly at the end of its last
 * section-table entry, so an overlay can be appended there. It reads the header fields itself,
 * little-endian, and walks the section table to find both the furthest section end and the end of
 * the last entry. It then repeats the walk with the overlay library's own locateOverlay over a
 * MemorySource, because that walk is what the launcher does at run time. imageEnd is filled in
 * only when both walks agree and no bytes follow the section data.
 */
#include "Stub.h"

#include "overlay/OverlayFormat.h"

#include <algorithm>

namespace cvlpack {

namespace {

// Assembles n bytes (at most 4) starting at `at` as a little-endian number; for example, bytes 50
// 45 00 00 give 0x00004550. There is no bounds check here, so callers must keep at + n inside the
// vector.
uint32_t le(const std::vector<uint8_t>& b, uint64_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = n; i-- > 0;) v = (v << 8) | b[at + i];
    return v;
}

constexpr uint64_t kDosHeaderSize = 64;
constexpr uint64_t kCoffHeaderSize = 20;
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"

}  // namespace

bool checkStub(const std::vector<uint8_t>& image, uint64_t& imageEnd, std::string& error) {
    const uint64_t size = image.size();
    if (size < kDosHeaderSize || image[0] != 'M' || image[1] != 'Z') {
        error = "not a PE file (no MZ header)";
        return false;
    }
    const uint64_t pe = le(image, overlay::kPeOffsetField, 4);
    // Requires room for the four-byte signature and the 20-byte COFF header, because the section
    // count and the optional-header size are read from there next.
    if (pe + 4 + kCoffHeaderSize > size || le(image, pe, 4) != kPeSignature) {
        error = "not a PE file (no PE signature at the offset the MZ header names)";
        return false;
    }
    const uint32_t sections = le(image, pe + overlay::kSectionCountField, 2);
    const uint32_t optionalSize = le(image, pe + overlay::kOptionalSizeField, 2);
    if (sections == 0) {
        error = "PE file without sections";
        return false;
    }
    // The section table follows the optional header, whose size varies between files, so its start
    // is computed from the COFF field.
    const uint64_t table = pe + overlay::kSectionTableStart + optionalSize;
    if (table + uint64_t{sections} * overlay::kSectionEntrySize > size) {
        error = "PE file cut short inside its section table";
        return false;
    }
    uint64_t furthest = 0;
    uint64_t lastEnd = 0;
    for (uint32_t s = 0; s < sections; ++s) {
        const uint64_t entry = table + uint64_t{s} * overlay::kSectionEntrySize;
        const uint64_t rawSize = le(image, entry + overlay::kRawSizeField, 4);
        const uint64_t rawOffset = le(image, entry + overlay::kRawOffsetField, 4);
        // A section without raw data, such as one with rawOffset 0x400 and rawSize 0, counts as
        // ending at 0 rather than at its offset, so it can never pose as the end of the file.
        const uint64_t end = rawSize == 0 ? 0 : rawOffset + rawSize;
        if (end > size) {
            error = "PE file cut short: section " + std::to_string(s + 1) + " ends at " +
                    std::to_string(end) + ", the file has " + std::to_string(size) + " bytes";
            return false;
        }
        furthest = std::max(furthest, end);
        if (s + 1 == sections) lastEnd = end;
    }
    // For example, entries ending at 0x600 and then 0x400 fail, because the launcher looks only
    // behind the last entry. A last entry without raw data (lastEnd 0) fails as well.
    if (lastEnd == 0 || lastEnd < furthest) {
        error = "the last section-table entry does not hold the last raw data of the file; "
                "the launcher would look for its overlay in the wrong place";
        return false;
    }
    // The launcher's own walk must arrive at the same place.
    overlay::MemorySource source(image);
    overlay::Reader in(source);
    overlay::PeLayout layout;
    // The callback does nothing. The launcher's computed overlay start must land on lastEnd, or
    // the packer and the launcher would disagree about where the overlay begins.
    if (!overlay::locateOverlay(in, layout, [](const overlay::PeLayout&, int) {}) ||
        layout.overlayStart() != lastEnd) {
        error = "the launcher's reading of the PE headers disagrees with the section table";
        return false;
    }
    // Any trailing bytes fail the check; the four bytes at lastEnd are compared with the overlay
    // magic only to pick the wording of the error.
    if (size > lastEnd) {
        const bool overlayThere =
            size - lastEnd >= 4 && le(image, lastEnd, 4) == overlay::kMagic;
        error = std::to_string(size - lastEnd) + " bytes behind the last section (" +
                (overlayThere ? std::string("the file already carries an overlay")
                              : std::string("symbols or debug data: strip the stub")) +
                ")";
        return false;
    }
    // Written only on success; every failure path leaves imageEnd untouched.
    imageEnd = lastEnd;
    return true;
}

}  // namespace cvlpack
