/*
 * Builds the overlay bytes that the launcher's Reader parses: header, configuration block, an
 * 8-byte length and the scrambled bytes of each payload, the unscrambled Java data, then zero
 * padding. overlaySize computes every offset first. writeOverlay then streams the parts through an
 * OverlaySink, folds their CRC-32 into one value and patches it into the header's checksum field
 * last. buildOverlay and buildCheckedRegion run the same path over in-memory content with a
 * VectorSink.
 */
#include "overlay/OverlayWriter.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace overlay {

namespace {

// Lowest byte first: value 0x01020304 with 4 bytes appends 04 03 02 01.
void putLittleEndian(std::vector<uint8_t>& out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Counts and lengths are written as int32, and the reader rejects negative ones.
bool fitsLength(uint64_t size) {
    return size <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
}

void putUnit(std::vector<uint8_t>& out, uint32_t unit) { putLittleEndian(out, unit, 2); }

// The configuration block: 8-bit entries, UTF-16 entries, locale groups.
bool buildConfigBlock(const ConfigEntries& entries, const std::vector<LocaleGroup>& groups,
                      std::vector<uint8_t>& block) {
    // Fields go out in the order readConfigEntries and readLocaleGroups read them; on false the
    // block holds a partial prefix and must not be used.
    block.clear();
    if (!fitsLength(entries.narrow.size()) || !fitsLength(entries.wide.size()) || !fitsLength(groups.size()))
        return false;
    putInt(block, static_cast<int32_t>(entries.narrow.size()));
    for (const auto& [id, value] : entries.narrow) {
        putInt(block, id);
        if (!putString(block, value)) return false;
    }
    putInt(block, static_cast<int32_t>(entries.wide.size()));
    for (const auto& [id, value] : entries.wide) {
        putInt(block, id);
        if (!putWString(block, value)) return false;
    }
    putInt(block, static_cast<int32_t>(groups.size()));
    for (const auto& group : groups) {
        if (!putString(block, group.prefix) || !fitsLength(group.entries.size())) return false;
        putInt(block, static_cast<int32_t>(group.entries.size()));
        for (const auto& [id, value] : group.entries) {
            putInt(block, id);
            if (!putWString(block, value)) return false;
        }
    }
    return true;
}

uint32_t crcUpdate(uint32_t crc, const uint8_t* data, size_t size) {
    uLong value = crc;
    // zlib takes at most a uInt per call
    while (size > 0) {
        const uInt chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        value = crc32(value, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(value);
}

uint32_t crcCombine(uint32_t first, uint32_t second, uint64_t secondSize) {
    if (secondSize == 0) return first;
    // The length parameter is a long, 32 bits on Windows. Combining is a shift
    // of the first CRC by the second part's length followed by an exclusive-or
    // with the second CRC: shift a gibibyte at a time (a second CRC of 0 adds
    // nothing), then combine with the rest.
    constexpr uint64_t kStep = uint64_t{1} << 30;
    uLong crc = first;
    // Trace for 3 GiB: the loop shifts twice by 1 GiB, leaving 1 GiB for the final combine with
    // the second CRC; exactly 1 GiB skips the loop.
    for (; secondSize > kStep; secondSize -= kStep) crc = crc32_combine(crc, 0, static_cast<z_off_t>(kStep));
    return static_cast<uint32_t>(crc32_combine(crc, second, static_cast<z_off_t>(secondSize)));
}

class VectorSink final : public OverlaySink {
public:
    explicit VectorSink(std::vector<uint8_t>& out) : out_(out) {}
    bool write(const uint8_t* data, size_t size) override {
        out_.insert(out_.end(), data, data + size);
        return true;
    }
    bool patch(uint64_t offset, const uint8_t* data, size_t size) override {
        // Only bytes already written can be patched; the subtraction keeps offset plus size from
        // overflowing.
        if (offset > out_.size() || out_.size() - offset < size) return false;
        std::copy(data, data + size, out_.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }

private:
    std::vector<uint8_t>& out_;
};

// The result points into parts and javaData, so both vectors must stay alive and unchanged while
// it is used; each pointer is taken after the last emplace_back into its vector. javaData is set
// even for empty Java data.
StreamedContent streamedFrom(const OverlayContent& content, std::vector<MemoryPart>& parts,
                             std::vector<MemoryPart>& javaData) {
    StreamedContent streamed;
    streamed.checkFlag = content.checkFlag;
    streamed.entries = content.entries;
    streamed.groups = content.groups;
    parts.reserve(content.payloads.size());
    for (const auto& payload : content.payloads) parts.emplace_back(payload);
    for (auto& part : parts) streamed.payloads.push_back(&part);
    javaData.emplace_back(content.javaData);
    streamed.javaData = &javaData.back();
    return streamed;
}

}  // namespace

void putInt(std::vector<uint8_t>& out, int32_t value) {
    putLittleEndian(out, static_cast<uint32_t>(value), 4);
}

void putLong(std::vector<uint8_t>& out, int64_t value) {
    putLittleEndian(out, static_cast<uint64_t>(value), 8);
}

bool putString(std::vector<uint8_t>& out, const std::string& text) {
    if (!fitsLength(text.size())) return false;
    putInt(out, static_cast<int32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return true;
}

bool putWString(std::vector<uint8_t>& out, const std::wstring& text) {
    std::vector<uint8_t> units;
    units.reserve(text.size() * 2);
    for (const wchar_t c : text) {
        const uint32_t code = static_cast<uint32_t>(c);
        // Code points above the BMP become a surrogate pair: U+1F600 gives 0xF600 after
        // subtracting 0x10000, high unit 0xD800 + 0x3D = 0xD83D, low unit 0xDC00 + 0x200 = 0xDE00.
        if (code > 0xFFFF && code <= 0x10FFFF) {
            putUnit(units, 0xD800 + ((code - 0x10000) >> 10));
            putUnit(units, 0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            // Values beyond U+10FFFF become U+FFFD; any other value up to 0xFFFF is written
            // unchanged as one unit.
            putUnit(units, code > 0xFFFF ? 0xFFFD : code);
        }
    }
    if (!fitsLength(units.size())) return false;
    // The length is the byte count, always even, as readWString requires.
    putInt(out, static_cast<int32_t>(units.size()));
    out.insert(out.end(), units.begin(), units.end());
    return true;
}

// The same CRC-32 from 0 that writeOverlay computes over the checked region.
uint32_t checksum(const uint8_t* data, size_t size) { return crcUpdate(0, data, size); }

void scramble(uint8_t* data, size_t size) { xorScrambleKey(data, size); }

// Each name is followed by ';': {"a", "b"} gives "a;b;", and no names give an empty string.
std::string payloadNameList(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& name : names) {
        list += name;
        list += ';';
    }
    return list;
}

size_t MemoryPart::read(uint8_t* buffer, size_t capacity) {
    const size_t count = std::min(capacity, bytes_.size() - pos_);
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + count), buffer);
    pos_ += count;
    return count;
}

WriteStatus OverlaySink::copyPart(PartSource& source, uint64_t size, bool scrambled, uint32_t& crc) {
    // The buffer is the smaller of size and kStreamPiece, and crc restarts at 0 for each part;
    // writeOverlay combines it into its running value.
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(size, kStreamPiece)));
    crc = 0;
    uint64_t done = 0;
    while (done < size) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size - done, piece.size()));
        const size_t got = source.read(piece.data(), want);
        // A source that yields nothing before size bytes have come is ShortPart, and so is one
        // that returns more than asked.
        if (got == 0 || got > want) return WriteStatus::ShortPart;
        if (scrambled) scramble(piece.data(), got);
        // The CRC covers the bytes as written, after scrambling.
        crc = crcUpdate(crc, piece.data(), got);
        if (!write(piece.data(), got)) return WriteStatus::SinkFailed;
        done += got;
    }
    return WriteStatus::Ok;
}

bool overlaySize(const StreamedContent& content, uint64_t imageSize, OverlayLayout& layout,
                 uint64_t& overlayBytes) {
    std::vector<uint8_t> block;
    if (!buildConfigBlock(content.entries, content.groups, block)) return false;
    // Half the int64 range keeps every sum below representable in the int64 length field of the
    // header.
    constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / 2;
    uint64_t region = block.size();
    layout.configEnd = kCheckedRegionOffset + region;
    for (const PartSource* part : content.payloads) {
        const uint64_t size = part->size();
        // Each payload adds its 8-byte length record; the test is arranged so that region + 8 +
        // size cannot overflow.
        if (size > kLimit || region > kLimit - 8 - size) return false;
        region += 8 + size;
    }
    layout.unextractedPosition = kCheckedRegionOffset + region;
    const uint64_t javaSize = content.javaData ? content.javaData->size() : 0;
    if (javaSize > kLimit || region > kLimit - javaSize) return false;
    region += javaSize;
    layout.checkedRegionSize = region;
    const uint64_t end = imageSize + kHeaderSize + region;
    // Pads the whole file, image included, to a multiple of kPadding: image 1000 and region 100
    // give end 1120, 1120 % 512 = 96, padding 416, overlayBytes 536; an end already on a multiple
    // gives 0.
    layout.paddingSize = (kPadding - end % kPadding) % kPadding;
    overlayBytes = kHeaderSize + region + layout.paddingSize;
    return true;
}

WriteResult writeOverlay(const StreamedContent& content, uint64_t imageSize, OverlaySink& sink,
                         OverlayLayout* layout) {
    WriteResult result;
    OverlayLayout sizes;
    uint64_t total = 0;
    std::vector<uint8_t> block;
    if (!overlaySize(content, imageSize, sizes, total) || !buildConfigBlock(content.entries, content.groups, block)) {
        result.status = WriteStatus::TooLarge;
        return result;
    }
    auto fail = [&result](WriteStatus status, size_t part = 0) {
        result.status = status;
        result.part = part;
        return result;
    };
    std::vector<uint8_t> header;
    putInt(header, static_cast<int32_t>(kMagic));
    putInt(header, content.checkFlag);
    // Offset 8 of the sink's bytes, after magic and check flag, is where patch writes the final
    // CRC, so the sink must start at the overlay's first byte.
    putInt(header, 0);  // the checksum, patched at the end
    putLong(header, static_cast<int64_t>(sizes.checkedRegionSize));
    if (!sink.write(header.data(), header.size()) || !sink.write(block.data(), block.size()))
        return fail(WriteStatus::SinkFailed);
    // The CRC starts with the block and never covers the header or the padding.
    uint32_t crc = crcUpdate(0, block.data(), block.size());
    auto copy = [&](PartSource& part, bool scrambled, size_t index) {
        uint32_t partCrc = 0;
        const uint64_t size = part.size();
        const WriteStatus status = sink.copyPart(part, size, scrambled, partCrc);
        if (status == WriteStatus::Ok) crc = crcCombine(crc, partCrc, size);
        // result.part names the part being copied, so a failure reports its index; the Java data
        // has index payloads.size().
        result.part = index;
        return status;
    };
    for (size_t i = 0; i < content.payloads.size(); ++i) {
        std::vector<uint8_t> record;
        putLong(record, static_cast<int64_t>(content.payloads[i]->size()));
        if (!sink.write(record.data(), record.size())) return fail(WriteStatus::SinkFailed);
        crc = crcUpdate(crc, record.data(), record.size());
        // Payloads are scrambled; the Java data below is not.
        if (const WriteStatus status = copy(*content.payloads[i], true, i); status != WriteStatus::Ok)
            return fail(status, i);
    }
    if (content.javaData != nullptr) {
        if (const WriteStatus status = copy(*content.javaData, false, content.payloads.size());
            status != WriteStatus::Ok)
            return fail(status, content.payloads.size());
    }
    const std::vector<uint8_t> zeros(static_cast<size_t>(sizes.paddingSize), 0);
    if (!sink.write(zeros.data(), zeros.size())) return fail(WriteStatus::SinkFailed);
    std::vector<uint8_t> checksumField;
    putInt(checksumField, static_cast<int32_t>(crc));
    if (!sink.patch(8, checksumField.data(), checksumField.size())) return fail(WriteStatus::SinkFailed);
    if (layout) *layout = sizes;
    result.part = 0;
    return result;
}

bool buildCheckedRegion(const OverlayContent& content, std::vector<uint8_t>& region) {
    std::vector<uint8_t> overlay;
    OverlayLayout layout;
    // Image size 0 changes only the padding; the checked region lies between header and padding,
    // so it does not depend on the image size.
    if (!buildOverlay(content, 0, overlay, &layout)) return false;
    region.assign(overlay.begin() + static_cast<std::ptrdiff_t>(kHeaderSize),
                  overlay.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + layout.checkedRegionSize));
    return true;
}

bool buildOverlay(const OverlayContent& content, uint64_t imageSize, std::vector<uint8_t>& overlay,
                  OverlayLayout* layout) {
    std::vector<MemoryPart> parts, javaData;
    const StreamedContent streamed = streamedFrom(content, parts, javaData);
    overlay.clear();
    VectorSink sink(overlay);
    return writeOverlay(streamed, imageSize, sink, layout).status == WriteStatus::Ok;
}

}  // namespace overlay
