// The digest of the runtime archive that an installer downloads
// (jreDownloadSha256, id 166): computed from the archive file named on the
// command line (--jre-digest) or in the description ("jreDownloadArchive"),
// checked when given by hand, and the warnings for a download the launcher
// cannot verify.
#pragma once

#include "overlay/OverlayFormat.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cvlpack {

constexpr int32_t kJreDownloadUrlId = 150;
constexpr int32_t kJreDownloadSha256Id = 166;
// The description's key naming the archive file whose digest is written.
constexpr const char* kJreArchiveKey = "jreDownloadArchive";

// The SHA-256 of a file in lower-case hexadecimal, read in pieces.
std::optional<std::string> fileSha256(const std::filesystem::path& file, std::string& error);

// Sets id 166 of the 8-bit entries to the digest of `archive` (when not
// empty); a digest given by hand must be 64 hexadecimal digits and, next to
// a computed one, the same. Then adds the warnings of downloadWarnings.
bool applyJreDigest(const std::filesystem::path& archive, overlay::ConfigEntries& entries,
                    std::vector<std::string>& warnings, std::string& error);

// A download location (150) over plain http://, and one without a digest.
std::vector<std::string> downloadWarnings(const overlay::ConfigEntries& entries);

}  // namespace cvlpack
