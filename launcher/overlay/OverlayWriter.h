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

// The value of payloadNames (2003) for these payload names: each name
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

// ---- streaming form ----
// The same bytes as buildOverlay, written piece by piece, for payloads too
// large to hold in memory: the configuration block is built in memory, each
// payload and the Java data is read from its source in bounded pieces.

// One part of the checked region read piece by piece (a payload file, the Java
// data). Its size is known before its first byte is written.
class PartSource {
public:
    virtual ~PartSource() = default;
    virtual uint64_t size() const = 0;
    // Up to `capacity` bytes; fewer only at the end of the part; 0 at the end
    // or on a read error.
    virtual size_t read(uint8_t* buffer, size_t capacity) = 0;
};

// A part held in memory.
class MemoryPart final : public PartSource {
public:
    explicit MemoryPart(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    size_t read(uint8_t* buffer, size_t capacity) override;

private:
    const std::vector<uint8_t>& bytes_;
    size_t pos_ = 0;
};

enum class WriteStatus {
    Ok,
    TooLarge,    // a value, a count or a part does not fit its field
    ShortPart,   // a part source ended (or failed) before its size
    SinkFailed,  // the sink refused bytes
};

// Piece size of the default part copy.
constexpr size_t kStreamPiece = size_t{1} << 20;

// Receives the overlay in file order.
class OverlaySink {
public:
    virtual ~OverlaySink() = default;
    // Appends bytes.
    virtual bool write(const uint8_t* data, size_t size) = 0;
    // Replaces bytes already written, `offset` counted from the overlay's first
    // byte: the header's checksum is known only when everything is written.
    virtual bool patch(uint64_t offset, const uint8_t* data, size_t size) = 0;
    // Appends the next `size` bytes of `source`, exclusive-ored with
    // kScrambleKey when `scrambled`, and gives the CRC-32 of the bytes as
    // appended. The default reads, changes, sums and appends kStreamPiece bytes
    // at a time; a sink may do the same work in its own way (in parallel).
    virtual WriteStatus copyPart(PartSource& source, uint64_t size, bool scrambled, uint32_t& crc);
};

// Everything an overlay carries, with the payloads and the Java data as sources.
struct StreamedContent {
    int32_t checkFlag = 1;
    ConfigEntries entries;
    std::vector<LocaleGroup> groups;
    std::vector<PartSource*> payloads;  // in record order
    PartSource* javaData = nullptr;     // none: no Java data
};

struct WriteResult {
    WriteStatus status = WriteStatus::Ok;
    size_t part = 0;  // with ShortPart: the payload index, payloads.size() for the Java data
};

// The size of the overlay writeOverlay would write, without reading any part;
// false when something does not fit its field (WriteStatus::TooLarge).
bool overlaySize(const StreamedContent& content, uint64_t imageSize, OverlayLayout& layout,
                 uint64_t& overlayBytes);

// Writes the overlay for an image of `imageSize` bytes to `sink`: the header
// with a zero checksum, the checked region, the padding, then the checksum.
WriteResult writeOverlay(const StreamedContent& content, uint64_t imageSize, OverlaySink& sink,
                         OverlayLayout* layout = nullptr);

}  // namespace overlay
