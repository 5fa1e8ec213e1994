// The resources of a PE image: reading the resource directory of its resource
// section, writing a new one, and putting it back into the image. Portable
// (no Windows headers); works on the bytes of the file.
//
// The resource directory is a tree of three levels (type, name, language)
// whose leaves describe one block of data each. It is read into a flat list of
// resources and written back in the order the loader searches it (named
// entries first, by name, then ids in ascending order). Anything that does
// not have that shape is refused with a one-line message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cvlpack::pe {

// Resource types used here.
constexpr uint16_t kTypeIcon = 3;
constexpr uint16_t kTypeRcData = 10;
constexpr uint16_t kTypeGroupIcon = 14;
constexpr uint16_t kTypeVersion = 16;
constexpr uint16_t kTypeManifest = 24;

// A type or name: a 16-bit id or a UTF-16 name (one code unit per wchar_t).
struct ResourceId {
    bool named = false;
    uint16_t id = 0;
    std::wstring name;

    static ResourceId number(uint16_t value) { return ResourceId{false, value, {}}; }
    bool is(uint16_t value) const { return !named && id == value; }
    friend bool operator==(const ResourceId&, const ResourceId&) = default;
};

// The loader's order: names first (ordinal comparison of the code units), then ids.
bool resourceIdLess(const ResourceId& a, const ResourceId& b);

struct Resource {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    std::vector<uint8_t> data;
};

struct ResourceTable {
    std::vector<Resource> items;

    // The first resource of that type and name (any language), or null.
    const Resource* find(uint16_t type, uint16_t name) const;
    Resource* find(uint16_t type, uint16_t name);
    // Removes every resource of that type (and, when given, that name).
    void removeType(uint16_t type);
    void remove(uint16_t type, uint16_t name);
};

// Reads the resource directory held in `section` (the raw data of the resource
// section, which the image maps at `sectionRva`).
bool parseResourceDirectory(const uint8_t* section, size_t size, uint32_t sectionRva, ResourceTable& table,
                            std::string& error);

// Writes a resource directory and its data for a section mapped at `sectionRva`.
// The result has no time stamps, so that the same table gives the same bytes.
bool buildResourceDirectory(const ResourceTable& table, uint32_t sectionRva, std::vector<uint8_t>& out,
                            std::string& error);

// The parts of a PE image that rewriting its resources touches.
struct ImageLayout {
    uint32_t peOffset = 0;
    uint32_t optionalHeader = 0;    // file position of the optional header
    bool pe32Plus = false;
    uint32_t sectionTable = 0;      // file position
    uint32_t sectionCount = 0;
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    uint32_t directoryCount = 0;
    uint32_t directories = 0;       // file position of the data directories
    int resourceSection = -1;       // index of the section that holds the resources
    uint64_t imageEnd = 0;          // end of the last section's raw data
};

// Reads and checks the headers of a PE image; `file` may carry more bytes
// behind the image (an overlay, a certificate table).
bool readImageLayout(const std::vector<uint8_t>& file, ImageLayout& layout, std::string& error);

// Reads the resources of an image.
bool readImageResources(const std::vector<uint8_t>& file, ResourceTable& table, std::string& error);

// Replaces the resources of an image (nothing may follow its last section)
// with `table`. The resource section keeps its place and may grow or shrink;
// the base relocations, the only section the image may have behind it, move
// along. The section table, the data directories, SizeOfImage,
// SizeOfInitializedData and the checksum are updated.
bool writeImageResources(std::vector<uint8_t>& image, const ResourceTable& table, std::string& error);

// The checksum of the optional header, computed over `file` as the image's
// loader and signing tools compute it (the checksum field itself left out).
uint32_t peChecksum(const std::vector<uint8_t>& file, uint32_t checksumField);

}  // namespace cvlpack::pe
