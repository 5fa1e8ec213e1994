#include "overlay/OverlayWriter.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace overlay {

namespace {

void putLittleEndian(std::vector<uint8_t>& out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool fitsLength(uint64_t size) {
    return size <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
}

void putUnit(std::vector<uint8_t>& out, uint32_t unit) { putLittleEndian(out, unit, 2); }

// Position of configEnd and of the first byte behind the records, recorded
// while the region is built.
struct RegionMarks {
    uint64_t configEnd = 0;
    uint64_t unextracted = 0;
};

bool buildRegion(const OverlayContent& content, std::vector<uint8_t>& region, RegionMarks& marks) {
    region.clear();
    const auto& entries = content.entries;
    if (!fitsLength(entries.narrow.size()) || !fitsLength(entries.wide.size()) ||
        !fitsLength(content.groups.size()))
        return false;
    putInt(region, static_cast<int32_t>(entries.narrow.size()));
    for (const auto& [id, value] : entries.narrow) {
        putInt(region, id);
        if (!putString(region, value)) return false;
    }
    putInt(region, static_cast<int32_t>(entries.wide.size()));
    for (const auto& [id, value] : entries.wide) {
        putInt(region, id);
        if (!putWString(region, value)) return false;
    }
    putInt(region, static_cast<int32_t>(content.groups.size()));
    for (const auto& group : content.groups) {
        if (!putString(region, group.prefix) || !fitsLength(group.entries.size())) return false;
        putInt(region, static_cast<int32_t>(group.entries.size()));
        for (const auto& [id, value] : group.entries) {
            putInt(region, id);
            if (!putWString(region, value)) return false;
        }
    }
    marks.configEnd = region.size();
    for (const auto& data : content.payloads) {
        putLong(region, static_cast<int64_t>(data.size()));
        const size_t start = region.size();
        region.insert(region.end(), data.begin(), data.end());
        scramble(region.data() + start, data.size());
    }
    marks.unextracted = region.size();
    region.insert(region.end(), content.javaData.begin(), content.javaData.end());
    return true;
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
        if (code > 0xFFFF && code <= 0x10FFFF) {
            putUnit(units, 0xD800 + ((code - 0x10000) >> 10));
            putUnit(units, 0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            putUnit(units, code > 0xFFFF ? 0xFFFD : code);
        }
    }
    if (!fitsLength(units.size())) return false;
    putInt(out, static_cast<int32_t>(units.size()));
    out.insert(out.end(), units.begin(), units.end());
    return true;
}

uint32_t checksum(const uint8_t* data, size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt per call
    while (size > 0) {
        const uInt chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        crc = crc32(crc, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

void scramble(uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) data[i] ^= kScrambleKey;
}

std::string payloadNameList(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& name : names) {
        list += name;
        list += ';';
    }
    return list;
}

bool buildCheckedRegion(const OverlayContent& content, std::vector<uint8_t>& region) {
    RegionMarks marks;
    return buildRegion(content, region, marks);
}

bool buildOverlay(const OverlayContent& content, uint64_t imageSize, std::vector<uint8_t>& overlay,
                  OverlayLayout* layout) {
    std::vector<uint8_t> region;
    RegionMarks marks;
    if (!buildRegion(content, region, marks)) return false;
    overlay.clear();
    overlay.reserve(kHeaderSize + region.size() + kPadding);
    putInt(overlay, static_cast<int32_t>(kMagic));
    putInt(overlay, content.checkFlag);
    putInt(overlay, static_cast<int32_t>(checksum(region.data(), region.size())));
    putLong(overlay, static_cast<int64_t>(region.size()));
    overlay.insert(overlay.end(), region.begin(), region.end());
    const uint64_t end = imageSize + overlay.size();
    const uint64_t padding = (kPadding - end % kPadding) % kPadding;
    overlay.resize(overlay.size() + static_cast<size_t>(padding), 0);
    if (layout) {
        layout->checkedRegionSize = region.size();
        layout->configEnd = kCheckedRegionOffset + marks.configEnd;
        layout->unextractedPosition = kCheckedRegionOffset + marks.unextracted;
        layout->paddingSize = padding;
    }
    return true;
}

}  // namespace overlay
