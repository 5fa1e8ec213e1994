/*
 * Reads the optional branding fields of an installer description, writes them into a launcher
 * stub's resources, and reads them back for inspection. parseBranding checks the JSON and fills a
 * Branding, stopping at the first problem, which it reports through `error`. applyBranding reads
 * the stub's resource table once, changes the icon group, version resource, manifest execution
 * level and splash RCDATA in that one table in this order, and only then calls
 * pe::writeImageResources, so each earlier failure returns before anything is written.
 * readBranding builds a BrandingSummary from any image, and brandingText and brandingJson render
 * that summary.
 */
#include "Branding.h"

#include "Pack.h"
#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace cvlpack {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Description keys of "version" and the string table keys they fill, in the
// order the table lists them.
struct VersionKey {
    // Key as written inside the description's "version" object; parseVersion accepts only these
    // keys and "comment".
    const char* json;
    // UTF-16 key under which the value is stored in res::VersionFields::strings.
    const wchar_t* table;
};
// Seven entries. parseVersion copies the present ones in this array's order, not in the JSON
// object's order, so the string table always lists them in this order. fileVersion and
// productVersion are here too, so their texts are also stored as strings besides being parsed as
// numbers.
constexpr VersionKey kVersionKeys[] = {
    {"companyName", L"CompanyName"},       {"fileDescription", L"FileDescription"},
    {"fileVersion", L"FileVersion"},       {"legalCopyright", L"LegalCopyright"},
    {"originalFilename", L"OriginalFilename"}, {"productName", L"ProductName"},
    {"productVersion", L"ProductVersion"},
};

// An absent key succeeds and leaves `out` as it was, which stays empty after parseBranding's reset
// and means "keep the stub's". A relative name is joined to baseDir, e.g. "art/app.ico" with
// baseDir "C:/proj" gives "C:/proj/art/app.ico"; an absolute path is kept unchanged.
bool fileField(const Json& root, const char* key, const fs::path& baseDir, fs::path& out, std::string& error) {
    if (!root.contains(key)) return true;
    const Json& value = root[key];
    // The is_string test comes first because get<std::string>() throws on a non-string value. An
    // empty name is rejected because joining it would only give baseDir itself.
    if (!value.is_string() || value.get<std::string>().empty()) {
        error = std::string(key) + " must be the name of a file";
        return false;
    }
    const fs::path p(value.get<std::string>());
    out = p.is_absolute() ? p : baseDir / p;
    return true;
}

// Works in three passes: first every key and value type is checked, then the two required version
// numbers are parsed, then the texts are converted. As a result, an unknown key is reported even
// when a required key is also missing.
bool parseVersion(const Json& value, res::VersionFields& fields, std::string& error) {
    if (!value.is_object()) {
        error = "version must be an object with fileVersion, productVersion and optional texts";
        return false;
    }
    for (const auto& item : value.items()) {
        // "comment" is accepted as a note in the description but is never copied into the
        // resource.
        bool known = item.key() == "comment";
        for (const auto& k : kVersionKeys) known = known || item.key() == k.json;
        if (!known) {
            error = "version: unknown key \"" + item.key() + "\"";
            return false;
        }
        if (!item.value().is_string()) {
            error = "version: " + item.key() + " must be a text";
            return false;
        }
    }
    for (const char* required : {"fileVersion", "productVersion"}) {
        if (!value.contains(required)) {
            error = std::string("version: ") + required + " is required";
            return false;
        }
        const std::string text = value[required].get<std::string>();
        // The loop runs over the two literal keys, so the key name picks which of the two number
        // arrays receives the parts.
        auto& parts = std::string(required) == "fileVersion" ? fields.fileVersion : fields.productVersion;
        if (!res::parseVersionNumber(text, parts)) {
            error = std::string("version: ") + required + " \"" + text +
                    "\" is not a version of one to four numbers from 0 to 65535 separated by \".\"";
            return false;
        }
    }
    for (const auto& k : kVersionKeys) {
        if (!value.contains(k.json)) continue;
        std::wstring units;
        if (!utf8ToUnits(value[k.json].get<std::string>(), units)) {
            error = std::string("version: ") + k.json + " is not valid UTF-8";
            return false;
        }
        // 0x7FFF / 2 is 16383, so at most 16382 UTF-16 units (32764 bytes) pass, which keeps the
        // byte size of each value below 0x7FFF.
        if (units.size() >= 0x7FFF / 2) {
            error = std::string("version: ") + k.json + " is too long";
            return false;
        }
        fields.strings.emplace_back(k.table, std::move(units));
    }
    return true;
}

// Gives the language of the existing resource of that type and name, or en-US when there is none,
// so a replaced resource keeps the stub's language.
uint16_t languageOf(const pe::ResourceTable& table, uint16_t type, uint16_t name) {
    const pe::Resource* r = table.find(type, name);
    return r ? r->language : kEnglishUs;
}

// The COFF characteristics are a little-endian 16-bit field 18 bytes after the 4-byte PE
// signature, so byte peOffset + 23 is its high byte, and 0x2000 appears there as 0x20. If the
// layout cannot be read, the image counts as not a DLL.
bool isDll(const std::vector<uint8_t>& image) {
    pe::ImageLayout layout;
    std::string ignored;
    // IMAGE_FILE_DLL (0x2000) of the COFF characteristics
    return pe::readImageLayout(image, layout, ignored) && (image[layout.peOffset + 23] & 0x20) != 0;
}

}  // namespace

// branding is cleared first, so fields missing from this description stay empty and any() reflects
// only this description. On failure, branding may already hold the fields that were read before
// the bad one.
bool parseBranding(const Json& root, const fs::path& baseDir, Branding& branding, std::string& error) {
    branding = {};
    if (!fileField(root, "icon", baseDir, branding.icon, error)) return false;
    if (!fileField(root, "splash", baseDir, branding.splash, error)) return false;
    if (root.contains("version")) {
        res::VersionFields fields;
        // The version is parsed into a local first, so branding.version stays empty when the
        // object is rejected.
        if (!parseVersion(root["version"], fields, error)) return false;
        branding.version = std::move(fields);
    }
    if (root.contains("executionLevel")) {
        const Json& level = root["executionLevel"];
        // The is_string test guards get<std::string>(), which would throw on a number or an
        // object.
        if (!level.is_string() || !res::isExecutionLevel(level.get<std::string>())) {
            error = "executionLevel must be \"asInvoker\", \"highestAvailable\" or \"requireAdministrator\"";
            return false;
        }
        branding.executionLevel = level.get<std::string>();
    }
    return true;
}

bool applyBranding(std::vector<uint8_t>& stub, const Branding& branding, std::string& error) {
    // With nothing to change, the stub's resources are not even read, so a stub whose resources
    // cannot be parsed still passes.
    if (!branding.any()) return true;
    pe::ResourceTable table;
    if (!pe::readImageResources(stub, table, error)) return false;

    if (!branding.icon.empty()) {
        std::vector<uint8_t> ico;
        std::vector<res::IconImage> images;
        // The three steps share `error`, and the "icon: " prefix is added to whichever step
        // failed. The icon group always gets id kIconGroupId and language en-US.
        if (!readFile(branding.icon, ico, error) || !res::parseIcoFile(ico, images, error) ||
            !res::replaceIconGroup(table, kIconGroupId, kEnglishUs, images, error)) {
            error = "icon: " + error;
            return false;
        }
    }
    if (branding.version) {
        const uint16_t language = kEnglishUs;
        // removeType drops every version resource of every name and language, so exactly one
        // remains, in en-US. The splash image, by contrast, keeps the stub's language.
        table.removeType(pe::kTypeVersion);
        table.items.push_back({pe::ResourceId::number(pe::kTypeVersion), pe::ResourceId::number(kVersionId), language,
                               0, res::buildVersionResource(*branding.version, isDll(stub))});
    }
    if (!branding.executionLevel.empty()) {
        pe::Resource* manifest = table.find(pe::kTypeManifest, kManifestId);
        // The execution level can only be changed in an existing manifest with id kManifestId;
        // none is created here.
        if (manifest == nullptr) {
            error = "executionLevel: the stub has no application manifest";
            return false;
        }
        // The manifest bytes are edited as text and copied back into the same resource, so its
        // name and language stay as they were.
        std::string text(manifest->data.begin(), manifest->data.end());
        if (!res::setExecutionLevel(text, branding.executionLevel, error)) {
            error = "executionLevel: " + error;
            return false;
        }
        manifest->data.assign(text.begin(), text.end());
    }
    if (!branding.splash.empty()) {
        std::vector<uint8_t> image;
        if (!readFile(branding.splash, image, error)) {
            error = "splash: " + error;
            return false;
        }
        // An empty format means the bytes are not a recognised image; this check runs before the
        // table is touched.
        if (res::imageFormat(image).empty()) {
            error = "splash: " + branding.splash.string() + " is not a PNG, GIF, JPEG or BMP image";
            return false;
        }
        // The language is read before remove() deletes the resource it comes from; if there was
        // none, it is en-US.
        const uint16_t language = languageOf(table, pe::kTypeRcData, kSplashId);
        table.remove(pe::kTypeRcData, kSplashId);
        table.items.push_back(
            {pe::ResourceId::number(pe::kTypeRcData), pe::ResourceId::number(kSplashId), language, 0, std::move(image)});
    }
    return pe::writeImageResources(stub, table, error);
}

// ---------------------------------------------------------------- inspection

BrandingSummary readBranding(const std::vector<uint8_t>& file) {
    // Only a failure to read the resource table sets `error` and leaves `read` false. Each
    // branding part is then looked up on its own, and the errors of its parser are dropped.
    BrandingSummary s;
    pe::ResourceTable table;
    if (!pe::readImageResources(file, table, s.error)) return s;
    s.read = true;
    if (const pe::Resource* group = table.find(pe::kTypeGroupIcon, kIconGroupId)) {
        std::string ignored;
        // The result is ignored, so s.icons keeps whatever parseIconGroup filled in.
        res::parseIconGroup(group->data, s.icons, ignored);
    }
    if (const pe::Resource* version = table.find(pe::kTypeVersion, kVersionId)) {
        std::string ignored;
        // hasVersion is the parse result, so a version resource that is present but cannot be
        // parsed is shown as "none".
        s.hasVersion = res::parseVersionResource(version->data, s.version, ignored);
    }
    if (const pe::Resource* manifest = table.find(pe::kTypeManifest, kManifestId)) {
        // hasManifest is true even when no execution level is found. findExecutionLevel gives the
        // value as the range [begin, end) of the text.
        s.hasManifest = true;
        const std::string text(manifest->data.begin(), manifest->data.end());
        size_t begin = 0, end = 0;
        std::string ignored;
        if (res::findExecutionLevel(text, begin, end, ignored)) s.executionLevel = text.substr(begin, end - begin);
    }
    if (const pe::Resource* splash = table.find(pe::kTypeRcData, kSplashId)) {
        s.hasSplash = true;
        // hasSplash is true even when imageFormat does not recognise the bytes; splashFormat is
        // then "".
        s.splashSize = splash->data.size();
        s.splashFormat = res::imageFormat(splash->data);
    }
    return s;
}

BrandingSummary readBranding(overlay::ByteSource& file, uint64_t imageEnd) {
    // uint64_t{64} << 20 is 67108864 bytes, i.e. 64 MiB.
    constexpr uint64_t kLargestImage = uint64_t{64} << 20;
    // The image is cut to the file, e.g. imageEnd 5000000 on a 4000000-byte file reads 4000000
    // bytes, so a short file fails only if read() returns fewer bytes.
    const uint64_t size = std::min(imageEnd, file.size());
    BrandingSummary s;
    if (size > kLargestImage) {
        s.error = "the image is larger than 64 MiB";
        return s;
    }
    std::vector<uint8_t> image(static_cast<size_t>(size));
    // The image is read from offset 0 in one call; a failed seek or a short read gives a summary
    // with read false.
    if (!file.seek(0) || file.read(image.data(), image.size()) != image.size()) {
        s.error = "the image cannot be read";
        return s;
    }
    return readBranding(image);
}

namespace {

// A width or height of 0 in a group entry stands for 256, e.g. a 0x0 32-bit entry prints "256x256
// 32-bit".
std::string iconSize(const res::GroupEntry& e) {
    return std::to_string(e.width == 0 ? 256 : e.width) + "x" + std::to_string(e.height == 0 ? 256 : e.height) +
           " " + std::to_string(e.bitCount) + "-bit";
}

}  // namespace

std::string brandingText(const BrandingSummary& s) {
    // An unreadable image gives a single line carrying the reader's error.
    if (!s.read) return "resources: not readable (" + s.error + ")\n";
    std::string out = "resources:\n";
    out += "  icon group " + std::to_string(kIconGroupId) + ": ";
    if (s.icons.empty()) out += "none\n";
    else {
        out += std::to_string(s.icons.size()) + " images (";
        // The separator goes only between entries, e.g. "3 images (16x16 32-bit, 32x32 32-bit,
        // 256x256 32-bit)".
        for (size_t i = 0; i < s.icons.size(); ++i) out += (i ? ", " : "") + iconSize(s.icons[i]);
        out += ")\n";
    }
    if (s.hasVersion) {
        out += "  version: file " + res::versionText(s.version.fileVersion) + ", product " +
               res::versionText(s.version.productVersion) + ", table " + unitsToUtf8(s.version.table) + "\n";
        for (const auto& [key, value] : s.version.strings)
            out += "    " + unitsToUtf8(key) + " = " + quoted(unitsToUtf8(value)) + "\n";
    } else {
        out += "  version: none\n";
    }
    // There are three cases: no manifest at all, a manifest without a level ("not requested"), or
    // the level itself.
    out += "  execution level: " + (!s.hasManifest ? std::string("no manifest")
                                    : s.executionLevel.empty() ? std::string("not requested")
                                                               : s.executionLevel) + "\n";
    // A splash image whose format is not recognised still prints its size after "unknown format".
    out += "  splash: " + (s.hasSplash ? (s.splashFormat.empty() ? std::string("unknown format") : s.splashFormat) +
                                             ", " + std::to_string(s.splashSize) + " bytes"
                                       : std::string("none")) + "\n";
    return out;
}

// ordered_json keeps insertion order. Once the image was read, the keys icon, version,
// executionLevel and splash are always present, holding null when a part is absent. Unlike the
// text, executionLevel is null both without a manifest and without a requested level.
Json brandingJson(const BrandingSummary& s) {
    Json j;
    j["read"] = s.read;
    if (!s.read) {
        j["error"] = s.error;
        return j;
    }
    Json icons = Json::array();
    // Sizes of 0 become 256, as in iconSize.
    for (const auto& e : s.icons)
        icons.push_back({{"width", e.width == 0 ? 256 : e.width},
                         {"height", e.height == 0 ? 256 : e.height},
                         {"bitCount", e.bitCount},
                         {"bytes", e.bytes}});
    j["icon"] = icons;
    if (s.hasVersion) {
        Json strings = Json::object();
        // Each key is converted to UTF-8 and used as the object key, so a repeated key keeps its
        // last value.
        for (const auto& [key, value] : s.version.strings) strings[unitsToUtf8(key)] = unitsToUtf8(value);
        j["version"] = {{"fileVersion", res::versionText(s.version.fileVersion)},
                        {"productVersion", res::versionText(s.version.productVersion)},
                        {"table", unitsToUtf8(s.version.table)},
                        {"strings", strings}};
    } else {
        j["version"] = nullptr;
    }
    j["executionLevel"] = s.executionLevel.empty() ? Json(nullptr) : Json(s.executionLevel);
    // format is "" for an unrecognised splash image, while size is still given.
    if (s.hasSplash) j["splash"] = {{"format", s.splashFormat}, {"size", s.splashSize}};
    else j["splash"] = nullptr;
    return j;
}

}  // namespace cvlpack
