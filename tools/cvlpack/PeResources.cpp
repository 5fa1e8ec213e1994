/*
 * Reads and rewrites the resource directory of a Windows PE image. parseResourceDirectory walks
 * the three-level tree of a resource section (type, name, language) into a flat ResourceTable
 * whose items carry copies of their data. buildResourceDirectory lays such a table out again as
 * the bytes of a new section. readImageLayout locates the headers, data directories and resource
 * section for the other image functions. readImageResources feeds the resource section to the
 * parser, and writeImageResources replaces that section with a rebuilt one, moving only trailing
 * base-relocation sections and refreshing the header sizes and checksum.
 */
#include "PeResources.h"

#include <algorithm>
#include <map>
#include <set>

namespace cvlpack::pe {

namespace {

// Assembles n bytes at b+at as a little-endian value, so bytes 34 12 give 0x1234; there is no
// bounds check, and callers check the range first.
uint32_t get(const uint8_t* b, size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = n; i-- > 0;) v = (v << 8) | b[at + i];
    return v;
}

// Stores the low n bytes of value little-endian; b must already hold at+n bytes.
void put(std::vector<uint8_t>& b, size_t at, uint32_t value, size_t n) {
    for (size_t i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Rounds up to a multiple of alignment, e.g. 13 becomes 16 for an alignment of 8; alignment must
// not be 0.
uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The high bit of an entry's target marks a subtable rather than a data entry, and the high bit of
// its name field marks a string offset rather than a number.
constexpr uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr uint32_t kNameFlag = 0x80000000u;
// A table header holds its two 16-bit entry counts at 12 and 14, an entry is a name field plus a
// target, and a leaf data entry holds an RVA, a size, a code page and a reserved word.
constexpr size_t kDirectoryHeader = 16;
constexpr size_t kDirectoryEntry = 8;
constexpr size_t kDataEntry = 16;
// Type, name and language: the tree is exactly three tables deep.
constexpr int kLevels = 3;

// Bounds of the reading: a directory is a tree, so every table and leaf is
// reached once, and the leaves' data cannot add up to more than the section.
struct ParseState {
    const uint8_t* section;
    size_t size;
    // RVA of the section's first byte, subtracted from a leaf's RVA to get the leaf's offset
    // within the section.
    uint32_t rva;
    // Offsets of tables and data entries already read share one set, so a cycle, or any offset
    // used twice by either kind, is refused.
    std::set<uint32_t> visited;
    // Running sum of leaf sizes; since each leaf lies inside the section, a sum beyond the section
    // size means two leaves share bytes.
    uint64_t dataTotal = 0;
    std::string* error;

    // Prefixes the message, stores it and returns false, so callers can write return s.fail(...).
    bool fail(const std::string& message) {
        *error = "resource directory: " + message;
        return false;
    }
};

// Decodes a name field: either a plain number up to 65535, or, with the flag set, an offset to a
// 16-bit length followed by that many UTF-16 units, each widened to wchar_t.
bool readName(ParseState& s, uint32_t field, ResourceId& id) {
    if ((field & kNameFlag) == 0) {
        if (field > 0xFFFF) return s.fail("an id entry above 65535");
        id = ResourceId::number(static_cast<uint16_t>(field));
        return true;
    }
    const uint32_t offset = field & ~kNameFlag;
    // offset is compared with size before size - offset is formed, so the subtraction cannot wrap.
    if (offset > s.size || s.size - offset < 2) return s.fail("a name lies outside the section");
    const uint32_t length = get(s.section, offset, 2);
    // Dividing the remaining room by 2 avoids multiplying length; e.g. 5 bytes left allow at most
    // 2 units.
    if ((s.size - offset - 2) / 2 < length) return s.fail("a name runs past the end of the section");
    id.named = true;
    id.id = 0;
    id.name.clear();
    for (uint32_t i = 0; i < length; ++i) id.name += static_cast<wchar_t>(get(s.section, offset + 2 + 2 * i, 2));
    return true;
}

// Reads the table at offset for the given level, recording the ids met so far in path and
// appending one Resource per leaf; recursion stops at three levels.
bool readTable(ParseState& s, uint32_t offset, int level, Resource& path, ResourceTable& table) {
    if (!s.visited.insert(offset).second) return s.fail("a table is reached twice");
    if (offset > s.size || s.size - offset < kDirectoryHeader) return s.fail("a table lies outside the section");
    // The named and numbered entry counts are added together; entries are read in stored order,
    // and their sort order is not checked.
    const size_t count = get(s.section, offset + 12, 2) + get(s.section, offset + 14, 2);
    if ((s.size - offset - kDirectoryHeader) / kDirectoryEntry < count)
        return s.fail("a table's entries run past the end of the section");
    for (size_t e = 0; e < count; ++e) {
        const size_t entry = offset + kDirectoryHeader + e * kDirectoryEntry;
        const uint32_t nameField = get(s.section, entry, 4);
        const uint32_t target = get(s.section, entry + 4, 4);
        ResourceId id;
        if (!readName(s, nameField, id)) return false;
        const bool subdirectory = (target & kSubdirectoryFlag) != 0;
        // path is shared down the recursion; each level overwrites only its own field, so sibling
        // branches reuse their ancestors' ids.
        if (level == 0) path.type = id;
        else if (level == 1) path.name = id;
        else {
            if (id.named) return s.fail("a language given by name");
            path.language = id.id;
        }
        // Levels 0 and 1 must point to subtables, and level 2 must point to data entries.
        if (level + 1 < kLevels) {
            if (!subdirectory) return s.fail("data at level " + std::to_string(level + 1) + " of 3");
            if (!readTable(s, target & ~kSubdirectoryFlag, level + 1, path, table)) return false;
            continue;
        }
        if (subdirectory) return s.fail("more than three levels");
        if (!s.visited.insert(target).second) return s.fail("a data entry is reached twice");
        if (target > s.size || s.size - target < kDataEntry) return s.fail("a data entry lies outside the section");
        const uint32_t dataRva = get(s.section, target, 4);
        const uint32_t dataSize = get(s.section, target + 4, 4);
        // The leaf must fall inside the section: with a section at RVA 0x5000 of size 0x200, RVA
        // 0x5100 with size 0x100 fits, but size 0x101 does not.
        if (dataRva < s.rva || dataRva - s.rva > s.size || s.size - (dataRva - s.rva) < dataSize)
            return s.fail("the data of a resource lies outside the section");
        s.dataTotal += dataSize;
        if (s.dataTotal > s.size) return s.fail("the resources' data overlap");
        Resource item;
        item.type = path.type;
        item.name = path.name;
        item.language = path.language;
        item.codePage = get(s.section, target + 8, 4);
        const uint8_t* data = s.section + (dataRva - s.rva);
        // The data is copied, so the table does not refer back to the section buffer.
        item.data.assign(data, data + dataSize);
        table.items.push_back(std::move(item));
    }
    return true;
}

}  // namespace

// Puts named ids before numbered ones, then orders names by wide-string comparison and numbers by
// value; the builder sorts every table this way.
bool resourceIdLess(const ResourceId& a, const ResourceId& b) {
    if (a.named != b.named) return a.named;
    if (a.named) return a.name < b.name;
    return a.id < b.id;
}

// Returns the first matching item in table order, whatever its language, or nullptr; the non-const
// overload below works the same way.
const Resource* ResourceTable::find(uint16_t type, uint16_t name) const {
    for (const auto& item : items)
        if (item.type.is(type) && item.name.is(name)) return &item;
    return nullptr;
}

Resource* ResourceTable::find(uint16_t type, uint16_t name) {
    for (auto& item : items)
        if (item.type.is(type) && item.name.is(name)) return &item;
    return nullptr;
}

// Removes every item whose type matches, across all names and languages.
void ResourceTable::removeType(uint16_t type) {
    std::erase_if(items, [type](const Resource& r) { return r.type.is(type); });
}

// Removes every language of the one type and name.
void ResourceTable::remove(uint16_t type, uint16_t name) {
    std::erase_if(items, [type, name](const Resource& r) { return r.type.is(type) && r.name.is(name); });
}

// section must hold size bytes beginning with the root table, and sectionRva is the RVA of its
// first byte; on failure, table keeps any items read before the error.
bool parseResourceDirectory(const uint8_t* section, size_t size, uint32_t sectionRva, ResourceTable& table,
                            std::string& error) {
    table.items.clear();
    // Keeping the size below 2^31 keeps every valid offset clear of the flag bit.
    if (size > 0x7FFFFFFFu) {
        error = "resource directory: the section is larger than 2 GiB";
        return false;
    }
    ParseState state{section, size, sectionRva, {}, 0, &error};
    Resource path;
    if (!readTable(state, 0, 0, path, table)) return false;
    // A pairwise search for a repeated type, name and language; its cost grows with the square of
    // the item count.
    for (size_t i = 0; i < table.items.size(); ++i)
        for (size_t j = i + 1; j < table.items.size(); ++j) {
            const auto& a = table.items[i];
            const auto& b = table.items[j];
            if (a.type == b.type && a.name == b.name && a.language == b.language)
                return state.fail("a resource is listed twice");
        }
    return true;
}

// Lays out table as a complete section starting at sectionRva: table and string offsets are
// relative to the section start, while data entries carry absolute RVAs. The order of items in
// table does not change the output.
bool buildResourceDirectory(const ResourceTable& table, uint32_t sectionRva, std::vector<uint8_t>& out,
                            std::string& error) {
    // type -> name -> language -> resource, in the loader's order.
    auto less = [](const ResourceId* a, const ResourceId* b) { return resourceIdLess(*a, *b); };
    using Languages = std::map<uint16_t, const Resource*>;
    using Names = std::map<const ResourceId*, Languages, decltype(less)>;
    // Keys are pointers into table.items compared by value, so equal ids from different items
    // share one node; the items must stay in place while the tree is used.
    std::map<const ResourceId*, Names, decltype(less)> tree(less);
    // Each table header counts its entries in 16 bits, and no table can hold more entries than
    // there are items.
    if (table.items.size() > 0xFFFF) {
        error = "too many resources";
        return false;
    }
    for (const auto& item : table.items) {
        if (item.type.named && item.type.name.size() > 0xFFFF) {
            error = "a resource type name is too long";
            return false;
        }
        if (item.name.named && item.name.name.size() > 0xFFFF) {
            error = "a resource name is too long";
            return false;
        }
        auto& names = tree.try_emplace(&item.type, Names(less)).first->second;
        auto& languages = names[&item.name];
        // The emplace fails when the same type, name and language appear a second time.
        if (!languages.emplace(item.language, &item).second) {
            error = "a resource is listed twice";
            return false;
        }
    }
    if (tree.size() > 0xFFFF) {
        error = "too many resource types";
        return false;
    }

    // Layout: the tables (root, types, names), the data entries, the names,
    // then each resource's data at a multiple of 8.
    auto tableSize = [](size_t entries) { return kDirectoryHeader + entries * kDirectoryEntry; };
    // All tables are sized first; one type with one name and one language gives three tables of 16
    // + 8 bytes, 72 in all, so the data entries start at 72.
    uint64_t tables = tableSize(tree.size());
    for (const auto& [type, names] : tree) {
        tables += tableSize(names.size());
        for (const auto& [name, languages] : names) tables += tableSize(languages.size());
    }
    const uint64_t dataEntries = tables;
    const uint64_t strings = dataEntries + kDataEntry * table.items.size();
    uint64_t stringsEnd = strings;
    std::map<std::wstring, uint64_t> stringAt;
    auto addString = [&](const ResourceId& id) {
        // A name used more than once is stored once and shared; each name takes a 2-byte length
        // plus 2 bytes per unit.
        if (id.named && stringAt.emplace(id.name, stringsEnd).second) stringsEnd += 2 + 2 * id.name.size();
    };
    for (const auto& [type, names] : tree) {
        addString(*type);
        for (const auto& [name, languages] : names) addString(*name);
    }
    uint64_t dataEnd = alignUp(stringsEnd, 8);
    // Each item's data is padded to 8 bytes, so the total is the same in any item order and
    // matches the tree-order writing below; in the example, a 5-byte item placed after 88 bytes of
    // tables and entries ends at 96.
    for (const auto& item : table.items) dataEnd = alignUp(dataEnd + item.data.size(), 8);
    // sectionRva is included because each data entry stores sectionRva plus an offset.
    if (dataEnd + sectionRva > 0x7FFFFFFFu) {
        error = "the resources would take more than 2 GiB";
        return false;
    }
    out.assign(dataEnd, 0);
    for (const auto& [units, at] : stringAt) {
        // put keeps only the low 16 bits of each wchar_t unit.
        put(out, at, static_cast<uint32_t>(units.size()), 2);
        for (size_t i = 0; i < units.size(); ++i) put(out, at + 2 + 2 * i, static_cast<uint32_t>(units[i]), 2);
    }

    // Tables are written in the same order they were sized: the root, then each type's table
    // followed by its names' tables, so nextTable ends at dataEntries.
    uint64_t nextTable = 0;
    uint64_t nextDataEntry = dataEntries;
    uint64_t nextData = alignUp(stringsEnd, 8);
    // Only the entry counts are written, named entries at 12 and numbered ones at 14; the other
    // header fields stay zero.
    auto writeHeader = [&](uint64_t at, size_t named, size_t total) {
        put(out, at + 12, static_cast<uint32_t>(named), 2);
        put(out, at + 14, static_cast<uint32_t>(total - named), 2);
    };
    auto namedKeys = [](const auto& children) {
        size_t named = 0;
        for (const auto& child : children) named += child.first->named ? 1 : 0;
        return named;
    };
    // A named id becomes the flag plus its string's offset; a number is stored as it is.
    auto nameField = [&](const ResourceId& id) {
        return id.named ? kNameFlag | static_cast<uint32_t>(stringAt.at(id.name)) : uint32_t{id.id};
    };
    const uint64_t root = nextTable;
    nextTable += tableSize(tree.size());
    writeHeader(root, namedKeys(tree), tree.size());
    size_t typeIndex = 0;
    // The maps iterate in resourceIdLess order, so named entries come first, as the counts in each
    // header require.
    for (const auto& [type, names] : tree) {
        const uint64_t typeTable = nextTable;
        nextTable += tableSize(names.size());
        const uint64_t rootEntry = root + kDirectoryHeader + kDirectoryEntry * typeIndex++;
        put(out, rootEntry, nameField(*type), 4);
        put(out, rootEntry + 4, kSubdirectoryFlag | static_cast<uint32_t>(typeTable), 4);
        writeHeader(typeTable, namedKeys(names), names.size());
        size_t nameIndex = 0;
        for (const auto& [name, languages] : names) {
            const uint64_t nameTable = nextTable;
            nextTable += tableSize(languages.size());
            const uint64_t typeEntry = typeTable + kDirectoryHeader + kDirectoryEntry * nameIndex++;
            put(out, typeEntry, nameField(*name), 4);
            put(out, typeEntry + 4, kSubdirectoryFlag | static_cast<uint32_t>(nameTable), 4);
            writeHeader(nameTable, 0, languages.size());
            size_t languageIndex = 0;
            for (const auto& [language, item] : languages) {
                const uint64_t nameEntry = nameTable + kDirectoryHeader + kDirectoryEntry * languageIndex++;
                // Leaf targets carry no flag because they point to a data entry, not a subtable.
                put(out, nameEntry, language, 4);
                put(out, nameEntry + 4, static_cast<uint32_t>(nextDataEntry), 4);
                // The data entry holds an absolute RVA, unlike the section-relative offsets in the
                // tables.
                put(out, nextDataEntry, static_cast<uint32_t>(sectionRva + nextData), 4);
                put(out, nextDataEntry + 4, static_cast<uint32_t>(item->data.size()), 4);
                put(out, nextDataEntry + 8, item->codePage, 4);
                std::copy(item->data.begin(), item->data.end(), out.begin() + static_cast<std::ptrdiff_t>(nextData));
                nextDataEntry += kDataEntry;
                nextData = alignUp(nextData + item->data.size(), 8);
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------- images

namespace {

constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint32_t kSectionEntry = 40;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kSecurityDirectory = 4;
constexpr uint32_t kRelocationDirectory = 5;

// The fields of a 40-byte section header: VirtualSize at 8, VirtualAddress at 12, SizeOfRawData at
// 16 and PointerToRawData at 20, plus the name from the first 8 bytes.
struct Section {
    uint32_t virtualSize, virtualAddress, rawSize, rawOffset;
    std::string name;
};

// Reads without bounds checks; every caller first runs readImageLayout, which confirms the section
// table lies in the file. The name stops at the first zero byte.
Section section(const std::vector<uint8_t>& b, const ImageLayout& l, uint32_t index) {
    const size_t at = l.sectionTable + size_t{index} * kSectionEntry;
    Section s{get(b.data(), at + 8, 4), get(b.data(), at + 12, 4), get(b.data(), at + 16, 4),
              get(b.data(), at + 20, 4), {}};
    for (size_t i = 0; i < 8 && b[at + i] != 0; ++i) s.name += static_cast<char>(b[at + i]);
    return s;
}

// Returns the RVA of the data directory, or 0 when the header lists fewer directories; every
// caller here treats 0 as absent.
uint32_t directoryRva(const std::vector<uint8_t>& b, const ImageLayout& l, uint32_t index) {
    return index < l.directoryCount ? get(b.data(), l.directories + 8 * index, 4) : 0;
}

}  // namespace

// Checks the DOS and PE headers and fills l with the offsets that later code reads without
// checking again.
bool readImageLayout(const std::vector<uint8_t>& file, ImageLayout& l, std::string& error) {
    const uint8_t* b = file.data();
    const uint64_t size = file.size();
    if (size < 64 || b[0] != 'M' || b[1] != 'Z') {
        error = "not a PE file (no MZ header)";
        return false;
    }
    // e_lfanew at 60 gives the PE header offset; the 24 bytes checked cover the signature and the
    // 20-byte file header.
    l.peOffset = get(b, 60, 4);
    if (uint64_t{l.peOffset} + 24 > size || get(b, l.peOffset, 4) != kPeSignature) {
        error = "not a PE file (no PE signature)";
        return false;
    }
    l.sectionCount = get(b, l.peOffset + 6, 2);
    const uint32_t optionalSize = get(b, l.peOffset + 20, 2);
    l.optionalHeader = l.peOffset + 24;
    l.sectionTable = l.optionalHeader + optionalSize;
    // At least the 2-byte magic must be present, and the whole section table must lie inside the
    // file.
    if (optionalSize < 2 || uint64_t{l.sectionTable} + uint64_t{l.sectionCount} * kSectionEntry > size) {
        error = "PE headers cut short";
        return false;
    }
    const uint32_t magic = get(b, l.optionalHeader, 2);
    if (magic != 0x10B && magic != 0x20B) {
        error = "unknown optional header (magic " + std::to_string(magic) + ")";
        return false;
    }
    l.pe32Plus = magic == 0x20B;
    // 96 or 112 bytes of fixed fields come before the data directories, and the last 4 of them
    // hold the directory count.
    const uint32_t fixed = l.pe32Plus ? 112 : 96;
    if (optionalSize < fixed) {
        error = "optional header too short";
        return false;
    }
    l.sectionAlignment = get(b, l.optionalHeader + 32, 4);
    l.fileAlignment = get(b, l.optionalHeader + 36, 4);
    l.directoryCount = get(b, l.optionalHeader + fixed - 4, 4);
    l.directories = l.optionalHeader + fixed;
    // At most 16 directories of 8 bytes each, all inside the declared optional header.
    if (l.directoryCount > 16 || fixed + 8 * l.directoryCount > optionalSize) {
        error = "the data directories do not fit the optional header";
        return false;
    }
    auto powerOfTwo = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
    // Nonzero alignments are needed because writeImageResources divides by them in alignUp and in
    // its modulo checks.
    if (!powerOfTwo(l.fileAlignment) || !powerOfTwo(l.sectionAlignment) || l.fileAlignment > l.sectionAlignment) {
        error = "unusual section or file alignment";
        return false;
    }
    l.imageEnd = 0;
    l.resourceSection = -1;
    const uint32_t resourceRva = directoryRva(file, l, kResourceDirectory);
    for (uint32_t i = 0; i < l.sectionCount; ++i) {
        const Section s = section(file, l, i);
        // Sections with no raw data are not checked against the file and do not count toward
        // imageEnd.
        if (s.rawSize != 0 && uint64_t{s.rawOffset} + s.rawSize > size) {
            error = "PE file cut short inside section " + std::to_string(i + 1);
            return false;
        }
        // imageEnd is the end of the furthest raw data, so any bytes past it were appended after
        // the sections.
        if (s.rawSize != 0) l.imageEnd = std::max<uint64_t>(l.imageEnd, uint64_t{s.rawOffset} + s.rawSize);
        // A section's virtual span uses the larger of its two sizes; the resource section is the
        // one whose span contains the directory's RVA, the last such section if several match, or
        // -1 if none does.
        const uint64_t span = std::max(s.virtualSize, s.rawSize);
        if (resourceRva != 0 && resourceRva >= s.virtualAddress && resourceRva - s.virtualAddress < span)
            l.resourceSection = static_cast<int>(i);
    }
    return true;
}

bool readImageResources(const std::vector<uint8_t>& file, ResourceTable& table, std::string& error) {
    ImageLayout l;
    if (!readImageLayout(file, l, error)) return false;
    if (l.resourceSection < 0) {
        error = "the image has no resource section";
        return false;
    }
    const Section s = section(file, l, static_cast<uint32_t>(l.resourceSection));
    const uint32_t rva = directoryRva(file, l, kResourceDirectory);
    if (rva != s.virtualAddress) {
        error = "the resource directory does not start its section";
        return false;
    }
    // rawSize includes file-alignment padding, so the smaller of the two sizes is taken, with a
    // zero virtual size falling back to rawSize; raw 0x400 with virtual 0x2A0 parses 0x2A0 bytes.
    const uint32_t size = std::min(s.rawSize, s.virtualSize == 0 ? s.rawSize : s.virtualSize);
    return parseResourceDirectory(file.data() + s.rawOffset, size, s.virtualAddress, table, error);
}

// The PE image checksum sums little-endian 16-bit words with end-around carry, counts an odd final
// byte alone, then adds the file length. Folding turns 0x1FFFE into 0xFFFE + 1 = 0xFFFF.
uint32_t peChecksum(const std::vector<uint8_t>& file, uint32_t checksumField) {
    uint64_t sum = 0;
    const size_t size = file.size();
    for (size_t i = 0; i + 1 < size; i += 2) {
        // Skips the field's own two words, so its current value does not affect the sum.
        if (i == checksumField || i == checksumField + 2) continue;
        sum += get(file.data(), i, 2);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    if (size % 2 != 0) {
        sum += file[size - 1];
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + size);
}

// Replaces the image's resource section with one built from table. All writes go to a new buffer
// that is swapped in at the end, so on any failure image is left unchanged.
bool writeImageResources(std::vector<uint8_t>& image, const ResourceTable& table, std::string& error) {
    ImageLayout l;
    if (!readImageLayout(image, l, error)) return false;
    if (l.resourceSection < 0) {
        error = "the image has no resource section";
        return false;
    }
    // The rebuilt image would not carry over bytes past the last section's raw data, so such
    // images are refused, and the message gives their count.
    if (l.imageEnd != image.size()) {
        error = std::to_string(image.size() - std::min<uint64_t>(l.imageEnd, image.size())) +
                " bytes behind the last section (an overlay, symbols or a certificate table)";
        return false;
    }
    // A certificate table covers the image bytes, so rewriting the resources would leave it stale.
    if (directoryRva(image, l, kSecurityDirectory) != 0) {
        error = "the image is signed; sign the installer after building it";
        return false;
    }
    const uint32_t rsrcIndex = static_cast<uint32_t>(l.resourceSection);
    const Section rsrc = section(image, l, rsrcIndex);
    if (directoryRva(image, l, kResourceDirectory) != rsrc.virtualAddress) {
        error = "the resource directory does not start its section";
        return false;
    }
    // Every section behind the resources must be one that nothing refers to
    // but its own data directory: the base relocations.
    const uint32_t relocRva = directoryRva(image, l, kRelocationDirectory);
    // Collects the sections listed after the resource section, in table order; each must lie
    // behind it in both address and file offset, in rising order, and must start at the relocation
    // directory's RVA.
    std::vector<uint32_t> moved;
    uint32_t previousVa = rsrc.virtualAddress, previousRaw = rsrc.rawOffset;
    for (uint32_t i = 0; i < l.sectionCount; ++i) {
        const Section s = section(image, l, i);
        const bool behind = s.virtualAddress > rsrc.virtualAddress || (s.rawSize != 0 && s.rawOffset > rsrc.rawOffset);
        if (i < rsrcIndex) {
            if (behind) {
                error = "section \"" + s.name + "\" lies behind the resource section but comes before it in the table";
                return false;
            }
            continue;
        }
        if (i == rsrcIndex) continue;
        if (!behind || s.virtualAddress < previousVa || (s.rawSize != 0 && s.rawOffset < previousRaw)) {
            error = "the sections behind the resource section are not in order";
            return false;
        }
        if (relocRva != s.virtualAddress) {
            error = "section \"" + s.name +
                    "\" follows the resource section and is not the base relocations; it cannot be moved";
            return false;
        }
        previousVa = s.virtualAddress;
        previousRaw = s.rawOffset;
        moved.push_back(i);
    }
    // The other directories keep their RVAs, so none may point at or past the resource section,
    // whose contents and followers are rewritten.
    for (uint32_t d = 0; d < l.directoryCount; ++d) {
        if (d == kResourceDirectory || d == kRelocationDirectory || d == kSecurityDirectory) continue;
        const uint32_t rva = directoryRva(image, l, d);
        if (rva != 0 && rva >= rsrc.virtualAddress) {
            error = "data directory " + std::to_string(d) + " points into or behind the resource section";
            return false;
        }
    }
    // The rebuilt section keeps its old raw offset and address, so both must already meet their
    // alignments.
    if (rsrc.rawOffset % l.fileAlignment != 0 || rsrc.virtualAddress % l.sectionAlignment != 0) {
        error = "the resource section is not aligned";
        return false;
    }

    std::vector<uint8_t> directory;
    if (!buildResourceDirectory(table, rsrc.virtualAddress, directory, error)) return false;
    // The raw size is padded to the file alignment while the virtual size is the exact directory
    // length; 0x2A4 bytes with file alignment 0x200 give a raw size of 0x400.
    const uint32_t newRawSize = static_cast<uint32_t>(alignUp(directory.size(), l.fileAlignment));
    const uint32_t newVirtualSize = static_cast<uint32_t>(directory.size());

    // Everything before the resource section's raw data is copied, headers included; the old
    // resource bytes and all later sections are left out here.
    std::vector<uint8_t> out(image.begin(), image.begin() + rsrc.rawOffset);
    out.insert(out.end(), directory.begin(), directory.end());
    out.resize(uint64_t{rsrc.rawOffset} + newRawSize, 0);
    const size_t rsrcEntry = l.sectionTable + size_t{rsrcIndex} * kSectionEntry;
    put(out, rsrcEntry + 8, newVirtualSize, 4);
    put(out, rsrcEntry + 16, newRawSize, 4);
    // Offset 4 of the directory entry holds its size; its RVA stays the section start.
    put(out, l.directories + 8 * kResourceDirectory + 4, newVirtualSize, 4);

    // Moved sections start at the next section-aligned address after the new resources; resources
    // at 0x5000 spanning 0x1234 place the relocations at 0x7000.
    uint64_t nextVa = alignUp(uint64_t{rsrc.virtualAddress} + std::max(newVirtualSize, newRawSize), l.sectionAlignment);
    uint64_t lastVirtualEnd = uint64_t{rsrc.virtualAddress} + std::max(newVirtualSize, newRawSize);
    for (uint32_t i : moved) {
        const Section s = section(image, l, i);
        const size_t entry = l.sectionTable + size_t{i} * kSectionEntry;
        // Moved raw data is appended at the current end of out, right after the padded resource
        // section.
        const uint64_t rawOffset = out.size();
        if (s.rawSize != 0)
            out.insert(out.end(), image.begin() + s.rawOffset, image.begin() + s.rawOffset + s.rawSize);
        if (nextVa > 0xFFFFFFFFu || rawOffset > 0xFFFFFFFFu) {
            error = "the image would grow beyond 4 GiB";
            return false;
        }
        put(out, entry + 12, static_cast<uint32_t>(nextVa), 4);
        // A section with no raw data gets raw offset 0.
        put(out, entry + 20, s.rawSize != 0 ? static_cast<uint32_t>(rawOffset) : 0, 4);
        // The relocation directory's RVA follows its section, while its size stays unchanged.
        if (s.virtualAddress == relocRva) put(out, l.directories + 8 * kRelocationDirectory, static_cast<uint32_t>(nextVa), 4);
        lastVirtualEnd = nextVa + std::max(s.virtualSize, s.rawSize);
        nextVa = alignUp(lastVirtualEnd, l.sectionAlignment);
    }
    // Sections before the resources end where they did; the image ends behind the last one.
    for (uint32_t i = 0; i < rsrcIndex; ++i) {
        const Section s = section(image, l, i);
        lastVirtualEnd = std::max<uint64_t>(lastVirtualEnd, uint64_t{s.virtualAddress} + std::max(s.virtualSize, s.rawSize));
    }
    // SizeOfImage, at offset 56 in both header forms, is the highest virtual end rounded up to the
    // section alignment.
    put(out, l.optionalHeader + 56, static_cast<uint32_t>(alignUp(lastVirtualEnd, l.sectionAlignment)), 4);
    // SizeOfInitializedData at offset 8 changes by the change in the resource section's raw size;
    // 0x800 to 0x1400 adds 0xC00, and unsigned wrap-around handles a shrinking section.
    const uint32_t initialised = get(out.data(), l.optionalHeader + 8, 4);
    put(out, l.optionalHeader + 8, initialised - rsrc.rawSize + newRawSize, 4);
    // CheckSum at offset 64 is cleared and then recomputed over the finished bytes.
    put(out, l.optionalHeader + 64, 0, 4);
    put(out, l.optionalHeader + 64, peChecksum(out, l.optionalHeader + 64), 4);
    image.swap(out);
    return true;
}

}  // namespace cvlpack::pe
