// The packer's resource writer: the resource directory read and written as
// the loader searches it, the image rewritten around a resource section that
// grows or shrinks, the contents an author replaces (icons, version resource,
// manifest execution level, splash image) and the whole branded build.
#include "Branding.h"
#include "MinimalPe.h"
#include "Pack.h"
#include "PeResources.h"
#include "ResourceFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace cvlpack;
using pe::ResourceId;
using pe::ResourceTable;

namespace {

// Reads n bytes starting at offset at as a little-endian number, taking the highest byte first
// into the shift: bytes 34 12 with n = 2 give 0x1234. n must be at most 4.
uint32_t get(const std::vector<uint8_t>& b, size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = n; i-- > 0;) v = (v << 8) | b[at + i];
    return v;
}

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A resource with numeric type and name and code page 0.
pe::Resource resource(uint16_t type, uint16_t name, uint16_t language, const std::string& data) {
    return {ResourceId::number(type), ResourceId::number(name), language, 0, bytes(data)};
}

// A name-keyed id; its numeric part is 0.
ResourceId named(const std::wstring& name) { return ResourceId{true, 0, name}; }

// Resources in a fixed order, so that tables compare whatever order they were read in.
std::vector<std::string> described(const ResourceTable& table) {
    std::vector<std::string> out;
    for (const auto& r : table.items) {
        // A named id prints quoted and a numeric one as its decimal number, so language 0x409
        // shows as 1033 and "'ZED'/1/0/1252:named type" cannot be mistaken for a numeric type.
        auto id = [](const ResourceId& i) {
            return i.named ? "'" + std::string(i.name.begin(), i.name.end()) + "'" : std::to_string(i.id);
        };
        out.push_back(id(r.type) + "/" + id(r.name) + "/" + std::to_string(r.language) + "/" +
                      std::to_string(r.codePage) + ":" + std::string(r.data.begin(), r.data.end()));
    }
    // Sorting drops the order the table was read in, leaving only the set of resources to compare.
    std::sort(out.begin(), out.end());
    return out;
}

// The commented-out element must be ignored; only the real element's level may change in the
// manifest tests.
const std::string kManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
    "  <!-- <requestedExecutionLevel level=\"commented\"/> -->\n"
    "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
    "    <security><requestedPrivileges>\n"
    "      <requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>\n"
    "    </requestedPrivileges></security>\n"
    "  </trustInfo>\n"
    "</assembly>\n";

// A PNG signature is all the splash check and the icon reader look at.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "image data";

// What the launcher stubs carry: icon group 1001 with its icon, the
// manifest, the splash image and a dialog.
ResourceTable stubResources() {
    ResourceTable t;
    std::vector<uint8_t> group = {0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 1, 0, 32, 0, 5, 0, 0, 0, 1, 0};
    // The icon's data is the first 5 bytes of kPng.
    t.items.push_back(resource(pe::kTypeIcon, 1, 0x409, kPng.substr(0, 5)));
    t.items.push_back({ResourceId::number(pe::kTypeGroupIcon), ResourceId::number(1001), 0x409, 0, group});
    t.items.push_back(resource(pe::kTypeManifest, 1, 0x409, kManifest));
    t.items.push_back(resource(pe::kTypeRcData, 10000, 0x409, kPng));
    t.items.push_back(resource(5, 103, 0x409, "dialog 103"));
    return t;
}

// A stripped image like the stubs: code, resources, base relocations last.
constexpr size_t kRsrc = 1, kReloc = 2;

// Builds a stub-like image from minimalPe(3), points the resource directory at the second section
// and the base relocations at the third, then writes the table into it so the image holds exactly
// those resources.
std::vector<uint8_t> imageWith(const ResourceTable& table) {
    std::vector<uint8_t> image = testpe::minimalPe(3);
    // The data directories start 112 bytes into the optional header, which begins 24 bytes after
    // the PE offset; each directory is 8 bytes, address then size, so index 2 is resources and
    // index 5 base relocations.
    const size_t directories = testpe::kPeOffset + 24 + 112;
    testpe::put(image, directories + 8 * 2, 0x2000, 4);   // resources: section 2
    testpe::put(image, directories + 8 * 2 + 4, 512, 4);
    testpe::put(image, directories + 8 * 5, 0x3000, 4);   // base relocations: section 3
    testpe::put(image, directories + 8 * 5 + 4, 500, 4);
    std::string error;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
    // void.
    EXPECT_TRUE(pe::writeImageResources(image, table, error)) << error;
    return image;
}

struct SectionInfo {
    uint32_t virtualSize, virtualAddress, rawSize, rawOffset;
};

// Reads a section header's VirtualSize, VirtualAddress, SizeOfRawData and PointerToRawData from
// offsets 8, 12, 16 and 20 of its entry.
SectionInfo sectionOf(const std::vector<uint8_t>& image, size_t index) {
    const size_t e = testpe::sectionEntry(index);
    return {get(image, e + 8, 4), get(image, e + 12, 4), get(image, e + 16, 4), get(image, e + 20, 4)};
}

// Offset of the optional header; kDirectories is the start of its data directory array.
constexpr size_t kOptional = testpe::kPeOffset + 24;
constexpr size_t kDirectories = kOptional + 112;

}  // namespace

// ------------------------------------------------------------ resource directory

TEST(PeResourceDirectory, WritesWhatItReadsWithNamesBeforeIdsInOrder) {
    // Six resources mix a named type, named and numeric names, and two languages under one name,
    // given out of order.
    ResourceTable table;
    table.items.push_back(resource(10, 7, 0x409, "seven"));
    table.items.push_back(resource(10, 2, 0x407, "two german"));
    table.items.push_back(resource(10, 2, 0x409, "two english"));
    table.items.push_back({named(L"ZED"), ResourceId::number(1), 0, 1252, bytes("named type")});
    table.items.push_back({ResourceId::number(10), named(L"BETA"), 0x409, 0, bytes("beta")});
    table.items.push_back({ResourceId::number(10), named(L"ALPHA"), 0x409, 0, bytes("")});
    std::vector<uint8_t> section;
    std::string error;
    // 0x5000 is the section's virtual address; data entries hold it plus the data's offset in the
    // section.
    ASSERT_TRUE(pe::buildResourceDirectory(table, 0x5000, section, error)) << error;

    ResourceTable back;
    ASSERT_TRUE(pe::parseResourceDirectory(section.data(), section.size(), 0x5000, back, error)) << error;
    // The same set of resources comes back, whatever order it was read in.
    EXPECT_EQ(described(back), described(table));
    // Read in the loader's order: the named type first, then type 10 with
    // ALPHA, BETA, then ids 2 (both languages in order) and 7.
    std::vector<std::string> order;
    for (const auto& r : back.items) order.emplace_back(r.data.begin(), r.data.end());
    EXPECT_EQ(order, (std::vector<std::string>{"named type", "", "beta", "two german", "two english", "seven"}));
    // Root table: one named and one id entry; no time stamp.
    EXPECT_EQ(get(section, 4, 4), 0u);
    EXPECT_EQ(get(section, 12, 2), 1u);
    EXPECT_EQ(get(section, 14, 2), 1u);
    // Building again from what was read gives identical bytes, so the layout depends only on the
    // resources, not on the order they were given.
    std::vector<uint8_t> again;
    ASSERT_TRUE(pe::buildResourceDirectory(back, 0x5000, again, error));
    EXPECT_EQ(again, section);
}

TEST(PeResourceDirectory, RefusesTwoResourcesWithTheSameKey) {
    ResourceTable table;
    table.items.push_back(resource(10, 1, 0x409, "a"));
    // Same type, name and language twice is refused with the message below.
    table.items.push_back(resource(10, 1, 0x409, "b"));
    std::vector<uint8_t> section;
    std::string error;
    EXPECT_FALSE(pe::buildResourceDirectory(table, 0x1000, section, error));
    EXPECT_EQ(error, "a resource is listed twice");
}

namespace {

// Damage done to a directory of one resource: type 10 -> name 1 -> language 0x409.
// Layout of buildResourceDirectory: root at 0, type table at 24, name table
// at 48, data entry at 72, data at 88.
struct DirectoryDamage {
    const char* what;
    // Byte offset that is overwritten with the 4-byte value.
    size_t at;
    uint32_t value;
    // Text that must follow "resource directory: " in the error.
    const char* message;
};

class PeResourceDirectoryDamage : public testing::TestWithParam<DirectoryDamage> {};

}  // namespace

TEST_P(PeResourceDirectoryDamage, IsRefusedWithAClearMessage) {
    ResourceTable table;
    table.items.push_back(resource(10, 1, 0x409, "payload!"));
    std::vector<uint8_t> section;
    std::string error;
    ASSERT_TRUE(pe::buildResourceDirectory(table, 0x1000, section, error));
    // These asserts pin the layout the damage offsets rely on: the root's first entry sits at 16,
    // its second half at 20 points to the type table with the high bit marking a table, and the
    // data entry at 72 holds 0x1000 + 88.
    ASSERT_EQ(get(section, 16 + 4, 4), 0x80000000u | 24);  // root entry -> type table
    ASSERT_EQ(get(section, 72, 4), 0x1000u + 88);         // data entry -> data
    const auto& damage = GetParam();
    // Overwrites 4 bytes, little-endian, at the damage offset.
    testpe::put(section, damage.at, damage.value, 4);
    ResourceTable back;
    EXPECT_FALSE(pe::parseResourceDirectory(section.data(), section.size(), 0x1000, back, error)) << damage.what;
    EXPECT_EQ(error, std::string("resource directory: ") + damage.message) << damage.what;
}

// Each entry is 8 bytes after a 16-byte table header: its name or id, then its offset with the
// high bit for a table. For example, 0x00FF0000 written at 12 leaves 0 named and 255 id entries,
// which run past the section, and 0x0FFF puts the data below the section address 0x1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeResourceDirectoryDamage,
    testing::Values(
        DirectoryDamage{"a loop back to the root", 48 + 16 + 4, 0x80000000u, "more than three levels"},
        DirectoryDamage{"the type table points at the root", 16 + 4, 0x80000000u, "a table is reached twice"},
        DirectoryDamage{"data at the type level", 16 + 4, 72, "data at level 1 of 3"},
        DirectoryDamage{"a table beyond the section", 16 + 4, 0x80000000u | 4000, "a table lies outside the section"},
        DirectoryDamage{"too many entries", 12, 0x00FF0000u, "a table's entries run past the end of the section"},
        DirectoryDamage{"data below the section", 72, 0x0FFF, "the data of a resource lies outside the section"},
        DirectoryDamage{"data longer than the section", 76, 200, "the data of a resource lies outside the section"},
        DirectoryDamage{"a name beyond the section", 16, 0x80000000u | 5000, "a name lies outside the section"},
        DirectoryDamage{"an id above 65535", 24 + 16, 0x10000, "an id entry above 65535"},
        DirectoryDamage{"a language by name", 48 + 16, 0x80000000u | 76, "a language given by name"},
        DirectoryDamage{"a data entry beyond the section", 48 + 16 + 4, 4000, "a data entry lies outside the section"}),
    [](const auto& info) {
        // gtest parameter names may hold only letters, digits and underscores, so every other
        // character of what becomes '_'.
        std::string name = info.param.what;
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// ------------------------------------------------------------ images

TEST(PeImageResources, GrowingResourcesMoveTheRelocationsAndUpdateTheHeaders) {
    std::vector<uint8_t> image = imageWith(stubResources());
    // The relocation section's raw data is the last 512 bytes of the image; they must reappear
    // unchanged at its new file offset.
    std::vector<uint8_t> relocations(image.end() - 512, image.end());
    ResourceTable table;
    std::string error;
    ASSERT_TRUE(pe::readImageResources(image, table, error)) << error;
    EXPECT_EQ(described(table), described(stubResources()));

    // Far more than the 512-byte resource section holds, so the section must grow and push the
    // relocations back.
    table.items.push_back(resource(pe::kTypeRcData, 5, 0x409, std::string(10000, 'x')));
    // Taken before the write so the header can be checked to move by exactly the raw growth.
    const uint32_t initialisedBefore = get(image, kOptional + 8, 4);
    const uint32_t rawBefore = sectionOf(image, kRsrc).rawSize;
    ASSERT_TRUE(pe::writeImageResources(image, table, error)) << error;

    const SectionInfo rsrc = sectionOf(image, kRsrc), reloc = sectionOf(image, kReloc);
    EXPECT_EQ(rsrc.virtualAddress, 0x2000u);
    // The resource section keeps its address and its file offset, right after the headers and the
    // first section.
    EXPECT_EQ(rsrc.rawOffset, testpe::kHeadersSize + testpe::kRawSize);
    EXPECT_GT(rsrc.virtualSize, 10000u);
    // The raw size is a multiple of 0x200 and covers the virtual size.
    EXPECT_EQ(rsrc.rawSize % 0x200, 0u);
    EXPECT_GE(rsrc.rawSize, rsrc.virtualSize);
    EXPECT_EQ(get(image, kDirectories + 8 * 2, 4), 0x2000u);
    // The resource data directory keeps its address and takes the section's new virtual size.
    EXPECT_EQ(get(image, kDirectories + 8 * 2 + 4, 4), rsrc.virtualSize);
    // The relocations follow at the next page and the next file block, unchanged.
    EXPECT_EQ(reloc.virtualAddress, (0x2000 + rsrc.rawSize + 0xFFFu) / 0x1000 * 0x1000);
    EXPECT_EQ(reloc.rawOffset, rsrc.rawOffset + rsrc.rawSize);
    EXPECT_EQ(get(image, kDirectories + 8 * 5, 4), reloc.virtualAddress);
    EXPECT_EQ(get(image, kDirectories + 8 * 5 + 4, 4), 500u);
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + reloc.rawOffset, image.end()), relocations);
    // The file ends with the relocation section, with nothing behind it.
    EXPECT_EQ(image.size(), uint64_t{reloc.rawOffset} + reloc.rawSize);
    // One page past the relocations' address, room for their 500 bytes.
    EXPECT_EQ(get(image, kOptional + 56, 4), reloc.virtualAddress + 0x1000);  // SizeOfImage
    // SizeOfInitializedData changes by exactly the difference in the resource section's raw size.
    EXPECT_EQ(get(image, kOptional + 8, 4), initialisedBefore - rawBefore + rsrc.rawSize);
    // The checksum at optional header offset 64 matches one computed over the new bytes, leaving
    // out its own field.
    EXPECT_EQ(get(image, kOptional + 64, 4), pe::peChecksum(image, kOptional + 64));

    ResourceTable back;
    ASSERT_TRUE(pe::readImageResources(image, back, error)) << error;
    EXPECT_EQ(described(back), described(table));
    // Shrinking again gives the first image back, byte for byte.
    table.remove(pe::kTypeRcData, 5);
    ASSERT_TRUE(pe::writeImageResources(image, table, error)) << error;
    EXPECT_EQ(image, imageWith(stubResources()));
}

TEST(PeImageResources, ChecksumIsTheFoldedWordSumPlusTheLength) {
    // Words 0x0201 and 0xFFFF fold to 0x0201; the odd last byte adds 0x05;
    // the checksum field (bytes 4 to 7) is left out.
    const std::vector<uint8_t> file = {0x01, 0x02, 0xFF, 0xFF, 0xAA, 0xBB, 0xCC, 0xDD, 0x05};
    // 0x0201 + 0xFFFF = 0x10200, and folding the carry back into the low 16 bits gives 0x0201;
    // with 0x05 and the length 9 the result is 0x020F.
    EXPECT_EQ(pe::peChecksum(file, 4), 0x0201u + 0x05 + 9);
}

namespace {

struct ImageDamage {
    const char* what;
    // Changes a valid image in place.
    void (*damage)(std::vector<uint8_t>&);
    // Text that must appear somewhere within the error.
    const char* message;
};

class PeImageRefusal : public testing::TestWithParam<ImageDamage> {};

}  // namespace

// Every case starts from a valid image, and writing the same stub resources must fail with the
// reason in the error.
TEST_P(PeImageRefusal, SaysWhy) {
    std::vector<uint8_t> image = imageWith(stubResources());
    GetParam().damage(image);
    std::string error;
    EXPECT_FALSE(pe::writeImageResources(image, stubResources(), error)) << GetParam().what;
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// The cases: one byte behind the last section, a non-zero certificate directory (index 4), a zero
// resource address, a resource address 0x10 into its section, the relocation directory cleared so
// the third section is unexplained, directory 9 pointing into the third section, and a damaged
// first byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeImageRefusal,
    testing::Values(
        ImageDamage{"overlay", [](std::vector<uint8_t>& b) { b.push_back(0); }, "1 bytes behind the last section"},
        ImageDamage{"signed", [](std::vector<uint8_t>& b) { testpe::put(b, kDirectories + 8 * 4, 0x9000, 4); },
                    "the image is signed"},
        ImageDamage{"no resources", [](std::vector<uint8_t>& b) { testpe::put(b, kDirectories + 8 * 2, 0, 4); },
                    "the image has no resource section"},
        ImageDamage{"resources inside a section",
                    [](std::vector<uint8_t>& b) { testpe::put(b, kDirectories + 8 * 2, 0x2010, 4); },
                    "the resource directory does not start its section"},
        ImageDamage{"an unknown section behind",
                    [](std::vector<uint8_t>& b) { testpe::put(b, kDirectories + 8 * 5, 0, 4); },
                    "follows the resource section and is not the base relocations"},
        ImageDamage{"a directory behind",
                    [](std::vector<uint8_t>& b) { testpe::put(b, kDirectories + 8 * 9, 0x3010, 4); },
                    "data directory 9 points into or behind the resource section"},
        ImageDamage{"not a PE", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, "not a PE file"}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// ------------------------------------------------------------ icons

namespace {

// Builds an .ico: a 6-byte header with type 1 and the image count, one 16-byte entry per image,
// then the images in order. Each entry sets width and height to size, leaves colours, planes and
// bit count at 0, and ends with the data size and offset, both little-endian; with two images the
// first starts at 6 + 32 = 38.
std::vector<uint8_t> icoFile(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& images) {
    std::vector<uint8_t> f = {0, 0, 1, 0, static_cast<uint8_t>(images.size()), 0};
    size_t offset = 6 + 16 * images.size();
    for (const auto& [size, data] : images) {
        const std::vector<uint8_t> entry = {size, size, 0, 0, 0, 0, 0, 0};
        f.insert(f.end(), entry.begin(), entry.end());
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(data.size() >> (8 * i)));
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(offset >> (8 * i)));
        offset += data.size();
    }
    for (const auto& image : images) f.insert(f.end(), image.second.begin(), image.second.end());
    return f;
}

// A 48-byte bitmap whose header size field is 40 and whose bit count, at offset 14, is bits; every
// other byte is zero.
std::vector<uint8_t> dib(uint16_t bits) {
    std::vector<uint8_t> d(48, 0);
    d[0] = 40;
    d[14] = static_cast<uint8_t>(bits);
    return d;
}

}  // namespace

TEST(Icons, AnIcoFileGivesEveryImageWithItsFields) {
    std::vector<res::IconImage> images;
    std::string error;
    // An 8-bit bitmap and a PNG image, the latter with size byte 0.
    ASSERT_TRUE(res::parseIcoFile(icoFile({{16, dib(8)}, {0, bytes(kPng)}}), images, error)) << error;
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].width, 16);
    EXPECT_EQ(images[0].planes, 1);     // filled in where the file left 0
    EXPECT_EQ(images[0].bitCount, 8);   // from the bitmap header
    EXPECT_EQ(images[0].data, dib(8));
    EXPECT_EQ(images[1].width, 0);      // 256
    EXPECT_EQ(images[1].data, bytes(kPng));
}

TEST(Icons, BadIcoFilesAreRefused) {
    // Empty data and a "BM" file lack the icon directory; a count of 0 has no image; a count of 2
    // with only 8 bytes stops inside the directory; dropping the last byte makes image 1 overrun
    // the file; GIF data is neither kind of image.
    const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
        {{}, "not an .ico file (no icon directory)"},
        {bytes("BM not an icon"), "not an .ico file (no icon directory)"},
        {{0, 0, 1, 0, 0, 0}, "the .ico file holds no image"},
        {{0, 0, 1, 0, 2, 0, 16, 16}, "the .ico file is cut short inside its directory"},
        {[] { auto f = icoFile({{16, dib(8)}}); f.pop_back(); return f; }(), "image 1 of the .ico file lies outside the file"},
        {icoFile({{16, bytes("GIF89a neither")}}), "image 1 of the .ico file is neither a PNG image nor a bitmap"},
    };
    for (const auto& [file, message] : cases) {
        std::vector<res::IconImage> images;
        std::string error;
        EXPECT_FALSE(res::parseIcoFile(file, images, error)) << message;
        EXPECT_EQ(error, message);
    }
}

TEST(Icons, ReplacingAGroupDropsOnlyItsOwnIconsAndTakesFreeIds) {
    ResourceTable table;
    // group 1001: icons 1 and 2; group 2000: icon 2 (shared) and 3.
    table.items.push_back({ResourceId::number(pe::kTypeGroupIcon), ResourceId::number(1001), 0x407, 0,
                           {0, 0, 1, 0, 2, 0, 16, 16, 0, 0, 1, 0, 8, 0, 1, 0, 0, 0, 1, 0,
                            32, 32, 0, 0, 1, 0, 8, 0, 1, 0, 0, 0, 2, 0}});
    table.items.push_back({ResourceId::number(pe::kTypeGroupIcon), ResourceId::number(2000), 0x409, 0,
                           {0, 0, 1, 0, 2, 0, 16, 16, 0, 0, 1, 0, 8, 0, 1, 0, 0, 0, 2, 0,
                            32, 32, 0, 0, 1, 0, 8, 0, 1, 0, 0, 0, 3, 0}});
    // Icons 1 to 3 all exist with data "old"; icon 2 is referenced by both groups.
    for (uint16_t id = 1; id <= 3; ++id) table.items.push_back(resource(pe::kTypeIcon, id, 0x409, "old"));
    std::vector<res::IconImage> images(3);
    for (size_t i = 0; i < images.size(); ++i) {
        // Widths and heights of 16, 32 and 64 from 16 << i.
        images[i].width = images[i].height = static_cast<uint8_t>(16 << i);
        images[i].planes = 1;
        images[i].bitCount = 32;
        images[i].data = bytes("new " + std::to_string(i));
    }
    std::string error;
    // Language 0x409 is passed, yet the checks below show the group and its new icons keep the
    // group's 0x407.
    ASSERT_TRUE(res::replaceIconGroup(table, 1001, 0x409, images, error)) << error;

    const pe::Resource* group = table.find(pe::kTypeGroupIcon, 1001);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->language, 0x407);  // the group's own language stays
    std::vector<res::GroupEntry> entries;
    ASSERT_TRUE(res::parseIconGroup(group->data, entries, error));
    ASSERT_EQ(entries.size(), 3u);
    // Icon 1 was only the old group's: its id is free again; 2 and 3 stay.
    EXPECT_EQ(entries[0].id, 1);
    // Ids 2 and 3 are still used by group 2000, so the next free ids are 4 and 5.
    EXPECT_EQ(entries[1].id, 4);
    EXPECT_EQ(entries[2].id, 5);
    EXPECT_EQ(entries[2].width, 64);
    // "new 2" is 5 bytes.
    EXPECT_EQ(entries[2].bytes, 5u);
    for (size_t i = 0; i < entries.size(); ++i) {
        const pe::Resource* icon = table.find(pe::kTypeIcon, entries[i].id);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->data, images[i].data);
        EXPECT_EQ(icon->language, 0x407);
    }
    EXPECT_EQ(table.find(pe::kTypeIcon, 2)->data, bytes("old"));
    EXPECT_EQ(table.find(pe::kTypeIcon, 3)->data, bytes("old"));
    // Two groups, old icons 2 and 3, and three new icons make 7, so icon 1's old data is gone.
    EXPECT_EQ(table.items.size(), 2u + 5u);
}

// ------------------------------------------------------------ version resource

TEST(VersionResource, NumbersOfOneToFourPartsUpTo65535) {
    // Missing parts are zero, and each part must fit in 16 bits.
    const std::vector<std::pair<std::string, std::array<uint16_t, 4>>> good = {
        {"1", {1, 0, 0, 0}}, {"1.2", {1, 2, 0, 0}}, {"1.2.3.4", {1, 2, 3, 4}}, {"65535.0.0.65535", {65535, 0, 0, 65535}}};
    for (const auto& [text, parts] : good) {
        std::array<uint16_t, 4> out{};
        EXPECT_TRUE(res::parseVersionNumber(text, out)) << text;
        EXPECT_EQ(out, parts) << text;
    }
    // Refused: empty text or parts, more than four parts, 65536, signs, letters, a prefix, and
    // "000001".
    for (const std::string bad : {"", "1.", ".1", "1..2", "1.2.3.4.5", "65536", "1.-2", "1.2a", "v1", "000001"}) {
        std::array<uint16_t, 4> out{};
        EXPECT_FALSE(res::parseVersionNumber(bad, out)) << bad;
    }
}

TEST(VersionResource, ReadsBackWithItsFixedPartAndStringTable) {
    res::VersionFields fields;
    fields.fileVersion = {1, 2, 3, 4};
    fields.productVersion = {5, 6, 0, 0};
    fields.strings = {{L"CompanyName", L"Example Ltd"}, {L"FileVersion", L"1.2.3.4"}, {L"ProductName", L"Ünïcode ✓"},
                    {L"ProductVersion", L"5.6"}};
    const std::vector<uint8_t> data = res::buildVersionResource(fields, false);
    // wLength sits at 0, and wValueLength at 2 is the size of the fixed part.
    EXPECT_EQ(get(data, 0, 2), data.size());  // the root's length is the whole resource
    EXPECT_EQ(get(data, 2, 2), 52u);          // fixed part
    // Offset 40 is the 6-byte header plus "VS_VERSION_INFO" in UTF-16 with its terminator, 6 + 32
    // = 38, padded to a 4-byte boundary.
    EXPECT_EQ(get(data, 40, 4), 0xFEEF04BDu); // after "VS_VERSION_INFO" and padding
    EXPECT_EQ(get(data, 48, 4), 0x00010002u); // file version, most significant parts
    EXPECT_EQ(get(data, 52, 4), 0x00030004u);
    EXPECT_EQ(get(data, 40 + 36, 4), 1u);     // an application
    EXPECT_EQ(get(data, 40 + 44, 4), 0u);     // no date
    res::VersionSummary summary;
    std::string error;
    ASSERT_TRUE(res::parseVersionResource(data, summary, error)) << error;
    EXPECT_EQ(summary.fileVersion, fields.fileVersion);
    EXPECT_EQ(summary.productVersion, fields.productVersion);
    EXPECT_EQ(summary.fileType, 1u);
    EXPECT_EQ(summary.table, L"040904B0");
    // The strings come back in the order they were given.
    EXPECT_EQ(summary.strings, fields.strings);
    // The translation entry matches the table: language 0x0409, code page 1200.
    const std::vector<uint8_t> tail(data.end() - 4, data.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{0x09, 0x04, 0xB0, 0x04}));
    // The second argument true marks the resource as a DLL.
    EXPECT_EQ(get(res::buildVersionResource(fields, true), 40 + 36, 4), 2u);  // a DLL
}

TEST(VersionResource, DamageIsRefusedNotFollowed) {
    res::VersionFields fields;
    fields.strings = {{L"ProductName", L"x"}};
    const std::vector<uint8_t> good = res::buildVersionResource(fields, false);
    res::VersionSummary summary;
    std::string error;
    // Every prefix shorter than the whole resource, from empty up, must be refused.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<uint8_t> data(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(res::parseVersionResource(data, summary, error)) << cut;
    }
    std::vector<uint8_t> wrongSignature = good;
    // Flipping one bit of the fixed part's signature is reported as the fixed part missing.
    wrongSignature[40] ^= 1;
    EXPECT_FALSE(res::parseVersionResource(wrongSignature, summary, error));
    EXPECT_EQ(error, "version resource without its fixed part");
}

// ------------------------------------------------------------ manifest

TEST(Manifest, OnlyTheLevelValueChanges) {
    // Each level replaces only the value inside the real element's quotes; the commented element
    // and all other text stay byte for byte.
    for (const std::string level : {"asInvoker", "highestAvailable", "requireAdministrator"}) {
        std::string text = kManifest;
        std::string error;
        ASSERT_TRUE(res::setExecutionLevel(text, level, error)) << error;
        std::string expected = kManifest;
        const std::string old = "level=\"asInvoker\"";
        expected.replace(expected.find(old), old.size(), "level=\"" + level + "\"");
        EXPECT_EQ(text, expected);
    }
}

TEST(Manifest, FindsPrefixedElementsAndSingleQuotes) {
    // A namespace prefix, single quotes and spaces around '=' must still be found, and the quotes
    // and spacing are kept.
    std::string text =
        "<a><ms_asmv3:requestedExecutionLevel uiAccess='false'\n level = 'asInvoker'/></a>";
    std::string error;
    ASSERT_TRUE(res::setExecutionLevel(text, "highestAvailable", error)) << error;
    EXPECT_EQ(text, "<a><ms_asmv3:requestedExecutionLevel uiAccess='false'\n level = 'highestAvailable'/></a>");
}

TEST(Manifest, RefusesWhatItCannotChangeSafely) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<assembly/>", "the manifest has no requestedExecutionLevel element"},
        {"<!-- <requestedExecutionLevel level=\"asInvoker\"/> -->", "the manifest has no requestedExecutionLevel element"},
        {"<requestedExecutionLevel uiAccess=\"false\"/>",
         "the manifest's requestedExecutionLevel element has no level attribute"},
        {"<requestedExecutionLevel level=\"a\"/><requestedExecutionLevel level=\"b\"/>",
         "the manifest has more than one requestedExecutionLevel element"},
        {"<requestedExecutionLevel level=\"a\" level=\"b\"/>",
         "the manifest's requestedExecutionLevel has two level attributes"},
    };
    for (const auto& [text, message] : cases) {
        std::string copy = text;
        std::string error;
        EXPECT_FALSE(res::setExecutionLevel(copy, "requireAdministrator", error)) << text;
        EXPECT_EQ(error, message) << text;
        // Each refusal must leave the text exactly as it was.
        EXPECT_EQ(copy, text);
    }
    std::string text = kManifest, error;
    // Level names are matched case-sensitively.
    EXPECT_FALSE(res::setExecutionLevel(text, "requireadministrator", error));
    EXPECT_EQ(error, "unknown execution level \"requireadministrator\"");
}

// Only the leading bytes decide: GIF needs 87a or 89a, and a PNG signature cut to three bytes or
// empty data give "".
TEST(SplashImage, FormatsByTheirFirstBytes) {
    EXPECT_EQ(res::imageFormat(bytes(kPng)), "PNG");
    EXPECT_EQ(res::imageFormat(bytes("GIF89a...")), "GIF");
    EXPECT_EQ(res::imageFormat(bytes("GIF87a...")), "GIF");
    EXPECT_EQ(res::imageFormat({0xFF, 0xD8, 0xFF, 0xE0}), "JPEG");
    EXPECT_EQ(res::imageFormat(bytes("BM....")), "BMP");
    EXPECT_EQ(res::imageFormat(bytes("GIF90a")), "");
    EXPECT_EQ(res::imageFormat(bytes("\x89PN")), "");
    EXPECT_EQ(res::imageFormat({}), "");
}

// ------------------------------------------------------------ branded build

namespace {

class BrandedBuild : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern's own buffer is
        // passed.
        std::string pattern = (fs::temp_directory_path() / "cvlpack-brand-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        // The stub carries the stub resources, so branding has icons, a manifest, a splash and a
        // dialog to replace or keep.
        write("stub.exe", imageWith(stubResources()));
        // A 32-bit bitmap and a PNG image for the author's icon.
        write("app.ico", icoFile({{16, dib(32)}, {0, bytes(kPng)}}));
        write("splash.gif", bytes("GIF89a author's splash"));
        write("payload.bin", bytes("payload"));
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps cleanup from throwing when removal fails.
        fs::remove_all(dir_, ec);
    }
    void write(const std::string& name, const std::vector<uint8_t>& data) {
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    std::vector<uint8_t> read(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Writes the description as d.json beside the other files, then builds from the stub into out;
    // the fourth field is left empty and warnings are dropped.
    bool build(const std::string& description, const std::string& out, std::string& error) {
        write("d.json", bytes(description));
        std::vector<std::string> warnings;
        return buildInstaller({dir_ / "stub.exe", dir_ / "d.json", dir_ / out, {}}, warnings, error);
    }
    fs::path dir_;
};

// Sets every branding field at once: icon, splash, execution level, all version fields and one
// payload.
const std::string kEverything = R"({
  "icon": "app.ico", "splash": "splash.gif", "executionLevel": "requireAdministrator",
  "version": {"fileVersion": "1.2.3.4", "productVersion": "1.2", "productName": "Example",
              "companyName": "Example Ltd", "legalCopyright": "(c) Example", "fileDescription": "Example Setup",
              "originalFilename": "example-setup.exe"},
  "payloads": [{"name": "payload.bin", "file": "payload.bin"}]
})";

}  // namespace

TEST_F(BrandedBuild, EveryFieldReadsBackAndTheOverlayStaysSound) {
    std::string error;
    ASSERT_TRUE(build(kEverything, "out.exe", error)) << error;
    const std::vector<uint8_t> file = read("out.exe");
    const Inspection r = inspect(file);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.payloads.size(), 1u);
    const BrandingSummary& b = r.branding;
    ASSERT_TRUE(b.read) << b.error;
    ASSERT_EQ(b.icons.size(), 2u);
    EXPECT_EQ(b.icons[0].width, 16);
    // The second icon holds the whole PNG, 8 + 10 = 18 bytes.
    EXPECT_EQ(b.icons[1].bytes, kPng.size());
    ASSERT_TRUE(b.hasVersion);
    EXPECT_EQ(res::versionText(b.version.fileVersion), "1.2.3.4");
    // productVersion "1.2" reads back with its zero parts filled in, while its string below stays
    // "1.2".
    EXPECT_EQ(res::versionText(b.version.productVersion), "1.2.0.0");
    // Strings come back sorted by key, with FileVersion and ProductVersion taken from the version
    // texts as written.
    EXPECT_EQ(b.version.strings,
              (std::vector<std::pair<std::wstring, std::wstring>>{{L"CompanyName", L"Example Ltd"},
                                                                  {L"FileDescription", L"Example Setup"},
                                                                  {L"FileVersion", L"1.2.3.4"},
                                                                  {L"LegalCopyright", L"(c) Example"},
                                                                  {L"OriginalFilename", L"example-setup.exe"},
                                                                  {L"ProductName", L"Example"},
                                                                  {L"ProductVersion", L"1.2"}}));
    EXPECT_EQ(b.executionLevel, "requireAdministrator");
    EXPECT_EQ(b.splashFormat, "GIF");
    // "GIF89a author's splash" is 22 bytes.
    EXPECT_EQ(b.splashSize, 22u);
    // The dialog is still there.
    ResourceTable table;
    ASSERT_TRUE(pe::readImageResources(file, table, error)) << error;
    // A resource branding does not touch, type 5 name 103, survives the rewrite.
    ASSERT_NE(table.find(5, 103), nullptr);
    const std::string text = inspectionText(r, "out.exe");
    EXPECT_NE(text.find("  execution level: requireAdministrator\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  splash: GIF, 22 bytes\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    ProductName = \"Example\"\n"), std::string::npos) << text;
}

// Two builds from the same inputs must match byte for byte.
TEST_F(BrandedBuild, TheSameInputsGiveTheSameBytes) {
    std::string error;
    ASSERT_TRUE(build(kEverything, "one.exe", error)) << error;
    ASSERT_TRUE(build(kEverything, "two.exe", error)) << error;
    EXPECT_EQ(read("one.exe"), read("two.exe"));
}

TEST_F(BrandedBuild, WithoutBrandingTheStubIsCopiedUnchanged) {
    std::string error;
    ASSERT_TRUE(build(R"({"payloads": []})", "plain.exe", error)) << error;
    const std::vector<uint8_t> stub = read("stub.exe"), out = read("plain.exe");
    // The output is the stub followed by what the build appends, so the stub must be an unchanged
    // prefix.
    ASSERT_GT(out.size(), stub.size());
    EXPECT_TRUE(std::equal(stub.begin(), stub.end(), out.begin()));
}

// Each bad field must fail with a message containing the given text and leave no output file.
TEST_F(BrandedBuild, BadFieldsFailTheBuildAndWriteNothing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"icon": "missing.ico"})", "icon: cannot read"},
        {R"({"icon": "splash.gif"})", "icon: not an .ico file"},
        {R"({"icon": 5})", "icon must be the name of a file"},
        {R"({"splash": "app.ico"})", "is not a PNG, GIF, JPEG or BMP image"},
        {R"({"executionLevel": "admin"})", "executionLevel must be \"asInvoker\", \"highestAvailable\""},
        {R"({"version": {"fileVersion": "1.0"}})", "version: productVersion is required"},
        {R"({"version": {"fileVersion": "1.0", "productVersion": "x"}})", "version: productVersion \"x\" is not"},
        {R"({"version": {"fileVersion": "1", "productVersion": "1", "comments": "?"}})",
         "version: unknown key \"comments\""},
        {R"({"version": {"fileVersion": "1", "productVersion": "1", "productName": 3}})",
         "version: productName must be a text"},
    };
    for (const auto& [description, message] : cases) {
        std::string error;
        EXPECT_FALSE(build(description, "bad.exe", error)) << description;
        EXPECT_NE(error.find(message), std::string::npos) << description << ": " << error;
        EXPECT_FALSE(fs::exists(dir_ / "bad.exe")) << description;
    }
}
