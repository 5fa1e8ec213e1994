// The contents of the resources an author can replace: icon files and icon
// groups, the version resource, the execution level of the application
// manifest, and the splash image. Portable byte code, no Windows headers.
#pragma once

#include "PeResources.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cvlpack::res {

// ---- icons ----

// One image of an .ico file, with the fields of its directory entry.
struct IconImage {
    uint8_t width = 0;    // 0 means 256
    uint8_t height = 0;
    uint8_t colors = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    std::vector<uint8_t> data;  // a PNG file or a DIB without file header
};

// Reads every image of an .ico file; fails on anything that is not one.
bool parseIcoFile(const std::vector<uint8_t>& file, std::vector<IconImage>& images, std::string& error);

// Replaces icon group `group` (and the icons only it used) with `images`: the
// icons get the lowest free ids, the group keeps the language it had (or takes
// `language` when the table has no such group).
bool replaceIconGroup(pe::ResourceTable& table, uint16_t group, uint16_t language,
                      const std::vector<IconImage>& images, std::string& error);

// One entry of an icon group resource.
struct GroupEntry {
    uint8_t width = 0, height = 0, colors = 0;
    uint16_t planes = 0, bitCount = 0;
    uint32_t bytes = 0;
    uint16_t id = 0;
};
bool parseIconGroup(const std::vector<uint8_t>& data, std::vector<GroupEntry>& entries, std::string& error);

// ---- version resource ----

struct VersionFields {
    std::array<uint16_t, 4> fileVersion{};
    std::array<uint16_t, 4> productVersion{};
    // String table entries (key, UTF-16 value), written in this order.
    std::vector<std::pair<std::wstring, std::wstring>> strings;
};

// "1", "1.2", "1.2.3" or "1.2.3.4" with parts from 0 to 65535; missing parts are 0.
bool parseVersionNumber(const std::string& text, std::array<uint16_t, 4>& parts);

// A version resource: the fixed part from the two versions (file type
// application, or DLL when `dll`), one string table 040904B0 (U.S. English,
// Unicode) and the matching translation entry.
std::vector<uint8_t> buildVersionResource(const VersionFields& fields, bool dll);

// What a version resource says.
struct VersionSummary {
    std::array<uint16_t, 4> fileVersion{};
    std::array<uint16_t, 4> productVersion{};
    uint32_t fileType = 0;
    std::wstring table;                                           // "040904B0"
    std::vector<std::pair<std::wstring, std::wstring>> strings;   // of the first string table
};
bool parseVersionResource(const std::vector<uint8_t>& data, VersionSummary& summary, std::string& error);

std::string versionText(const std::array<uint16_t, 4>& parts);

// ---- manifest ----

// The execution levels an application manifest can request.
bool isExecutionLevel(const std::string& level);

// The level attribute of the manifest's requestedExecutionLevel element:
// `begin`/`end` receive the position of its value. Fails when the element or
// the attribute is missing or given twice.
bool findExecutionLevel(const std::string& manifest, size_t& begin, size_t& end, std::string& error);

// Replaces the requested execution level, leaving every other byte as it was.
bool setExecutionLevel(std::string& manifest, const std::string& level, std::string& error);

// ---- splash image ----

// "PNG", "GIF", "JPEG" or "BMP" by the file's first bytes; "" for anything else.
std::string imageFormat(const std::vector<uint8_t>& data);

}  // namespace cvlpack::res
