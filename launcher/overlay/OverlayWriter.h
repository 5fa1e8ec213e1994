// The writing side of the overlay format in OverlayFormat.h: builds the bytes
// that follow the PE image of an installer (header, configuration block,
// payload records, data for the Java side, zero padding). Portable, so that the
// packer and native unit tests use the very constants the launcher reads with.
#pragma once

#include "overlay/OverlayFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace overlay {

// Everything an overlay carries, in file order.
struct OverlayContent {
    int32_t checkFlag = 1;
    ConfigEntries entries;                     // narrow entries, then wide entries
    std::vector<LocaleGroup> groups;           // in file order
    std::vector<std::vector<uint8_t>> payloads;  // record data, unscrambled
    std::vector<uint8_t> javaData;             // behind the last record, unscrambled
};

// Little-endian primitives as the reader expects them. The string forms fail
// (return false, append nothing) when the byte count does not fit a signed
// 32-bit length. A wide string holds one UTF-16 code unit per wchar_t; a value
// above 0xFFFF (possible where wchar_t is 32 bits) is written as a surrogate pair.
void putInt(std::vector<uint8_t>& out, int32_t value);
void putLong(std::vector<uint8_t>& out, int64_t value);
bool putString(std::vector<uint8_t>& out, const std::string& text);
bool putWString(std::vector<uint8_t>& out, const std::wstring& text);

// CRC-32 (zlib's, the reflected 0xEDB88320 form) of a byte range.
uint32_t checksum(const uint8_t* data, size_t size);

// Exclusive-or with kScrambleKey; applying it twice gives the original bytes.
void scramble(uint8_t* data, size_t size);

// The value of configuration id 2003 for these payload names: each name
// followed by ";".
std::string payloadNameList(const std::vector<std::string>& names);

// The checked region alone: configuration block, payload records, Java data.
// Fails only when a length does not fit its field.
bool buildCheckedRegion(const OverlayContent& content, std::vector<uint8_t>& region);

// Sizes of the parts of a built overlay, as file positions relative to the
// start of the overlay.
struct OverlayLayout {
    uint64_t checkedRegionSize = 0;
    uint64_t configEnd = 0;            // first payload record
    uint64_t unextractedPosition = 0;  // first byte of the Java data
    uint64_t paddingSize = 0;
};

// The complete overlay for an image of `imageSize` bytes: header (magic, check
// flag, CRC-32 and length of the checked region), the checked region, then zero
// bytes up to the next multiple of kPadding of the whole file.
bool buildOverlay(const OverlayContent& content, uint64_t imageSize, std::vector<uint8_t>& overlay,
                  OverlayLayout* layout = nullptr);

}  // namespace overlay
