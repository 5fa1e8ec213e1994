/*
 * Reads, checks and builds the resource formats that go into an image: .ico files and icon groups,
 * version resources, the execution level in a manifest, and the format of a splash image. Every
 * multi-byte field goes through the little-endian helpers get, append and put. Icons flow from
 * parseIcoFile into IconImage values, which replaceIconGroup turns into icon resources plus one
 * group resource inside a pe::ResourceTable. A version resource is built as a tree of Block values
 * and written by writeBlock. It is read back by walking BlockView positions over the original
 * bytes, without building a tree.
 */
#include "ResourceFormats.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace cvlpack::res {

namespace {

// Reads n bytes at `at` as a little-endian number (n at most 4); bytes 0x34 0x12 with n = 2 give
// 0x1234. There is no bounds check, so callers must prove that at + n lies inside the buffer.
uint32_t get(const uint8_t* b, size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = n; i-- > 0;) v = (v << 8) | b[at + i];
    return v;
}

// Appends the low n bytes of value, least significant first.
void append(std::vector<uint8_t>& b, uint32_t value, size_t n) {
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Overwrites n bytes that already exist at `at`; used to patch a length once the bytes it counts
// have been written.
void put(std::vector<uint8_t>& b, size_t at, uint32_t value, size_t n) {
    for (size_t i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr uint8_t kPngMagic[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// An icon image in bitmap form starts with a header whose first 32-bit field is its own size, 40.
constexpr size_t kDibHeaderSize = 40;

bool startsWith(const std::vector<uint8_t>& data, const uint8_t* magic, size_t n) {
    return data.size() >= n && std::memcmp(data.data(), magic, n) == 0;
}

}  // namespace

// ---------------------------------------------------------------- icons

bool parseIcoFile(const std::vector<uint8_t>& file, std::vector<IconImage>& images, std::string& error) {
    images.clear();
    const uint8_t* b = file.data();
    // The header is a reserved word that must be 0, a type that must be 1 for icons, and the image
    // count; the size test comes first so that the reads stay inside the file.
    if (file.size() < 6 || get(b, 0, 2) != 0 || get(b, 2, 2) != 1) {
        error = "not an .ico file (no icon directory)";
        return false;
    }
    const size_t count = get(b, 4, 2);
    if (count == 0) {
        error = "the .ico file holds no image";
        return false;
    }
    // Each directory entry is 16 bytes; dividing instead of multiplying cannot overflow. A 38-byte
    // file allows at most (38 - 6) / 16 = 2 entries.
    if ((file.size() - 6) / 16 < count) {
        error = "the .ico file is cut short inside its directory";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = 6 + 16 * i;
        const uint32_t size = get(b, entry + 8, 4);
        const uint32_t offset = get(b, entry + 12, 4);
        const std::string which = "image " + std::to_string(i + 1) + " of the .ico file";
        // offset > size is tested first so that size - offset cannot wrap; an image of zero bytes
        // is refused as well.
        if (size == 0 || offset > file.size() || file.size() - offset < size) {
            error = which + " lies outside the file";
            return false;
        }
        IconImage image;
        image.width = b[entry];
        image.height = b[entry + 1];
        image.colors = b[entry + 2];
        image.planes = static_cast<uint16_t>(get(b, entry + 4, 2));
        image.bitCount = static_cast<uint16_t>(get(b, entry + 6, 2));
        image.data.assign(b + offset, b + offset + size);
        const bool png = startsWith(image.data, kPngMagic, sizeof kPngMagic);
        // A PNG is recognised by its signature, and a bitmap by its first field equalling the
        // header size, which also requires 40 bytes of data.
        const bool dib = image.data.size() >= kDibHeaderSize && get(image.data.data(), 0, 4) == kDibHeaderSize;
        if (!png && !dib) {
            error = which + " is neither a PNG image nor a bitmap";
            return false;
        }
        // The loader picks an image by the group's fields; fill in what
        // some icon editors leave at zero.
        if (image.planes == 0) image.planes = 1;
        if (image.bitCount == 0) {
            // A bitmap header holds its bit count at byte 14; a PNG with bit depth 8 (byte 24) and
            // colour type 6 (byte 25) has four 8-bit channels, which gives 32.
            if (dib) image.bitCount = static_cast<uint16_t>(get(image.data.data(), 14, 2));
            else if (image.data.size() >= 26 && image.data[25] == 6 && image.data[24] == 8) image.bitCount = 32;
        }
        images.push_back(std::move(image));
    }
    return true;
}

// Same header as an .ico file, but each entry is 14 bytes and ends with the 16-bit id of an icon
// resource instead of a file offset; a count of zero is accepted here.
bool parseIconGroup(const std::vector<uint8_t>& data, std::vector<GroupEntry>& entries, std::string& error) {
    entries.clear();
    const uint8_t* b = data.data();
    if (data.size() < 6 || get(b, 0, 2) != 0 || get(b, 2, 2) != 1) {
        error = "not an icon group";
        return false;
    }
    const size_t count = get(b, 4, 2);
    if ((data.size() - 6) / 14 < count) {
        error = "icon group cut short";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 6 + 14 * i;
        GroupEntry e;
        e.width = b[at];
        e.height = b[at + 1];
        e.colors = b[at + 2];
        e.planes = static_cast<uint16_t>(get(b, at + 4, 2));
        e.bitCount = static_cast<uint16_t>(get(b, at + 6, 2));
        e.bytes = get(b, at + 8, 4);
        e.id = static_cast<uint16_t>(get(b, at + 12, 2));
        entries.push_back(e);
    }
    return true;
}

// A first pass parses every group before the table changes, so a damaged group stops the call with
// the table untouched. If a group with this name exists, its language replaces the one passed in.
// The group is then rebuilt under the same name with fresh icon ids.
bool replaceIconGroup(pe::ResourceTable& table, uint16_t group, uint16_t language,
                      const std::vector<IconImage>& images, std::string& error) {
    // The group's count field is 16 bits.
    if (images.empty() || images.size() > 0xFFFF) {
        error = "an icon group needs from 1 to 65535 images";
        return false;
    }
    // The icons of the old group go, unless another group uses them too.
    std::set<uint16_t> oldIcons, keptIcons;
    bool found = false;
    for (const auto& item : table.items) {
        if (!item.type.is(pe::kTypeGroupIcon)) continue;
        std::vector<GroupEntry> entries;
        if (!parseIconGroup(item.data, entries, error)) {
            error = "the stub's icon group: " + error;
            return false;
        }
        const bool replaced = item.name.is(group);
        if (replaced && !found) {
            language = item.language;
            found = true;
        }
        // Ids listed by the replaced group go to oldIcons and all others to keptIcons; an id in
        // both sets survives the removal below.
        for (const auto& e : entries) (replaced ? oldIcons : keptIcons).insert(e.id);
    }
    table.remove(pe::kTypeGroupIcon, group);
    // Only icons with numeric names can be listed by a group, so named icons are never removed.
    std::erase_if(table.items, [&](const pe::Resource& r) {
        return r.type.is(pe::kTypeIcon) && !r.name.named && oldIcons.count(r.name.id) && !keptIcons.count(r.name.id);
    });
    std::set<uint16_t> used;
    for (const auto& item : table.items)
        if (item.type.is(pe::kTypeIcon) && !item.name.named) used.insert(item.name.id);

    std::vector<uint8_t> groupData;
    append(groupData, 0, 2);
    append(groupData, 1, 2);
    append(groupData, static_cast<uint32_t>(images.size()), 2);
    // New ids start at 1 and skip every id still in use: with {1, 2, 5} in use, three images get
    // 3, 4 and 6.
    uint16_t next = 1;
    for (const auto& image : images) {
        while (used.count(next)) {
            // Tested before the increment so that next never wraps round to 0.
            if (next == 0xFFFF) {
                error = "no free icon ids left";
                return false;
            }
            ++next;
        }
        used.insert(next);
        groupData.push_back(image.width);
        groupData.push_back(image.height);
        groupData.push_back(image.colors);
        // Reserved byte. The entry is width, height, colours, reserved, planes, bit count, byte
        // size and resource id, 14 bytes in all, matching parseIconGroup.
        groupData.push_back(0);
        append(groupData, image.planes, 2);
        append(groupData, image.bitCount, 2);
        append(groupData, static_cast<uint32_t>(image.data.size()), 4);
        append(groupData, next, 2);
        // Each image becomes its own icon resource under the id that its group entry names.
        table.items.push_back({pe::ResourceId::number(pe::kTypeIcon), pe::ResourceId::number(next), language, 0, image.data});
    }
    table.items.push_back(
        {pe::ResourceId::number(pe::kTypeGroupIcon), pe::ResourceId::number(group), language, 0, std::move(groupData)});
    return true;
}

// ---------------------------------------------------------------- version resource

bool parseVersionNumber(const std::string& text, std::array<uint16_t, 4>& parts) {
    // Accepts one to four dot-separated decimal parts of 1 to 5 digits, each at most 65535;
    // missing parts stay 0. "1.2" gives {1, 2, 0, 0}, while "", "1..2", "1." (empty last part),
    // "1.2.3.4.5" and "70000" are refused.
    parts = {};
    size_t index = 0, start = 0;
    while (true) {
        const size_t end = std::min(text.find('.', start), text.size());
        // The five-digit limit keeps value below 100000, so it cannot overflow before the 0xFFFF
        // test.
        if (index == 4 || end == start || end - start > 5) return false;
        uint32_t value = 0;
        for (size_t i = start; i < end; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        }
        if (value > 0xFFFF) return false;
        parts[index++] = static_cast<uint16_t>(value);
        if (end == text.size()) return true;
        start = end + 1;
    }
}

std::string versionText(const std::array<uint16_t, 4>& parts) {
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
           std::to_string(parts[3]);
}

namespace {

// One block of a version resource: length, value length, type, key, value,
// children, each part starting at a multiple of 4.
struct Block {
    std::wstring key;
    std::vector<uint8_t> value;
    uint16_t valueLength = 0;   // bytes for binary values, characters for text
    uint16_t type = 0;          // 1: text value
    std::vector<Block> children;
};

void pad4(std::vector<uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

// Each block starts 4-aligned. Its length is first written as 0 and patched once its children are
// out, so it counts from the block's start to the end of its last child, without any padding after
// it. The key is written as UTF-16 code units followed by a zero unit.
void writeBlock(std::vector<uint8_t>& out, const Block& block) {
    pad4(out);
    const size_t start = out.size();
    append(out, 0, 2);
    append(out, block.valueLength, 2);
    append(out, block.type, 2);
    for (wchar_t c : block.key) append(out, static_cast<uint32_t>(c), 2);
    append(out, 0, 2);
    pad4(out);
    out.insert(out.end(), block.value.begin(), block.value.end());
    for (const auto& child : block.children) writeBlock(out, child);
    put(out, start, static_cast<uint32_t>(out.size() - start), 2);
}

Block textBlock(const std::wstring& key, const std::wstring& value) {
    Block b;
    b.key = key;
    b.type = 1;
    // For text the value length counts characters including the terminating zero: "1.0" gives 4.
    b.valueLength = static_cast<uint16_t>(value.size() + 1);
    for (wchar_t c : value) append(b.value, static_cast<uint32_t>(c), 2);
    append(b.value, 0, 2);
    return b;
}

constexpr uint32_t kFixedSignature = 0xFEEF04BDu;
constexpr size_t kFixedSize = 52;
constexpr uint32_t kFileTypeApp = 1;
constexpr uint32_t kFileTypeDll = 2;

}  // namespace

std::vector<uint8_t> buildVersionResource(const VersionFields& fields, bool dll) {
    Block root;
    root.key = L"VS_VERSION_INFO";
    // The fixed part is the 13 32-bit fields appended below, 52 bytes.
    root.valueLength = kFixedSize;
    append(root.value, kFixedSignature, 4);
    append(root.value, 0x00010000, 4);  // structure version 1.0
    append(root.value, uint32_t{fields.fileVersion[0]} << 16 | fields.fileVersion[1], 4);
    append(root.value, uint32_t{fields.fileVersion[2]} << 16 | fields.fileVersion[3], 4);
    append(root.value, uint32_t{fields.productVersion[0]} << 16 | fields.productVersion[1], 4);
    append(root.value, uint32_t{fields.productVersion[2]} << 16 | fields.productVersion[3], 4);
    append(root.value, 0x3F, 4);        // flags mask
    append(root.value, 0, 4);           // flags: none
    append(root.value, 0x00040004, 4);  // Windows NT, 32-bit API
    append(root.value, dll ? kFileTypeDll : kFileTypeApp, 4);
    append(root.value, 0, 4);           // subtype
    append(root.value, 0, 4);           // date: none, so that builds are reproducible
    append(root.value, 0, 4);

    Block table;
    // The string table's key spells, in hex, the same language and code page that the Translation
    // value holds as two 16-bit words.
    table.key = L"040904B0";
    table.type = 1;
    // The strings keep the order in which fields.strings lists them.
    for (const auto& [key, value] : fields.strings) table.children.push_back(textBlock(key, value));
    Block stringInfo;
    stringInfo.key = L"StringFileInfo";
    stringInfo.type = 1;
    stringInfo.children.push_back(std::move(table));
    Block translation;
    translation.key = L"Translation";
    // Translation is a binary value (type 0) of 4 bytes, counted in bytes.
    translation.valueLength = 4;
    append(translation.value, 0x0409, 2);
    append(translation.value, 0x04B0, 2);
    Block varInfo;
    varInfo.key = L"VarFileInfo";
    varInfo.type = 1;
    varInfo.children.push_back(std::move(translation));
    root.children.push_back(std::move(stringInfo));
    root.children.push_back(std::move(varInfo));

    std::vector<uint8_t> out;
    writeBlock(out, root);
    return out;
}

namespace {

// Holds positions into the parsed bytes instead of copies; every position lies in [start, end].
struct BlockView {
    size_t start = 0, end = 0;        // the block's bytes
    std::wstring key;
    size_t value = 0;                 // position of the value
    uint16_t valueLength = 0, type = 0;
    size_t children = 0;              // position of the first child
};

// Reads the block header at `at` without going past `limit`, the parent's end. The key must end
// with a zero unit inside the block. The value and the children each start at the next multiple of
// 4, clamped to the block's end.
bool readBlock(const std::vector<uint8_t>& d, size_t at, size_t limit, BlockView& v) {
    if (at > limit || limit - at < 6) return false;
    const size_t length = get(d.data(), at, 2);
    if (length < 6 || length > limit - at) return false;
    v.start = at;
    v.end = at + length;
    v.valueLength = static_cast<uint16_t>(get(d.data(), at + 2, 2));
    v.type = static_cast<uint16_t>(get(d.data(), at + 4, 2));
    v.key.clear();
    size_t p = at + 6;
    while (true) {
        if (v.end - p < 2) return false;
        const uint32_t c = get(d.data(), p, 2);
        p += 2;
        if (c == 0) break;
        v.key += static_cast<wchar_t>(c);
    }
    // A key ending at position 38 puts the value at 40.
    p = std::min((p + 3) / 4 * 4, v.end);
    v.value = p;
    // Text values count characters, so their byte size is twice valueLength.
    const size_t valueBytes = v.type == 1 ? size_t{v.valueLength} * 2 : v.valueLength;
    if (v.end - p < valueBytes) {
        // Some writers count the text in bytes; take what the block holds.
        if (v.type != 1) return false;
    }
    // Clamping keeps a text value that is too long, as allowed above, inside the block.
    p = std::min(p + valueBytes, v.end);
    v.children = std::min((p + 3) / 4 * 4, v.end);
    return true;
}

template <typename Visit>
bool forEachChild(const std::vector<uint8_t>& d, const BlockView& parent, Visit visit) {
    size_t at = parent.children;
    while (at < parent.end) {
        BlockView child;
        if (!readBlock(d, at, parent.end, child)) return false;
        if (!visit(child)) return false;
        // A block's length leaves out its trailing padding, so the next sibling starts at the end
        // rounded up to 4.
        at = (child.end + 3) / 4 * 4;
    }
    return true;
}

// Stops at the first zero unit or at the block's end rather than trusting valueLength, which some
// writers give in bytes.
std::wstring textValue(const std::vector<uint8_t>& d, const BlockView& v) {
    std::wstring text;
    for (size_t p = v.value; p + 1 < v.end; p += 2) {
        const uint32_t c = get(d.data(), p, 2);
        if (c == 0) break;
        text += static_cast<wchar_t>(c);
    }
    return text;
}

}  // namespace

bool parseVersionResource(const std::vector<uint8_t>& data, VersionSummary& s, std::string& error) {
    s = {};
    BlockView root;
    // The root block must be VS_VERSION_INFO and must lie entirely inside the data.
    if (!readBlock(data, 0, data.size(), root) || root.key != L"VS_VERSION_INFO") {
        error = "not a version resource";
        return false;
    }
    if (root.valueLength < kFixedSize || root.end - root.value < kFixedSize ||
        get(data.data(), root.value, 4) != kFixedSignature) {
        error = "version resource without its fixed part";
        return false;
    }
    // Splits the two packed 32-bit fields at `at` back into four words, the reverse of the packing
    // in buildVersionResource.
    auto words = [&](size_t at, std::array<uint16_t, 4>& parts) {
        const uint32_t ms = get(data.data(), at, 4), ls = get(data.data(), at + 4, 4);
        parts = {static_cast<uint16_t>(ms >> 16), static_cast<uint16_t>(ms), static_cast<uint16_t>(ls >> 16),
                 static_cast<uint16_t>(ls)};
    };
    // In the fixed part the file version is at byte 8, after the signature and structure version,
    // the product version at 16, and the file type at 36.
    words(root.value + 8, s.fileVersion);
    words(root.value + 16, s.productVersion);
    s.fileType = get(data.data(), root.value + 36, 4);
    // Every child of the root is read as a block, so a damaged one fails the whole parse. Only the
    // first string table is kept, and only StringFileInfo is descended into.
    const bool sound = forEachChild(data, root, [&](const BlockView& info) {
        if (info.key != L"StringFileInfo") return true;
        return forEachChild(data, info, [&](const BlockView& table) {
            if (!s.table.empty()) return true;
            s.table = table.key;
            return forEachChild(data, table, [&](const BlockView& entry) {
                s.strings.emplace_back(entry.key, textValue(data, entry));
                return true;
            });
        });
    });
    if (!sound) {
        error = "version resource damaged";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- manifest

bool isExecutionLevel(const std::string& level) {
    // The comparison is exact and case-sensitive.
    return level == "asInvoker" || level == "highestAvailable" || level == "requireAdministrator";
}

// Scans the tags in order and skips comments whole, so a commented-out element is not counted. It
// requires exactly one requestedExecutionLevel element with exactly one level attribute, and on
// success sets [begin, end) to the text between the value's quotes. An unterminated comment or tag
// ends the scan.
bool findExecutionLevel(const std::string& m, size_t& begin, size_t& end, std::string& error) {
    static const std::string kElement = "requestedExecutionLevel";
    size_t found = std::string::npos;
    size_t at = 0;
    while (at < m.size()) {
        const size_t open = m.find('<', at);
        if (open == std::string::npos) break;
        if (m.compare(open, 4, "<!--") == 0) {
            const size_t close = m.find("-->", open + 4);
            if (close == std::string::npos) break;
            at = close + 3;
            continue;
        }
        // The element's name, with or without a namespace prefix.
        size_t nameEnd = open + 1;
        while (nameEnd < m.size() && std::string(" \t\r\n/>").find(m[nameEnd]) == std::string::npos) ++nameEnd;
        std::string name = m.substr(open + 1, nameEnd - open - 1);
        // A prefixed name such as asmv3:requestedExecutionLevel is compared by its local part.
        if (const size_t colon = name.find(':'); colon != std::string::npos) name = name.substr(colon + 1);
        // A closing tag stops the name scan at its '/', gives an empty name and is passed over.
        const size_t close = m.find('>', open);
        if (close == std::string::npos) break;
        if (name == kElement) {
            if (found != std::string::npos) {
                error = "the manifest has more than one requestedExecutionLevel element";
                return false;
            }
            found = open;
            // The level attribute: "level", blanks, "=", blanks, a quoted value.
            size_t p = nameEnd;
            bool have = false;
            // Steps through name="value" pairs, with either kind of quote, so other attributes are
            // skipped; anything else, such as the "/" of a self-closing tag, ends the loop.
            while (p < close) {
                while (p < close && std::string(" \t\r\n").find(m[p]) != std::string::npos) ++p;
                size_t attrEnd = p;
                while (attrEnd < close && std::string(" \t\r\n=/").find(m[attrEnd]) == std::string::npos) ++attrEnd;
                const std::string attr = m.substr(p, attrEnd - p);
                size_t q = attrEnd;
                while (q < close && std::string(" \t\r\n").find(m[q]) != std::string::npos) ++q;
                if (q >= close || m[q] != '=') break;
                ++q;
                while (q < close && std::string(" \t\r\n").find(m[q]) != std::string::npos) ++q;
                if (q >= close || (m[q] != '"' && m[q] != '\'')) break;
                const size_t valueEnd = m.find(m[q], q + 1);
                // The value must close with the same quote before the tag's '>'.
                if (valueEnd == std::string::npos || valueEnd > close) break;
                if (attr == "level") {
                    if (have) {
                        error = "the manifest's requestedExecutionLevel has two level attributes";
                        return false;
                    }
                    have = true;
                    begin = q + 1;
                    end = valueEnd;
                }
                p = valueEnd + 1;
            }
            if (!have) {
                error = "the manifest's requestedExecutionLevel element has no level attribute";
                return false;
            }
        }
        at = close + 1;
    }
    if (found == std::string::npos) {
        error = "the manifest has no requestedExecutionLevel element";
        return false;
    }
    return true;
}

bool setExecutionLevel(std::string& manifest, const std::string& level, std::string& error) {
    if (!isExecutionLevel(level)) {
        error = "unknown execution level \"" + level + "\"";
        return false;
    }
    size_t begin = 0, end = 0;
    if (!findExecutionLevel(manifest, begin, end, error)) return false;
    // Only the value between the quotes changes; replacing asInvoker with requireAdministrator
    // makes the manifest 11 characters longer.
    manifest.replace(begin, end - begin, level);
    return true;
}

// ---------------------------------------------------------------- splash image

std::string imageFormat(const std::vector<uint8_t>& data) {
    // Names the format from the leading signature bytes; data shorter than a signature, or
    // matching none, gives an empty name.
    static const uint8_t kGif87[] = {'G', 'I', 'F', '8', '7', 'a'};
    static const uint8_t kGif89[] = {'G', 'I', 'F', '8', '9', 'a'};
    static const uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
    static const uint8_t kBmp[] = {'B', 'M'};
    if (startsWith(data, kPngMagic, sizeof kPngMagic)) return "PNG";
    if (startsWith(data, kGif87, sizeof kGif87) || startsWith(data, kGif89, sizeof kGif89)) return "GIF";
    if (startsWith(data, kJpeg, sizeof kJpeg)) return "JPEG";
    if (startsWith(data, kBmp, sizeof kBmp)) return "BMP";
    return "";
}

}  // namespace cvlpack::res
