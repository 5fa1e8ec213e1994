/*
 * Fills in and checks the SHA-256 of the runtime archive in the 8-bit configuration entries.
 * applyJreDigest first validates a digest given by hand. When an archive path is set, it hashes
 * that file with fileSha256 and either compares the result with the given digest or inserts it. On
 * every successful return it appends downloadWarnings, which looks at the location (150) and the
 * digest (166) as they stand after that step.
 */
#include "JreDigest.h"

#include "base/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace cvlpack {

namespace {

// Returns the first entry with this id, or null; a repeat of the id further on is never seen.
const std::string* narrowValue(const overlay::ConfigEntries& entries, int32_t id) {
    for (const auto& [key, value] : entries.narrow)
        if (key == id) return &value;
    return nullptr;
}

// Only A-Z change, one byte at a time, so bytes outside ASCII pass through untouched; enough to
// compare hexadecimal digests and URL schemes without regard to case.
std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::optional<std::string> fileSha256(const std::filesystem::path& file, std::string& error) {
    std::error_code ec;
    // Checked before opening so that a directory gets its own message; when its status cannot be
    // found, ec is ignored and the open below reports the failure instead.
    if (std::filesystem::is_directory(file, ec)) {
        error = "cannot read " + file.string() + ": it is a directory";
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file.string() + ": " + std::strerror(errno);
        return {};
    }
    sha256::Hasher hasher;
    std::vector<char> buffer(1 << 20);
    // Each read asks for 1 MiB; the last one comes up short, sets eof and fail, and gcount still
    // gives the bytes it got, so a 2.5 MiB file is hashed as 1 + 1 + 0.5 MiB. An empty file yields
    // the digest of no bytes.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        hasher.update(buffer.data(), static_cast<size_t>(in.gcount()));
    }
    // Reaching the end also sets failbit, which is what ends the loop; only badbit marks a real
    // read error.
    if (in.bad()) {
        error = "cannot read " + file.string() + ": read error";
        return {};
    }
    return sha256::toHex(hasher.finish());
}

bool applyJreDigest(const std::filesystem::path& archive, overlay::ConfigEntries& entries,
                    std::vector<std::string>& warnings, std::string& error) {
    const std::string* given = narrowValue(entries, kJreDownloadSha256Id);
    // The hand-given digest is checked even when no archive is named, so a malformed value fails
    // the build either way.
    if (given != nullptr && !sha256::fromHex(*given)) {
        error = "jreDownloadSha256 (166) must be 64 hexadecimal digits, not \"" + *given + "\"";
        return false;
    }
    if (!archive.empty()) {
        const std::optional<std::string> computed = fileSha256(archive, error);
        if (!computed) {
            error = "runtime archive: " + error;
            return false;
        }
        if (given != nullptr) {
            // A hand-given digest may use upper-case digits while the computed one is lower-case,
            // so only the given one is folded before comparing.
            if (lowerCase(*given) != *computed) {
                error = "jreDownloadSha256 (166) is " + *given + " but " + archive.string() + " has " + *computed;
                return false;
            }
        } else {
            // Before the payload ids, which close the 8-bit entries.
            const auto at = std::find_if(entries.narrow.begin(), entries.narrow.end(),
                                         [](const auto& entry) { return entry.first >= 2002 && entry.first <= 2003; });
            // find_if yields the first payload id, or end() when neither is present, in which case
            // the digest is simply appended.
            entries.narrow.insert(at, {kJreDownloadSha256Id, *computed});
        }
    }
    const std::vector<std::string> more = downloadWarnings(entries);
    warnings.insert(warnings.end(), more.begin(), more.end());
    return true;
}

std::vector<std::string> downloadWarnings(const overlay::ConfigEntries& entries) {
    std::vector<std::string> warnings;
    const std::string* location = narrowValue(entries, kJreDownloadUrlId);
    // No location, or an empty one, means no download and therefore no warnings.
    if (location == nullptr || location->empty()) return warnings;
    // substr(0, 7) of a shorter text is the whole text, which then cannot equal the
    // seven-character scheme.
    if (lowerCase(location->substr(0, 7)) == "http://")
        warnings.push_back("jreDownloadUrl (150) is a plain http:// location: anyone on the network path can "
                           "hand the installer another runtime; use https://");
    const std::string* digest = narrowValue(entries, kJreDownloadSha256Id);
    if (digest == nullptr || digest->empty())
        warnings.push_back("jreDownloadUrl (150) without jreDownloadSha256 (166): the downloaded runtime is "
                           "not verified before it is loaded; give --jre-digest ARCHIVE or \"" +
                           std::string(kJreArchiveKey) + "\"");
    return warnings;
}

}  // namespace cvlpack
