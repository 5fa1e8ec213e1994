// The author's branding of an installer: icon, version resource, requested
// execution level and splash image, given by optional fields of the
// description and written into the stub's resources before the overlay is
// appended; and what an installer's resources say, for the inspector.
#pragma once

#include "ResourceFormats.h"
#include "overlay/OverlayFormat.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cvlpack {

// Resource ids of the launcher stubs.
constexpr uint16_t kIconGroupId = 1001;
constexpr uint16_t kSplashId = 10000;
constexpr uint16_t kManifestId = 1;
constexpr uint16_t kVersionId = 1;
constexpr uint16_t kEnglishUs = 0x0409;

struct Branding {
    std::filesystem::path icon;                 // empty: the stub's icon stays
    std::optional<res::VersionFields> version;    // none: the stub's version resource stays
    std::string executionLevel;                 // empty: the manifest stays
    std::filesystem::path splash;               // empty: the stub's splash image stays

    bool any() const { return !icon.empty() || version || !executionLevel.empty() || !splash.empty(); }
};

// The description keys read here.
inline constexpr const char* kBrandingKeys[] = {"icon", "version", "executionLevel", "splash"};

// Reads the branding fields of a description (the whole JSON object); file
// names are resolved against `baseDir`.
bool parseBranding(const nlohmann::ordered_json& root, const std::filesystem::path& baseDir, Branding& branding,
                   std::string& error);

// Reads the icon and splash files and rewrites the resources of `stub` (a PE
// image without overlay).
bool applyBranding(std::vector<uint8_t>& stub, const Branding& branding, std::string& error);

// What an image's resources say about the branding, for `inspect`.
struct BrandingSummary {
    bool read = false;
    std::string error;                   // why the resources could not be read
    std::vector<res::GroupEntry> icons;  // of icon group 1001
    bool hasVersion = false;
    res::VersionSummary version;
    std::string executionLevel;          // "" when the manifest names none
    bool hasManifest = false;
    uint64_t splashSize = 0;
    std::string splashFormat;            // "" when there is no splash image or an unknown format
    bool hasSplash = false;
};

BrandingSummary readBranding(const std::vector<uint8_t>& file);
// The same from the first `imageEnd` bytes of a file (the image before its
// overlay); an image above 64 MiB is not read.
BrandingSummary readBranding(overlay::ByteSource& file, uint64_t imageEnd);
std::string brandingText(const BrandingSummary& summary);
nlohmann::ordered_json brandingJson(const BrandingSummary& summary);

}  // namespace cvlpack
